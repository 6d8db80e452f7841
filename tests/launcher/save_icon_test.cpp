// The save icon renderer against a model worked out here: flat rectangles whose corners land
// on known spots of the drawing grid, so the covered pixels, their alpha and colour follow
// from counting.
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/saves/save_card.h"

namespace {

struct Builder {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void i16(int v) {
        bytes.push_back(uint8_t(v & 0xFF));
        bytes.push_back(uint8_t((v >> 8) & 0xFF));
    }
    void f32(float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
};

struct Corner {
    int x, y;
};

// Drawing size 128 (a 32-pixel icon): at Z = 0, X = 176 * (sx - 64) and Y = 176 * (sy - 64) -
// 10240 put a vertex at screen (sx, sy).
int model_x(double sx) { return int(176 * (sx - 64)); }
int model_y(double sy) { return int(176 * (sy - 64) - 10240); }

struct Quad {
    double x0, y0, x1, y1;
    uint8_t r, g, b;
    int u = 0, v = 0;  // texture coordinate of every vertex (1/4096 units of 128 texels)
};

// A rectangle as two triangles, `shapes` shapes (shape s moved right by offset[s] drawing
// pixels), normals facing the viewer.
std::vector<uint8_t> icon_of(const std::vector<Quad>& quads, uint32_t shapes = 1, const std::vector<double>& offset = {},
                             uint32_t flags = 0) {
    Builder b;
    b.u32(0x00010000);
    b.u32(shapes);
    b.u32(flags);
    b.u32(0);
    b.u32(uint32_t(quads.size() * 6));
    for (const Quad& q : quads) {
        const double corners[6][2] = {{q.x0, q.y0}, {q.x1, q.y0}, {q.x1, q.y1}, {q.x0, q.y0}, {q.x1, q.y1}, {q.x0, q.y1}};
        for (const auto& c : corners) {
            for (uint32_t s = 0; s < shapes; ++s) {
                const double dx = s < offset.size() ? offset[s] : 0;
                b.i16(model_x(c[0] + dx) / 1);
                b.i16(model_y(c[1]));
                b.i16(0);
                b.i16(0);
            }
            b.i16(0);
            b.i16(0);
            b.i16(-4096);
            b.i16(0);
            b.i16(q.u);
            b.i16(q.v);
            b.bytes.insert(b.bytes.end(), {q.r, q.g, q.b, 0});
        }
    }
    return b.bytes;
}

// X range of 32..96 drawing pixels needs X up to 176 * 32 = 5632, within 16 bits.
void animation(Builder& b, uint32_t length, uint32_t offset, const std::vector<std::pair<uint32_t, std::vector<std::pair<float, float>>>>& frames) {
    b.u32(1);
    b.u32(length);
    b.u32(0);
    b.u32(offset);
    b.u32(uint32_t(frames.size()));
    for (const auto& f : frames) {
        b.u32(f.first);
        b.u32(uint32_t(f.second.size()));
        for (const auto& k : f.second) {
            b.f32(k.first);
            b.f32(k.second);
        }
    }
}

std::vector<uint8_t> with_still_animation(std::vector<uint8_t> icon) {
    Builder b{std::move(icon)};
    animation(b, 0, 0, {});
    return b.bytes;
}

uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[size_t(y) * 32 + size_t(x)]; }
uint32_t alpha(uint32_t p) { return p >> 24; }
int channel(uint32_t p, int k) { return int(p >> (16 - 8 * k) & 0xFF); }

void expect_colour(uint32_t p, int r, int g, int b, const char* where) {
    EXPECT_EQ(alpha(p), 255u) << where;
    // The interpolated colour may land a hair below a whole value before truncation.
    EXPECT_NEAR(channel(p, 0), r, 1) << where;
    EXPECT_NEAR(channel(p, 1), g, 1) << where;
    EXPECT_NEAR(channel(p, 2), b, 1) << where;
}

}  // namespace

