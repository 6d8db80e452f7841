/*
 * Serialises the game's memory-card calls over one kernel semaphore and passes them to a connected
 * table of function pointers. Apart from mc_init, the mc_ functions hand locked a small lambda;
 * locked takes the semaphore, runs the lambda on the table and returns its result unchanged. The
 * semaphore is made on first use, and that same step runs the table's init, so the table has to be
 * connected before the first call for init to run here.
 */
#include "console/memcard/memcard_calls.h"

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "kernel/kernel.h"

namespace {

const MemcardBackEnd* g_back = nullptr;

const bool g_back_hook_listed = service_hook_slot_listed<g_back>("console.memcard.backEnd");
// Negative until mc_init has made the semaphore; the same value marks the back end's init as not
// yet run.
int g_lock = -1;

// Runs one back-end call under the card lock; "no card" while none is connected.
template <typename Call>
int locked(Call call) {
    // mc_init gives the semaphore back before it returns, so the wait below does not block on this
    // thread's own hold.
    if (g_lock < 0) mc_init();
    kernel_wait_sema(g_lock);
    int result = kMemcardNoBackEnd;
    if (g_back) result = call(*g_back);
    else if (log_once("memcard", "no back end")) log_printf("memcard: no card back end: every card call reports no card");
    kernel_signal_sema_no_switch(g_lock);
    return result;
}

}  // namespace

void memcard_calls_connect(const MemcardBackEnd* backEnd) { g_back = backEnd; }

// The next call makes a new semaphore and runs init again on whatever back end is connected by
// then.
void memcard_calls_forget() {
    g_lock = -1;
    g_back = nullptr;
}

int mc_init() {
    // A second call returns 0 without running the back end's init again.
    if (g_lock >= 0) return 0;
    g_lock = createSemaphoreRetrying(1);
    kernel_wait_sema(g_lock);
    if (g_back) g_back->init();
    kernel_signal_sema_no_switch(g_lock);
    return 0;
}

int mc_port_valid(int port) {
    return locked([&](const MemcardBackEnd& b) { return b.portValid(port); });
}
int mc_get_info(int port, int slot, int) {
    return locked([&](const MemcardBackEnd& b) { return b.getInfo(port, slot); });
}
int mc_check(int port, int slot, int* type, int* freeClusters, int* format) {
    return locked([&](const MemcardBackEnd& b) { return b.check(port, slot, type, freeClusters, format); });
}
int mc_format(int port, int slot) {
    return locked([&](const MemcardBackEnd& b) { return b.format(port, slot); });
}
int mc_get_dir(int port, int slot, const char* path, int mode, int maximum, void* table) {
    return locked([&](const MemcardBackEnd& b) { return b.getDir(port, slot, path, mode, maximum, table); });
}
int mc_mkdir(int port, int slot, const char* path) {
    return locked([&](const MemcardBackEnd& b) { return b.mkdir(port, slot, path); });
}
int mc_open(int port, int slot, const char* path, int mode) {
    return locked([&](const MemcardBackEnd& b) { return b.open(port, slot, path, mode); });
}
int mc_close(int file) {
    return locked([&](const MemcardBackEnd& b) { return b.close(file); });
}
int mc_read(int file, void* buffer, int size) {
    return locked([&](const MemcardBackEnd& b) { return b.read(file, buffer, size); });
}
int mc_write(int file, const void* data, int size) {
    return locked([&](const MemcardBackEnd& b) { return b.write(file, data, size); });
}
int mc_seek(int file, int offset, int origin) {
    return locked([&](const MemcardBackEnd& b) { return b.seek(file, offset, origin); });
}
int mc_delete(int port, int slot, const char* path) {
    return locked([&](const MemcardBackEnd& b) { return b.remove(port, slot, path); });
}
int mc_rename(int port, int slot, const char* oldPath, const char* newPath) {
    return locked([&](const MemcardBackEnd& b) { return b.rename(port, slot, oldPath, newPath); });
}
int mc_set_file_info(int port, int slot, const char* path, const void* information, unsigned flags) {
    return locked([&](const MemcardBackEnd& b) { return b.setFileInfo(port, slot, path, information, flags); });
}
