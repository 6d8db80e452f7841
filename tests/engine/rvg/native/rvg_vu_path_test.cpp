// The vector-unit draw path's arithmetic: the lighting program a part names, the triangles of
// strips with restarts and of 16-bit triangle batches, the box and alpha range of streamed
// vertices, the cull mode, the depth unit and the box test against the clipper's planes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "engine/rvg/exec/rvg_vu_path.h"
#include "engine/rvg/record/rvg_cmdlist.h"

namespace {

using Indices = std::vector<uint32_t>;

// Checks the vector-unit draw helpers with small inputs whose answers can be worked out by hand.
// Programs are mapped to a lighting kind and exponent; strip and 16-bit triangle payloads are
// expanded into vertices and indices; vertices are reduced to a box, an alpha range and a mean
// colour. The alpha range then passes through the lighting block for its kind, and one test
// compares that result with a separate model of the lighting over random blocks. The rest cover
// culling, depth units, clip flags, dropping small reflections and depth taken from w. Payload
// tests need a registered game memory, which their fixture installs and removes; the others build
// their inputs locally.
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
        // Both start at -1, a value no case expects, so the rows with known false also prove that
        // an unknown program still writes kind 0 and exponent 16.
        int kind = -1, exponent = -1;
        EXPECT_EQ(rvg_vu1_program_kind(c.program, &kind, &exponent), c.known) << c.program;
        EXPECT_EQ(kind, c.kind) << c.program;
        EXPECT_EQ(exponent, c.exponent) << c.program;
    }
}

TEST(VuPath, StripsAlternateTheirWindingAndShortOnesAddNothing) {
    Indices out;
    // Each triangle lists its newest vertex first. Even ones follow with the two older vertices in
    // order (12, 10, 11), odd ones with them swapped (13, 12, 11), which keeps one facing along
    // the strip.
    rvg_strip_indices(10, 5, out);
    EXPECT_EQ(out, (Indices{12, 10, 11, 13, 12, 11, 14, 12, 13}));
    out.clear();
    rvg_strip_indices(0, 2, out);
    rvg_strip_indices(0, 0, out);
    EXPECT_TRUE(out.empty());
}

// Lends the builders a game memory of its own: a test copies arrays in with put and stores the
// returned references in a payload, just as the builders expect to find them.
class VuCommands : public ::testing::Test {
protected:
    void SetUp() override { rvg_game_memory_set(memory_, sizeof memory_); }
    // The memory is a member of the fixture, so it must be unregistered before the fixture is
    // destroyed, or the global would keep a dangling pointer.
    void TearDown() override { rvg_game_memory_set(nullptr, 0); }
    // Copies the values to the next free offset and returns their game reference. The offset then
    // moves on by the size rounded up to 16, so 27 floats (108 bytes) take 112. Nothing checks the
    // end of the array, so a test must keep its total within 8192 bytes.
    template <class T>
    uint32_t put(const T* values, size_t count) {
        const uint32_t at = used_;
        std::memcpy(memory_ + at, values, sizeof(T) * count);
        used_ += uint32_t((sizeof(T) * count + 15) & ~size_t(15));
        return rvg_game_ref(memory_ + at);
    }
    // The alignment matches the rounding in put; together they start each array on a 16-byte
    // boundary.
    alignas(16) uint8_t memory_[8192] = {};
    // Starting at 16 keeps every array off the very start of the memory. In the payloads a
    // reference of 0 stands for an array that is not given.
    uint32_t used_ = 16;
};

