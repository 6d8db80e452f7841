// The flare queries' arithmetic: the GS's halving sequence of a query's box, the weight of each
// copied pixel in the final texel (worked out by hand for small boxes), the lamp's Z in depth
// units, the depth test codes and the result texel.
#include <gtest/gtest.h>

#include <vector>

#include "engine/rvg/native/rvg_flare_math.h"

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
