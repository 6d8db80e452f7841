// The flare queries' arithmetic: the GS's halving sequence of a query's box, the weight of each
// copied pixel in the final texel (worked out by hand for small boxes), the lamp's Z in depth
// units, the depth test codes and the result texel.
#include <gtest/gtest.h>

#include <vector>

#include "engine/d3d/rvg_flare_math.h"

namespace {

std::vector<int> sizes(const RvgFlareSteps& s) {
    std::vector<int> out;
    if (s.count) out.push_back(s.from[0]);
    for (int i = 0; i < s.count; ++i) out.push_back(s.to[i]);
    return out;
}

TEST(FlareMath, HalvingSequencesFollowTheGsAndTheSquareBoxRule) {
    struct Case {
        int columns, rows;
        std::vector<int> x, y;
    } cases[] = {
        {10, 10, {10, 5, 4, 2, 1}, {10, 5, 4, 2, 1}},
        // At most 17 columns the rows follow the columns, whatever their own count.
        {17, 40, {17, 16, 8, 4, 2, 1}, {17, 16, 8, 4, 2, 1}},
        {18, 40, {18, 9, 8, 4, 2, 1, 1}, {40, 20, 10, 5, 4, 2, 1}},
        {20, 3, {20, 10, 5, 4, 2, 1}, {3, 2, 1, 1, 1, 1}},
        {100, 100, {64, 32, 16, 8, 4, 2, 1}, {64, 32, 16, 8, 4, 2, 1}},
        {2, 2, {2, 1}, {2, 1}},
    };
    for (const Case& c : cases) {
        RvgFlareSteps x, y;
        rvg_flare_halving(c.columns, c.rows, &x, &y);
        EXPECT_EQ(sizes(x), c.x) << c.columns << "x" << c.rows;
        EXPECT_EQ(sizes(y), c.y) << c.columns << "x" << c.rows;
    }
}

TEST(FlareMath, WeightsOfSmallBoxesAsWorkedOutByHand) {
    struct Case {
        int box;                  // columns; the copy is one more
        std::vector<float> head;  // the first weights; the rest up to 68 are 0
    } cases[] = {
        // A box of one column has no halving: the copy's first pixel alone.
        {1, {1.0f}},
        {2, {0.5f, 0.5f}},
        {3, {0.25f, 0.25f, 0.5f}},
        {4, {0.25f, 0.25f, 0.25f, 0.25f}},
        {5, {0.125f, 0.1875f, 0.1875f, 0.25f, 0.1875f, 0.0625f}},
    };
    for (const Case& c : cases) {
        RvgFlareSteps x, y;
        if (c.box >= 2) rvg_flare_halving(c.box, c.box, &x, &y);
        float w[kRvgFlareWeights];
        for (int twice = 0; twice < 2; ++twice) {  // the second answer from the memo
            rvg_flare_weights(c.box + 1, x, w);
            for (int k = 0; k < kRvgFlareWeights; ++k) {
                const float expected = k < int(c.head.size()) ? c.head[size_t(k)] : 0.0f;
                EXPECT_FLOAT_EQ(w[k], expected) << "box " << c.box << " weight " << k;
            }
        }
    }
}

TEST(FlareMath, DepthUnitsTestsAndResultTexel) {
    EXPECT_FLOAT_EQ(rvg_flare_depth_units(0x80000000u, 0x30), 0.5f);
    EXPECT_FLOAT_EQ(rvg_flare_depth_units(0x800000u, 0x31), 0.5f);
    EXPECT_FLOAT_EQ(rvg_flare_depth_units(0x8000u, 0x32), 0.5f);
    EXPECT_FLOAT_EQ(rvg_flare_depth_units(0x8000u, 0x3A), 0.5f);
    struct Test {
        int code;
        float z, stored;
        bool passes;
    } tests[] = {
        {1, 0.1f, 0.9f, true},  {2, 0.5f, 0.5f, true},  {2, 0.4f, 0.5f, false}, {3, 0.5f, 0.5f, false},
        {3, 0.6f, 0.5f, true},  {0, 0.9f, 0.1f, false}, {4, 0.9f, 0.1f, false},
    };
    for (const Test& t : tests) EXPECT_EQ(rvg_flare_depth_passes(t.code, t.z, t.stored), t.passes) << t.code;
    struct Result {
        float sum;
        uint32_t cs, texel;
    } results[] = {
        {255.0f, 0x80, 0xFFFFFFFFu}, {255.0f, 0xC0, 0xFFFFFFFFu}, {127.4f, 0xC0, 0x7FBEBEBEu},
        {127.5f, 0x40, 0x80404040u}, {0.49f, 0xFF, 0u},           {300.0f, 0x10, 0xFF1F1F1Fu},
        {-3.0f, 0x80, 0u},           {129.0f, 0xFF, 0x81FFFFFFu},  // (255 x 129) >> 7 is 256: kept to 255
    };
    for (const Result& r : results) EXPECT_EQ(rvg_flare_result(r.sum, r.cs), r.texel) << r.sum << " " << r.cs;
}

}  // namespace

