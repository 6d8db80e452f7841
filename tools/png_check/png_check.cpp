// kz8_png_check [--readable] FILE.png...: decodes each picture with the game's own PNG reader and
// tells its size and whether it holds more than one colour (alpha aside). Exit code 0 when every
// file is a readable picture of more than one colour (with --readable: a readable picture), 1
// otherwise, 2 on bad arguments.
// kz8_png_check --differ FILE.png...: exit code 0 when every file is readable and its pixels
// differ from the file's before (the stages of a walk, each a screen that moved on).
// kz8_png_check --race FILE.png...: a race seen from behind the player's car: exit code 0 when at
// least 90% of the pixels are not the race's clear colour (black: the course, its scenery and
// sky drawn) and at least 10% of the middle third of the picture's lower half is the cars' red
// paint (the player's car on the road).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "devices/screenshot/png_file.h"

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

struct Picture {
    std::vector<uint8_t> pixels;  // RGBA
    int32_t width = 0, height = 0;
};

bool load(const char* path, Picture* p) {
    std::vector<uint8_t> bytes;
    if (!read_file(path, &bytes) || !png_decode(bytes.data(), bytes.size(), &p->pixels, &p->width, &p->height, nullptr) ||
        p->width <= 0 || p->height <= 0 || p->pixels.size() < size_t(p->width) * size_t(p->height) * 4) {
        std::printf("%s: not a readable PNG\n", path);
        return false;
    }
    return true;
}

// Whether the colours (alpha aside) of both pictures differ anywhere.
int differ(const char* a, const char* b) {
    Picture pa, pb;
    if (!load(a, &pa) || !load(b, &pb)) return 1;
    bool same = pa.width == pb.width && pa.height == pb.height;
    for (size_t p = 0; same && p + 3 < pa.pixels.size(); p += 4)
        same = std::memcmp(&pa.pixels[p], &pb.pixels[p], 3) == 0;
    std::printf("%s and %s: %s\n", a, b, same ? "the same picture" : "different pictures");
    return same ? 1 : 0;
}

// The demo cars' paint, lit or shaded: red well above green and blue.
bool car_paint(const uint8_t* p) { return p[0] >= 64 && p[0] >= 2 * p[1] && p[0] >= 2 * p[2]; }

int race(const char* path) {
    Picture pic;
    if (!load(path, &pic)) return 1;
    const size_t w = size_t(pic.width), h = size_t(pic.height);
    size_t drawn = 0, paint = 0, middle = 0;
    for (size_t y = 0; y < h; ++y) {
        for (size_t x = 0; x < w; ++x) {
            const uint8_t* p = &pic.pixels[(y * w + x) * 4];
            if (p[0] || p[1] || p[2]) ++drawn;
            if (y >= h / 2 && x >= w / 3 && x < 2 * w / 3) {
                ++middle;
                if (car_paint(p)) ++paint;
            }
        }
    }
    const double drawn_share = double(drawn) / double(w * h), paint_share = middle ? double(paint) / double(middle) : 0.0;
    const bool ok = drawn_share >= 0.9 && paint_share >= 0.1;
    std::printf("%s: %.1f%% not the clear colour, %.1f%% of the lower middle the cars' paint: %s\n", path,
                100 * drawn_share, 100 * paint_share, ok ? "a car over the course" : "NO car over the course");
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 3 && std::strcmp(argv[1], "--differ") == 0) {
        int status = 0;
        for (int i = 3; i < argc; ++i) status |= differ(argv[i - 1], argv[i]);
        return status;
    }
    if (argc > 2 && std::strcmp(argv[1], "--race") == 0) {
        int status = 0;
        for (int i = 2; i < argc; ++i) status |= race(argv[i]);
        return status;
    }
    const bool readable_only = argc > 1 && std::strcmp(argv[1], "--readable") == 0;
    const int first = readable_only ? 2 : 1;
    if (argc <= first || argv[first][0] == '-') {
        std::fprintf(stderr, "usage: kz8_png_check [--readable] FILE.png... | --differ FILE.png... | --race FILE.png...\n");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        Picture pic;
        if (!load(argv[i], &pic)) {
            status = 1;
            continue;
        }
        const std::vector<uint8_t>& pixels = pic.pixels;
        bool one_colour = true;
        for (size_t p = 4; p + 3 < pixels.size() && one_colour; p += 4)
            one_colour = pixels[p] == pixels[0] && pixels[p + 1] == pixels[1] && pixels[p + 2] == pixels[2];
        std::printf("%s: %d x %d, %s\n", argv[i], int(pic.width), int(pic.height), one_colour ? "one colour (blank)" : "a picture");
        if (one_colour && !readable_only) status = 1;
    }
    return status;
}
