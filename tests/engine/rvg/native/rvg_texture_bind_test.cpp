// A draw's texture binding from its registers and the blend states of its passes.
#include <gtest/gtest.h>

#include <string>

#include "engine/d3d/rvg_state_keys.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_texture_bind.h"
#include "support/log_capture.h"

namespace {

uint64_t tex0(uint32_t tw, uint32_t th, uint32_t tcc, uint32_t tfx) {
    GsTex0Wide t{0x100, 4, 0, tw, th, tcc, tfx, 0, 0, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return gs_word64(lo, hi);
}

uint64_t tex1(uint32_t lcm, uint32_t mmag, uint32_t mmin, int32_t k) {
    GsTex1Wide t{lcm, 0, mmag, mmin, 0, 0, k};
    uint32_t lo, hi;
    gs_tex1_encode(t, &lo, &hi);
    return gs_word64(lo, hi);
}

uint64_t clamp(uint32_t wms, uint32_t wmt) { return wms | wmt << 2; }

RvgTextureLookup whole(uint32_t w, uint32_t h, uint32_t kind = 0) {
    RvgTextureLookup l;
    l.view = reinterpret_cast<void*>(0x10);
    l.region[2] = int32_t(w);
    l.region[3] = int32_t(h);
    l.kind = kind;
    return l;
}

TEST(TextureBind, SizeFilterWrapAndFlags) {
    RvgTextureBind b;
    // TW 12 is bound as 2048 texels wide.
    RvgTextureRegs regs{tex0(12, 8, 1, 2), tex1(0, 1, 0, 0), clamp(1, 0), 0, 1, false, true, 15};
    RvgTextureLookup l = whole(2048, 256, 2);
    ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
    EXPECT_EQ(b.width, 2048u);
    EXPECT_EQ(b.height, 256u);
    EXPECT_TRUE(b.linear);
    EXPECT_TRUE(b.clamp_u);
    EXPECT_FALSE(b.clamp_v);
    EXPECT_EQ(b.sampler_key, rvg_sampler_key(1, 1, 1, 0));
    EXPECT_EQ(b.flags, 1u | 2u << 1 | 1u << 3 | 1u << 5 | 2u << 12 | 1u << 23);
    EXPECT_FLOAT_EQ(b.inverse_size[0], 1.0f / 2048);
    // The texture's word for the logs: TBP0 0x100, PSMCT32; the lookup's mean colour.
    EXPECT_EQ(b.word, 0x100u);
    EXPECT_EQ(b.mean, 0u);
    l.mean = 0x80203040u;
    GsTex0Wide t8{0x2ABC, 4, 0x13, 6, 6, 1, 0, 0, 0, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t8, &lo, &hi);
    RvgTextureRegs indexed = regs;
    indexed.tex0 = gs_word64(lo, hi);
    ASSERT_TRUE(rvg_texture_bind(indexed, &l, &b));
    EXPECT_EQ(b.word, 0x2ABCu | 0x13u << 16);
    EXPECT_EQ(b.mean, 0x80203040u);
    // With no texture found the word still names the one asked for.
    EXPECT_FALSE(rvg_texture_bind(indexed, nullptr, &b));
    EXPECT_EQ(b.word, 0x2ABCu | 0x13u << 16);

    struct Case {
        uint64_t tex1;
        bool linear;
    } filters[] = {
        {tex1(0, 0, 1, 0), false},  // magnification decides without a fixed level above 0
        {tex1(1, 0, 4, 16), true},  // a fixed level above 0 minifies: MMIN 4 is linear
        {tex1(1, 1, 0, 16), false}, // MMIN 0 is nearest
        {tex1(1, 1, 2, -16), true}, // a level below 0 magnifies
    };
    for (const auto& f : filters) {
        regs = {tex0(6, 6, 0, 0), f.tex1, 0, 0, 0, false, true, 15};
        l = whole(64, 64);
        ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
        EXPECT_EQ(b.linear, f.linear) << std::hex << f.tex1;
        EXPECT_EQ(b.flags & 1u << 5, f.linear ? 1u << 5 : 0u);
    }

    // A region that does not cover the texture clamps; kind 3 takes the anisotropic form, linear.
    regs = {tex0(6, 6, 0, 0), tex1(0, 0, 0, 0), 0, 0, 0, false, false, 15};
    l = whole(64, 32, 3);
    ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
    EXPECT_FALSE(b.clamp_u);
    EXPECT_TRUE(b.clamp_v);
    EXPECT_TRUE(b.linear);
    EXPECT_EQ(b.sampler_key, rvg_sampler_aniso_key(0, 1, 1));
    EXPECT_EQ(b.flags & 1u << 5, 0u) << "not eligible";
    // Texel coordinates map onto the region's own size: the decoded texture holds the region only.
    EXPECT_FLOAT_EQ(b.inverse_size[0], 1.0f / 64);
    EXPECT_FLOAT_EQ(b.inverse_size[1], 1.0f / 32);
}

TEST(TextureBind, RegionRepeatIsDrawnAsRepeatAndLoggedOnce) {
    LogCapture log;
    RvgTextureRegs regs{tex0(5, 5, 0, 0), 0, clamp(3, 3), 0, 0, false, false, 15};
    RvgTextureLookup l = whole(32, 32);
    RvgTextureBind b;
    ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
    ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
    EXPECT_FALSE(b.clamp_u || b.clamp_v);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"rvg: REGION_REPEAT texture wrap: drawn as REPEAT"});
}