TEST_F(VuCommands, AStripBatchRestartsAtEachLengthAndCutsTheLastToWhatRemains) {
    float positions[9 * 3];
    uint32_t colours[9];
    // Every component depends on the vertex number, so an element read from the wrong place or
    // with the wrong stride shows up. Vertex 5 becomes (5, 10, -5) with colour 0x15203000.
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
    // The strip of vertices 0 to 3 gives two triangles and the one of 4 to 6 gives one. The
    // alternation starts afresh at vertex 4, and no triangle joins vertices 3 and 4.
    EXPECT_EQ(idx, (Indices{2, 0, 1, 3, 2, 1, 6, 4, 5}));
    ASSERT_EQ(v.size(), 9u);
    EXPECT_EQ(v[5].pos[1], 10.0f);
    // A strip payload carries one set of positions and colours, so the second set of each vertex
    // must be a copy of the first.
    EXPECT_EQ(v[5].pos2[2], -5.0f);
    EXPECT_EQ(v[5].rgba, 0x15203000u);
    EXPECT_EQ(v[5].rgba2, 0x15203000u);

    // One colour for all, texture coordinates given.
    float uvs[9 * 2];
    for (int i = 0; i < 18; ++i) uvs[i] = float(i) / 16.0f;
    // Without a colour array the payload's single colour goes to every vertex.
    p.colours = 0;
    p.colour = 0x80FF00FFu;
    p.uvs = put(uvs, 18);
    p.length_count = 1;
    p.lengths[0] = 9;
    ASSERT_TRUE(rvg_strip_build(p, v, idx));
    // One strip of 9 vertices has 9 - 2 = 7 triangles, hence 21 indices.
    EXPECT_EQ(idx.size(), 21u);
    EXPECT_EQ(v[8].rgba, 0x80FF00FFu);
    // Vertex 3 owns uvs[6] and uvs[7], which hold 6/16 and 7/16.
    EXPECT_EQ(v[3].st[0], 6.0f / 16);
    EXPECT_EQ(v[3].st2[1], 7.0f / 16);

    // Fewer than 3 vertices, no positions or an array outside the game memory: nothing.
    RvgStripPayload short_strip = p;
    short_strip.count = 2;
    EXPECT_FALSE(rvg_strip_build(short_strip, v, idx));
    RvgStripPayload outside = p;
    // The array starts inside an 8192-byte memory, so moving its reference on by 8192 puts it past
    // the end wherever put placed it.
    outside.uvs = p.uvs + 8192;
    EXPECT_FALSE(rvg_strip_build(outside, v, idx));
    // The last successful build left 21 indices in this vector; after a refusal none of them may
    // remain to be drawn.
    EXPECT_TRUE(idx.empty());
    RvgStripPayload none = p;
    none.positions = 0;
    EXPECT_FALSE(rvg_strip_build(none, v, idx));
}

