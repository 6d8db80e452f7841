// The stills' system half on the portable build: files through POSIX; there is no Media
// Foundation to make a movie's first picture and no imaging component, so a cached picture is
// taken when it carries the PNG signature.
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <string>

#include "engine/movie/stills/stills.h"
#include "files/settings/paths.h"

namespace {
std::string native(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}
}  // namespace

bool stills_file_stamp(const std::string& path, uint64_t* size, uint64_t* write_time) {
    struct stat info;
    if (stat(native(path).c_str(), &info) != 0 || info.st_mtime < 0) return false;
    *size = uint64_t(info.st_size);
    // Windows file time: 100 ns units from 1601.
    *write_time = uint64_t(info.st_mtime) * 10000000u + 116444736000000000u;
    return true;
}

void stills_make_cache_folders() {
    const std::string cache = native(std::string(paths_exe_folder()) + "cache/");
    mkdir(cache.c_str(), 0755);
    mkdir((cache + "movie_frames/").c_str(), 0755);
}

bool stills_png_readable(const std::vector<uint8_t>& bytes) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    return bytes.size() > 8 && std::memcmp(bytes.data(), signature, 8) == 0;
}

bool stills_read_file(const std::string& path, std::vector<uint8_t>* bytes) {
    std::ifstream in(native(path), std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 1 || uint64_t(size) > kStillFileLimit) return false;
    bytes->resize(size_t(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes->data()), size)) {
        bytes->clear();
        return false;
    }
    return true;
}

void stills_save_first_picture(const StillSource&) {}

void stills_codec_ready(const std::vector<uint8_t>*) {}
