/*
 * Turns a draw's texture registers and the cache's answer into a size, sampler key, coordinate
 * scale and flag bits, and its decoded state into blend keys for each pass. rvg_texture_bind_draw
 * asks the cache first and hands the answer to rvg_texture_bind, which fills the binding or
 * refuses the draw. The resulting flag bits are the starting value that rvg_draw_flags extends
 * with the alpha-test and blend bits. Blend states are worked out apart from the texture, from the
 * pass masks alone.
 */
#include "engine/rvg/textures/rvg_texture_bind.h"

#include "engine/d3d/rvg_state_keys.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

// A direction clamps in CLAMP (1) and REGION_CLAMP (2); REGION_REPEAT (3) is drawn as REPEAT.
bool wrap_clamps(uint32_t mode) {
    if (mode == 3) rvg_log_once("rvg-region-repeat", "rvg: REGION_REPEAT texture wrap: drawn as REPEAT");
    return mode == 1 || mode == 2;
}

// On a 256-texel axis, offset 0 with size 256 covers it; offset 16 or size 128 does not.
bool covers(int32_t offset, int32_t size, uint32_t texels) { return offset <= 0 && size >= int32_t(texels); }

// Linear filtering from TEX1: a fixed level of detail above 0 (LCM 1, K > 0) minifies and takes
// MMIN (linear for 1, 4 and 5); otherwise MMAG decides. One choice serves both.
bool tex1_linear(uint64_t tex1) {
    GsTex1Fields f = gs_tex1_fields(tex1);
    // A K of exactly 0 counts as magnification and falls through to MMAG.
    if (f.lcm && f.k > 0) return f.mmin == 1 || f.mmin == 4 || f.mmin == 5;
    return f.mmag == 1;
}

}  // namespace

uint32_t rvg_texture_word(uint64_t tex0) {
    const GsTex0Fields t = gs_tex0_fields(tex0);
    // TBP0 0x2000 with PSM 0x13 gives 0x00132000.
    return (uint32_t(t.tbp0) & 0x3FFF) | (uint32_t(t.psm) & 0x3F) << 16;
}

bool rvg_texture_bind(const RvgTextureRegs& regs, const RvgTextureLookup* lookup, RvgTextureBind* out) {
    *out = RvgTextureBind{};
    // Set before the first return, so that a missing texture can still be named in the logs.
    out->word = rvg_texture_word(regs.tex0);
    if (!lookup) return false;
    out->mean = lookup->mean;
    out->view = lookup->view;
    out->target = lookup->target;
    out->through_copy = lookup->is_depth_target;
    // On this refusal the mean, view and target are already set, while the size, sampler key and
    // flags are still zero.
    if (regs.frame_is_depth != lookup->depth) {
        rvg_log_once("rvg-depth-colour-mix", "rvg: a depth buffer drawn from a colour texture (or the reverse): not native");
        return false;
    }
    GsTex0Fields t = gs_tex0_fields(regs.tex0);
    // TW 8 gives 256 texels; 12 and above are held at 2048.
    out->width = 1u << (t.tw > 11 ? 11 : t.tw);
    out->height = 1u << (t.th > 11 ? 11 : t.th);
    out->linear = tex1_linear(regs.tex1) || lookup->force_linear || lookup->kind == 3;
    GsClampFields c = gs_clamp_fields(regs.clamp);
    // A region that covers less than the axis forces clamping even under REPEAT: the sampler would
    // otherwise wrap at the edge of the part instead of at the full width. A region size of 0
    // covers nothing, so it clamps too.
    out->clamp_u = wrap_clamps(c.wms) || !covers(lookup->region[0], lookup->region[2], out->width);
    out->clamp_v = wrap_clamps(c.wmt) || !covers(lookup->region[1], lookup->region[3], out->height);
    int linear = out->linear ? 1 : 0;
    out->sampler_key = lookup->kind == 3 ? rvg_sampler_aniso_key(out->clamp_u, out->clamp_v, 1)
                                         : rvg_sampler_key(linear, linear, out->clamp_u, out->clamp_v);
    // TFX 1 with TCC 1 gives 1 | 2 | 8 = 0xB. A bit added to these flags must also be cleared in
    // kRvgTextureFlagsKept, or binding again would leave the old value standing.
    uint32_t flags = 1u | uint32_t(t.tfx & 3) << 1 | uint32_t(t.tcc & 1) << 3;
    if (out->linear && regs.aniso_eligible) flags |= 1u << 5;
    flags |= (lookup->kind & 3) << 12;
    flags |= (regs.context & 1) << 23;
    out->flags = flags;
    out->offset[0] = float(lookup->region[0]);
    out->offset[1] = float(lookup->region[1]);
    // A decoded texture holds the sampled rectangle only (a region clamp's part): texel
    // coordinates map onto its own size, and the clamping sampler keeps them inside it.
    out->inverse_size[0] = 1.0f / float(lookup->region[2] > 0 ? uint32_t(lookup->region[2]) : out->width);
    // A region size of 0 falls back to the full height, which also keeps the division away from
    // zero.
    out->inverse_size[1] = 1.0f / float(lookup->region[3] > 0 ? uint32_t(lookup->region[3]) : out->height);
    return true;
}

