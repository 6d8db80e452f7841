// kz8_png_check [--readable] FILE.png...: decodes each picture with the game's own PNG reader and
// tells its size and whether it holds more than one colour (alpha aside). Exit code 0 when every
// file is a readable picture of more than one colour (with --readable: a readable picture), 1
// otherwise, 2 on bad arguments.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/png_file.h"

namespace {

bool read_file(const char* path, std::vector<uint8_t>* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + got);
    std::fclose(f);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool readable_only = argc > 1 && std::strcmp(argv[1], "--readable") == 0;
    const int first = readable_only ? 2 : 1;
    if (argc <= first) {
        std::fprintf(stderr, "usage: kz8_png_check [--readable] FILE.png...\n");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        std::vector<uint8_t> bytes, pixels;
        int32_t width = 0, height = 0;
        if (!read_file(argv[i], &bytes) || !png_decode(bytes.data(), bytes.size(), &pixels, &width, &height, nullptr) ||
            pixels.size() < 4) {
            std::printf("%s: not a readable PNG\n", argv[i]);
            status = 1;
            continue;
        }
        bool one_colour = true;
        for (size_t p = 4; p + 3 < pixels.size() && one_colour; p += 4)
            one_colour = pixels[p] == pixels[0] && pixels[p + 1] == pixels[1] && pixels[p + 2] == pixels[2];
        std::printf("%s: %d x %d, %s\n", argv[i], int(width), int(height), one_colour ? "one colour (blank)" : "a picture");
        if (one_colour && !readable_only) status = 1;
    }
    return status;
}
