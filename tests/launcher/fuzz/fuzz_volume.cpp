// Fuzz target: a game volume's table of contents and the course-folder rule over its files.
#include <cstring>
#include <string>

#include "files/disc/volume.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VolumeReader read = [&](uint64_t offset, void* buffer, uint32_t length) {
        if (offset > size || length > size - offset) return false;
        if (length) std::memcpy(buffer, data + offset, length);
        return true;
    };
    std::vector<VolumeFile> files;
    if (volume_read_toc(read, size, files, nullptr)) {
        bool flat = volume_has_courses(files);
        std::string path;
        for (const VolumeFile& file : files) volume_course_path(path, file, flat, "UK");
    }
    return 0;
}