TEST(SaveIcon, RectangleCoversExactlyItsPixelsAndLeavesTheRestTransparent) {
    const auto icon = with_still_animation(icon_of({{32, 32, 96, 96, 200, 100, 50}}));
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(icon, nullptr, 32, &picture));
    ASSERT_EQ(picture.size(), 32u * 32u);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 8 && y < 24;
            if (inside) expect_colour(at(picture, x, y), 200, 100, 50, "inside");
            else EXPECT_EQ(at(picture, x, y), 0u) << x << "," << y;
        }
    }
}

TEST(SaveIcon, EdgePixelsAverageTheirSixteenDrawnPixels) {
    // Left edge at drawing x 34: output column 8 has two of its four drawn columns covered;
    // top edge at 33: row 8 three of four; the corner (8, 8) six of sixteen.
    const auto icon = with_still_animation(icon_of({{34, 33, 96, 96, 255, 255, 255}}));
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(icon, nullptr, 32, &picture));
    EXPECT_EQ(alpha(at(picture, 8, 12)), 255u * 8 / 16);
    EXPECT_EQ(alpha(at(picture, 12, 8)), 255u * 12 / 16);
    EXPECT_EQ(alpha(at(picture, 8, 8)), 255u * 6 / 16);
    EXPECT_EQ(alpha(at(picture, 9, 9)), 255u);
    EXPECT_EQ(alpha(at(picture, 7, 12)), 0u);
}

TEST(SaveIcon, NearerTriangleWinsWhateverTheOrderAndBothWindingsDraw) {
    // Two overlapping rectangles; the second one, drawn later, lies behind (larger Z).
    auto icon = icon_of({{32, 32, 64, 64, 255, 0, 0}, {48, 48, 96, 96, 0, 0, 255}});
    // Move the second rectangle's six vertices back by Z = 1024 in their first shape; keep it
    // at the same screen spot by scaling X and Y with w.
    const size_t vertex = 24, first = 20 + 6 * vertex;
    for (size_t i = 0; i < 6; ++i) {
        uint8_t* v = icon.data() + first + i * vertex;
        const int16_t x = int16_t(v[0] | v[1] << 8), y = int16_t(v[2] | v[3] << 8);
        const double scale = 51.0 / 50.0;
        const int nx = int(x * scale), ny = int((y + 10240) * scale - 10240);
        v[0] = uint8_t(nx), v[1] = uint8_t(nx >> 8), v[2] = uint8_t(ny), v[3] = uint8_t(ny >> 8);
        v[4] = 0, v[5] = 4;  // Z = 1024
    }
    // Reverse the winding of the first rectangle's first triangle.
    std::vector<uint8_t> swapped(icon.begin() + 20 + vertex, icon.begin() + 20 + 2 * vertex);
    std::copy(icon.begin() + 20 + 2 * vertex, icon.begin() + 20 + 3 * vertex, icon.begin() + 20 + vertex);
    std::copy(swapped.begin(), swapped.end(), icon.begin() + 20 + 2 * vertex);
    icon = with_still_animation(icon);
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(icon, nullptr, 32, &picture));
    expect_colour(at(picture, 13, 13), 255, 0, 0, "overlap: the nearer red");
    expect_colour(at(picture, 9, 14), 255, 0, 0, "red, lower-left triangle reversed");
    expect_colour(at(picture, 20, 20), 0, 0, 255, "blue alone");
}

TEST(SaveIcon, ShapesBlendByTheirKeyedWeights) {
    // Shape 0 at 32..48, shape 1 moved right by 32 drawing pixels.
    const auto base = icon_of({{32, 32, 48, 96, 255, 255, 255}}, 2, {0, 32});
    struct Case {
        const char* what;
        uint32_t length, offset;
        std::vector<std::pair<uint32_t, std::vector<std::pair<float, float>>>> frames;
        int left_column;  // first covered output column
    } cases[] = {
        {"shape 1 alone", 0, 0, {{0, {{0, 0}}}, {1, {{0, 1}}}}, 16},
        {"halfway between keys", 0, 5, {{0, {{0, 1}, {10, 0}}}, {1, {{0, 0}, {10, 1}}}}, 12},
        {"before the first key takes its weight", 0, 0, {{0, {{5, 0}}}, {1, {{5, 1}}}}, 16},
        {"after the last key takes its weight", 0, 50, {{0, {{0, 1}, {10, 0}}}, {1, {{0, 0}, {10, 1}}}}, 16},
        {"weights summing to 0 draw shape 0", 0, 0, {{0, {{0, 0}}}, {1, {{0, 0}}}}, 8},
        {"the play offset wraps by the frame length", 20, 25, {{0, {{0, 1}, {10, 0}}}, {1, {{0, 0}, {10, 1}}}}, 12},
        {"a frame without keys weighs 1", 0, 0, {{1, {}}}, 16},
    };
    for (const Case& c : cases) {
        Builder b{base};
        animation(b, c.length, c.offset, c.frames);
        std::vector<uint32_t> picture;
        ASSERT_TRUE(save_card::render_icon(b.bytes, nullptr, 32, &picture)) << c.what;
        int first = -1;
        for (int x = 0; x < 32 && first < 0; ++x) {
            if (alpha(at(picture, x, 16)) == 255) first = x;
        }
        EXPECT_EQ(first, c.left_column) << c.what;
    }
}

