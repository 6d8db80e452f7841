// The vector-unit draw path's arithmetic: the lighting program a part names, the triangles of
// strips with restarts and of 16-bit triangle batches, the box and alpha range of streamed
// vertices, the cull mode, the depth unit and the box test against the clipper's planes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/native/rvg_cmdlist.h"
#include "engine/rvg/native/rvg_vu_path.h"

namespace {

using Indices = std::vector<uint32_t>;

TEST(VuPath, ProgramsGiveTheirLightingKindAndExponent) {
    struct Case {
        uint32_t program;
        bool known;
        int kind, exponent;
    } cases[] = {
        {78, true, 0, 16},  {87, true, 2, 4},   {130, true, 2, 8},  {175, true, 2, 16}, {222, true, 3, 4},
        {277, true, 3, 8},  {332, true, 3, 16}, {389, true, 1, 16}, {429, true, 4, 4},  {481, true, 4, 8},
        {538, true, 4, 16}, {599, true, 5, 16}, {663, true, 6, 16}, {731, true, 7, 16}, {759, true, 8, 16},
        {0, false, 0, 16},  {79, false, 0, 16}, {760, false, 0, 16},
    };
    for (const Case& c : cases) {
        int kind = -1, exponent = -1;
        EXPECT_EQ(rvg_vu1_program_kind(c.program, &kind, &exponent), c.known) << c.program;
        EXPECT_EQ(kind, c.kind) << c.program;
        EXPECT_EQ(exponent, c.exponent) << c.program;
    }
}

TEST(VuPath, StripsAlternateTheirWindingAndShortOnesAddNothing) {
    Indices out;
    rvg_strip_indices(10, 5, out);
    EXPECT_EQ(out, (Indices{12, 10, 11, 13, 12, 11, 14, 12, 13}));
    out.clear();
    rvg_strip_indices(0, 2, out);
    rvg_strip_indices(0, 0, out);
    EXPECT_TRUE(out.empty());
}

class VuCommands : public ::testing::Test {
protected:
    void SetUp() override { rvg_game_memory_set(memory_, sizeof memory_); }
    void TearDown() override { rvg_game_memory_set(nullptr, 0); }
    template <class T>
    uint32_t put(const T* values, size_t count) {
        const uint32_t at = used_;
        std::memcpy(memory_ + at, values, sizeof(T) * count);
        used_ += uint32_t((sizeof(T) * count + 15) & ~size_t(15));
        return rvg_game_ref(memory_ + at);
    }
    alignas(16) uint8_t memory_[8192] = {};
    uint32_t used_ = 16;
};

TEST_F(VuCommands, AStripBatchRestartsAtEachLengthAndCutsTheLastToWhatRemains) {
    float positions[9 * 3];
    uint32_t colours[9];
    for (int i = 0; i < 9; ++i) {
        positions[3 * i] = float(i);
        positions[3 * i + 1] = float(2 * i);
        positions[3 * i + 2] = -float(i);
        colours[i] = 0x10203000u + uint32_t(i) * 0x01000000u;
    }
    RvgStripPayload p{};
    p.positions = put(positions, 27);
    p.colours = put(colours, 9);
    p.count = 9;
    // 4 vertices, then 3, then a length of 5 that only 2 are left for: no triangle.
    p.length_count = 3;
    p.lengths[0] = 4;
    p.lengths[1] = 3;
    p.lengths[2] = 5;
    std::vector<RvgVuVertex> v;
    Indices idx;
    ASSERT_TRUE(rvg_strip_build(p, v, idx));
    EXPECT_EQ(idx, (Indices{2, 0, 1, 3, 2, 1, 6, 4, 5}));
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[5].pos[1], 10.0f);
    EXPECT_EQ(v[5].pos2[2], -5.0f);
    EXPECT_EQ(v[5].rgba, 0x15203000u);
    EXPECT_EQ(v[5].rgba2, 0x15203000u);

    // One colour for all, texture coordinates given.
    float uvs[9 * 2];
    for (int i = 0; i < 18; ++i) uvs[i] = float(i) / 16.0f;
    p.colours = 0;
    p.colour = 0x80FF00FFu;
    p.uvs = put(uvs, 18);
    p.length_count = 1;
    p.lengths[0] = 9;
    ASSERT_TRUE(rvg_strip_build(p, v, idx));
    EXPECT_EQ(idx.size(), 21u);
    EXPECT_EQ(v[8].rgba, 0x80FF00FFu);
    EXPECT_EQ(v[3].st[0], 6.0f / 16);
    EXPECT_EQ(v[3].st2[1], 7.0f / 16);

