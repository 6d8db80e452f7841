#include "engine/movie/mp4/mp4_probe.h"
#include "files/game/file_os.h"

namespace {

bool fileRead(void* user, uint64_t offset, uint8_t* destination, size_t count) {
    const os_file file = *static_cast<os_file*>(user);
    return count <= 0xFFFFFFFFu && os_read_at(file, offset, destination, uint32_t(count)) == int64_t(count);
}

}  // namespace

int64_t mp4_probe(const std::wstring& path) {
    uint32_t error = 0;
    os_file file = os_open_read(path, false, &error);
    if (file == os_no_file) return -1;
    uint64_t size = 0;
    const int64_t result = os_size(file, &size) ? mp4_probe_source(Mp4ByteSource{&file, fileRead, size}) : -1;
    os_close(file);
    return result;
}
