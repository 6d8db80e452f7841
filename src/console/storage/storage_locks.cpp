#include "console/storage/storage_locks.h"

#include <type_traits>

#include "console/storage/iop_modules.h"
#include "kernel/kernel.h"

namespace {
int g_host_file_lock = -1;
int g_disc_lock = -1;
int g_stream_lock = -1;

// Normally made at boot; made here on first use all the same so that no caller meets -1.
int made(int* lock) {
    if (*lock < 0) {
        int took = kernel_interrupts_off();
        if (*lock < 0) *lock = createSemaphoreRetrying(1);
        if (took) kernel_interrupts_on();
    }
    return *lock;
}
}  // namespace

int storage_host_file_lock() { return made(&g_host_file_lock); }
int storage_disc_lock() { return made(&g_disc_lock); }
int storage_stream_lock() { return made(&g_stream_lock); }

void storage_modules_init() {
    made(&g_disc_lock);
    made(&g_stream_lock);
}

void storage_register_modules_initializer() { iop_set_modules_initializer(storage_modules_init); }

namespace {
// At load, before anything runs: the module loader's boot script makes the locks.
const bool g_registered = (storage_register_modules_initializer(), true);
}  // namespace

void storage_forget_locks() { g_host_file_lock = g_disc_lock = g_stream_lock = -1; }
