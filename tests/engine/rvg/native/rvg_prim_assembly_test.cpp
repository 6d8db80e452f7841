// GS vertices in native space and thick lines: expected values worked out by hand from the GS
// coordinate rules (12.4 fixed point less XYOFFSET, then the target's scale and pixel centre).
#include <gtest/gtest.h>

#include <vector>

#include "engine/rvg/exec/rvg_prim_assembly.h"

namespace {

RvgGsVertex gs_vertex(uint16_t x, uint16_t y) {
    RvgGsVertex v{};
    v.x = x;
    v.y = y;
    v.z = 0x80000000u;
    v.fog = 200;
    v.rgba = 0x80402010u;
    v.q = 2.0f;
    v.s = 0.25f;
    v.t = 0.5f;
    v.u = 40;  // 2.5 texels
    v.v = 72;  // 4.5 texels
    return v;
}

TEST(PrimAssembly, VertexConversion) {
    RvgVertexSpace space;
    space.ofx = 2048 << 4;
    space.ofy = 2048 << 4;
    space.scale_x = 2.0f;
    space.scale_y = 1.5f;
    space.centre = 0.5f;
    space.depth_psm = 0x30;  // 32-bit Z
    // (2048 + 10.5, 2048 + 20.25) in GS pixels.
    RvgGsVertex v = gs_vertex(uint16_t((2048 << 4) + 168), uint16_t((2048 << 4) + 324));

    RvgPendingVertex p = rvg_vertex_convert(v, space);
    EXPECT_FLOAT_EQ(p.x, 10.5f * 2.0f + 0.5f);
    EXPECT_FLOAT_EQ(p.y, 20.25f * 1.5f + 0.5f);
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    EXPECT_FLOAT_EQ(p.q, 1.0f);
    EXPECT_FLOAT_EQ(p.s, 0.0f);
    EXPECT_FLOAT_EQ(p.t, 0.0f);
    EXPECT_EQ(p.rgba, 0x80402010u);
    EXPECT_FLOAT_EQ(p.fog, 200.0f);
    EXPECT_EQ(p.clamp[0], -kRvgUnclamped);
    EXPECT_EQ(p.clamp[1], -kRvgUnclamped);
    EXPECT_EQ(p.clamp[2], kRvgUnclamped);
    EXPECT_EQ(p.clamp[3], kRvgUnclamped);

    space.texturing = RvgVertexSpace::kUv;
    p = rvg_vertex_convert(v, space);
    EXPECT_FLOAT_EQ(p.q, 1.0f);
    EXPECT_FLOAT_EQ(p.s, 2.5f);
    EXPECT_FLOAT_EQ(p.t, 4.5f);

    space.texturing = RvgVertexSpace::kStq;
    space.width_factor = 256.0f;
    space.height_factor = 128.0f;
    space.depth_psm = 0x32;  // 16-bit Z: the value saturates at 0xFFFF
    p = rvg_vertex_convert(v, space);
    EXPECT_FLOAT_EQ(p.q, 2.0f);
    EXPECT_FLOAT_EQ(p.s, 64.0f);
    EXPECT_FLOAT_EQ(p.t, 64.0f);
    EXPECT_FLOAT_EQ(p.z, 65535.0f / 65536.0f);

    // Left of the offset: a negative place, not a wrapped one.
    p = rvg_vertex_convert(gs_vertex(uint16_t((2048 << 4) - 16), uint16_t(2048 << 4)), space);
    EXPECT_FLOAT_EQ(p.x, -2.0f + 0.5f);
}

RvgPendingVertex at(float x, float y, uint32_t rgba) {
    RvgPendingVertex p{};
    p.x = x;
    p.y = y;
    p.rgba = rgba;
    return p;
}

TEST(PrimAssembly, ThinLinesKeepTheirTwoVertices) {
    RvgPendingVertex out[6];
    ASSERT_EQ(rvg_line_vertices(at(1, 2, 1), at(5, 2, 2), 1.0f, out), 2);
    EXPECT_FLOAT_EQ(out[0].x, 1.0f);
    EXPECT_FLOAT_EQ(out[1].x, 5.0f);
}

TEST(PrimAssembly, ThickLinesBecomeQuadsWidenedAndLengthenedByHalfTheWidth) {
    struct Case {
        const char* what;
        RvgPendingVertex p0, p1;
        float width;
        float corners[6][2];  // A, C, B, C, D, B
    } cases[] = {
        // Along x, width 1.5: h = 0.75, d = (1, 0), n = (0, 1).
        {"horizontal", at(10, 20, 1), at(30, 20, 2), 1.5f,
         {{9.25f, 20.75f}, {30.75f, 20.75f}, {9.25f, 19.25f}, {30.75f, 20.75f}, {30.75f, 19.25f}, {9.25f, 19.25f}}},
        // Along y, width 2: h = 1, d = (0, 1), n = (-1, 0).
        {"vertical", at(5, 5, 1), at(5, 9, 2), 2.0f,
         {{4, 4}, {4, 10}, {6, 4}, {4, 10}, {6, 10}, {6, 4}}},
        // No length: a square around the point, taken along x.
        {"a point", at(8, 8, 1), at(8, 8, 2), 4.0f,
         {{6, 10}, {10, 10}, {6, 6}, {10, 10}, {10, 6}, {6, 6}}},
    };
    for (const Case& c : cases) {
        RvgPendingVertex out[6];
        ASSERT_EQ(rvg_line_vertices(c.p0, c.p1, c.width, out), 6) << c.what;
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out[i].x, c.corners[i][0], 1e-5) << c.what << " " << i;
            EXPECT_NEAR(out[i].y, c.corners[i][1], 1e-5) << c.what << " " << i;
        }
        // A and B take the first vertex's attributes, C and D the second's.
        const uint32_t colours[6] = {1, 2, 1, 2, 2, 1};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(out[i].rgba, colours[i]) << c.what << " " << i;
    }
}

