/*
 * Checks how raw GS register words turn into the blend, mask, test and pass settings used for a
 * draw. Small builders pack field values into 64-bit words, which go either straight to the alpha
 * and blend functions or, inside a GsDrawRegs, through gs_draw_state_decode. Tables pair each
 * input with the expected codes, and also with the exact or inexact marks that say whether the
 * result can be reproduced faithfully. Cases share no state, since each loop pass rebuilds its
 * registers from plain_regs or from the table row.
 */
#include <gtest/gtest.h>

#include "engine/gs/rvg_gs_state.h"

namespace {

// Packs the four two-bit selectors into the low byte and FIX from bit 32. For example (0, 2, 2, 1,
// 0x40) gives 0 | 8 | 32 | 64 = 0x68 in the low word and 0x40 in the high word. Nothing is masked,
// so an argument wider than its field would spill into the next one.
uint64_t alpha_reg(int a, int b, int c, int d, int fix) {
    return uint64_t(a | b << 2 | c << 4 | d << 6) | uint64_t(fix) << 32;
}

// Fields are packed from bit 0 upwards without masking, so callers must stay in range: ATST below
// 8, AREF below 256, AFAIL and ZTST below 4, the rest 0 or 1.
uint64_t test_reg(int ate, int atst, int aref, int afail, int date, int datm, int zte, int ztst) {
    return uint64_t(ate | atst << 1 | aref << 4 | afail << 12 | date << 14 | datm << 15 | zte << 16 | ztst << 17);
}

// FBP stays 0 and FBW is fixed at 10, so only the format and the write mask vary between tests.
// FBMSK fills the whole high word.
uint64_t frame_reg(uint32_t psm, uint32_t fbmsk) { return uint64_t(10 << 16 | psm << 24) | uint64_t(fbmsk) << 32; }

constexpr uint64_t kPrimAbe = 1 << 6;

// A plain context: CT32 frame, no tests, COLCLAMP and PRMODECONT on.
GsDrawRegs plain_regs() {
    // Zeroing everything first matters: tests change single registers and rely on the others, such
    // as ZBUF, ALPHA and PABE, being 0.
    GsDrawRegs r{};
    r.context[GS_FRAME] = frame_reg(GS_PSM_CT32, 0);
    r.context[GS_TEST] = test_reg(0, 1, 0, 0, 0, 0, 0, 1);
    r.general[GS_COLCLAMP] = 1;
    r.general[GS_PRMODECONT] = 1;
    return r;
}

// Rows fill this by position, so the field order must match the tables. The first line of numbers
// is the input; the uint8_t fields are the expected GsBlend members. Colour is (A - B) x C + D,
// with 0x80 in C counting as 1.0.
struct BlendCase {
    const char* what;
    int a, b, c, d, fix;
    bool abe, frame24;
    uint8_t on, source, destination, operation, colour_mode, exact, cad_mode;
};

// The factor codes follow from the formula: (Cs - Cd) x As + Cd regroups to Cs x As + Cd x (1 -
// As), hence source 2 and destination 3. A FIX of 0x90 is 144 / 128 = 1.125, which would make 1 -
// C negative, so that row expects exact 0. Where the destination factor is plain one, as in Cs x
// FIX + Cd, even 0xFF stays exact.
TEST(GsBlend, FormsMapToFactorsOrAreFlagged) {
    const BlendCase cases[] = {
        {"ABE off", 0, 1, 0, 1, 0x40, false, false, 0, 1, 0, 0, 0, 1, 0},
        {"usual alpha blend", 0, 1, 0, 1, 0, true, false, 1, 2, 3, 0, 0, 1, 0},
        {"Cs x FIX + Cd", 0, 2, 2, 1, 0x40, true, false, 1, 1, 1, 0, 5, 1, 0},
        {"Cs x FIX + Cd, FIX 0xFF", 0, 2, 2, 1, 0xFF, true, false, 1, 1, 1, 0, 5, 1, 0},
        {"Cd x (1 + C)", 1, 2, 2, 1, 0x40, true, false, 1, 6, 1, 0, 3, 1, 0},
        {"C = Ad on CT24 is FIX 128", 0, 1, 1, 1, 0x10, true, true, 1, 2, 3, 0, 0, 1, 0},
        {"C = Ad by destination alpha", 0, 2, 1, 1, 0, true, false, 1, 4, 1, 0, 0, 1, 1},
        {"C = Ad from a copy", 0, 1, 1, 1, 0, true, false, 0, 1, 0, 0, 0, 1, 2},
        {"D only: Cd", 2, 2, 0, 1, 0, true, false, 1, 0, 1, 0, 0, 1, 0},
        {"D only: Cs", 2, 2, 0, 0, 0, true, false, 0, 1, 0, 0, 0, 1, 0},
        {"D only: 0", 2, 2, 0, 2, 0, true, false, 1, 0, 0, 0, 0, 1, 0},
        {"(Cd - Cs) x As + Cd: destination - source", 1, 0, 0, 1, 0, true, false, 1, 2, 1, 2, 0, 0, 0},
        {"(0 - Cs) x As + 0 is zero", 2, 0, 0, 2, 0, true, false, 1, 0, 0, 0, 0, 1, 0},
        {"(Cs - Cd) x FIX + 0: source - destination", 0, 1, 2, 2, 0x80, true, false, 1, 2, 2, 1, 0, 1, 0},
        {"(Cs - Cd) x FIX + Cs: no source factor", 0, 1, 2, 0, 0x40, true, false, 1, 1, 2, 1, 1, 0, 0},
        {"(Cs - 0) x FIX + Cs: Cs x (1 + C)", 0, 2, 2, 0, 0x40, true, false, 1, 1, 0, 0, 1, 1, 0},
        {"reserved A reads as zero", 3, 2, 0, 1, 0, true, false, 1, 0, 1, 0, 0, 0, 0},
        {"FIX above 0x80 with a destination factor", 0, 1, 2, 1, 0x90, true, false, 1, 2, 3, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GsAlphaFields alpha = gs_alpha_fields(alpha_reg(c.a, c.b, c.c, c.d, c.fix));
        GsBlend b = gs_blend_analyse(alpha, c.abe, c.frame24);
        EXPECT_EQ(b.blend_on, c.on);
        EXPECT_EQ(b.source, c.source);
        EXPECT_EQ(b.destination, c.destination);
        EXPECT_EQ(b.operation, c.operation);
        EXPECT_EQ(b.colour_mode, c.colour_mode);
        EXPECT_EQ(b.exact, c.exact);
        EXPECT_EQ(b.cad_mode, c.cad_mode);
        // The selectors keep the register's own low byte, even when blending is off or C was
        // replaced. The CT24 row still expects 0 | 4 | 16 | 64 = 0x54, with C as 1.
        EXPECT_EQ(b.selectors, c.a | c.b << 2 | c.c << 4 | c.d << 6);
    }
}

// Covers FIX on both sides of 0x80. With B zero and D = Cd the destination is never scaled by C,
// so colour mode 5 holds throughout and the unscaled FIX value must be handed on in b.fix.
TEST(GsBlend, FixScaledByThePixelProgramStaysExactForEveryFix) {
    for (int fix = 0; fix <= 0xFF; ++fix) {
        GsBlend b = gs_blend_analyse(gs_alpha_fields(alpha_reg(0, 2, 2, 1, fix)), true, false);
        EXPECT_EQ(b.exact, 1) << fix;
        EXPECT_EQ(b.colour_mode, 5) << fix;
        EXPECT_EQ(b.fix, fix);
    }
    // With a 24-bit frame, C = Ad is rewritten to C = FIX with 128, which is 1.0. The register's
    // own FIX of 0x10 must not come through.
    GsBlend cad = gs_blend_analyse(gs_alpha_fields(alpha_reg(0, 1, 1, 1, 0x10)), true, true);
    EXPECT_EQ(cad.c, 2);
    EXPECT_EQ(cad.fix, 128);
}

// A set FBMSK bit protects a frame bit, but the result has only one write bit per channel. A fully
// set byte clears its channel; a partly set one, such as 0xF0 in 0x00F00000, leaves the channel
// writable and raises a flag instead.
TEST(GsColourMask, FbmskBytesAndFrameFormats) {
    struct Case {
        uint32_t fbmsk, psm;
        // Bit 0 belongs to the lowest FBMSK byte and bit 3 to the highest, alpha. For CT24 with
        // 0x000000FF, alpha is dropped (15 to 7) and then the lowest channel (7 to 6).
        uint8_t mask;
        uint16_t flags;
    } cases[] = {
        {0x00000000, GS_PSM_CT32, 15, 0},
        {0xFF000000, GS_PSM_CT32, 7, 0},
        {0x00F00000, GS_PSM_CT32, 15, GS_INEXACT_PARTIAL_FBMSK},
        {0xFFFFFFFF, GS_PSM_CT32, 0, 0},
        {0x00000000, GS_PSM_CT24, 7, 0},
        {0x000000FF, GS_PSM_CT24, 6, 0},
        {0x00000000, GS_PSM_CT16, 15, GS_INEXACT_FRAME16},
        {0x00000000, GS_PSM_CT16S, 15, GS_INEXACT_FRAME16},
        {0x01000000, GS_PSM_Z16, 15, GS_INEXACT_PARTIAL_FBMSK | GS_INEXACT_FRAME16},
        {0x00000000, GS_PSM_Z24, 7, 0},
    };
    for (const auto& c : cases) {
        // Cleared for every row, so a flag raised by an earlier case cannot satisfy a later one.
        uint16_t flags = 0;
        EXPECT_EQ(gs_colour_mask(c.fbmsk, c.psm, &flags), c.mask) << std::hex << c.fbmsk << " psm " << c.psm;
        EXPECT_EQ(flags, c.flags) << std::hex << c.fbmsk << " psm " << c.psm;
    }
}

// Positional like BlendCase: the int fields go into TEST and ZBUF, the uint8_t fields are expected
// results. depth_write is the setting for the whole draw, while depth1 and depth2 belong to the
// single passes.
struct PassCase {
    const char* what;
    int ate, atst, afail, zte, ztst, zmsk;
    uint8_t passes, test1, colour1, depth1, kind2, colour2, depth2, depth_write;
};

// A second pass is needed only when failing pixels write something different from passing ones.
// AFAIL 1 with no depth write gives one untested pass, as both kinds write the same colour. AFAIL
// 2 with depth writes needs two: the first tests alpha and writes all, the second has colour mask
// 0 and writes depth. Zero passes means nothing is drawn, yet the other fields may stay set, as
// colour mask 15 does for "depth never".
TEST(GsDrawState, PassesFollowTheAlphaAndDepthTests) {
    const PassCase cases[] = {
        {"no tests", 0, 0, 0, 0, 0, 0, 1, 0, 15, 0, 0, 0, 0, 0},
        {"depth test and write", 0, 0, 0, 1, 2, 0, 1, 0, 15, 1, 0, 0, 0, 1},
        {"ZMSK keeps depth", 0, 0, 0, 1, 2, 1, 1, 0, 15, 0, 0, 0, 0, 0},
        {"alpha never, AFAIL keep", 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"alpha never, AFAIL frame only", 1, 0, 1, 1, 1, 0, 1, 0, 15, 0, 0, 0, 0, 1},
        {"alpha never, AFAIL RGB only", 1, 0, 3, 0, 0, 0, 1, 0, 7, 0, 0, 0, 0, 0},
        {"alpha always", 1, 1, 0, 0, 0, 0, 1, 0, 15, 0, 0, 0, 0, 0},
        {"alpha greater, AFAIL keep", 1, 6, 0, 1, 2, 0, 1, 1, 15, 1, 0, 0, 0, 1},
        {"alpha greater, failing pixels write all of pass 1", 1, 6, 1, 0, 0, 0, 1, 0, 15, 0, 0, 0, 0, 0},
        {"alpha greater, failing pixels write depth only", 1, 6, 2, 1, 2, 0, 2, 1, 15, 1, 2, 0, 1, 1},
        {"alpha greater, failing pixels write RGB", 1, 6, 3, 0, 0, 0, 2, 1, 15, 0, 2, 7, 0, 0},
        {"depth never", 0, 0, 0, 1, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GsDrawRegs r = plain_regs();
        r.context[GS_TEST] = test_reg(c.ate, c.atst, 0x40, c.afail, 0, 0, c.zte, c.ztst);
        // ZMSK sits at bit 32 and, when set, blocks depth writes. Without ZTE depth is not written
        // either, whatever ZMSK says.
        r.context[GS_ZBUF] = uint64_t(0x80 | 1 << 24) | uint64_t(c.zmsk) << 32;
        GsDrawState s;
        gs_draw_state_decode(&s, r, 0);
        EXPECT_EQ(s.passes, c.passes);
        EXPECT_EQ(s.pass1_alpha_test, c.test1);
        EXPECT_EQ(s.pass1_colour_mask, c.colour1);
        EXPECT_EQ(s.pass1_depth_write, c.depth1);
        EXPECT_EQ(s.pass2_kind, c.kind2);
        EXPECT_EQ(s.pass2_colour_mask, c.colour2);
        EXPECT_EQ(s.pass2_depth_write, c.depth2);
        EXPECT_EQ(s.depth_write, c.depth_write);
        // ZBUF holds only the low part of the format: its 1 comes back as 0x31, the full code for
        // Z24.
        EXPECT_EQ(s.depth_psm, 0x31);
    }
}

// Fields get distinct values where they can, so a swapped pair shows up. The register set is also
// chosen to be fully reproducible, with a whole-byte FBMSK and a plain alpha blend, so that
// inexact must come out as 0.
TEST(GsDrawState, DecodesEveryFieldOfTheContext) {
    GsDrawRegs r = plain_regs();
    r.context[GS_FRAME] = frame_reg(GS_PSM_CT32, 0xFF000000);
    r.context[GS_ZBUF] = uint64_t(0x40 | 2 << 24);
    r.context[GS_TEST] = test_reg(1, 5, 0x20, 0, 1, 1, 1, 3);
    r.context[GS_ALPHA] = alpha_reg(0, 1, 0, 1, 0);
    r.context[GS_FBA] = 1;
    r.context[GS_SCISSOR] = uint64_t(447) << 48 | uint64_t(8) << 32 | 639u << 16 | 4;
    r.context[GS_XYOFFSET] = uint64_t(0x7800) << 32 | 0x6C00;
    r.general[GS_SCANMSK] = 6;
    r.general[GS_FOGCOL] = 0x332211;
    GsDrawState s;
    gs_draw_state_decode(&s, r, 6 | 1 << 3 | 1 << 4 | 1 << 5 | kPrimAbe);
    EXPECT_EQ(s.prim.type, 6);
    EXPECT_EQ(gs_state_bits(s.prim), 6u | 1u << 3 | 1u << 4 | 1u << 5 | 1u << 6);
    EXPECT_EQ(s.blend.blend_on, 1);
    EXPECT_EQ(s.depth_test, 1);
    // ZTST 3 is translated to 6, the code ATST uses for "greater", so depth and alpha functions
    // share one numbering.
    EXPECT_EQ(s.depth_function, 6);
    EXPECT_EQ(s.depth_write, 1);
    EXPECT_EQ(s.depth_psm, 0x32);
    EXPECT_EQ(s.date, 1);
    EXPECT_EQ(s.datm, 1);
    EXPECT_EQ(s.alpha_function, 5);
    EXPECT_EQ(s.aref, 0x20);
    EXPECT_EQ(s.colour_mask, 7);
    EXPECT_EQ(s.fbmsk, 0xFF000000u);
    EXPECT_EQ(s.frame_psm, 0);
    EXPECT_EQ(s.fba, 1);
    // The scissor is regrouped by axis, with the first edge in the low half and the last edge in
    // the high half of each word.
    EXPECT_EQ(s.scissor_x, 4u | 639u << 16);
    EXPECT_EQ(s.scissor_y, 8u | 447u << 16);
    EXPECT_EQ(s.xyoffset, 0x6C00u | 0x7800u << 16);
    // Only the low two bits of SCANMSK count: 6 is binary 110 and leaves 2.
    EXPECT_EQ(s.scanmsk, 2);
    EXPECT_EQ(s.fog, 1);
    EXPECT_EQ(s.fogcol.r, 0x11);
    EXPECT_EQ(s.fogcol.b, 0x33);
    EXPECT_EQ(s.colclamp, 1);
    EXPECT_EQ(s.inexact, 0);

    // A 24-bit frame has no destination alpha to test, and FBA does not apply.
    r.context[GS_FRAME] = frame_reg(GS_PSM_CT24, 0);
    // TEST still has DATE set and FBA is still 1, and s still holds the earlier results, so both
    // zeros must come from the new frame format.
    gs_draw_state_decode(&s, r, kPrimAbe);
    EXPECT_EQ(s.date, 0);
    EXPECT_EQ(s.fba, 0);
}

// Flags are compared for equality, so each row also proves that no unrelated flag is raised. PABE
// matters only while blending is on, which is why the same ALPHA without ABE expects 0.
TEST(GsDrawState, InexactFlagsNameWhatCannotBeReproduced) {
    struct Case {
        const char* what;
        uint64_t alpha, prim;
        uint64_t pabe, colclamp, dthe, prmodecont;
        uint16_t flags;
    } cases[] = {
        {"reserved selector", alpha_reg(3, 1, 0, 1, 0), kPrimAbe, 0, 1, 0, 1, GS_INEXACT_RESERVED_SELECTOR},
        {"FIX above 0x80", alpha_reg(0, 1, 2, 1, 0x90), kPrimAbe, 0, 1, 0, 1, GS_INEXACT_BLEND_FIX},
        {"no fixed-function form", alpha_reg(1, 0, 0, 1, 0), kPrimAbe, 0, 1, 0, 1, GS_INEXACT_BLEND_FORM},
        {"PABE", alpha_reg(0, 1, 0, 1, 0), kPrimAbe, 1, 1, 0, 1, GS_INEXACT_PABE},
        {"PABE without blending", alpha_reg(0, 1, 0, 1, 0), 0, 1, 1, 0, 1, 0},
        {"COLCLAMP off", 0, 0, 0, 0, 0, 1, GS_INEXACT_COLCLAMP_OFF},
        {"dithering", 0, 0, 0, 1, 1, 1, GS_INEXACT_DITHER},
        {"AA1", 0, 1 << 7, 0, 1, 0, 1, GS_INEXACT_AA1},
        {"PRMODECONT.AC = 0", 0, 0, 0, 1, 0, 0, GS_INEXACT_PRMODECONT},
    };
    for (const auto& c : cases) {
        GsDrawRegs r = plain_regs();
        r.context[GS_ALPHA] = c.alpha;
        r.general[GS_PABE] = c.pabe;
        r.general[GS_COLCLAMP] = c.colclamp;
        r.general[GS_DTHE] = c.dthe;
        r.general[GS_PRMODECONT] = c.prmodecont;
        GsDrawState s;
        gs_draw_state_decode(&s, r, c.prim);
        EXPECT_EQ(s.inexact, c.flags) << c.what;
        // The COLCLAMP value is still reported as written when it has raised a flag.
        EXPECT_EQ(s.colclamp, c.colclamp) << c.what;
    }
}

// The colour mask takes the lowest four bits, then come source, destination and operation at bits
// 4, 8 and 12, and the blend switch at bit 16. The first call gives 0xF + 0x20 + 0x300 + 0x10000 =
// 0x1032F.
TEST(GsDrawState, BlendKeyLowWord) {
    EXPECT_EQ(gs_blend_key_low(1, 2, 3, 0, 15), 15u | 2u << 4 | 3u << 8 | 1u << 16);
    EXPECT_EQ(gs_blend_key_low(1, 6, 1, 2, 7), 7u | 6u << 4 | 1u << 8 | 2u << 12 | 1u << 16);
    // With blending off the factors and operation are left out and bit 31 is set, so such keys do
    // not differ by settings that have no effect.
    EXPECT_EQ(gs_blend_key_low(0, 2, 3, 1, 15), 15u | 0x80000000u);
}

}  // namespace
