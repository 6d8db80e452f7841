// The targets' and present's arithmetic, with expected values worked by hand from the console's
// buffer sizes and common screens.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/d3d/rvg_target_math.h"

namespace {

TEST(RvgTargetMath, NativeSizes) {
    struct Case {
        int gw, gh;
        float sx, sy, dx, dy;
        int w, h;
    } cases[] = {
        {640, 224, 2.0f, 2.0f, 1.0f, 1.0f, 1280, 896},  // field height doubled, then scaled
        {320, 448, 2.0f, 1.0f, 1.0f, 1.0f, 640, 448},   // an exact product is not rounded up
        {640, 448, 2.25f, 2.4107143f, 1.0f, 1.0f, 1440, 1080},
        {256, 256, 1.5f, 1.5f, 2.0f, 2.0f, 768, 768},   // detail scale
        {511, 200, 1.0f, 1.0f, 1.0f, 1.0f, 511, 200},   // narrower than 512: not a field
        {2048, 2048, 25.6f, 25.6f, 1.0f, 1.0f, 16384, 16384},
        {1, 1, 0.05f, 0.05f, 1.0f, 1.0f, 1, 1},
    };
    for (const Case& c : cases) {
        int w = 0, h = 0;
        rvg_native_size_at(c.gw, c.gh, c.sx, c.sy, c.dx, c.dy, &w, &h);
        EXPECT_EQ(w, c.w) << c.gw << "x" << c.gh;
        EXPECT_EQ(h, c.h) << c.gw << "x" << c.gh;
    }
    EXPECT_EQ(rvg_noted_limit(4096), 2048);
    EXPECT_EQ(rvg_noted_limit(0), 1);
    EXPECT_EQ(rvg_noted_limit(64), 64);
}

TEST(RvgTargetMath, RatioFitAndOutputScale) {
    struct Fit {
        float ratio;
        int w, h, fw, fh;
    } fits[] = {
        {0.0f, 1920, 1080, 1440, 1080}, {16.0f / 9.0f, 1920, 1080, 1920, 1080},
        {0.0f, 1024, 1024, 1024, 768},  {16.0f / 9.0f, 1000, 1000, 1000, 563},
        {2.0f, 1920, 1080, 1920, 960},
    };
    for (const Fit& f : fits) {
        int w = 0, h = 0;
        rvg_fit_ratio(f.ratio, f.w, f.h, &w, &h);
        EXPECT_EQ(w, f.fw) << f.ratio << " " << f.w << "x" << f.h;
        EXPECT_EQ(h, f.fh) << f.ratio << " " << f.w << "x" << f.h;
    }
    float x = 0, y = 0;
    rvg_output_scale_for(1920, 1080, 0.0f, 100, &x, &y);
    EXPECT_FLOAT_EQ(x, 2.25f);
    EXPECT_NEAR(y, 1080.0 / 448.0, 1e-5);
    // 7680 x 4320 at 200%: 24 x 19.29 is below 25.6 but over 2^26 pixels, so both shrink.
    rvg_output_scale_for(7680, 4320, 16.0f / 9.0f, 200, &x, &y);
    EXPECT_LT(x, 24.0f);
    EXPECT_NEAR(double(x) * y * 640 * 448, 67108864.0, 67108864.0 * 1e-5);
    EXPECT_NEAR(x / y, 24.0 / (8640.0 / 448.0), 1e-4);
    rvg_output_scale_for(0, 1080, 0.0f, 100, &x, &y);
    EXPECT_EQ(x, 1.0f);
    EXPECT_EQ(y, 1.0f);
    rvg_output_scale_for(16, 16, 0.0f, 10, &x, &y);
    EXPECT_EQ(x, 0.05f);
}

TEST(RvgTargetMath, ScaleHysteresis) {
    RvgScaleHysteresis check;
    const float current[2] = {1.0f, 1.0f};
    const float same[2] = {1.0005f, 1.0f};
    EXPECT_FALSE(check.check(current, same, 100));
    // A window resized on every present never applies.
    for (int i = 0; i < 40; ++i) {
        const float moving[2] = {1.5f + 0.01f * float(i), 1.5f};
        EXPECT_FALSE(check.check(current, moving, 100)) << i;
    }
    // A size that holds: seen once as the candidate, applied on the 15th present after.
    const float held[2] = {2.0f, 2.0f};
    EXPECT_FALSE(check.check(current, held, 100));
    for (int i = 1; i < 15; ++i) EXPECT_FALSE(check.check(current, held, 100)) << i;
    EXPECT_TRUE(check.check(current, held, 100));
    // A change of RenderScale applies at once.
    const float scaled[2] = {3.0f, 3.0f};
    EXPECT_TRUE(check.check(held, scaled, 150));
    // No change: nothing pending.
    EXPECT_FALSE(check.check(scaled, scaled, 150));
}

TEST(RvgTargetMath, PresentPlacement) {
    const float whole[4] = {0, 0, 1, 1};
    RvgPresentPlace p = rvg_present_place(1920, 1080, 0.0f, false, 0, 0, 0, whole, 1440, 1080);
    EXPECT_EQ(p.x, 240);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.width, 1440);
    EXPECT_EQ(p.height, 1080);
    EXPECT_EQ(p.taps[2], 0.0f);  // one sample
    p = rvg_present_place(1920, 1080, 16.0f / 9.0f, false, 0, 0, 0, whole, 1920, 1080);
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.width, 1920);
    // Four times the screen's width: 4 taps across; 1.005 times: none.
    p = rvg_present_place(400, 300, 0.0f, false, 0, 0, 0, whole, 1600, 300);
    EXPECT_EQ(p.taps[2], 4.0f);
    EXPECT_EQ(p.taps[3], 1.0f);
    EXPECT_FLOAT_EQ(p.taps[0], 1.0f / 400.0f / 4.0f);
    p = rvg_present_place(400, 300, 0.0f, false, 0, 0, 0, whole, 402, 300);
    EXPECT_EQ(p.taps[2], 0.0f);
    p = rvg_present_place(400, 300, 0.0f, false, 0, 0, 0, whole, 400 * 40, 300);
    EXPECT_EQ(p.taps[2], 16.0f);
    // Spanning two 1920-wide screens: each takes its half of u.
    p = rvg_present_place(1920, 1080, 32.0f / 9.0f, true, 1920, 1920, 3840, whole, 3840, 1080);
    EXPECT_EQ(p.width, 1920);
    EXPECT_FLOAT_EQ(p.rect[0], 0.5f);
    EXPECT_FLOAT_EQ(p.rect[2], 1.0f);
}

