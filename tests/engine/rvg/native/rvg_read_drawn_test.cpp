// Reading what was drawn, on a Direct3D 11 device through the executor: a draw textured from a
// buffer an earlier draw rendered (from another buffer and from its own), read as 32 and as 24
// bits; readbacks of GS pixels at one native pixel a GS pixel and upscaled. Each picture is
// compared with the independent model of the console's pipeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/gs/rvg_gs.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "gs_reference.h"
#include "targets_fixture.h"

// Named: the test programs are built as one unit with the GS draw tests.
namespace read_drawn {

constexpr uint32_t kDrawn = 0x80, kSource = 0x800;
// Wider than 64 pixels: small targets that read themselves are held at GS resolution.
constexpr int kWidth = 128, kHeight = 64;
constexpr uint32_t kOffset = 2048 << 4;
constexpr uint64_t kTexa = 0x30 | uint64_t(0x90) << 32;  // TA0 0x30, AEM 0, TA1 0x90

void reg(uint32_t address, uint64_t value) { rvg_record_ad(address, uint32_t(value), uint32_t(value >> 32)); }
uint32_t gsx(double v) { return uint32_t(v * 16.0) + kOffset; }

// The drawing context aimed at a 64 x 64 PSMCT32 buffer: no depth, no blend, no test.
void aim_at(uint32_t block) {
    reg(0x4C, block / 32 | uint64_t(2) << 16);           // FRAME_1: FBW 2
    reg(0x4E, 0x100 / 32 | uint64_t(1) << 32);           // ZBUF_1: ZMSK
    reg(0x18, uint64_t(kOffset) | uint64_t(kOffset) << 32);  // XYOFFSET_1
    reg(0x40, uint64_t(kWidth - 1) << 16 | uint64_t(kHeight - 1) << 48);  // SCISSOR_1
    reg(0x47, 1ull << 16 | 1ull << 17);                  // TEST_1: ZTE, ZTST ALWAYS
}

// The model's state for the whole buffer (the scissor of aim_at).
RefState whole_buffer() {
    RefState s;
    s.scissor[2] = kWidth - 1;
    s.scissor[3] = kHeight - 1;
    return s;
}

// A flat sprite in the context's buffer and the model.
void sprite(RefFrame& ref, int x0, int y0, int x1, int y1, uint32_t rgba) {
    reg(0x00, 6);
    rvg_record_ad(0x01, rgba, 0x3F800000u);
    rvg_record_ad(0x05, gsx(x0) | gsx(y0) << 16, 0);
    rvg_record_ad(0x05, gsx(x1) | gsx(y1) << 16, 0);
    RefState s = whole_buffer();
    auto v = [](int x, int y, uint32_t c) {
        return RefVertex{double(x), double(y), 0, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
    };
    ref.sprite(s, v(x0, y0, rgba), v(x1, y1, rgba));
}

uint64_t tex0(uint32_t tbp, uint32_t psm) {
    GsTex0Wide t{tbp, 2, psm, 7, 6, 1, 1, 0, GS_PSM_CT32, 0, 0, 0};  // 128 x 64, TCC, DECAL
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// A DECAL sprite from (x0, y0) to (x1, y1) whose first texel is (u, v), in the buffer and the model
// (the model samples `texels`, 128 x 64, as the synthesiser would read them).
void textured_sprite(RefFrame& ref, uint64_t t0, const std::vector<uint32_t>& texels, int x0, int y0, int x1, int y1,
                     int u, int v) {
    reg(0x3B, kTexa);
    reg(0x08, 1 | 1 << 2);  // CLAMP_1
    reg(0x06, t0);
    reg(0x00, 6 | 1u << 4 | 1u << 8);  // sprite, TME, FST
    rvg_record_ad(0x01, 0x80808080u, 0x3F800000u);
    // Half a texel added, as the game's sprites do: each pixel's centre falls on its texel's centre.
    rvg_record_ad(0x03, uint32_t(u * 16 + 8) | uint32_t(v * 16 + 8) << 16, 0);
    rvg_record_ad(0x05, gsx(x0) | gsx(y0) << 16, 0);
    rvg_record_ad(0x03, uint32_t((u + x1 - x0) * 16 + 8) | uint32_t((v + y1 - y0) * 16 + 8) << 16, 0);
    rvg_record_ad(0x05, gsx(x1) | gsx(y1) << 16, 0);
    RefState s = whole_buffer();
    s.texels = &texels;
    s.texWidth = kWidth;
    s.texHeight = kHeight;
    s.texDx = x0 - u;
    s.texDy = y0 - v;
    s.tfx = 1;
    RefVertex a{double(x0), double(y0), 0, 0x80, 0x80, 0x80, 0x80}, b{double(x1), double(y1), 0, 0x80, 0x80, 0x80, 0x80};
    ref.sprite(s, a, b);
}

// The model's picture at GS resolution (one pixel of each scale x scale square).
std::vector<uint32_t> gs_pixels(const RefFrame& ref, int scale) {
    std::vector<uint32_t> out;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) out.push_back(ref.at(x * scale, y * scale));
    return out;
}

// A pattern of flat sprites (whole GS pixels, so every native pixel of one is the same).
void pattern(RefFrame& ref, uint32_t seed) {
    sprite(ref, 0, 0, kWidth, kHeight, 0x40000000u | seed);
    for (int i = 0; i < 10; ++i) {
        const uint32_t c = (seed * 0x9E3779B1u + uint32_t(i) * 0x01234567u) & 0x7FFFFFFFu;
        sprite(ref, i * 9, i * 7 % 40, i * 9 + 13, i * 7 % 40 + 21, c | 0x10000000u);
    }
}

std::vector<uint32_t> run(const std::function<void()>& body) {
    rvg_frame_begin();
    rvg_record_target(kDrawn, 2, 0, kWidth, kHeight);
    rvg_record_target(kSource, 2, 0, kWidth, kHeight);
    body();
    rvg_frame_end();
    rvg_frame_kick();
    rvg_executor_wait();
    rvg_d3d_flush();
    NativeTarget* t = rvg_colour_target_at(kDrawn);
    return t ? read(t->texture.get()) : std::vector<uint32_t>{};
}

std::string differences(const std::vector<uint32_t>& got, const RefFrame& ref) {
    if (got.size() != size_t(ref.width()) * size_t(ref.height())) return "no picture of the model's size";
    std::string text;
    int count = 0;
    for (int y = 0; y < ref.height(); ++y) {
        for (int x = 0; x < ref.width(); ++x) {
            const uint32_t g = got[size_t(y) * ref.width() + x], r = ref.at(x, y);
            if (g == r || ++count > 6) continue;
            char line[80];
            std::snprintf(line, sizeof line, "(%d, %d): %08X, expected %08X\n", x, y, unsigned(g), unsigned(r));
            text += line;
        }
    }
    if (count > 6) text += std::to_string(count) + " pixels differ\n";
    int x0 = ref.width(), y0 = ref.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x)
            if (got[size_t(y) * ref.width() + x] != ref.at(x, y)) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    if (x1 >= 0) text += "within (" + std::to_string(x0) + ", " + std::to_string(y0) + ") - (" + std::to_string(x1) + ", " + std::to_string(y1) + ")\n";
    return text;
}

class ReadDrawn : public NativeTargets {
protected:
    void TearDown() override {
        rvg_executor_wait();
        rvg_output_scale(1.0f, 1.0f);
        rvg_game_memory_set(nullptr, 0);
        NativeTargets::TearDown();
    }
};

TEST_F(ReadDrawn, ADrawTexturedFromADrawnBufferGivesItsPixels) {
    struct Case {
        const char* name;
        int scale;
        uint32_t psm;
        bool own;  // the draw samples the buffer it draws into
    } cases[] = {
        {"from another buffer", 1, GS_PSM_CT32, false},
        {"as 24 bits: alpha is TA0", 1, GS_PSM_CT24, false},
        {"from its own buffer", 1, GS_PSM_CT32, true},
        {"from another buffer, upscaled", 2, GS_PSM_CT32, false},
        {"from its own buffer, upscaled", 2, GS_PSM_CT32, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_output_scale(float(c.scale), float(c.scale));
        RefFrame source(kWidth, kHeight, c.scale), drawn(kWidth, kHeight, c.scale);
        std::vector<uint32_t> texels;
        std::vector<uint32_t> got = run([&] {
            RefFrame& into = c.own ? drawn : source;
            aim_at(c.own ? kDrawn : kSource);
            pattern(into, 0x203040);
            texels = gs_pixels(into, c.scale);
            if (c.psm == GS_PSM_CT24)
                for (uint32_t& t : texels) t = (t & 0xFFFFFF) | uint32_t(kTexa & 0xFF) << 24;
            aim_at(kDrawn);
            if (!c.own) sprite(drawn, 0, 0, kWidth, kHeight, 0x80102030u);
            textured_sprite(drawn, tex0(c.own ? kDrawn : kSource, c.psm), texels, 70, 8, 120, 40, 2, 3);
        });
        EXPECT_EQ(differences(got, drawn), "");
    }
}

uint64_t tex0_wide(const GsTex0Wide& t) {
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// Game memory for the uploads of the plane and surface cases.
alignas(16) uint8_t g_upload_memory[2 * kWidth * kHeight * 4 + 2048];

TEST_F(ReadDrawn, ATopByteTextureOverAnAfterimagePlaneReadsTheFramesChannelThroughItsClut) {
    constexpr uint32_t kPlanes[3] = {0x1000, 0x1080, 0x1100}, kClut = 0x1800;
    struct Case {
        const char* name;
        uint32_t psm, plane, shift, mask;
        int scale;
    } cases[] = {
        {"T8H over the green plane", GS_PSM_T8H, 1, 0, 255, 1},
        {"T4HL over the red plane: the low nibble", GS_PSM_T4HL, 0, 0, 15, 1},
        {"T4HH over the blue plane: the high nibble", GS_PSM_T4HH, 2, 4, 15, 1},
        {"T8H over the green plane, upscaled", GS_PSM_T8H, 1, 0, 255, 2},
    };
    rvg_game_memory_set(g_upload_memory, sizeof g_upload_memory);
    // A 256-colour CLUT image of 16 x 16 holds entry i at i with bits 3 and 4 swapped; a
    // 16-colour one of 8 x 2 holds entry i at i.
    auto* clut = reinterpret_cast<uint32_t*>(g_upload_memory + 16);
    for (uint32_t p = 0; p < 256; ++p) clut[p] = (p * 5 & 0xFF) | (p ^ 0xA5) << 8 | (255 - p) << 16 | (0x10 + (p & 0x6F)) << 24;
    auto entry = [&](uint32_t i, bool wide) {
        return clut[wide ? (i & ~0x18u) | (i & 0x08u) << 1 | (i & 0x10u) >> 1 : i];
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rvg_output_scale(float(c.scale), float(c.scale));
        RefFrame source(kWidth, kHeight, c.scale), drawn(kWidth, kHeight, c.scale);
        std::vector<uint32_t> texels;
        std::vector<uint32_t> got = run([&] {
            aim_at(kSource);
            pattern(source, 0x5A3C71);
            for (uint32_t pixel : gs_pixels(source, c.scale)) {
                const uint32_t index = ((pixel >> (8 * c.plane)) & 0xFF) >> c.shift & c.mask;
                texels.push_back(entry(index, c.psm == GS_PSM_T8H));
            }
            rvg_record_pfx_split(kSource, kPlanes[0], kPlanes[1], kPlanes[2], kWidth, kHeight);
            const bool wide = c.psm == GS_PSM_T8H;
            rvg_record_upload(kClut, 1, GS_PSM_CT32, 0, 0, wide ? 16 : 8, wide ? 16 : 2, clut, 0);
            aim_at(kDrawn);
            sprite(drawn, 0, 0, kWidth, kHeight, 0x80102030u);
            const uint64_t t0 = tex0_wide(GsTex0Wide{kPlanes[c.plane], 2, c.psm, 7, 6, 1, 1, kClut, GS_PSM_CT32, 0, 0, 1});
            textured_sprite(drawn, t0, texels, 6, 4, 120, 60, 5, 2);
        });
        EXPECT_EQ(differences(got, drawn), "");
    }
}

TEST_F(ReadDrawn, APsmct32TextureOverAWholeSurfaceReadsItsUploadsInDrawOrder) {
    constexpr uint32_t kSurface = 0x1800;
    rvg_game_memory_set(g_upload_memory, sizeof g_upload_memory);
    auto* picture = reinterpret_cast<uint32_t*>(g_upload_memory + 16);
    auto* patch = picture + kWidth * kHeight;
    for (uint32_t i = 0; i < uint32_t(kWidth * kHeight); ++i) picture[i] = (i * 0x9E3779B1u) & 0x7FFFFFFFu;
    for (uint32_t i = 0; i < 20 * 10; ++i) patch[i] = 0x30000000u | (i * 0x00010203u & 0xFFFFFF);
    std::vector<uint32_t> first(picture, picture + kWidth * kHeight), second = first;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) second[size_t(y + 30) * kWidth + size_t(x + 40)] = patch[y * 20 + x];
    RefFrame drawn(kWidth, kHeight, 1);
    std::vector<uint32_t> got = run([&] {
        rvg_record_upload(kSurface, 2, GS_PSM_CT32, 0, 0, kWidth, kHeight, picture, 0);
        aim_at(kDrawn);
        sprite(drawn, 0, 0, kWidth, kHeight, 0x80102030u);
        textured_sprite(drawn, tex0(kSurface, GS_PSM_CT32), first, 0, 0, 60, 64, 30, 0);
        // A later upload of a part: the next draw reads it, the earlier one kept what it read.
        rvg_record_upload(kSurface, 2, GS_PSM_CT32, 40, 30, 20, 10, patch, 0);
        textured_sprite(drawn, tex0(kSurface, GS_PSM_CT32), second, 64, 0, 124, 64, 20, 0);
    });
    EXPECT_EQ(differences(got, drawn), "");
}

uint32_t g_callbacks = 0;
void counted(uint32_t, uint32_t) { ++g_callbacks; }

TEST_F(ReadDrawn, AReadbackGivesTheGsPixelsDrawnAsPsmct32) {
    alignas(16) static uint8_t memory[8192];
    rvg_game_memory_set(memory, sizeof memory);
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        rvg_output_scale(float(scale), float(scale));
        std::memset(memory, 0xEE, sizeof memory);
        RefFrame source(kWidth, kHeight, scale);
        g_callbacks = 0;
        run([&] {
            aim_at(kSource);
            pattern(source, 0x0A0B0C + uint32_t(scale));
            rvg_record_readback(kSource, 2, GS_PSM_CT32, 69, 9, 30, 20, memory + 16, counted, 0, 0);
            rvg_record_readback(kSource, 2, GS_PSM_CT16, 5, 9, 4, 4, memory + 4096, counted, 0, 0);
        });
        const std::vector<uint32_t> model = gs_pixels(source, scale);
        int wrong = 0;
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 30; ++x) {
                uint32_t got;
                std::memcpy(&got, memory + 16 + (y * 30 + x) * 4, 4);
                const uint32_t expected = model[size_t(y + 9) * kWidth + size_t(x + 69)];
                if (got != expected && ++wrong <= 4) ADD_FAILURE() << x << ", " << y << ": " << std::hex << got << " " << expected;
            }
        }
        const std::vector<uint8_t> zeros(64, 0);
        EXPECT_EQ(std::memcmp(memory + 4096, zeros.data(), 64), 0) << "a PSMCT16 readback gives zeros";
        EXPECT_EQ(g_callbacks, 2u);
    }
}

}  // namespace read_drawn