TEST(TextureBind, SkippedWithoutATextureOrAcrossDepthAndColour) {
    RvgTextureBind b;
    RvgTextureRegs regs{tex0(5, 5, 0, 0), 0, 0, 0, 0, false, false, 15};
    EXPECT_FALSE(rvg_texture_bind(regs, nullptr, &b));
    LogCapture log;
    RvgTextureLookup l = whole(32, 32);
    l.depth = true;
    EXPECT_FALSE(rvg_texture_bind(regs, &l, &b));
    EXPECT_TRUE(log.contains("rvg: a depth buffer drawn from a colour texture (or the reverse): not native"));
    regs.frame_is_depth = true;
    l.is_depth_target = true;
    ASSERT_TRUE(rvg_texture_bind(regs, &l, &b));
    EXPECT_TRUE(b.through_copy) << "the depth target is read through a copy";
}

GsDrawState decoded(uint64_t alpha, uint64_t test, uint32_t frame_psm) {
    GsDrawRegs regs{};
    regs.context[GS_FRAME] = uint64_t(frame_psm) << 24;
    regs.context[GS_ALPHA] = alpha;
    regs.context[GS_TEST] = test;
    regs.general[GS_COLCLAMP] = 1;
    regs.general[GS_PRMODECONT] = 1;
    GsDrawState s;
    gs_draw_state_decode(&s, regs, 4 | 1 << 6);  // a blended triangle strip
    return s;
}

