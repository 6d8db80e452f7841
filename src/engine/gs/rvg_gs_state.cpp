/*
 * Turns raw GS register values into a GsDrawState that Direct3D 11 can apply. gs_draw_state_decode
 * drives the work: it analyses the blend first, then derives the depth, destination-alpha,
 * colour-mask and alpha-test fields, and from those the number of passes. Approximations noticed
 * on the way are collected as bits in inexact. The two functions at the end pack primitive flags
 * and blend settings into integers. Nothing is kept between calls.
 */
#include "engine/gs/rvg_gs_state.h"

namespace {

// A, B and D share one coding while C has its own, so 2 means zero for the former and FIX for C.
enum : uint8_t { SEL_CS = 0, SEL_CD = 1, SEL_ZERO = 2, SEL_RESERVED = 3 };
enum : uint8_t { C_AS = 0, C_AD = 1, C_FIX = 2 };

// The blend factor that stands for k x C + plus, or -1 when Direct3D has none.
int factor_of(int k, int plus) {
    // With k from -1 to 1 and plus 0 or 1, two combinations have no factor: 1 + C and -C.
    if (k == 0 && plus == 0) return GS_FACTOR_ZERO;
    if (k == 0 && plus == 1) return GS_FACTOR_ONE;
    if (k == 1 && plus == 0) return GS_FACTOR_C;
    if (k == -1 && plus == 1) return GS_FACTOR_INV_C;
    return -1;
}

bool psm_24bit(uint32_t psm) { return (psm & 0xF) == 1; }

}  // namespace

GsBlend gs_blend_analyse(const GsAlphaFields& alpha, bool blend_on, bool frame_24bit) {
    GsBlend r{};
    r.source = GS_FACTOR_ONE;
    r.fix = alpha.fix;
    r.selectors = uint8_t(alpha.a | alpha.b << 2 | alpha.c << 4 | alpha.d << 6);
    r.exact = 1;
    if (!blend_on) return r;

    // Reserved selectors read as zero (FIX for C), which the GS does not promise.
    uint8_t a = alpha.a, b = alpha.b, c = alpha.c, d = alpha.d;
    if (a == SEL_RESERVED) a = SEL_ZERO, r.exact = 0;
    if (b == SEL_RESERVED) b = SEL_ZERO, r.exact = 0;
    if (d == SEL_RESERVED) d = SEL_ZERO, r.exact = 0;
    if (c == SEL_RESERVED) c = C_FIX, r.exact = 0;
    // A 24-bit frame's alpha always reads as 0x80.
    if (c == C_AD && frame_24bit) {
        // FIX 128 stands for 1.0, so the destination alpha becomes a constant and the C_AD branch
        // below is not taken.
        c = C_FIX;
        r.fix = 128;
    }
    r.c = c;

    // The GS computes (A - B) x C + D. Grouped by colour that is Cs x (l x C + s) + Cd x (m x C +
    // dd), and each bracket is matched to one factor. A = Cs, B = Cd, C = As, D = Cd gives l = 1,
    // m = -1, s = 0, dd = 1: factors C and 1 - C, added.
    int l = (a == SEL_CS) - (b == SEL_CS);
    int m = (a == SEL_CD) - (b == SEL_CD);
    int s = d == SEL_CS;
    int dd = d == SEL_CD;

    // A equals B, so C drops out and D alone remains; D = Cs is a plain overwrite and leaves
    // blending off.
    if (l == 0 && m == 0) {
        if (d != SEL_CS) {
            r.blend_on = 1;
            r.source = GS_FACTOR_ZERO;
            r.destination = d == SEL_CD ? GS_FACTOR_ONE : GS_FACTOR_ZERO;
        }
        return r;
    }
    // Cs x Ad plus Cd or zero fits the destination-alpha factor. Other forms, such as (Cs - Cd) x
    // Ad + Cd, leave blend_on at 0 and pass on the normalised selectors, here 0x44.
    if (c == C_AD) {
        r.cad_selectors = uint8_t(a | b << 2 | d << 6);
        if (l == 1 && m == 0 && s == 0) {
            r.blend_on = 1;
            r.source = GS_FACTOR_DEST_ALPHA;
            r.destination = d == SEL_CD ? GS_FACTOR_ONE : GS_FACTOR_ZERO;
            r.cad_mode = 1;
        } else {
            r.cad_mode = 2;
        }
        return r;
    }

    r.blend_on = 1;
    // Cs enters negatively, so the operation becomes destination - source with C as the source
    // factor.
    if (l < 0 && s == 0) {
        r.operation = 2;
        r.source = GS_FACTOR_C;
        int f = factor_of(m, dd);
        if (f < 0) r.destination = GS_FACTOR_ONE, r.exact = 0;
        else r.destination = uint8_t(f);
        // -Cs x C cannot rise above zero, so it becomes a plain zero.
        if (m == 0 && dd == 0) r.operation = 0, r.source = GS_FACTOR_ZERO, r.destination = GS_FACTOR_ZERO;
    } else if (m < 0 && dd == 0) {
        r.operation = 1;
        r.destination = GS_FACTOR_C;
        int f = factor_of(l, s);
        if (f < 0) r.source = GS_FACTOR_ONE, r.exact = 0, r.colour_mode = 1;
        else r.source = uint8_t(f);
        if (l == 0 && s == 0) r.operation = 0, r.source = GS_FACTOR_ZERO, r.destination = GS_FACTOR_ZERO;
    } else {
        int fs = factor_of(l, s);
        if (fs < 0) r.source = GS_FACTOR_ONE, r.colour_mode = 1;
        else r.source = uint8_t(fs);
        int fd = factor_of(m, dd);
        if (fd >= 0) {
            r.destination = uint8_t(fd);
        } else if (l == 0 && s == 0) {
            // Cd x (1 + C) is reached by outputting C as the colour: C x Cd + Cd x 1.
            r.source = GS_FACTOR_DEST_COLOUR;
            r.destination = GS_FACTOR_ONE;
            r.colour_mode = 3;
        } else {
            r.destination = GS_FACTOR_ONE;
            r.exact = 0;
        }
    }

    // Cs x C + Cd x (0 or 1): the pixel program scales the colour itself, so FIX up to 2.0 stays exact.
    if (r.operation == 0 && r.source == GS_FACTOR_C && r.colour_mode == 0 &&
        (r.destination == GS_FACTOR_ZERO || r.destination == GS_FACTOR_ONE)) {
        r.source = GS_FACTOR_ONE;
        r.colour_mode = 5;
    } else if (c == C_FIX && r.fix > 0x80) {
        r.exact = 0;
    }
    return r;
}

