// kz8_make_volume: writes a game volume (RoFS table and files) from a folder.
#include <cstdio>
#include <fstream>
#include <string>

#include "volume_builder/volume_builder.h"

int main(int argc, char** argv) {
    VolumeBuildOptions options;
    bool pack_all = false;
    std::string out, folder;
    bool bad = false;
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
                     "  FOLDER's files become the volume's; a file \"x.gz\" (a gzip member) is stored as the\n"
                     "  packed file \"x\"; --pack packs every other file too; --complement writes the\n"
                     "  complemented tag and name area\n");
        return 2;
    }
    std::vector<VolumeBuildFile> files;
    std::string error;
    if (!volume_files_from_folder(folder, pack_all, files, &error)) {
        std::fprintf(stderr, "kz8_make_volume: %s\n", error.c_str());
        return 1;
    }
    std::string volume = volume_build(files, options);
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    file.write(volume.data(), std::streamsize(volume.size()));
    if (!file) {
        std::fprintf(stderr, "kz8_make_volume: %s could not be written\n", out.c_str());
        return 1;
    }
    return 0;
}
