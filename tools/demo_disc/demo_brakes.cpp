#include "demo_brakes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "tex1_builder/tex1_builder.h"

namespace demo_disc {
namespace {

constexpr int kSide = 32;                // each picture 32 x 32, 32-bit
constexpr uint16_t kPageBlocks = 32;     // one graphics-memory page a picture
constexpr uint32_t kSetAt = 128;         // the texture set's place in the file
constexpr uint32_t kDiscTable = 48, kCaliperTable = 64;

struct Texel {
    double r, g, b, a;  // colour 0..1, alpha 0..1 (1: the console's 0x80)
};

// A picture of the shape given per texel centre (u, v in -1..1).
Tex1BuildUpload picture(uint16_t block, Texel (*shape)(double u, double v)) {
    Tex1BuildUpload u;
    u.block = block;
    u.width = u.height = kSide;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const Texel t = shape(2.0 * (x + 0.5) / kSide - 1.0, 2.0 * (y + 0.5) / kSide - 1.0);
            for (double c : {t.r, t.g, t.b}) u.data.push_back(uint8_t(std::lround(255.0 * std::clamp(c, 0.0, 1.0))));
            u.data.push_back(uint8_t(std::lround(128.0 * std::clamp(t.a, 0.0, 1.0))));
        }
    return u;
}

// The disc: a grey ring of drilled steel round a darker hat, nothing outside its rim (the
// disc's alpha test keeps the square's corners out).
Texel disc(double u, double v) {
    const double r = std::sqrt(u * u + v * v);
    if (r > 0.98) return {0, 0, 0, 0};
    if (r < 0.45) return {0.30, 0.30, 0.32, 1};
    const double a = std::atan2(v, u);
    const bool hole = std::fmod(a + 7.0, 0.5236) < 0.09 && std::fabs(r - 0.72) < 0.06;
    const double shade = hole ? 0.12 : 0.55 + 0.15 * (r - 0.45);
    return {shade, shade, shade * 1.04, 1};
}

// The caliper: a red block with rounded ends, lighter along its middle.
Texel caliper(double u, double v) {
    const double ends = std::max(0.0, std::fabs(v) - 0.6);
    if (u * u * 0.9 + ends * ends * 6.0 > 0.85) return {0, 0, 0, 0};
    const double light = 1.0 - 0.4 * std::fabs(u);
    return {0.85 * light, 0.08 * light, 0.06 * light, 1};
}

void put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void putFloat(std::vector<uint8_t>& b, uint32_t at, float v) { std::memcpy(b.data() + at, &v, 4); }

}  // namespace

std::string brake_file() {
    // Textures 0 the disc, 1 the caliper, a page each.
    Tex1Build t;
    t.sizeBlocks = 2 * kPageBlocks;
    Texel (*const shapes[2])(double, double) = {disc, caliper};
    for (uint16_t i = 0; i < 2; ++i) {
        Tex1BuildTexture texture;
        texture.tex0 = uint64_t(i * kPageBlocks) | uint64_t(1) << 14 | uint64_t(5) << 26 | uint64_t(5) << 30 |
                       uint64_t(1) << 34;
        texture.clamp = 1u | 1u << 2;  // held to its edges both ways
        t.textures.push_back(texture);
        t.uploads.push_back(picture(uint16_t(i * kPageBlocks), shapes[i]));
    }
    std::vector<uint8_t> b(kSetAt, 0);
    // Base 0: every offset is the file's own.
    put32(b, 16, kSetAt);
    put32(b, 20, 0);
    put32(b, 24, 1);
    put32(b, 32, kDiscTable);
    put32(b, 36, kCaliperTable);
    // The disc has no hub (its record's first byte 0): the hub's square would cover the disc.
    // The caliper over the disc's edge, in disc radii: half sizes z 0.2 and y 0.35, centred
    // 0.72 out along y.
    putFloat(b, kCaliperTable + 0, 0.2f);
    putFloat(b, kCaliperTable + 4, 0.35f);
    putFloat(b, kCaliperTable + 8, 0.0f);
    putFloat(b, kCaliperTable + 12, 0.72f);
    const std::vector<uint8_t> set = tex1_build(t, kSetAt);
    b.insert(b.end(), set.begin(), set.end());
    return {b.begin(), b.end()};
}

}  // namespace demo_disc
