/*
 * Gives numbered slots over the game file layer's handles and keeps a byte position for each,
 * which reads and writes pass along and then advance. Opening fills a slot, closing empties it,
 * and host_file_stat works by path without using one. One semaphore guards the table and is held
 * through the native file work, so these calls run one at a time; only host_files_forget does
 * without it.
 */
#include "console/storage/host_files.h"

#include "console/storage/storage_locks.h"
#include "files/game/game_file.h"
#include "kernel/kernel.h"

namespace {

struct HostFileSlot {
    uint8_t in_use;
    int32_t handle;
    uint64_t position;
};

HostFileSlot g_slots[host_file_slots];

class HostFileLock {
public:
    HostFileLock() : lock_(storage_host_file_lock()) { kernel_wait_sema(lock_); }
    ~HostFileLock() { kernel_signal_sema_no_switch(lock_); }

private:
    int lock_;
};

// Call with the host file lock held. Null stands for a number out of range or a free slot, which
// the callers turn into -1.
HostFileSlot* open_slot(int slot) {
    if (slot < 0 || slot >= host_file_slots || !g_slots[slot].in_use) return nullptr;
    return &g_slots[slot];
}

}  // namespace

int host_file_open(const char* path, int mode) {
    HostFileLock lock;
    int slot = 0;
    while (slot < host_file_slots && g_slots[slot].in_use) ++slot;
    if (slot == host_file_slots) return -1;
    int handle = -1;
    // Any write bit selects creation: mode 0x1 opens an existing file, while 0x601 shares 0x600
    // with the mask and creates one.
    storage_native([&] { handle = mode & host_file_write_bits ? game_file_create(path) : game_file_open(path); });
    // The slot is filled only after this test, so a failed open uses none up.
    if (handle < 0) return -1;
    g_slots[slot] = HostFileSlot{1, handle, 0};
    return slot;
}

int host_file_close(int slot) {
    HostFileLock lock;
    HostFileSlot* s = open_slot(slot);
    if (!s) return -1;
    int handle = s->handle;
    storage_native([&] { game_file_close(handle); });
    *s = HostFileSlot{};
    return 0;
}

int host_file_seek(int slot, int32_t offset, int origin) {
    HostFileLock lock;
    HostFileSlot* s = open_slot(slot);
    if (!s) return -1;
    uint64_t base = 0;
    // Origin 2 counts from the end and 1 from the current position; any other value counts from
    // the start of the file.
    if (origin == 2) {
        storage_native([&] { base = game_file_size(s->handle); });
    } else if (origin == 1) {
        base = s->position;
    }
    // The offset is sign-extended to 64 bits, so a negative one moves back: position 100 with
    // offset -20 gives 80. The result carries only the low 32 bits of the position.
    s->position = base + uint64_t(int64_t(offset));
    return int(uint32_t(s->position));
}

int host_file_read(int slot, void* buffer, int32_t length) {
    HostFileLock lock;
    HostFileSlot* s = open_slot(slot);
    if (!s) return -1;
    int64_t got = -1;
    // A negative length is passed on as 0, since the cast alone would turn -1 into 4294967295.
    storage_native([&] { got = game_file_read(s->handle, s->position, buffer, uint32_t(length < 0 ? 0 : length)); });
    if (got > 0) s->position += uint64_t(got);
    return int(got);
}

int host_file_write(int slot, const void* data, int32_t length) {
    HostFileLock lock;
    HostFileSlot* s = open_slot(slot);
    if (!s) return -1;
    int64_t put = -1;
    storage_native([&] { put = game_file_write_at(s->handle, s->position, data, uint32_t(length < 0 ? 0 : length)); });
    // Only the bytes really written move the position, so after a short write the caller can go on
    // with the rest.
    if (put > 0) s->position += uint64_t(put);
    return int(put);
}

int host_file_stat(const char* path, host_file_status* out) {
    HostFileLock lock;
    int handle = -1;
    uint64_t size = 0;
    // The file is opened, measured and closed in one go, so a stat succeeds even with every slot
    // taken.
    storage_native([&] {
        game_file_quiet(true);
        handle = game_file_open(path);
        game_file_quiet(false);
        if (handle >= 0) {
            size = game_file_size(handle);
            game_file_close(handle);
        }
    });
    if (handle < 0) return -1;
    if (out) {
        out->mode = host_file_mode_file;
        // Sizes from 2 GB up are reported as 2147483647, so that the value stays positive when
        // read as a signed number: 3000000000 becomes 2147483647.
        out->size = size >= 0x80000000u ? 2147483647u : uint32_t(size);
    }
    return 0;
}

void host_files_forget() {
    for (HostFileSlot& s : g_slots) s = HostFileSlot{};
}