TEST_F(VuCommands, SixteenBitTrianglesTakeIntegerPositionsAndFixedPointCoordinates) {
    const int16_t positions[6 * 3] = {1, 2, 3, -4, 5, -6, 7, 8, 9, 10, 11, 12, -32768, 32767, 0, 0, 0, 0};
    // Coordinates are in units of 1/4096: 4096 is 1.0, 2048 is 0.5 and a raw 1 is the smallest
    // step.
    const int16_t uvs[6 * 2] = {4096, -4096, 2048, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    RvgTri16Payload p{};
    p.positions = put(positions, 18);
    p.count = 2;
    std::vector<RvgVuVertex> v;
    Indices idx;
    ASSERT_TRUE(rvg_tri16_build(p, v, idx));
    // Separate triangles use the same order as the first triangle of a strip, last vertex first,
    // but without any alternation: the second is 5, 3, 4.
    EXPECT_EQ(idx, (Indices{2, 0, 1, 5, 3, 4}));
    ASSERT_EQ(v.size(), 6u);
    EXPECT_EQ(v[1].pos[0], -4.0f);
    EXPECT_EQ(v[1].pos[2], -6.0f);
    EXPECT_EQ(v[4].pos[0], -32768.0f);
    EXPECT_EQ(v[4].pos2[1], 32767.0f);
    // With neither colours nor coordinates given, vertices get 0x80 in every colour byte and
    // texture coordinates of zero.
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
    // 22 triangles need 396 bytes of positions and 264 of coordinates, which still fit in the
    // test's memory, so it is the count itself that is refused.
    p.count = 22;
    EXPECT_FALSE(rvg_tri16_build(p, v, idx));
}

TEST(VuPath, TheBoxAndAlphaRangeTakeBothSetsOfEveryVertex) {
    RvgVuVertex v[2] = {};
    // The extremes are spread over both vertices and both position sets: the lowest x (-5) and
    // highest z (4) come from a2, the highest x (2) from b2, the highest y (7) from b. Leaving out
    // any of these sets changes the box.
    const float a[3] = {1, -2, 3}, a2[3] = {-5, 0, 4}, b[3] = {0, 7, -1}, b2[3] = {2, 2, 2};
    std::memcpy(v[0].pos, a, 12);
    std::memcpy(v[0].pos2, a2, 12);
    std::memcpy(v[1].pos, b, 12);
    std::memcpy(v[1].pos2, b2, 12);
    // Alpha is the top byte. The lowest, 0x20, is in a first colour and the highest, 0x90, in a
    // second one; the 0xFFFFFF under 0x20 must not count.
    v[0].rgba = 0x40000000u;
    v[0].rgba2 = 0x90000000u;
    v[1].rgba = 0x20FFFFFFu;
    v[1].rgba2 = 0x50000000u;
    float low[3], high[3];
    rvg_part_bounds_box(v, 2, low, high);
    EXPECT_EQ(std::vector<float>(low, low + 3), (std::vector<float>{-5, -2, -1}));
    EXPECT_EQ(std::vector<float>(high, high + 3), (std::vector<float>{2, 7, 4}));
    // The squared lengths are 9, 1, 4 and 9. The functions report the greatest, not a sum or a
    // mean.
    const float n0[3] = {0, 3, 0}, n0b[3] = {1, 0, 0}, n1[3] = {0, 0, -2}, n1b[3] = {2, 2, 1};
    std::memcpy(v[0].nrm, n0, 12);
    std::memcpy(v[0].nrm2, n0b, 12);
    std::memcpy(v[1].nrm, n1, 12);
    std::memcpy(v[1].nrm2, n1b, 12);
    int32_t lowest, highest;
    rvg_part_vertex_alpha(v, 2, &lowest, &highest);
    EXPECT_EQ(lowest, 0x20);
    EXPECT_EQ(highest, 0x90);
    float normal_square;
    // The first list names vertex 1 twice, which must not alter the result; the second leaves
    // vertex 1 out.
    const uint32_t both[3] = {1, 0, 1}, first[1] = {0};
    rvg_batch_vertex_alpha(v, both, 3, &lowest, &highest, &normal_square);
    EXPECT_EQ(lowest, 0x20);
    EXPECT_EQ(highest, 0x90);
    EXPECT_EQ(normal_square, 9.0f);
    // A batch's range takes only the vertices its indices name.
    rvg_batch_vertex_alpha(v, first, 1, &lowest, &highest, &normal_square);
    EXPECT_EQ(lowest, 0x40);
    EXPECT_EQ(highest, 0x90);
    EXPECT_EQ(normal_square, 9.0f);
    // All three in one pass over the vertices from the first.
    float box_min[3], box_max[3];
    rvg_batch_extent(v, 2, box_min, box_max, &lowest, &highest, &normal_square);
    EXPECT_EQ(std::vector<float>(box_min, box_min + 3), (std::vector<float>{-5, -2, -1}));
    EXPECT_EQ(std::vector<float>(box_max, box_max + 3), (std::vector<float>{2, 7, 4}));
    EXPECT_EQ(lowest, 0x20);
    EXPECT_EQ(highest, 0x90);
    EXPECT_EQ(normal_square, 9.0f);
    // No vertices give an inverted box, low above high, so any later point would replace both
    // ends. The alpha range opens to the full 0 to 255, since nothing is known about it.
    rvg_batch_extent(v, 0, box_min, box_max, &lowest, &highest, &normal_square);
    EXPECT_EQ(box_min[0], 1e30f);
    EXPECT_EQ(box_max[0], -1e30f);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(normal_square, 0.0f);
    // Now the second colour holds the lower alpha and the first the higher, the reverse of before,
    // so both ends of the range are seen to consider both colours.
    v[0].rgba2 = 0x10000000u;
    rvg_batch_vertex_alpha(v, first, 1, &lowest, &highest, &normal_square);
    EXPECT_EQ(lowest, 0x10);
    EXPECT_EQ(highest, 0x40);

    rvg_part_bounds_box(v, 0, low, high);
    EXPECT_EQ(low[1], 1e30f);
    EXPECT_EQ(high[2], -1e30f);
    rvg_part_vertex_alpha(v, 0, &lowest, &highest);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
    rvg_batch_vertex_alpha(v, first, 0, &lowest, &highest, &normal_square);
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, 255);
    EXPECT_EQ(normal_square, 0.0f);
}

// A lighting block of 16 rows of four floats.
struct Block {
    // For the lights, light i has its direction in lane i of three consecutive rows, not along one
    // row, while weights, base and limit sit in lane 3. Rows not set stay zero, so a light with no
    // weight adds nothing.
    float row[16][4] = {};
    // This points into the block itself: it is valid only while the block lives and shows later
    // changes to the rows.
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(row); }
};

