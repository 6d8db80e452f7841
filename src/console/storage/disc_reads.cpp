/*
 * Keeps one disc image open and serves sector requests as byte reads of it. disc_read_sectors
 * takes the disc semaphore, does the read through storage_native and records the result that
 * disc_read_status reports. disc_file_read takes no lock itself and leaves that status alone.
 */
#include "console/storage/disc_reads.h"

#include "base/log/log.h"
#include "console/storage/storage_locks.h"
#include "files/disc/iso9660_file.h"
#include "files/game/game_path.h"
#include "kernel/kernel.h"

namespace {
intptr_t g_image = image_file_none;
uint64_t g_image_size = 0;
int g_last_status = 0;
}  // namespace

bool disc_file_open(const char* path) {
    intptr_t handle = image_file_none;
    uint32_t error = 0;
    uint64_t size = 0;
    // The new image is opened and measured before the old one is closed, so a failure here leaves
    // the earlier image in use.
    if (!image_file_open(path_to_wide(path), handle, error) || !image_file_size(handle, size, error)) {
        if (handle != image_file_none) image_file_close(handle);
        log_printf("disc: cannot open %s (error %lu)", path, static_cast<unsigned long>(error));
        return false;
    }
    if (g_image != image_file_none) image_file_close(g_image);
    g_image = handle;
    g_image_size = size;
    log_printf("disc: %s, %llu bytes", path, static_cast<unsigned long long>(size));
    return true;
}

bool disc_file_read(uint64_t offset, void* buffer, uint32_t length) {
    if (g_image == image_file_none) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        uint32_t got = 0, error = 0;
        // A read may give less than asked: with 3000 of 4096 bytes obtained, the next round asks
        // for 1096 further on. Zero bytes count as failure, or the loop would never end; the
        // buffer may then be partly filled.
        if (image_file_read_at(g_image, offset, out, length, got, error) != 1 || got == 0) {
            log_printf("disc: read of %u bytes at 0x%llX failed", length, static_cast<unsigned long long>(offset));
            return false;
        }
        out += got;
        offset += got;
        length -= got;
    }
    return true;
}

uint64_t disc_file_size() { return g_image == image_file_none ? 0 : g_image_size; }

int disc_read_sectors(void* buffer, uint32_t sector, uint32_t length, int) {
    int lock = storage_disc_lock();
    kernel_wait_sema(lock);
    bool ok = false;
    // Widened before multiplying: sector 2097152 starts at byte 4294967296, which would wrap to 0
    // in 32 bits.
    storage_native([&] { ok = disc_file_read(uint64_t(sector) * 2048, buffer, length); });
    g_last_status = ok ? 1 : 0;
    kernel_signal_sema_no_switch(lock);
    return g_last_status;
}

int disc_read_status() { return g_last_status; }