bool rvg_texture_bind_draw(const RvgTextureRegs& regs, void* frame_target, RvgTextureBind* out) {
    bool profile = rvg_exec_frame().profile;
    uint64_t mark = profile ? rvg_cycle_counter() : 0;
    RvgTextureLookup lookup;
    bool found = rvg_texture_lookup(regs, true, frame_target, &lookup);
    if (profile) rvg_exec_counters().stage_ticks[8] += rvg_cycle_counter() - mark;  // TEX LOOKUP
    if (!found) {
        *out = RvgTextureBind{};
        out->word = rvg_texture_word(regs.tex0);
        // Counts failed lookups; a draw that rvg_texture_bind refuses returns false without being
        // counted here.
        rvg_exec_counters().skip_tex++;
        return false;
    }
    if (!rvg_texture_bind(regs, &lookup, out)) return false;
    // Direct3D does not let a depth buffer be sampled while it is bound for writing, so the view
    // is swapped for the copy's; target still names the original.
    if (out->through_copy) out->view = rvg_exec_target_copy(out->target, false, 4);
    return true;
}

RvgDrawFlags rvg_draw_flags(const GsDrawState& s, uint32_t texture_flags, bool stencil_switch,
                            bool mirror_stencil_available) {
    RvgDrawFlags f{texture_flags, false, false};
    if (s.fba) f.flags |= 1u << 9;
    if (s.blend.cad_mode == 2) f.flags |= 1u << 22;
    if (s.date) {
        // Both conditions are needed for the stencil way, which leaves bits 20 and 21 clear.
        // Otherwise DATM 1 adds 0x300000 and DATM 0 adds 0x100000.
        if (stencil_switch && mirror_stencil_available) {
            f.date_stencil = true;
        } else {
            f.date_copy = true;
            f.flags |= 1u << 20;
            if (s.datm) f.flags |= 1u << 21;
        }
    }
    return f;
}

void rvg_pass_blend_states(const GsDrawState& s, bool frame_is_depth, RvgPassBlends* out) {
    *out = RvgPassBlends{};
    const RvgBlendChoice choice{s.blend.blend_on, s.blend.source, s.blend.destination, s.blend.operation};
    const uint8_t pass_masks[2] = {s.pass1_colour_mask, s.pass2_colour_mask};
    const uint8_t pass_depth[2] = {s.pass1_depth_write, s.pass2_depth_write};
    for (int p = 0; p < 2 && p < s.passes; ++p) {
        // A pass mask of 15 under a colour mask of 7 writes 7, colour without alpha. A depth frame
        // writes no colour and takes depth as written whatever the pass says.
        uint8_t mask = frame_is_depth ? 0 : uint8_t(pass_masks[p] & s.colour_mask);
        bool depth = frame_is_depth || pass_depth[p];
        // A pass that writes nothing keeps its zero variant count, which marks it as skipped.
        if (!mask && !depth) continue;
        out->writes_colour |= (mask & 7) != 0;
        out->writes_alpha |= (mask & 8) != 0;
        out->writes_depth |= depth;
        if (frame_is_depth) {
            out->variants[p] = 1;
            out->masks[p][0] = 0;
            out->off[p][0] = true;
            continue;
        }
        // With mask 15 the three variants have masks 7, 15 and 15. A pass that writes depth alone
        // has mask 0 and takes the single variant below.
        if (s.blend.cad_mode == 1 && mask) {
            // By the destination-alpha factor: colour without alpha, then alpha with the
            // destination factor one, and the two-instance form with a dual-source alpha.
            RvgBlendChoice alpha_pass = choice;
            alpha_pass.destination = GS_FACTOR_ONE;
            out->variants[p] = 3;
            out->masks[p][0] = uint8_t(mask & 7);
            out->keys[p][0] = rvg_blend_key(choice, uint8_t(mask & 7), false);
            out->masks[p][1] = mask;
            out->keys[p][1] = rvg_blend_key(alpha_pass, mask, false);
            out->masks[p][2] = mask;
            out->keys[p][2] = rvg_blend_key(choice, mask, true);
            continue;
        }
        out->variants[p] = 1;
        out->masks[p][0] = mask;
        out->keys[p][0] = rvg_blend_key(choice, mask, false);
    }
}
