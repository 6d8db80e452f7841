// The prediction kernels: the standard's rounding on known samples, and the vector forms
// against the sample-by-sample form on random pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/movie/mpeg/ipu_colour.h"
#include "engine/movie/mpeg/mpeg_predict.h"

namespace {

// Checks the motion-compensation kernels and the colour conversion. One test works out known
// samples by hand, the next runs the 16- and 8-wide kernels beside mpeg_predict_scalar on the same
// random pictures and compares whole buffers, and the last converts 2 x 2 blocks of one colour.
// The kind argument picks the interpolation, from 0 for a plain copy up to 3 for the mean of four
// samples.
TEST(MpegPredict, HalfSamplesRoundUp) {
    // Rows 10, 11, 12, ... over rows one higher.
    uint8_t src[2 * 32];
    for (int x = 0; x < 32; ++x) {
        src[x] = uint8_t(10 + x);
        src[32 + x] = uint8_t(11 + x);
    }
    // Kinds 1 and 2 average two samples: (10 + 11 + 1) >> 1 = 11. Kind 3 takes four: (10 + 11 + 11
    // + 12 + 2) >> 2 = 11.
    const struct {
        int kind;
        uint8_t first;
    } cases[] = {{0, 10}, {1, 11}, {2, 11}, {3, 11}};
    for (const auto& c : cases) {
        uint8_t dst[16] = {};
        mpeg_predict_16(dst, 16, src, 32, 1, c.kind);
        EXPECT_EQ(dst[0], c.first) << "kind " << c.kind;
        uint8_t dst8[8] = {};
        mpeg_predict_8(dst8, 8, src, 32, 1, c.kind);
        EXPECT_EQ(dst8[0], c.first) << "kind " << c.kind;
    }
    // Averaging 255 into 0 gives 128.
    uint8_t white[17 * 2];
    std::fill(std::begin(white), std::end(white), uint8_t(255));
    uint8_t dst[16] = {};
    mpeg_predict_16_avg(dst, 16, white, 17, 1, 0);
    EXPECT_EQ(dst[0], 128);
    EXPECT_EQ(dst[15], 128);
    uint8_t dst8[8] = {};
    mpeg_predict_8_avg(dst8, 8, white, 17, 1, 3);
    EXPECT_EQ(dst8[7], 128);
}

TEST(MpegPredict, VectorFormsGiveTheSamplesOfTheScalarForm) {
    std::mt19937 random(1180);
    std::vector<uint8_t> src(48 * 20), dst(48 * 20), want(48 * 20);
    for (uint8_t& b : src) b = uint8_t(random());
    using Kernel = void (*)(uint8_t*, ptrdiff_t, const uint8_t*, ptrdiff_t, int, int);
    const struct {
        Kernel kernel;
        int width;
        bool average;
    } kernels[] = {{mpeg_predict_16, 16, false}, {mpeg_predict_16_avg, 16, true}, {mpeg_predict_8, 8, false},
                   {mpeg_predict_8_avg, 8, true}};
    for (const auto& k : kernels) {
        for (int rows : {4, 8, 16}) {
            for (int kind = 0; kind < 4; ++kind) {
                for (uint8_t& b : dst) b = uint8_t(random());
                // Copied after dst is filled: the averaging kernels mix in these old samples, and
                // equal bytes around the block show that nothing outside it was written.
                want = dst;
                // Odd offsets give the vector code unaligned rows.
                k.kernel(dst.data() + 1, 48, src.data() + 3, 48, rows, kind);
                mpeg_predict_scalar(want.data() + 1, 48, src.data() + 3, 48, k.width, rows, kind, k.average);
                EXPECT_EQ(dst, want) << "width " << k.width << " average " << k.average << " rows " << rows
                                     << " kind " << kind;
            }
        }
    }
}

TEST(IpuColour, VideoRangeToFullRange) {
    // With cb and cr at 128 the three channels agree: luma 100 gives (149 x 100 - 2384) >> 6 =
    // 195, halved with rounding 98. Luma 255 and 0 fall outside the video range and are clamped.
    const struct {
        uint8_t y, cb, cr;
        uint8_t r, g, b;
    } cases[] = {
        {16, 128, 128, 0, 0, 0},       {235, 128, 128, 255, 255, 255}, {100, 128, 128, 98, 98, 98},
        {255, 128, 255, 255, 175, 255}, {81, 90, 240, 254, 0, 0},       {0, 128, 128, 0, 0, 0},
    };
    for (const auto& c : cases) {
        const uint8_t y[4] = {c.y, c.y, c.y, c.y};
        uint8_t out[2 * 8];
        ipu_blocks_to_pixels(y, 2, &c.cb, &c.cr, 1, 2, 2, out, 8, 0x80);
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(out[4 * p + 0], c.r) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
            EXPECT_EQ(out[4 * p + 1], c.g) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
            EXPECT_EQ(out[4 * p + 2], c.b) << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
            EXPECT_EQ(out[4 * p + 3], 0x80);
        }
    }
}

}  // namespace