TEST(PrimAssembly, SpritesAreTwoTrianglesWithTheSecondVertexsAttributes) {
    RvgPendingVertex a = at(10, 20, 0x11), b = at(50, 60, 0x22);
    a.s = 1;
    a.t = 2;
    a.q = 1;
    a.z = 0.25f;
    b.s = 9;
    b.t = 8;
    b.q = 1;
    b.z = 0.75f;
    b.fog = 7;
    RvgPendingVertex out[6];
    rvg_sprite_vertices(a, b, false, out);
    // Corners 0 (x0, y0), 1 (x1, y0), 2 (x0, y1), 3 (x1, y1) in the order 0 1 2, 1 3 2.
    const float expected[6][4] = {{10, 20, 1, 2}, {50, 20, 9, 2}, {10, 60, 1, 8},
                                  {50, 20, 9, 2}, {50, 60, 9, 8}, {10, 60, 1, 8}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(out[i].x, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(out[i].y, expected[i][1]) << i;
        EXPECT_FLOAT_EQ(out[i].s, expected[i][2]) << i;
        EXPECT_FLOAT_EQ(out[i].t, expected[i][3]) << i;
        EXPECT_EQ(out[i].rgba, 0x22u) << i;
        EXPECT_FLOAT_EQ(out[i].z, 0.75f) << i;
        EXPECT_FLOAT_EQ(out[i].fog, 7.0f) << i;
    }
    // STQ: each corner's s and t divided by its own q; a q of 0 counts as 1.
    a.q = 2;
    a.s = 0.5f;
    a.t = 1.0f;
    b.q = 0;
    b.s = 0.75f;
    b.t = 0.25f;
    rvg_sprite_vertices(a, b, true, out);
    EXPECT_FLOAT_EQ(out[0].s, 0.25f);
    EXPECT_FLOAT_EQ(out[0].t, 0.5f);
    EXPECT_FLOAT_EQ(out[4].s, 0.75f);
    EXPECT_FLOAT_EQ(out[4].t, 0.25f);
    for (const RvgPendingVertex& v : out) EXPECT_FLOAT_EQ(v.q, 1.0f);
}

// A sprite copying GS columns c0..c1 and rows r0..r1 of a target upscaled twice (u and v in GS
// texels, one per GS pixel) into the same place of another such target, as the assembly aligns it.
struct AlignedStrip {
    RvgPendingVertex a, b;
};
AlignedStrip aligned_strip(int c0, int c1, int r0, int r1) {
    RvgGsVertex gs[2] = {};
    gs[0].x = uint16_t(c0 * 16);
    gs[1].x = uint16_t(c1 * 16);
    gs[0].y = uint16_t(r0 * 16);
    gs[1].y = uint16_t(r1 * 16);
    AlignedStrip s{};
    s.a.x = float(c0) * 2 + 0.5f;
    s.b.x = float(c1) * 2 + 0.5f;
    s.a.y = float(r0) * 2 + 0.5f;
    s.b.y = float(r1) * 2 + 0.5f;
    s.a.s = float(c0);
    s.b.s = float(c1);
    s.a.t = float(r0);
    s.b.t = float(r1);
    rvg_sprite_align(s.a, s.b, gs, 0.5f, 2.0f, 2.0f, true, 1.0f, 1.0f);
    return s;
}

// Two sprites drawn one after the other into one pending draw: their twelve vertices.
std::vector<RvgPendingVertex> two_sprites(const AlignedStrip& first, const AlignedStrip& second) {
    std::vector<RvgPendingVertex> pending(12);
    std::vector<RvgSpriteRecord> sprites;
    rvg_sprite_vertices(first.a, first.b, false, pending.data());
    rvg_sprite_seams(pending.data(), sprites, 0, first.a, first.b);
    rvg_sprite_vertices(second.a, second.b, false, pending.data() + 6);
    rvg_sprite_seams(pending.data(), sprites, 6, second.a, second.b);
    return pending;
}

TEST(PrimAssembly, SpritesFromAnUpscaledTargetAlignAndMeetWithoutASeam) {
    AlignedStrip left = aligned_strip(0, 32, 0, 16);
    // Shifted by (0.5 / 2 - 1 / 2) of a texel; clamped to the centres of the texels read, the last
    // one being a step before the sprite's last u.
    EXPECT_FLOAT_EQ(left.a.s, -0.25f);
    EXPECT_FLOAT_EQ(left.b.s, 31.75f);
    EXPECT_FLOAT_EQ(left.b.clamp[0], 0.5f);
    EXPECT_FLOAT_EQ(left.b.clamp[2], 30.5f);

    // Side by side (axis 0: u) or stacked (axis 1: v), in either order: the shared edge is open on
    // both sides, the outer edges stay on the texel centres 0.5 and 62.5, and the other axis stays
    // clamped to 0.5 .. 14.5 (16 texels).
    struct Case {
        const char* name;
        AlignedStrip before, after;  // along the axis
        bool after_first;            // the sprite after the edge is drawn first
        int axis;
    } cases[] = {
        {"side by side", left, aligned_strip(32, 64, 0, 16), false, 0},
        {"side by side, the right drawn first", left, aligned_strip(32, 64, 0, 16), true, 0},
        {"stacked", aligned_strip(0, 16, 0, 32), aligned_strip(0, 16, 32, 64), false, 1},
        {"stacked, the lower drawn first", aligned_strip(0, 16, 0, 32), aligned_strip(0, 16, 32, 64), true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RvgPendingVertex> pending =
            c.after_first ? two_sprites(c.after, c.before) : two_sprites(c.before, c.after);
        const int low = c.axis, high = c.axis + 2, other = 1 - c.axis;
        for (int i = 0; i < 6; ++i) {
            const RvgPendingVertex& before = pending[c.after_first ? 6 + i : i];
            const RvgPendingVertex& after = pending[c.after_first ? i : 6 + i];
            EXPECT_FLOAT_EQ(before.clamp[low], 0.5f) << i;
            EXPECT_GE(before.clamp[high], kRvgUnclamped) << i;
            EXPECT_LE(after.clamp[low], -kRvgUnclamped) << i;
            EXPECT_FLOAT_EQ(after.clamp[high], 62.5f) << i;
            for (const RvgPendingVertex* v : {&before, &after}) {
                EXPECT_FLOAT_EQ(v->clamp[other], 0.5f) << i;
                EXPECT_FLOAT_EQ(v->clamp[other + 2], 14.5f) << i;
            }
        }
    }

    // Strips that do not copy adjacent texels keep both clamps.
    AlignedStrip apart = aligned_strip(32, 64, 0, 16);
    apart.a.s += 8;
    apart.b.s += 8;
    std::vector<RvgPendingVertex> two = two_sprites(left, apart);
    EXPECT_FLOAT_EQ(two[0].clamp[2], 30.5f);
    EXPECT_FLOAT_EQ(two[6].clamp[0], 32.5f);
}

TEST(PrimAssembly, SpritesFromATextureAlignByTheDesignScale) {
    RvgGsVertex gs[2] = {};
    gs[1].x = 64 * 16;
    gs[1].y = 32 * 16;
    RvgPendingVertex a{}, b{};
    b.s = 128;  // two texels a GS pixel
    b.t = 32;
    rvg_sprite_align(a, b, gs, 0.5f, 2.0f, 2.0f, false, 2.0f, 1.0f);
    // u: (0.25 - 2 / 2) x 2 = -1.5; v: (0.25 - 1 / 2) x 1 = -0.25. No clamp for a plain texture.
    EXPECT_FLOAT_EQ(a.s, -1.5f);
    EXPECT_FLOAT_EQ(b.s, 126.5f);
    EXPECT_FLOAT_EQ(a.t, -0.25f);
    EXPECT_FLOAT_EQ(b.t, 31.75f);
    EXPECT_LE(b.clamp[0], -kRvgUnclamped);
    EXPECT_GE(b.clamp[2], kRvgUnclamped);
}

}  // namespace