    // Fewer than 3 vertices, no positions or an array outside the game memory: nothing.
    RvgStripPayload short_strip = p;
    short_strip.count = 2;
    EXPECT_FALSE(rvg_strip_build(short_strip, v, idx));
    RvgStripPayload outside = p;
    outside.uvs = p.uvs + 8192;
    EXPECT_FALSE(rvg_strip_build(outside, v, idx));
    EXPECT_TRUE(idx.empty());
    RvgStripPayload none = p;
    none.positions = 0;
    EXPECT_FALSE(rvg_strip_build(none, v, idx));
}

TEST_F(VuCommands, SixteenBitTrianglesTakeIntegerPositionsAndFixedPointCoordinates) {
    const int16_t positions[6 * 3] = {1, 2, 3, -4, 5, -6, 7, 8, 9, 10, 11, 12, -32768, 32767, 0, 0, 0, 0};
    const int16_t uvs[6 * 2] = {4096, -4096, 2048, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    RvgTri16Payload p{};
    p.positions = put(positions, 18);
    p.count = 2;
    std::vector<RvgVuVertex> v;
    Indices idx;
    ASSERT_TRUE(rvg_tri16_build(p, v, idx));
    EXPECT_EQ(idx, (Indices{2, 0, 1, 5, 3, 4}));
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].pos[0], -4.0f);
    EXPECT_EQ(v[1].pos[2], -6.0f);
    EXPECT_EQ(v[4].pos[0], -32768.0f);
    EXPECT_EQ(v[4].pos2[1], 32767.0f);
    EXPECT_EQ(v[0].rgba, 0x80808080u);
    EXPECT_EQ(v[0].st[0], 0.0f);
    p.uvs = put(uvs, 12);
    ASSERT_TRUE(rvg_tri16_build(p, v, idx));
    EXPECT_EQ(v[0].st[0], 1.0f);
    EXPECT_EQ(v[0].st[1], -1.0f);
    EXPECT_EQ(v[1].st[0], 0.5f);
    EXPECT_EQ(v[1].st2[1], 1.0f / 4096);
    p.count = 0;
    EXPECT_FALSE(rvg_tri16_build(p, v, idx));
    p.count = 22;
    EXPECT_FALSE(rvg_tri16_build(p, v, idx));
}

TEST(VuPath, TheBoxAndAlphaRangeTakeBothSetsOfEveryVertex) {
    RvgVuVertex v[2] = {};
    const float a[3] = {1, -2, 3}, a2[3] = {-5, 0, 4}, b[3] = {0, 7, -1}, b2[3] = {2, 2, 2};
    std::memcpy(v[0].pos, a, 12);
    std::memcpy(v[0].pos2, a2, 12);
    std::memcpy(v[1].pos, b, 12);
    std::memcpy(v[1].pos2, b2, 12);
    v[0].rgba = 0x40000000u;
    v[0].rgba2 = 0x90000000u;
    v[1].rgba = 0x20FFFFFFu;
    v[1].rgba2 = 0x50000000u;
    float low[3], high[3];
    rvg_part_bounds_box(v, 2, low, high);
    EXPECT_EQ(std::vector<float>(low, low + 3), (std::vector<float>{-5, -2, -1}));
    EXPECT_EQ(std::vector<float>(high, high + 3), (std::vector<float>{2, 7, 4}));
    int32_t lowest, highest;
    rvg_part_vertex_alpha(v, 2, &lowest, &highest);
    EXPECT_EQ(lowest, 0x20);
    EXPECT_EQ(highest, 0x90);

    rvg_part_bounds_box(v, 0, low, high);
    EXPECT_EQ(low[1], 1e30f);
    EXPECT_EQ(high[2], -1e30f);
    rvg_part_vertex_alpha(v, 0, &lowest, &highest);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
}

