// kz8_make_volume: writes a game volume (RoFS table and files) from a folder, or packs a file
// as a disc's engine file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "volume_builder/gzip_pack.h"
#include "volume_builder/volume_builder.h"

namespace {
// A file that failed to open needs no separate test: writing to the failed stream leaves it
// failed, so one check covers both cases and reports the path.
bool write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    if (file) return true;
    std::fprintf(stderr, "kz8_make_volume: %s could not be written\n", path.c_str());
    return false;
}

// The engine file as the console stores it: two unused bytes, the unpacked size (32-bit,
// little-endian), then raw DEFLATE data.
int pack_engine(const std::string& out, const std::string& in) {
    std::ifstream file(in, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "kz8_make_volume: %s cannot be read\n", in.c_str());
        return 1;
    }
    std::stringstream bytes;
    // For an empty input this insertion sets the stringstream's fail bit, but str() still returns
    // an empty string, so packing goes on with size 0.
    bytes << file.rdbuf();
    const std::string unpacked = bytes.str();
    std::string engine(6, '\0');
    // Fills bytes 2 to 5, lowest first: a size of 0x12345 is stored as 45 23 01 00. Bytes 0 and 1
    // stay 0.
    for (int i = 0; i < 4; ++i) engine[size_t(2 + i)] = char(uint32_t(unpacked.size()) >> (8 * i));
    return write_bytes(out, engine + deflate_pack(unpacked)) ? 0 : 1;
}
}  // namespace

int main(int argc, char** argv) {
    // Handled before the general loop, which does not know this option. The output comes first on
    // the command line, then the input.
    if (argc == 4 && std::string(argv[1]) == "--engine") return pack_engine(argv[2], argv[3]);
    VolumeBuildOptions options;
    bool pack_all = false;
    std::string out, folder;
    bool bad = false;
    // Options may stand anywhere among the names. The first other argument is the volume, the
    // second the folder, and a further one makes the call a usage error.
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--complement") options.complemented = true;
        else if (arg == "--pack") pack_all = true;
        else if (out.empty()) out = arg;
        else if (folder.empty()) folder = arg;
        else bad = true;
    }
    if (bad || out.empty() || folder.empty()) {
        std::fprintf(stderr,
                     "usage: kz8_make_volume VOLUME FOLDER [--pack] [--complement]\n"
                     "       kz8_make_volume --engine CORE.KZ8 FILE\n"
                     "  FOLDER's files become the volume's; a file \"x.gz\" (a gzip member) is stored as the\n"
                     "  packed file \"x\"; --pack packs every other file too; --complement writes the\n"
                     "  complemented tag and name area; --engine packs FILE as a disc's engine file\n");
        return 2;
    }
    std::vector<VolumeBuildFile> files;
    std::string error;
    // Exit code 1 means reading or writing failed, 2 a wrong command line; nothing is written when
    // the folder cannot be listed.
    if (!volume_files_from_folder(folder, pack_all, files, &error)) {
        std::fprintf(stderr, "kz8_make_volume: %s\n", error.c_str());
        return 1;
    }
    // The whole volume is built in memory before the output is opened, and files must outlive that
    // call because its tree points into the vector.
    return write_bytes(out, volume_build(files, options)) ? 0 : 1;
}
