#include "demo_logger_maps.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "demo_race_files.h"
#include "tex1_builder/tex1_builder.h"

namespace demo_disc {
namespace {

// The file: a 64-byte header (the rest of it zero), then the Tex1 set. Its stored addresses
// count from kLogMapBase, the address the file was made for.
constexpr uint32_t kLogMapHeader = 64, kLogMapBase = 0x00300000;
// The picture: 8-bit colour numbers, 0 clear ground and 1 + k the road of sector k; its texture
// 128 x 128 (2 pages of 32 blocks), then one 16 x 16 colour table (4 blocks) a variation.
constexpr uint32_t kLogMapSide = 128, kLogMapPictureBlocks = 64, kLogMapClutBlocks = 4;
// Colour numbers 0..7 only: the table's entries 8 and up lie in a swizzled order.
constexpr int kLogMapMaxColour = 7;
constexpr uint32_t kLogMapClear = 0x00000000u, kLogMapRoad = 0x80A0A0A0u, kLogMapShown = 0x801A80E6u;  // ABGR, alpha 0x80 full
constexpr float kLogMapMargin = 4;

// The road's sector starts (its key-1 section markers), in order.
std::vector<float> map_sector_starts(const coursebuild::Course& c) {
    std::vector<float> starts;
    for (const coursebuild::Marker& m : c.markers)
        if (m.kind == 2 && m.key == 1) starts.push_back(m.value);
    std::sort(starts.begin(), starts.end());
    return starts;
}

int map_sector_at(const std::vector<float>& starts, float s) {
    int k = 0;
    while (k < int(starts.size()) && s >= starts[size_t(k)]) ++k;
    return std::min(k, kLogMapMaxColour - 1);
}

void map_put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); }
void map_putf(std::vector<uint8_t>& b, uint32_t at, float v) { std::memcpy(&b[at], &v, 4); }

std::string logger_map() {
    const coursebuild::Course c = demo_course();
    const LoggerMapPlacement m = logger_map_placement();
    const std::vector<float> starts = map_sector_starts(c);
    const int sectors = int(starts.size()) + 1;

    std::vector<uint8_t> pixels(kLogMapSide * kLogMapSide, 0);
    // A disc of the road's colour number every metre along the centre line.
    for (float s = 0; s < c.length; s += 1.0f) {
        double x, z, dx, dz;
        coursebuild::loopCentre(kDemoStraight, kDemoHalfCircle, s, x, z, dx, dz);
        const float cu = float(x - m.originX) * m.scale + kLoggerMapWidth / 2.0f;
        const float cv = float(z - m.originZ) * m.scale + kLoggerMapHeight / 2.0f;
        const uint8_t colour = uint8_t(1 + map_sector_at(starts, s));
        for (int py = 0; py < kLoggerMapHeight; ++py)
            for (int px = 0; px < kLoggerMapWidth; ++px) {
                const float du = float(px) + 0.5f - cu, dv = float(py) + 0.5f - cv;
                if (du * du + dv * dv <= 2.0f * 2.0f) pixels[size_t(py) * kLogMapSide + size_t(px)] = colour;
            }
    }

    Tex1Build t;
    t.sizeBlocks = uint16_t(kLogMapPictureBlocks + kLogMapClutBlocks * uint32_t(sectors + 1));
    Tex1BuildTexture picture;
    // Base 0, 2 x 64 pixels a row, 8-bit numbers, 128 x 128, with alpha, its colour table loaded
    // from the first variation's blocks.
    picture.tex0 = uint64_t(2) << 14 | uint64_t(0x13) << 20 | uint64_t(7) << 26 | uint64_t(7) << 30 | uint64_t(1) << 34 |
                   uint64_t(kLogMapPictureBlocks) << 37 | uint64_t(1) << 61;
    picture.clamp = 1u | 1u << 2;
    t.textures = {picture};
    Tex1BuildUpload up;
    up.block = 0;
    up.fbw = 2;
    up.psm = 0x13;
    up.width = uint16_t(kLogMapSide);
    up.height = uint16_t(kLogMapSide);
    up.data = pixels;
    t.uploads = {up};
    t.variationTable = true;
    // Variation 0 shows no sector; variation n + 1 shows sector n in orange.
    for (int v = 0; v <= sectors; ++v) {
        Tex1BuildUpload clut;
        clut.block = uint16_t(kLogMapPictureBlocks + kLogMapClutBlocks * uint32_t(v));
        clut.fbw = 1;
        clut.psm = 0;
        clut.width = clut.height = 16;
        clut.data.assign(16 * 16 * 4, 0);
        for (int i = 0; i <= kLogMapMaxColour; ++i) {
            const uint32_t colour = i == 0 ? kLogMapClear : i == v ? kLogMapShown : kLogMapRoad;
            std::memcpy(&clut.data[size_t(i) * 4], &colour, 4);
        }
        t.uploads.push_back(clut);
        t.variations.push_back({uint32_t(clut.block) << 5});
    }
    const std::vector<uint8_t> set = tex1_build(t, kLogMapHeader);

    std::vector<uint8_t> file(kLogMapHeader, 0);
    map_put32(file, 4, kLogMapBase);
    map_put32(file, 16, kLoggerMapWidth);
    map_put32(file, 20, kLoggerMapHeight);
    map_putf(file, 24, m.originX);
    map_putf(file, 28, m.originZ);
    map_putf(file, 32, m.scale);
    map_putf(file, 36, 0.0f);
    map_put32(file, 48, kLogMapBase + kLogMapHeader);
    file.insert(file.end(), set.begin(), set.end());
    return {file.begin(), file.end()};
}

}  // namespace

LoggerMapPlacement logger_map_placement() {
    const coursebuild::Course c = demo_course();
    float minX = 1e30f, maxX = -1e30f, minZ = 1e30f, maxZ = -1e30f;
    for (float s = 0; s < c.length; s += 1.0f) {
        double x, z, dx, dz;
        coursebuild::loopCentre(kDemoStraight, kDemoHalfCircle, s, x, z, dx, dz);
        minX = std::min(minX, float(x)), maxX = std::max(maxX, float(x));
        minZ = std::min(minZ, float(z)), maxZ = std::max(maxZ, float(z));
    }
    const float scale = std::min((kLoggerMapWidth - 2 * kLogMapMargin) / (maxX - minX), (kLoggerMapHeight - 2 * kLogMapMargin) / (maxZ - minZ));
    return {(minX + maxX) / 2, (minZ + maxZ) / 2, scale};
}

void add_logger_maps(DemoFiles& files) {
    const std::string map = logger_map();
    files.emplace_back("logger/a", map);
    files.emplace_back("logger/b", map);
}

}  // namespace demo_disc