TEST(RvgTargetMath, ShownRectAndPixelEdges) {
    float r[4];
    const int32_t display[4] = {0, 0, 640, 448};
    rvg_shown_rect(640, 448, display, r);
    EXPECT_EQ(r[2], 1.0f);
    const int32_t beyond[4] = {320, 0, 640, 224};
    rvg_shown_rect(640, 448, beyond, r);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[2], 1.0f);  // clamped
    EXPECT_EQ(r[3], 0.5f);
    const int32_t empty[4] = {0, 0, 0, 448};
    rvg_shown_rect(640, 448, empty, r);
    EXPECT_EQ(r[0], 0.0f);
    EXPECT_EQ(r[3], 1.0f);
    EXPECT_EQ(rvg_pixel_edge(1.0f, 1280), 1280);
    EXPECT_EQ(rvg_pixel_edge(0.5f, 5), 3);
    EXPECT_EQ(rvg_pixel_edge(-0.2f, 5), 0);
    EXPECT_EQ(rvg_pixel_edge(1.5f, 5), 5);
}

TEST(RvgTargetMath, MultisampleChoice) {
    // A device without 4x for the depth format: a request of 4 gets 2.
    auto up_to_two = [](int32_t n, void*) { return n <= 2; };
    EXPECT_EQ(rvg_msaa_fallback(4, up_to_two, nullptr), 2);
    auto none = [](int32_t, void*) { return false; };
    EXPECT_EQ(rvg_msaa_fallback(8, none, nullptr), 1);
    EXPECT_EQ(rvg_target_bytes_of(true, 4, 1280, 896), 8ull * 4 * 1280 * 896);
    EXPECT_EQ(rvg_target_bytes_of(false, 0, 16384, 16384), 4ull * 16384 * 16384);
}

TEST(RvgTargetMath, BitmapStridesHeaderAndRows) {
    // 3 bytes a pixel rounded up to a multiple of 4.
    const uint32_t strides[][2] = {{1, 4}, {2, 8}, {3, 12}, {4, 12}, {5, 16}, {640, 1920}, {641, 1924}, {643, 1932}};
    for (const auto& s : strides) EXPECT_EQ(rvg_bmp_stride(int32_t(s[0])), s[1]) << s[0];

    uint8_t header[54];
    rvg_bmp_header(641, 3, header);
    auto u32 = [&](int at) {
        return uint32_t(header[at]) | uint32_t(header[at + 1]) << 8 | uint32_t(header[at + 2]) << 16 |
               uint32_t(header[at + 3]) << 24;
    };
    EXPECT_EQ(header[0], 'B');
    EXPECT_EQ(header[1], 'M');
    EXPECT_EQ(u32(2), 54u + 1924u * 3u);
    EXPECT_EQ(u32(6), 0u);
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(u32(18), 641u);
    EXPECT_EQ(u32(22), 3u);
    EXPECT_EQ(header[26] | header[27] << 8, 1);
    EXPECT_EQ(header[28] | header[29] << 8, 24);
    EXPECT_EQ(u32(30), 0u);
    EXPECT_EQ(u32(34), 1924u * 3u);
    for (int at = 38; at < 54; ++at) EXPECT_EQ(header[at], 0) << at;

    // A 1 x 2 RGBA picture with a 8-byte pitch: the last row first, blue green red, padded.
    const uint8_t rgba[16] = {1, 2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 5, 6, 7, 8, 0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t rows[8];
    std::memset(rows, 0xAA, sizeof rows);
    rvg_bmp_rows(rgba, 8, 1, 2, rows);
    const uint8_t expected[8] = {7, 6, 5, 0, 3, 2, 1, 0};
    EXPECT_EQ(std::memcmp(rows, expected, 8), 0);
}

}  // namespace