TEST(SaveIcon, OneShapeIgnoresItsAnimation) {
    Builder b{icon_of({{32, 32, 48, 96, 255, 255, 255}})};
    animation(b, 0, 0, {{0, {{0, 0}}}, {3, {{0, 1}}}});
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(b.bytes, nullptr, 32, &picture));
    EXPECT_EQ(alpha(at(picture, 8, 16)), 255u);
}

TEST(SaveIcon, LightingFromIconSysScalesTheVertexColour) {
    const auto icon = with_still_animation(icon_of({{32, 32, 96, 96, 200, 100, 40}}));
    std::vector<uint8_t> sys(964, 0);
    auto put = [&](size_t offset, float v) { std::memcpy(sys.data() + offset, &v, 4); };
    // Light 0 shines along +Z onto normals facing -Z: d = 1; light 1 from behind adds nothing.
    put(0x50 + 8, 2.0f);
    put(0x80, 0.25f), put(0x84, 0.5f), put(0x88, 1.0f);
    put(0x60 + 8, -1.0f);
    put(0x90, 1.0f), put(0x94, 1.0f), put(0x98, 1.0f);
    put(0xB0, 0.25f), put(0xB4, 0.0f), put(0xB8, 2.0f);
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(icon, &sys, 32, &picture));
    expect_colour(at(picture, 16, 16), 100, 50, 120, "lit");
    // A not-a-number ambient leaves the vertex colours as they are.
    put(0xB0, std::numeric_limits<float>::quiet_NaN());
    ASSERT_TRUE(save_card::render_icon(icon, &sys, 32, &picture));
    expect_colour(at(picture, 16, 16), 200, 100, 40, "unlit");
    // So does an icon.sys too short to hold the lighting.
    sys.resize(191);
    ASSERT_TRUE(save_card::render_icon(icon, &sys, 32, &picture));
    expect_colour(at(picture, 16, 16), 200, 100, 40, "short icon.sys");
}

TEST(SaveIcon, TextureMultipliesAndCompressedCodesThatEndEarlyLeaveBlack) {
    // Texel value: red 16, green 8, blue 31 (5 bits): widened 128, 64, 248.
    const uint16_t texel = uint16_t(16 | 8 << 5 | 31 << 10);
    Quad q{32, 32, 96, 96, 128, 255, 64};
    q.u = 4096 * 3 / 128;  // texel column 3 of row 0
    Builder plain{with_still_animation(icon_of({q}, 1, {}, 4))};
    for (int i = 0; i < 128 * 128; ++i) plain.i16(texel);
    std::vector<uint32_t> picture;
    ASSERT_TRUE(save_card::render_icon(plain.bytes, nullptr, 32, &picture));
    expect_colour(at(picture, 16, 16), 128 * 128 / 128, 255 * 64 / 128, 64 * 248 / 128, "plain texture");

    // Compressed: a run of 3 texels, then nothing: column 3 stays black.
    Builder packed{with_still_animation(icon_of({q}, 1, {}, 4 | 8))};
    packed.u32(4);
    packed.i16(3);
    packed.i16(texel);
    ASSERT_TRUE(save_card::render_icon(packed.bytes, nullptr, 32, &picture));
    expect_colour(at(picture, 16, 16), 0, 0, 0, "codes ended");
    // A run of 4 reaches column 3; a copy code of -5 copies its texels as they are.
    Builder packed4{with_still_animation(icon_of({q}, 1, {}, 4 | 8))};
    packed4.u32(14);
    packed4.i16(0);
    packed4.i16(-5);
    for (int i = 0; i < 5; ++i) packed4.i16(texel);
    ASSERT_TRUE(save_card::render_icon(packed4.bytes, nullptr, 32, &picture));
    expect_colour(at(picture, 16, 16), 128, 127, 124, "copied texels");

    // Coordinates outside the texture take the nearest edge texel.
    Quad outside = q;
    outside.u = -4096;
    outside.v = 4096 * 2;
    Builder edge{with_still_animation(icon_of({outside}, 1, {}, 4))};
    for (int i = 0; i < 128 * 128; ++i) edge.i16(i == 127 * 128 ? texel : 0);
    ASSERT_TRUE(save_card::render_icon(edge.bytes, nullptr, 32, &picture));
    expect_colour(at(picture, 16, 16), 128, 127, 124, "edge texel");
}

