/*
 * Does the steps of a save with POSIX calls on a descriptor held in a heap-made Handle, which
 * create makes and close frees. Reading stands apart: it takes a path and uses stdio.
 */
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "game/save/save_file.h"

namespace save_file_os {

struct Handle {
    int fd;
};

Handle* create(const char* path) {
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return nullptr;
    return new Handle{fd};
}

bool write(Handle* file, const void* data, size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    // ::write may take fewer bytes than asked, so each pass goes on where the last one stopped.
    while (size) {
        ssize_t n = ::write(file->fd, p, size);
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool flush(Handle* file) { return ::fsync(file->fd) == 0; }

bool close(Handle* file) {
    bool ok = ::close(file->fd) == 0;
    delete file;
    return ok;
}

bool replace(const char* from, const char* to) { return std::rename(from, to) == 0; }

void remove(const char* path) { ::unlink(path); }

bool readAll(const char* path, std::vector<uint8_t>* out, size_t maxSize) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    out->clear();
    uint8_t buffer[65536];
    bool ok = true;
    for (;;) {
        size_t n = std::fread(buffer, 1, sizeof buffer, f);
        // Tested before the piece is added, so out never grows past maxSize.
        if (out->size() + n > maxSize) {
            ok = false;
            break;
        }
        out->insert(out->end(), buffer, buffer + n);
        // A short piece means the end or an error, and ferror tells which.
        if (n < sizeof buffer) {
            ok = !std::ferror(f);
            break;
        }
    }
    std::fclose(f);
    if (!ok) out->clear();
    return ok;
}

}  // namespace save_file_os