TEST(VuPath, CullModesFollowTheDrawModeAndTheScreenTransformsSigns) {
    struct Case {
        int32_t mode;
        float sx, sy;
        int cull;
    } cases[] = {
        {840, 1, -1, 1}, {840, 1, 1, 2},   {840, -1, -1, 2}, {850, 1, -1, 2}, {850, 2, 3, 1},
        {810, 1, -1, 1}, {820, -1, 1, 2},  {800, 1, -1, 0},  {830, 1, 1, 0},  {845, 1, -1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(rvg_cull_mode(c.mode, c.sx, c.sy), c.cull) << c.mode << " " << c.sx << " " << c.sy;
}

TEST(VuPath, TheDepthUnitFollowsTheDepthFormat) {
    EXPECT_EQ(rvg_depth_scale(0x30), 1.0f / 4294967296.0f);
    EXPECT_EQ(rvg_depth_scale(0x31), 1.0f / 16777216.0f);
    EXPECT_EQ(rvg_depth_scale(0x32), 1.0f / 65536.0f);
    EXPECT_EQ(rvg_depth_scale(0x3A), 1.0f / 65536.0f);
}

// A 64 x 64 target at GS scale, centred at GS (2048, 2048), the camera looking down z with
// w = z: clip (x, y, z, w) = (x, y, 2z - 10, z), so the near plane (z >= -w) is at z = 10/3
// and the far one (z <= w) at z = 10.
RvgModelContext camera() {
    RvgModelContext c{};
    c.matrix[0] = 1;
    c.matrix[5] = 1;
    c.matrix[10] = 2;
    c.matrix[11] = 1;
    c.matrix[14] = -10;
    c.screen[0] = 32;
    c.screen[1] = -32;
    c.screen[4] = 2048;
    c.screen[5] = 2048;
    return c;
}

TEST(VuPath, TheBoxTestSaysWhatIsInsideAndWhereTheRestLies) {
    const RvgModelContext c = camera();
    const RvgTargetSpace space{1, 1, 0, 64, 64, (2048 - 32) << 4, (2048 - 32) << 4};
    float map[4];
    rvg_screen_mapping(c.screen, space, map);
    // Clip x / w of 1 reaches the right edge, -1 the left; y up is the top.
    EXPECT_FLOAT_EQ(map[0], 1);
    EXPECT_FLOAT_EQ(map[1], 1);
    EXPECT_FLOAT_EQ(map[2], -1);
    EXPECT_FLOAT_EQ(map[3], 1);

    struct Case {
        const char* name;
        float low[3], high[3];
        bool inside, rect;
        uint32_t flags;
        int count;
    } cases[] = {
        {"inside", {-2, -1, 5}, {2, 3, 6}, true, true, 0, 19},
        {"a corner behind the eye", {-1, -1, -1}, {1, 1, 5}, false, false, kRvgClipBehind, 22},
        {"through the near plane", {-1, -1, 3}, {1, 1, 5}, false, true, kRvgClipNear, 23},
        {"beyond the far plane", {-1, -1, 5}, {1, 1, 12}, false, true, kRvgClipFar, 24},
        {"over the screen's edge", {4, -1, 5}, {6, 1, 5}, false, true, kRvgClipXY, 25},
    };
    for (const Case& k : cases) {
        RvgPartBounds b = rvg_part_bounds_rect(c, map, 64, 64, k.low, k.high);
        EXPECT_EQ(b.inside, k.inside) << k.name;
        EXPECT_EQ(b.has_rect, k.rect) << k.name;
        EXPECT_EQ(b.flags, k.flags) << k.name;
        EXPECT_EQ(rvg_vu1_clip_count(b), k.count) << k.name;
    }
    // The inside box's corners reach x / w from -2/5 to 2/5 and y / w from 3/5 down to -1/5:
    // pixels 19.2 .. 44.8 across and 12.8 .. 38.4 down, 2 pixels to spare.
    const float low[3] = {-2, -1, 5}, high[3] = {2, 3, 6};
    RvgPartBounds b = rvg_part_bounds_rect(c, map, 64, 64, low, high);
    EXPECT_EQ(b.rect.x0, 17);
    EXPECT_EQ(b.rect.x1, 47);
    EXPECT_EQ(b.rect.y0, 10);
    EXPECT_EQ(b.rect.y1, 41);
    b = rvg_part_bounds_rect(c, map, 64, 64, nullptr, nullptr);
    EXPECT_FALSE(b.inside);
    EXPECT_EQ(b.flags, kRvgClipNoBox);
    EXPECT_EQ(rvg_vu1_clip_count(b), 26);
}

// Reflections (lighting kinds 5 and 6) smaller than the setting's size in GS pixels, in both
// directions, are dropped; a rectangle 10 native pixels wide is 5 GS pixels at a scale of 2.
TEST(VuPath, SmallReflectionsAreDroppedByTheirSizeInGsPixels) {
    struct Case {
        const char* name;
        int program;
        bool valid;
        RvgPartRect rect;
        float scale_x, scale_y;
        int32_t threshold;
        bool dropped;
    } cases[] = {
        {"a small envmtx draw", 5, true, {0, 0, 10, 10}, 1, 1, 24, true},
        {"a small envmap draw", 6, true, {100, 50, 123, 73}, 1, 1, 24, true},
        {"another lighting kind", 4, true, {0, 0, 10, 10}, 1, 1, 24, false},
        {"the setting's all", 5, true, {0, 0, 10, 10}, 1, 1, 0, false},
        {"no rectangle", 5, false, {0, 0, 10, 10}, 1, 1, 24, false},
        {"wide enough", 5, true, {0, 0, 24, 10}, 1, 1, 24, false},
        {"high enough", 5, true, {0, 0, 10, 24}, 1, 1, 24, false},
        {"small in GS pixels on a scaled target", 5, true, {0, 0, 46, 46}, 2, 2, 24, true},
        {"as wide as the size in GS pixels", 5, true, {0, 0, 48, 10}, 2, 2, 24, false},
        {"each axis by its own scale", 6, true, {0, 0, 40, 70}, 2, 3, 24, true},
        {"the setting's none drops large ones", 5, true, {-600, -400, 1300, 900}, 1, 1, 0x100000, true},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(rvg_small_draw_test(k.program, k.valid, k.rect, k.scale_x, k.scale_y, k.threshold), k.dropped)
            << k.name;
    }
}

// The depth is affine in w when the matrix's z column is a multiple of its w column. The cases'
// matrices: a perspective one (z = 2 w - 3 whatever the point), the same turned a quarter turn
// about y (both columns turn together), an orthographic one (w is 1 everywhere) and one whose
// depth leans in x.
TEST(VuPath, TheDepthIsTakenFromWWhenTheMatrixMakesItAffine) {
    auto matrix = [](std::initializer_list<float> values) {
        RvgModelContext c{};
        std::copy(values.begin(), values.end(), c.matrix);
        return c;
    };
    const RvgModelContext perspective = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, -3, 0});
    // Rows x and z swapped (the quarter turn), and a translation by 5 along the new z: w = z + 5,
    // depth 2 (z + 5) - 3 = 2 w - 3.
    const RvgModelContext turned = matrix({0, 0, 2, 1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 7, 5});
    const RvgModelContext ortho = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const RvgModelContext leaning = matrix({1, 0, 0.5f, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, -3, 0});
    auto with = [](RvgModelContext c, float slope, float offset) {
        c.depth_slope = slope;
        c.depth_offset = offset;
        c.depth_exact = 1;
        return c;
    };
    struct Case {
        const char* name;
        RvgModelContext context;
        int mode;
        float slope, offset;
    } cases[] = {
        {"perspective, coefficients that agree", with(perspective, 2, -3), 1, 2, -3},
        {"coefficients within a relative 1e-5 are the ones used", with(perspective, 2.00001f, -3.00002f), 1,
         2.00001f, -3.00002f},
        {"coefficients that do not agree", with(perspective, 2.001f, -3), 2, 2, -3},
        {"an offset that does not agree", with(perspective, 2, -3.1f), 2, 2, -3},
        {"perspective, no coefficients", perspective, 2, 2, -3},
        {"turned and moved", turned, 2, 2, -3},
        {"turned and moved, with coefficients", with(turned, 2, -3), 1, 2, -3},
        {"orthographic", with(ortho, 2, -3), 0, 0, 0},
        {"depth leaning in x", with(leaning, 2, -3), 0, 0, 0},
    };
    for (const Case& k : cases) {
        const RvgMatrixAnalysis a = rvg_matrix_analysis(k.context);
        EXPECT_EQ(a.mode, k.mode) << k.name;
        EXPECT_FLOAT_EQ(a.slope, k.slope) << k.name;
        EXPECT_FLOAT_EQ(a.offset, k.offset) << k.name;
    }
}

}  // namespace
