/*
 * Finds a file's duration by opening it, lending the handle to the source-based probe through a
 * read callback, and closing it before returning.
 */
#include "engine/movie/mp4/mp4_probe.h"
#include "files/game/file_os.h"

namespace {

bool fileRead(void* user, uint64_t offset, uint8_t* destination, size_t count) {
    const os_file file = *static_cast<os_file*>(user);
    // The count must fit a 32-bit argument, and a short read counts as failure.
    return count <= 0xFFFFFFFFu && os_read_at(file, offset, destination, uint32_t(count)) == int64_t(count);
}

}  // namespace

Mp4ProbeResult mp4_probe_checked(const std::wstring& path) {
    uint32_t error = 0;
    os_file file = os_open_read(path, false, &error);
    Mp4ProbeResult result;
    // Stays in place too when the file opens but its size cannot be read.
    result.fault = Mp4ProbeFault::no_file;
    if (file == os_no_file) return result;
    uint64_t size = 0;
    if (os_size(file, &size)) result = mp4_probe_source_checked(Mp4ByteSource{&file, fileRead, size});
    os_close(file);
    return result;
}

int64_t mp4_probe(const std::wstring& path) { return mp4_probe_checked(path).duration; }
