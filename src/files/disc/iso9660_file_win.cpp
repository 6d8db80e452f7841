/*
 * Serves the disc reader's file calls with Win32 handles, carried as intptr_t values between open,
 * size, read and close; failures come out as GetLastError codes.
 */
#include <windows.h>

#include "files/disc/iso9660_file.h"

bool image_file_open(const std::wstring& path, intptr_t& handle, uint32_t& error) {
    // Sharing for reading alone makes the open fail while another program has the file open for
    // writing, and keeps writers out until the handle is closed.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return false;
    }
    handle = reinterpret_cast<intptr_t>(h);
    return true;
}

bool image_file_size(intptr_t handle, uint64_t& size, uint32_t& error) {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &n)) {
        error = GetLastError();
        return false;
    }
    size = uint64_t(n.QuadPart);
    return true;
}

int image_file_read_at(intptr_t handle, uint64_t position, void* buffer, uint32_t length, uint32_t& got,
                       uint32_t& error) {
    // The position travels with the call, so reads from several threads never race.
    OVERLAPPED at{};
    // Position 0x100000800 splits into Offset 0x800 and OffsetHigh 1.
    at.Offset = DWORD(position);
    at.OffsetHigh = DWORD(position >> 32);
    DWORD n = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), buffer, length, &n, &at)) {
        DWORD e = GetLastError();
        // With an OVERLAPPED position, a read starting at the end fails with this code instead of
        // returning no bytes; got is left untouched then.
        if (e == ERROR_HANDLE_EOF) return 0;
        error = e;
        return -1;
    }
    got = n;
    return n == 0 ? 0 : 1;
}

void image_file_close(intptr_t handle) {
    if (handle != image_file_none) CloseHandle(reinterpret_cast<HANDLE>(handle));
}