TEST(PassBlendStates, ByTheDecodedState) {
    RvgPassBlends p;
    // The usual alpha blend: one pass, one state, every channel.
    GsDrawState usual = decoded(0x44, 0, GS_PSM_CT32);
    rvg_pass_blend_states(usual, false, &p);
    EXPECT_EQ(p.variants[0], 1);
    EXPECT_EQ(p.variants[1], 0);
    EXPECT_EQ(p.keys[0][0], rvg_blend_key({1, GS_FACTOR_C, GS_FACTOR_INV_C, 0}, 15, false));
    EXPECT_TRUE(p.writes_colour && p.writes_alpha);
    EXPECT_FALSE(p.writes_depth);

    // C = Ad by the destination-alpha factor (Cs x Ad + Cd): colour without alpha, alpha with the
    // destination factor one, and the two-instance form.
    GsDrawState cad = decoded(0 | 2 << 2 | 1 << 4 | 1 << 6, 0, GS_PSM_CT32);
    ASSERT_EQ(cad.blend.cad_mode, 1);
    rvg_pass_blend_states(cad, false, &p);
    ASSERT_EQ(p.variants[0], 3);
    RvgBlendChoice c{1, GS_FACTOR_DEST_ALPHA, GS_FACTOR_ONE, 0};
    EXPECT_EQ(p.masks[0][0], 7);
    EXPECT_EQ(p.keys[0][0], rvg_blend_key(c, 7, false));
    EXPECT_EQ(p.keys[0][1], rvg_blend_key(c, 15, false));
    EXPECT_EQ(p.keys[0][2], rvg_blend_key(c, 15, true));

    // A depth frame writes nothing through the blend, and counts as writing depth.
    rvg_pass_blend_states(usual, true, &p);
    EXPECT_EQ(p.variants[0], 1);
    EXPECT_TRUE(p.off[0][0]);
    EXPECT_EQ(p.masks[0][0], 0);
    EXPECT_TRUE(p.writes_depth);
    EXPECT_FALSE(p.writes_colour);

    // The alpha test: pass 1 with the test, pass 2 the failing pixels' colour (AFAIL 1, ZTE off).
    GsDrawState tested = decoded(0x44, 1 | 4 << 1 | 0x40 << 4 | 1 << 12, GS_PSM_CT32);
    ASSERT_EQ(tested.passes, 1) << "a failing pixel writes what a passing one does: one pass";
    // ATST never with AFAIL 0: nothing to draw.
    GsDrawState never = decoded(0x44, 1, GS_PSM_CT32);
    rvg_pass_blend_states(never, false, &p);
    EXPECT_EQ(p.variants[0] + p.variants[1], 0);
}

}  // namespace

namespace {

TEST(TextureBind, WithoutATextureTheDrawIsSkippedAndCounted) {
    uint32_t before = rvg_exec_counters().skip_tex;
    RvgTextureRegs regs{tex0(5, 5, 0, 0), 0, 0, 0, 0, false, false, 15};
    RvgTextureBind b;
    EXPECT_FALSE(rvg_texture_bind_draw(regs, nullptr, &b));
    EXPECT_EQ(rvg_exec_counters().skip_tex, before + 1);
    EXPECT_EQ(b.view, nullptr);
}

TEST(DrawFlags, FbaCadAndTheDateWay) {
    GsDrawState s = decoded(0x44, 0, GS_PSM_CT32);
    s.fba = 1;
    RvgDrawFlags f = rvg_draw_flags(s, 0x9, true, true);
    EXPECT_EQ(f.flags, 0x9u | 1u << 9);
    EXPECT_FALSE(f.date_stencil || f.date_copy);

    // C = Ad computed in the pixel program: A Cd, B Cs, C Ad, D Cs has no factor form.
    GsDrawState cad = decoded(1 | 0 << 2 | 1 << 4 | 0 << 6, 0, GS_PSM_CT32);
    ASSERT_EQ(cad.blend.cad_mode, 2);
    EXPECT_EQ(rvg_draw_flags(cad, 0, true, true).flags, 1u << 22);

    // DATE (test bit 14), DATM (bit 15).
    GsDrawState date = decoded(0x44, 1 << 14 | 1 << 15, GS_PSM_CT32);
    ASSERT_EQ(date.date, 1);
    struct Case {
        bool stencil_switch, stencil_available, want_stencil;
        uint32_t want_flags;
    } cases[] = {
        {true, true, true, 0},
        {true, false, false, 1u << 20 | 1u << 21},  // no mirror stencil: a copy
        {false, true, false, 1u << 20 | 1u << 21},  // KZ8PC_RVG_DATE_STENCIL off: a copy
    };
    for (const Case& c : cases) {
        RvgDrawFlags got = rvg_draw_flags(date, 0, c.stencil_switch, c.stencil_available);
        EXPECT_EQ(got.date_stencil, c.want_stencil);
        EXPECT_EQ(got.date_copy, !c.want_stencil);
        EXPECT_EQ(got.flags, c.want_flags);
    }
    date.datm = 0;
    EXPECT_EQ(rvg_draw_flags(date, 0, false, false).flags, 1u << 20);
}

}  // namespace
