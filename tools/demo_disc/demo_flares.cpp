#include "demo_flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model_set_builder/model_set_builder.h"
#include "tex1_builder/tex1_builder.h"

namespace demo_disc {

namespace msb = modelsetbuild;

namespace {

constexpr double kFlarePi = 3.14159265358979323846;

// A texture set of one 32-bit picture (2^log2Width x 2^log2Height) uploaded with it: each pixel
// the colour scaled by the shape's value there (0..1), its alpha that value in the console's
// range (0x80 full).
std::string picture_set(int log2Width, int log2Height, const float colour[3], double (*shape)(double u, double v)) {
    const int width = 1 << log2Width, height = 1 << log2Height;
    Tex1Build t;
    t.sizeBlocks = uint16_t(std::max(1, width * height * 4 / 256));
    Tex1BuildTexture picture;
    picture.tex0 = uint64_t(1) << 14 | uint64_t(log2Width) << 26 | uint64_t(log2Height) << 30 | uint64_t(1) << 34;
    picture.clamp = 1u | 1u << 2;  // held to its edges both ways
    t.textures = {picture};
    Tex1BuildUpload u;
    u.width = uint16_t(width);
    u.height = uint16_t(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double s = std::clamp(shape((x + 0.5) / width, (y + 0.5) / height), 0.0, 1.0);
            for (int c = 0; c < 3; ++c) u.data.push_back(uint8_t(std::lround(255.0 * colour[c] * s)));
            u.data.push_back(uint8_t(std::lround(128.0 * s)));
        }
    t.uploads = {u};
    const std::vector<uint8_t> bytes = tex1_build(t, 0);
    return {bytes.begin(), bytes.end()};
}

// The sun's glare: a soft round glow with four thin rays across it, nothing at the rim.
double glare_shape(double u, double v) {
    const double x = 2.0 * u - 1.0, y = 2.0 * v - 1.0, r = std::sqrt(x * x + y * y);
    const double glow = std::pow(std::max(0.0, 1.0 - r), 2.0);
    const double rays = std::max(std::max(0.0, 1.0 - std::fabs(x) * 12.0), std::max(0.0, 1.0 - std::fabs(y) * 12.0));
    return glow + 0.6 * rays * std::max(0.0, 1.0 - r);
}

// A lamp's glare on the wet road: a streak brightest down its middle and at its top (the lamp's
// end), fading to its sides and down its length.
double reflection_shape(double u, double v) {
    const double across = std::max(0.0, 1.0 - std::fabs(2.0 * u - 1.0));
    return across * across * (1.0 - v);
}

// The car lamps' flare: eight thin rays about the centre, each two triangles from the centre to
// its tip, warm white at the centre and clear at the tips.
std::string flare_shapes() {
    constexpr int kRays = 8;
    constexpr float kTip = 1.6f, kSide = 0.18f;
    std::vector<float> positions, uvs;
    std::vector<uint32_t> colours;
    auto vertex = [&](float x, float y, bool centre) {
        positions.insert(positions.end(), {x, y, 0.0f, 1.0f});
        uvs.insert(uvs.end(), {0, 0, 0, 0});
        colours.insert(colours.end(), centre ? std::initializer_list<uint32_t>{255, 230, 200, 255}
                                             : std::initializer_list<uint32_t>{0, 0, 0, 0});
    };
    for (int k = 0; k < kRays; ++k) {
        const double a = 2.0 * kFlarePi * k / kRays, side = kFlarePi / kRays;
        const float tx = float(kTip * std::cos(a)), ty = float(kTip * std::sin(a));
        const float lx = float(kSide * std::cos(a - side)), ly = float(kSide * std::sin(a - side));
        const float rx = float(kSide * std::cos(a + side)), ry = float(kSide * std::sin(a + side));
        vertex(0, 0, true), vertex(lx, ly, false), vertex(tx, ty, false);
        vertex(0, 0, true), vertex(tx, ty, false), vertex(rx, ry, false);
    }
    const auto vertices = uint32_t(positions.size() / 4);
    msb::Vif v;
    v.cycle(4, 4);
    v.vectors(0, positions);
    v.vectors(64, uvs);
    v.unpack(0x6C, vertices, 128);
    for (uint32_t c : colours) v.word(c);
    v.strips(std::vector<uint32_t>(vertices / 3, 3));
    v.tag(vertices, 0x4C);  // Gouraud triangle strips, alpha-blended
    const std::vector<uint8_t> part = v.padded();

    // The model: its 16-byte header (its place, no second reference, unlit, one part, its
    // vertex and triangle counts), its part's entry (data place and quadwords), the part.
    constexpr uint32_t kBase = 0x00100000, kPart = 32;
    std::vector<uint8_t> file(kPart + part.size(), 0);
    auto put32 = [&file](uint32_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); };
    auto put16 = [&file](uint32_t at, uint16_t value) { std::memcpy(&file[at], &value, 2); };
    put32(0, kBase);
    put16(10, 1);
    put16(12, uint16_t(vertices));
    put16(14, uint16_t(vertices / 3));
    put32(16, kBase + kPart);
    put16(20, uint16_t(part.size() / 16));
    std::memcpy(&file[kPart], part.data(), part.size());
    return {file.begin(), file.end()};
}

}  // namespace

void add_flare_files(DemoFiles& files) {
    const float warm[3] = {1.0f, 0.92f, 0.75f}, white[3] = {1.0f, 1.0f, 1.0f};
    files.emplace_back("race/glare.img", picture_set(5, 5, warm, glare_shape));
    files.emplace_back("race/reflection.img", picture_set(4, 5, white, reflection_shape));
    files.emplace_back("race/flare.bin", flare_shapes());
}

}  // namespace demo_disc