// The alpha the VU1 lighting programs give a vertex of alpha `a` whose normal has the components
// `n` (and, for the environment programs, makes the cosine `cosine` with the view ray).
double lit_alpha(int kind, int exponent, const Block& b, double a, const double n[3], double cosine) {
    // The dot product of the normal with light i's direction, read down lane i of three rows. It
    // is floored at 0, so a light facing away adds nothing whatever the sign of its weight.
    auto dir = [&](int row, int i) {
        return std::max(0.0, b.row[row][i] * n[0] + b.row[row + 1][i] * n[1] + b.row[row + 2][i] * n[2]);
    };
    // Kinds without a branch below keep the vertex alpha, apart from the final clamp.
    double c = a;
    if (kind == 1 || kind == 2) {
        c = b.row[3][3];
        // In kind 2 only lights 2 and 3 are raised to the exponent; lights 0 and 1 stay linear, as
        // all four do in kind 1.
        for (int i = 0; i < 4; ++i)
            c += b.row[4 + i][3] * (kind == 2 && i >= 2 ? std::pow(dir(0, i), exponent) : dir(0, i));
        c = std::min(std::max(c, 0.0), double(b.row[8][3]));
    } else if (kind == 3) {
        c = b.row[3][3];
        // Kind 3 adds four linear lights from rows 0 to 2 and four raised ones from rows 8 to 10.
        // Row 8's lane 3 is therefore a direction here, and the upper limit moves to row 15.
        for (int i = 0; i < 4; ++i) c += b.row[4 + i][3] * dir(0, i) + b.row[11 + i][3] * std::pow(dir(8, i), exponent);
        c = std::min(std::max(c, 0.0), double(b.row[15][3]));
    } else if (kind == 4) {
        c = 128;
    } else if (kind == 5 || kind == 6) {
        const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Only a negative cosine changes the factor, and the product is truncated. With row 4 at
        // 1.25, row 5 at 0.5 and a unit normal, the factor runs from 0.75 to 1.25, so alpha 7
        // gives at most 8.75, cut to 8.
        c = std::trunc(a * (b.row[4][3] + b.row[5][3] * std::min(cosine * length, 0.0)));
    } else if (kind == 7) {
        c = std::min(std::max(a * b.row[0][3] + b.row[2][3], 0.0), double(b.row[1][3]));
    }
    return std::min(std::max(c, 0.0), 255.0);
}

// The mean of each colour byte over a batch's vertices (their first colours), as a sum divided.
TEST(VuPath, ABatchsMeanColourIsEachBytesAverageOverItsVertices) {
    std::vector<RvgVuVertex> v(5);
    const uint32_t colours[5] = {0xFFFFFFFFu, 0x80402010u, 0x00000003u, 0x7F00FF00u, 0x01020304u};
    for (int i = 0; i < 5; ++i) {
        v[size_t(i)].rgba = colours[i];
        v[size_t(i)].rgba2 = 0xFFFFFFFFu;  // the morph colour is not averaged
    }
    float mean[4];
    // The arguments are the first vertex and the count: vertices 1 to 3 are averaged, while 0 and
    // 4 would disturb the sums if they were read. The result starts with the lowest byte of the
    // colour and ends with alpha.
    rvg_batch_mean_colour(v.data(), 1, 3, mean);
    EXPECT_FLOAT_EQ(mean[0], (0x10 + 0x03 + 0x00) / 3.0f);
    EXPECT_FLOAT_EQ(mean[1], (0x20 + 0x00 + 0xFF) / 3.0f);
    EXPECT_FLOAT_EQ(mean[2], (0x40 + 0x00 + 0x00) / 3.0f);
    EXPECT_FLOAT_EQ(mean[3], (0x80 + 0x00 + 0x7F) / 3.0f);
    // An empty batch has to give zeros rather than the result of dividing by a count of 0.
    rvg_batch_mean_colour(v.data(), 4, 0, mean);
    for (float m : mean) EXPECT_EQ(m, 0.0f);
}

