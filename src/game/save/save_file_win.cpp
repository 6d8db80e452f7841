/*
 * Does the steps of a save with Win32 calls, turning each UTF-8 path into a wide one first. A
 * Handle wraps the system handle from create until close, which frees it whether or not
 * CloseHandle succeeds. Reading opens and closes a handle of its own.
 */
#include <windows.h>

#include "base/text/util.h"
#include "game/save/save_file.h"

namespace save_file_os {

struct Handle {
    HANDLE file;
};

Handle* create(const char* path) {
    // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS empties a
    // leftover one.
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return new Handle{h};
}

bool write(Handle* file, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (size) {
        // WriteFile counts in 32 bits, so one call takes at most 1 GiB; 2.5 GiB needs three calls
        // or more.
        DWORD want = size > 0x40000000u ? 0x40000000u : DWORD(size);
        DWORD done = 0;
        if (!WriteFile(file->file, p, want, &done, nullptr) || done == 0) return false;
        p += done;
        size -= done;
    }
    return true;
}

bool flush(Handle* file) { return FlushFileBuffers(file->file) != 0; }

bool close(Handle* file) {
    bool ok = CloseHandle(file->file) != 0;
    delete file;
    return ok;
}

bool replace(const char* from, const char* to) {
    // With the write-through flag the call does not return until the move is on the disc.
    return MoveFileExW(utf8_to_wide(from).c_str(), utf8_to_wide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void remove(const char* path) { DeleteFileW(utf8_to_wide(path).c_str()); }

bool readAll(const char* path, std::vector<uint8_t>* out, size_t maxSize) {
    HANDLE h = CreateFileW(utf8_to_wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The size is tested before out is resized, so an oversized file costs no memory.
    bool ok = GetFileSizeEx(h, &size) && uint64_t(size.QuadPart) <= maxSize;
    if (ok) {
        out->assign(size_t(size.QuadPart), 0);
        size_t at = 0;
        while (ok && at < out->size()) {
            DWORD want = out->size() - at > 0x40000000u ? 0x40000000u : DWORD(out->size() - at);
            DWORD done = 0;
            // Zero bytes before the expected size means the file ended early; failing here also
            // stops the loop from spinning.
            ok = ReadFile(h, out->data() + at, want, &done, nullptr) && done > 0;
            at += done;
        }
    }
    CloseHandle(h);
    if (!ok) out->clear();
    return ok;
}

}  // namespace save_file_os
