/*
 * Reads game files or disc sectors through numbered slots, each holding a byte position and a
 * fixed end. Opening claims the first free slot, reads move its position forward, and closing
 * gives the slot back. The slot table is shared between game threads, so each call except
 * cd_streams_forget holds the stream semaphore while it touches it. The blocking file or disc work
 * runs through storage_native with that semaphore still held.
 */
#include "console/storage/cd_stream.h"

#include <cstring>

#include "console/storage/disc_reads.h"
#include "console/storage/storage_locks.h"
#include "files/game/game_file.h"
#include "kernel/kernel.h"
#include "kernel/sched_internal.h"

namespace {

struct StreamSlot {
    uint8_t in_use;
    uint8_t from_file;
    int32_t handle;
    uint64_t position;
    uint64_t end;
};

StreamSlot g_streams[cd_stream_slots];

class StreamLock {
public:
    StreamLock() : lock_(storage_stream_lock()) { kernel_wait_sema(lock_); }
    ~StreamLock() { kernel_signal_sema_no_switch(lock_); }

private:
    int lock_;
};

// Call with the stream lock held: the pointer leads straight into the shared table.
StreamSlot* open_stream(int slot) {
    if (slot < 0 || slot >= cd_stream_slots || !g_streams[slot].in_use) return nullptr;
    return &g_streams[slot];
}

}  // namespace

int cd_stream_open(uint32_t start, uint32_t size, int, const char* path) {
    StreamLock lock;
    int slot = 0;
    while (slot < cd_stream_slots && g_streams[slot].in_use) ++slot;
    if (slot == cd_stream_slots) return -1;
    // Without a path the position is start times 2048 bytes, so sector 16 begins at byte 32768.
    // The cast comes first so that the product is made in 64 bits.
    StreamSlot s{1, 0, -1, uint64_t(start) * 2048, 0};
    if (path && *path) {
        s.from_file = 1;
        s.position = start;
        storage_native([&] { s.handle = game_file_open(path); });
    }
    s.end = s.position + size;
    g_streams[slot] = s;
    return slot;
}

int cd_stream_read(int slot, void* buffer, int32_t length) {
    int got = 0;
    {
        StreamLock lock;
        StreamSlot* s = open_stream(slot);
        if (!s || length <= 0) return 0;
        // A stream of 5000 bytes opened at 0 and read to 4096 has 904 left, so a 2048-byte read
        // obtains at most 904 and zeroes the other 1144.
        uint64_t left = s->position < s->end ? s->end - s->position : 0;
        uint32_t n = uint64_t(length) < left ? uint32_t(length) : uint32_t(left);
        if (n > 0) {
            storage_native([&] {
                if (s->from_file) {
                    int64_t read = s->handle >= 0 ? game_file_read(s->handle, s->position, buffer, n) : -1;
                    got = read < 0 ? 0 : int(read);
                } else {
                    got = disc_file_read(s->position, buffer, n) ? int(n) : 0;
                }
            });
        }
        std::memset(static_cast<uint8_t*>(buffer) + got, 0, size_t(length - got));
        // A failed read adds 0, so the next call tries the same bytes again.
        s->position += uint64_t(got);
    }
    // Stands after the inner block, so the semaphore is already released if another thread gets to
    // run here.
    sched_honour_preemption();
    return got;
}

void cd_stream_close(int slot) {
    StreamLock lock;
    StreamSlot* s = open_stream(slot);
    if (!s) return;
    if (s->from_file && s->handle >= 0) {
        int handle = s->handle;
        storage_native([&] { game_file_close(handle); });
    }
    *s = StreamSlot{};
}

bool cd_stream_readable(int slot) {
    StreamLock lock;
    StreamSlot* s = open_stream(slot);
    return s && (!s->from_file || s->handle >= 0);
}

void cd_streams_forget() {
    for (StreamSlot& s : g_streams) s = StreamSlot{};
}
