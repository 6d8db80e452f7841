// kz8_make_iso: writes an ISO 9660 image of a folder, for fixtures and manual tests.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "disc_builder/iso_builder.h"

// The two plain arguments are the image and then the folder, and options may stand anywhere among
// them. Returns 2 for wrong usage and 1 when reading or writing fails.
int main(int argc, char** argv) {
    IsoBuildOptions options;
    uint32_t extent_size = 0;
    std::string out, folder;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--volume-id" && i + 1 < argc) {
            options.volume_id = argv[++i];
        } else if (arg == "--extent-size" && i + 1 < argc) {
            // Rounded down to whole blocks, since each extent starts on a block of its own: 5000
            // becomes 4096. Anything below 2048, or text that is no number, becomes 0, which means
            // no splitting.
            extent_size = uint32_t(std::strtoul(argv[++i], nullptr, 10)) / 2048 * 2048;
        } else if (out.empty()) {
            out = arg;
        } else if (folder.empty()) {
            folder = arg;
        } else {
            // A third plain argument clears the image name, so that the check below prints the
            // usage.
            out.clear();
            break;
        }
    }
    if (out.empty() || folder.empty()) {
        std::fprintf(stderr,
                     "usage: kz8_make_iso IMAGE FOLDER [--volume-id ID] [--extent-size BYTES]\n"
                     "  writes FOLDER's files into IMAGE; with --extent-size, files are split into\n"
                     "  extents of at most BYTES (a multiple of 2048)\n");
        return 2;
    }
    IsoBuilder builder;
    std::string error;
    if (!iso_add_folder_tree(builder, folder, extent_size, &error)) {
        std::fprintf(stderr, "kz8_make_iso: %s\n", error.c_str());
        return 1;
    }
    if (!builder.write(out, options)) {
        std::fprintf(stderr, "kz8_make_iso: %s could not be written\n", out.c_str());
        return 1;
    }
    return 0;
}