TEST(VuPath, ThePartsAlphaRangeFollowsItsLightingProgram) {
    struct Case {
        const char* name;
        int kind, exponent;
        std::vector<std::pair<int, float>> w;  // (row x 4 + lane, value)
        int32_t low, high;
        // The square of the longest normal, from which the strongest response of each light
        // follows. The case with -1 stands for having no normal, where no light adds anything.
        float normal_square;
        int32_t want_low, want_high;
    };
    // In the case with one light up and one down, the base is 20 and the normal's length at most
    // sqrt(0.25) = 0.5. Light 0 points along (3, 4, 0), length 5, so it adds up to 2.5 x 10 = 25;
    // light 1 has length 1 and weight -30, so it takes away up to 15. That gives 5 to 45. Results
    // that are not whole widen the range: 1.5^8 x 0.5 + 10 is about 22.8 and becomes 23.
    const Case cases[] = {
        {"unlit keeps the vertex range", 0, 16, {{15, 3}}, 40, 200, 1, 40, 200},
        {"local lights give 128", 4, 8, {{19, 900}, {35, 900}}, 0, 255, 4, 128, 128},
        {"lights: base, one light up, one down", 1, 16,
         {{15, 20}, {0, 3}, {4, 4}, {19, 10}, {5, 1}, {23, -30}, {35, 255}}, 0, 255, 0.25f, 5, 45},
        {"lights capped by the limit", 1, 16,
         {{15, 20}, {0, 3}, {4, 4}, {19, 10}, {5, 1}, {23, -30}, {35, 40}}, 0, 255, 0.25f, 5, 40},
        {"no normal: the base alone", 1, 16, {{15, 20}, {0, 3}, {19, 10}, {35, 255}}, 0, 255, -1, 20, 20},
        {"specular lights raised to the exponent", 2, 4, {{15, 10}, {10, 2}, {27, 2}, {35, 255}}, 0, 255, 1, 10, 42},
        {"specular lights at exponent 8", 2, 8, {{15, 10}, {10, 1.5f}, {27, 0.5f}, {35, 255}}, 0, 255, 1, 10, 23},
        {"diffuse lights stay linear", 2, 16, {{15, 10}, {8, 2}, {19, 2}, {35, 255}}, 0, 255, 1, 10, 14},
        {"highlights of the lights and highlights program", 3, 4,
         {{15, 10}, {32, 2}, {47, 2}, {0, 1}, {19, 5}, {35, 1}, {63, 200}}, 0, 255, 1, 10, 47},
        {"environment: both factors", 5, 16, {{19, 1.5f}, {23, 1}}, 40, 100, 1, 20, 150},
        {"environment map: products truncated", 6, 16, {{19, 1.25f}, {23, 0.5f}}, 3, 7, 1, 2, 8},
        {"constant colour", 7, 16, {{3, 0.5f}, {11, 10}, {7, 100}}, 40, 200, 1, 30, 100},
        {"constant colour: rounded outward", 7, 16, {{3, 0.3f}, {11, 0.5f}, {7, 255}}, 10, 21, 1, 3, 7},
        {"constant colour: a negative scale sorts", 7, 16, {{3, -1}, {11, 300}, {7, 255}}, 40, 200, 1, 100, 255},
        {"constant colour: below 0 limited", 7, 16, {{3, 1}, {11, -100}, {7, 255}}, 40, 200, 1, 0, 100},
        {"flare glow: any alpha", 8, 16, {{3, 0}}, 40, 60, 1, 0, 255},
    };
    for (const Case& c : cases) {
        Block b;
        for (const auto& [at, value] : c.w) b.row[at / 4][at % 4] = value;
        // A key of -1 and a real key must agree. Key 5 is reused by every case with other inputs,
        // so an answer wrongly kept from an earlier case would show here.
        for (int32_t key : {-1, 5}) {
            int32_t low = -7, high = -7;
            rvg_part_alpha_range(key, c.kind, c.exponent, b.bytes(), c.low, c.high, c.normal_square, &low, &high);
            EXPECT_EQ(low, c.want_low) << c.name << " key " << key;
            EXPECT_EQ(high, c.want_high) << c.name << " key " << key;
        }
    }
}

