/*
 * Serves the disc reader's file calls with POSIX descriptors: the open hands out a descriptor as
 * an intptr_t, which the size, read and close calls take back, and failures come out as errno
 * values.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/text/util.h"
#include "files/disc/iso9660_file.h"

bool image_file_open(const std::wstring& path, intptr_t& handle, uint32_t& error) {
    int fd = ::open(wide_to_utf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = uint32_t(errno);
        return false;
    }
    struct stat st {};
    // A read-only open of a folder succeeds here, so it is refused now instead of failing at the
    // first read.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = EISDIR;
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    handle = fd;
    return true;
}

bool image_file_size(intptr_t handle, uint64_t& size, uint32_t& error) {
    struct stat st {};
    if (fstat(int(handle), &st) != 0) {
        error = uint32_t(errno);
        return false;
    }
    size = uint64_t(st.st_size);
    return true;
}

int image_file_read_at(intptr_t handle, uint64_t position, void* buffer, uint32_t length, uint32_t& got,
                       uint32_t& error) {
    for (;;) {
        ssize_t n = ::pread(int(handle), buffer, length, off_t(position));
        // A signal came before any byte was read; the position is unchanged, so the same read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = uint32_t(errno);
            return -1;
        }
        // This can be less than length, so a caller wanting more has to go on from position + got.
        got = uint32_t(n);
        return n == 0 ? 0 : 1;
    }
}

void image_file_close(intptr_t handle) {
    if (handle != image_file_none) ::close(int(handle));
}