TEST(SaveIcon, DamagedModelsFailAndLeaveThePictureAlone) {
    const auto good = with_still_animation(icon_of({{32, 32, 96, 96, 1, 2, 3}}));
    auto with = [&](size_t offset, uint32_t value) {
        auto bytes = good;
        for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = uint8_t(value >> (8 * i));
        return bytes;
    };
    const size_t animation_at = 20 + 6 * 24;
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"too short", std::vector<uint8_t>(good.begin(), good.begin() + 19)},
        {"magic", with(0, 0x00020000)},
        {"three shapes", with(4, 3)},
        {"vertex count not a multiple of 3", with(16, 5)},
        {"no vertices", with(16, 0)},
        {"over the triangle limit", with(16, 601 * 3)},
        {"ends in the vertices", std::vector<uint8_t>(good.begin(), good.begin() + 20 + 5 * 24)},
        {"no animation", std::vector<uint8_t>(good.begin(), good.begin() + long(animation_at))},
        {"no blocks", with(animation_at, 0)},
        {"257 blocks", with(animation_at, 257)},
        {"nine frames", with(animation_at + 16, 9)},
        {"texture missing", with(8, 4)},
        {"compressed texture missing", with(8, 12)},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> picture{7};
        EXPECT_FALSE(save_card::render_icon(c.bytes, nullptr, 32, &picture)) << c.what;
        EXPECT_EQ(picture, std::vector<uint32_t>{7}) << c.what;
    }
    std::vector<uint32_t> picture;
    EXPECT_FALSE(save_card::render_icon(good, nullptr, 0, &picture));
    EXPECT_FALSE(save_card::render_icon(good, nullptr, 32, nullptr));

    // A key count above 10 fails; an animation cut short without a texture still draws.
    Builder keys{icon_of({{32, 32, 96, 96, 1, 2, 3}})};
    animation(keys, 0, 0, {{0, std::vector<std::pair<float, float>>(11, {0.f, 1.f})}});
    EXPECT_FALSE(save_card::render_icon(keys.bytes, nullptr, 32, &picture));
    Builder cut{icon_of({{32, 32, 96, 96, 1, 2, 3}})};
    animation(cut, 0, 0, {{0, {{0, 1}, {1, 1}}}});
    cut.bytes.resize(cut.bytes.size() - 6);
    EXPECT_TRUE(save_card::render_icon(cut.bytes, nullptr, 32, &picture));

    // Every cut of a textured model is refused or drawn, never read past its end.
    Builder textured{with_still_animation(icon_of({{32, 32, 96, 96, 1, 2, 3}}, 1, {}, 12))};
    textured.u32(8);
    textured.i16(-3);
    for (int i = 0; i < 3; ++i) textured.i16(0x7FFF);
    for (size_t n = 0; n < textured.bytes.size(); ++n) {
        std::vector<uint8_t> part(textured.bytes.begin(), textured.bytes.begin() + long(n));
        save_card::render_icon(part, nullptr, 4, &picture);
    }
}