TEST(VuPath, ThePartsAlphaRangeHoldsEveryAlphaItsProgramGives) {
    // The seed is fixed so that a failing trial can be run again.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-2, 2), weight(-60, 90), unit(-1, 1);
    for (int trial = 0; trial < 400; ++trial) {
        // The kind changes with each trial and the exponent (4, 8, 16) after every seven, so 21
        // trials go through all pairs of kinds 1 to 7 with the three exponents.
        const int kind = 1 + trial % 7, exponent = 4 << (trial / 7 % 3);
        Block b;
        for (auto& row : b.row)
            for (float& x : row) x = value(random);
        // Lane 3 of these rows holds weights and bases, which need a far wider span than
        // directions, and both signs, so that lights can lower the alpha as well as raise it.
        for (int r : {3, 4, 5, 6, 7, 11, 12, 13, 14}) b.row[r][3] = weight(random);
        b.row[8][3] = b.row[15][3] = 100 + 155 * std::fabs(unit(random));
        b.row[0][3] = value(random);
        b.row[1][3] = 255 * std::fabs(unit(random));
        b.row[2][3] = weight(random);
        // The low end is at most 199 and the spread at most 55, so the high end never passes 254
        // and stays a valid alpha.
        const int32_t vlow = int32_t(random() % 200), vhigh = vlow + int32_t(random() % 56);
        const float normal_square = 1.5f * std::fabs(unit(random));
        int32_t low, high;
        rvg_part_alpha_range(trial % 3 ? trial : -1, kind, exponent, b.bytes(), vlow, vhigh, normal_square, &low,
                             &high);
        for (int k = 0; k < 200; ++k) {
            double n[3] = {unit(random), unit(random), unit(random)};
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Rescales the random normal to a length no greater than the square root of
            // normal_square, the bound handed to the function. The 1e-9 avoids a division by zero
            // for a vanishing vector.
            const double scale = std::sqrt(normal_square) * std::fabs(unit(random)) / std::max(length, 1e-9);
            for (double& x : n) x *= scale;
            const double a = vlow + (vhigh - vlow) * std::fabs(unit(random));
            // Odd samples use a whole alpha inside the range; even ones alternate between the
            // exact high and low ends, where the bounds are most likely to be exceeded.
            const double vertex = k % 2 ? std::round(a) : (k % 4 ? vlow : vhigh);
            const double lit = lit_alpha(kind, exponent, b, vertex, n, unit(random));
            // This asks only that the range contains each result, not that it is tight; the table
            // of worked cases checks the exact ends.
            EXPECT_GE(lit, low) << "kind " << kind << " trial " << trial;
            EXPECT_LE(lit, high) << "kind " << kind << " trial " << trial;
        }
    }
}

TEST(VuPath, AKeptAlphaRangeAnswersOnlyTheSameInputs) {
    Block b;
    b.row[3][3] = 20;
    b.row[0][0] = 1;
    b.row[4][3] = 50;
    b.row[8][3] = 255;
    int32_t low, high;
    // Fills the entry for key 9: base 20 plus weight 50 times a response of 1 gives 70, under the
    // limit of 255.
    rvg_part_alpha_range(9, 1, 16, b.bytes(), 0, 255, 1, &low, &high);
    EXPECT_EQ(high, 70);
    struct Change {
        const char* name;
        int kind, exponent;
        float limit, normal_square;
        int32_t want_high;
    };
    // Each row differs from the first call in one input, and the last returns to it. A limit of 60
    // caps 70, kind 4 is a constant 128, and a squared normal of 4 doubles the response to 20 + 50
    // x 2 = 120.
    const Change changes[] = {
        {"the block", 1, 16, 60, 1, 60},
        {"the kind", 4, 16, 255, 1, 128},
        {"the normal", 1, 16, 255, 4, 120},
        {"the same again", 1, 16, 255, 1, 70},
    };
    for (const Change& c : changes) {
        b.row[8][3] = c.limit;
        rvg_part_alpha_range(9, c.kind, c.exponent, b.bytes(), 0, 255, c.normal_square, &low, &high);
        EXPECT_EQ(high, c.want_high) << c.name;
    }
    // Vertex ranges differ for the unlit program under one key.
    rvg_part_alpha_range(9, 0, 16, b.bytes(), 10, 20, 1, &low, &high);
    // The block, kind and normal are unchanged and only the vertex low moves from 10 to 11, so the
    // vertex range has to count as an input too.
    rvg_part_alpha_range(9, 0, 16, b.bytes(), 11, 20, 1, &low, &high);
    EXPECT_EQ(low, 11);
    rvg_part_alpha_range(9, 0, 16, b.bytes(), 11, 20, 2, &low, &high);
    // Repeating the call with identical inputs must give the same answer as working it out.
    rvg_part_alpha_range(9, 0, 16, b.bytes(), 11, 20, 2, &low, &high);
    EXPECT_EQ(low, 11);
}