// A traced query evaluated on the CPU: a 1 x 1 box copies 2 x 2 pixels of which only the first
// has weight (no halving step), so the texel follows that pixel's test while all four are counted.
TEST(FlareMath, ATracedQueryCountsItsShapeAndWeighsThePixelsThatPass) {
    // Depth 4 x 4 at one native pixel a GS pixel; rows 0 and 1 hold 0.5, rows 2 and 3 hold 0.25.
    const float depth[16] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f,
                             0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f};
    const struct {
        const char* name;
        int test;
        float z;
        int box_y, half;
        uint32_t pixels, passed, alpha, result;
        float low, high;
    } cases[] = {
        {"in front (GEQUAL)", 2, 0.6f, 0, 0, 4, 4, 255, 127, 0.5f, 0.5f},
        {"behind (GEQUAL)", 2, 0.4f, 0, 0, 4, 0, 0, 0, 0.5f, 0.5f},
        {"level with it, GREATER", 3, 0.5f, 0, 0, 4, 0, 0, 0, 0.5f, 0.5f},
        {"level with it, GEQUAL", 2, 0.5f, 0, 0, 4, 4, 255, 127, 0.5f, 0.5f},
        {"across both bands", 2, 0.4f, 1, 0, 4, 2, 0, 0, 0.25f, 0.5f},  // the weighted pixel is behind
        {"every other row held", 2, 0.4f, 2, 1, 4, 0, 0, 0, 0.5f, 0.5f},  // rows 2, 3 read row 1
        {"an unknown test", 7, 0.9f, 0, 0, 4, 0, 0, 0, 0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        RvgFlareConstants q{};
        q.box[0] = 1;
        q.box[1] = c.box_y;
        q.box[2] = q.box[3] = 2;  // the copy of a 1 x 1 box
        q.rects[0][0] = 0;
        q.rects[0][1] = 0;
        q.rects[0][2] = 4;
        q.rects[0][3] = 4;
        q.misc[0] = 1;
        q.misc[1] = c.test;
        q.misc[2] = 0x40;
        q.misc[3] = c.half;
        q.zs[0] = q.zs[1] = 1.0f;
        q.zs[2] = c.z;
        RvgFlareSteps none;
        rvg_flare_weights(2, none, q.wx);
        rvg_flare_weights(2, none, q.wy);
        const RvgFlareTrace t = rvg_flare_evaluate(q, depth, 4, 4);
        EXPECT_EQ(t.pixels, c.pixels) << c.name;
        EXPECT_EQ(t.passed, c.passed) << c.name;
        EXPECT_EQ(t.alpha, c.alpha) << c.name;
        EXPECT_EQ(t.result, c.result) << c.name;  // (0x40 x 255) >> 7
        EXPECT_EQ(t.low, c.low) << c.name;
        EXPECT_EQ(t.high, c.high) << c.name;
    }
    // Pixels outside every rectangle are not part of the shape.
    RvgFlareConstants q{};
    q.box[2] = q.box[3] = 2;
    q.rects[0][0] = 1;
    q.rects[0][2] = 2;
    q.rects[0][3] = 1;
    q.misc[0] = 1;
    q.misc[1] = 1;
    q.zs[0] = q.zs[1] = 1.0f;
    EXPECT_EQ(rvg_flare_evaluate(q, depth, 4, 4).pixels, 1u);
}

// The probe notes keep up to four query centres; once full, a query with more passed pixels
// replaces the note with the fewest, and one with none is never noted.
TEST(FlareMath, ProbeNotesKeepTheQueriesWithMostPassedPixels) {
    RvgFlareProbeNotes notes;
    const int32_t passed[] = {5, 3, 9, 0, 1, 7, 1};
    for (int i = 0; i < 7; ++i) rvg_flare_probe_note(&notes, 10 * i, i, uint32_t(passed[i]));
    ASSERT_EQ(notes.count, 4);
    // 5, 3, 9, 1 kept; 7 replaces the 1 (x 40); the last 1 is not above the fewest (3).
    const int32_t x[4] = {0, 10, 20, 50};
    const uint32_t kept[4] = {5, 3, 9, 7};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(notes.x[i], x[i]) << i;
        EXPECT_EQ(notes.passed[i], kept[i]) << i;
    }
}