uint8_t gs_colour_mask(uint32_t fbmsk, uint32_t frame_psm, uint16_t* inexact) {
    uint8_t mask = 0;
    for (int channel = 0; channel < 4; ++channel) {
        uint32_t byte = (fbmsk >> (8 * channel)) & 0xFF;
        // A set FBMSK bit protects that frame bit. A partly masked byte is written whole and
        // flagged: 0xFF00000F gives mask 0x7 plus the partial flag for red.
        if (byte == 0xFF) continue;
        mask |= uint8_t(1 << channel);
        if (byte != 0) *inexact |= GS_INEXACT_PARTIAL_FBMSK;
    }
    uint32_t low = frame_psm & 0xF;
    if (low == 0x2 || low == 0xA) *inexact |= GS_INEXACT_FRAME16;
    if (low == 0x1) mask &= 0x7;
    return mask;
}

void gs_draw_state_decode(GsDrawState* out, const GsDrawRegs& regs, uint64_t prim) {
    GsDrawState& st = *out;
    st = GsDrawState{};
    st.prim = gs_prim_fields(prim);

    uint64_t frame = gs_frame_normalise(regs.context[GS_FRAME]);
    uint32_t zbuf = gs_zbuf_normalise(regs.context[GS_ZBUF]);
    uint32_t frame_psm = (uint32_t(frame) >> 24) & 0x3F;
    GsTestFields test = gs_test_fields(regs.context[GS_TEST]);
    GsAlphaFields alpha = gs_alpha_fields(regs.context[GS_ALPHA]);
    st.blend = gs_blend_analyse(alpha, st.prim.abe != 0, psm_24bit(frame_psm));

    // This assigns inexact rather than adding to it, so it must stay ahead of the other flags.
    if (!st.blend.exact) {
        if (alpha.a == 3 || alpha.b == 3 || alpha.c == 3 || alpha.d == 3) st.inexact = GS_INEXACT_RESERVED_SELECTOR;
        else if (st.blend.c == 2 && alpha.fix > 0x80) st.inexact = GS_INEXACT_BLEND_FIX;
        else st.inexact = GS_INEXACT_BLEND_FORM;
    }
    const uint64_t* g = regs.general;
    if (st.prim.abe && (g[GS_PABE] & 1)) st.inexact |= GS_INEXACT_PABE;
    if (g[GS_COLCLAMP] & 1) {
        st.colclamp = 1;
    } else {
        st.inexact |= GS_INEXACT_COLCLAMP_OFF;
    }
    if (g[GS_DTHE] & 1) st.inexact |= GS_INEXACT_DITHER;
    if (st.prim.aa1) st.inexact |= GS_INEXACT_AA1;
    if (!(g[GS_PRMODECONT] & 1)) st.inexact |= GS_INEXACT_PRMODECONT;

    // Maps ZTST to the numbering ATST uses: never, always, greater or equal, greater.
    static constexpr uint8_t kDepthFunction[4] = {0, 1, 5, 6};
    bool zmsk = (zbuf >> 24) & 1;
    st.depth_test = test.zte;
    st.depth_function = test.zte ? kDepthFunction[test.ztst] : 1;
    // With ZTE off the depth test passes everything and depth is not written either.
    st.depth_write = test.zte && !zmsk && test.ztst != 0;
    st.depth_psm = uint8_t(((zbuf >> 16) & 0xF) | 0x30);

    // A 24-bit frame stores no alpha to test.
    st.date = test.date && !psm_24bit(frame_psm);
    st.datm = test.datm;

    st.fbmsk = uint32_t(frame >> 32);
    st.frame_psm = uint8_t(frame_psm);
    st.colour_mask = gs_colour_mask(st.fbmsk, frame_psm, &st.inexact);
    st.fba = (regs.context[GS_FBA] & 1) && (frame_psm & 0xF) == 0;

    st.alpha_function = test.ate ? test.atst : 1;
    st.aref = test.aref;
    st.afail = test.afail;

    // What a pixel that fails the alpha test still writes.
    uint8_t fail_colour = 0, fail_depth = 0;
    switch (test.afail) {
    case 1: fail_colour = st.colour_mask; break;
    case 2: fail_depth = st.depth_write; break;
    case 3: fail_colour = st.colour_mask & 0x7; break;
    default: break;
    }
    st.pass1_colour_mask = st.colour_mask;
    st.pass1_depth_write = st.depth_write;
    // Failing pixels need a second pass only if they write something, but not the same as passing
    // ones. With AFAIL 1 and mask 0xF, one pass is enough when depth writes are off; with them on,
    // the second pass writes colour without depth.
    if (st.alpha_function == 1) {
        st.passes = 1;
    } else if (st.alpha_function == 0) {
        // No pixel can pass, so the single pass takes over the failure masks.
        st.pass1_colour_mask = fail_colour;
        st.pass1_depth_write = fail_depth;
        st.passes = (fail_colour || fail_depth) ? 1 : 0;
    } else if (!fail_colour && !fail_depth) {
        st.passes = 1;
        st.pass1_alpha_test = 1;
    } else if (fail_colour == st.colour_mask && fail_depth == st.depth_write) {
        st.passes = 1;
    } else {
        st.passes = 2;
        st.pass1_alpha_test = 1;
        st.pass2_kind = 2;
        st.pass2_colour_mask = fail_colour;
        st.pass2_depth_write = fail_depth;
    }
    // Must follow the pass selection, since it overrides it: a depth test that never passes draws
    // nothing.
    if (st.depth_test && st.depth_function == 0) st.passes = 0;

    gs_scissor_normalise(regs.context[GS_SCISSOR], &st.scissor_x, &st.scissor_y);
    st.xyoffset = gs_xyoffset_pack(regs.context[GS_XYOFFSET]);
    st.scanmsk = uint8_t(g[GS_SCANMSK] & 3);
    st.fog = st.prim.fge;
    st.fogcol = gs_fogcol_fields(g[GS_FOGCOL]);
}

uint32_t gs_state_bits(const GsPrimFields& p) {
    // Type 3 with tme and abe set gives 0x53.
    return (p.type & 7u) | uint32_t(p.iip != 0) << 3 | uint32_t(p.tme != 0) << 4 | uint32_t(p.fge != 0) << 5 |
           uint32_t(p.abe != 0) << 6 | uint32_t(p.aa1 != 0) << 7 | uint32_t(p.fst != 0) << 8 | uint32_t(p.ctxt != 0) << 9;
}

uint32_t gs_blend_key_low(uint8_t blend_on, uint8_t source, uint8_t destination, uint8_t operation, uint32_t mask) {
    // Factors are left out when blending is off, so such states differ by mask alone. The mask
    // must fit in four bits, or it runs into the source factor.
    if (!blend_on) return mask | 0x80000000u;
    return mask | uint32_t(source) << 4 | uint32_t(destination) << 8 | uint32_t(operation) << 12 | 1u << 16;
}