// Only the sign of sx times sy matters, not its size: two negative scales cull like two positive
// ones. Modes 810 and 840 give 1 for a negative product and 2 for a positive one, 820 and 850 the
// reverse, and the other modes listed give 0.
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
    // These units are powers of two, exactly representable as floats, so exact comparison is
    // right.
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
    // Points are row vectors, so elements 12 to 15 are the translation. Element 15 stays 0, which
    // makes w exactly z.
    c.matrix[14] = -10;
    c.screen[0] = 32;
    // GS y grows downward, so the negative scale puts positive clip y at the top.
    c.screen[1] = -32;
    c.screen[4] = 2048;
    c.screen[5] = 2048;
    return c;
}

TEST(VuPath, TheBoxTestSaysWhatIsInsideAndWhereTheRestLies) {
    const RvgModelContext c = camera();
    // The origin is in sixteenths of a pixel, hence the shift by 4. Placing it 32 pixels before
    // the centre puts GS 2048 in the middle of the 64-pixel target.
    const RvgTargetSpace space{1, 1, 0, 64, 64, (2048 - 32) << 4, (2048 - 32) << 4};
    float map[4];
    // Taken as pairs of scale and offset, the results give pixel (x / w + 1) x 32 across and (1 -
    // y / w) x 32 down.
    rvg_screen_mapping(c.screen, space, map);
    // Clip x / w of 1 reaches the right edge, -1 the left; y up is the top.
    EXPECT_FLOAT_EQ(map[0], 1);
    EXPECT_FLOAT_EQ(map[1], 1);
    EXPECT_FLOAT_EQ(map[2], -1);
    EXPECT_FLOAT_EQ(map[3], 1);

    // Each box breaks one condition alone, so one flag is expected. At z = 3 depth is -4, below -w
    // = -3; at z = 12 it is 14, above w; x = 6 at w = 5 is past the edge. Only a corner with w
    // below 0 leaves no rectangle, as dividing by w means nothing there.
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
    // The edges are rounded outward before the margin is added: 19.2 becomes 19 and then 17, 44.8
    // becomes 45 and then 47.
    EXPECT_EQ(b.rect.x0, 17);
    EXPECT_EQ(b.rect.x1, 47);
    EXPECT_EQ(b.rect.y0, 10);
    EXPECT_EQ(b.rect.y1, 41);
    // Without a box nothing can be proved inside, so the part is treated as needing clipping and
    // gets a flag and count of its own.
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
    // The comparison is strict: 46 pixels at scale 2 are 23, under 24, and dropped, while 48 are
    // exactly 24 and kept. One side reaching the size is enough to keep the draw, and a threshold
    // of 0 keeps everything.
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
    // The z column is (0, 0, 2, -3) and the w column (0, 0, 1, 0): twice the second matches the
    // first except in the translation, whose difference is the offset -3.
    const RvgModelContext perspective = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 1, 0, 0, -3, 0});
    // Rows x and z swapped (the quarter turn), and a translation by 5 along the new z: w = z + 5,
    // depth 2 (z + 5) - 3 = 2 w - 3.
    const RvgModelContext turned = matrix({0, 0, 2, 1, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 7, 5});
    // Here w has no part that varies with the point, so no slope can turn it into depth, even when
    // coefficients are supplied.
    const RvgModelContext ortho = matrix({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // The 0.5 in the z column faces a 0 in the w column, so no single multiple fits both this row
    // and the third.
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
        // Mode 0 means depth is not affine in w, 1 that the context's own coefficients agree with
        // the matrix and are used, and 2 that slope and offset are worked out from the matrix,
        // because the context has none or they disagree.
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
        // This comparison allows 4 units in the last place, about 1e-6 near 2, so it still tells a
        // supplied 2.00001 from a derived 2.
        EXPECT_FLOAT_EQ(a.slope, k.slope) << k.name;
        EXPECT_FLOAT_EQ(a.offset, k.offset) << k.name;
    }
}

}  // namespace
