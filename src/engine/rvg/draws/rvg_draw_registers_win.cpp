// The draw state from the GS registers: the context and attributes in force, the decoded
// description, the colour and depth targets of FRAME and ZBUF (small targets held at GS
// resolution where the console's pixel grid matters), the scale, the native scissor and the
// texture. A draw that cannot be made is skipped and counted by its reason. The state's hand-over
// to the submit side.
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/rvg/draws/rvg_job_items.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/exec/rvg_trace_exec.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/textures/rvg_texture_direct.h"
#include "engine/rvg/textures/rvg_textures.h"

namespace {

RvgDrawState g_state;

constexpr int kCountStates = 1;
constexpr int kCountAnisoTex = 63;
constexpr int kStageTexRefresh = 7;

bool small(const NativeTarget* t) { return t->gsWidth <= 64 && t->gsHeight <= 64; }

// Whether a colour target keeps an alpha mirror (a stencil of its own, or its depth partner's).
bool keeps_mirror(const NativeTarget* t) {
    return t->mirrorDsv || (t->depthPartner && t->depthPartner->mirrorOwner == t);
}

// The view whose stencil holds the colour target's alpha mirror, for a DATE draw tested by the
// mirror and for every draw into a target that keeps one (none when the switch is off or none
// can be made: DATE draws then read a copy of their target).
ID3D11DepthStencilView* mirror_view(const RvgDrawState& s) {
    if (!rvg_switches().date_stencil || s.depth_as_frame || !s.colour) return nullptr;
    if (!s.gs.date && !keeps_mirror(s.colour)) return nullptr;
    return rvg_mirror_stencil(s.colour, s.depth, true);
}

// Targets whose pixels the console reads one by one stay at one native pixel per GS pixel.
void hold_at_gs_resolution(NativeTarget* t, const GsDrawState& gs, uint64_t tex0) {
    if (t->atGsResolution) return;
    if (gs.scanmsk >= 2 && t->gsWidth <= 64) {
        rvg_target_to_gs_resolution(t, true, "takes scan-masked rows");
        return;
    }
    if (!small(t) || !gs.prim.tme) return;
    GsTex0Fields tex = gs_tex0_fields(tex0);
    if (gs_psm_is_depth(tex.psm)) return;
    NativeTarget* source = rvg_colour_target_at(tex.tbp0);
    if (!source) return;
    if (source == t) {
        rvg_target_to_gs_resolution(t, false, "reads itself (the flare queries' halvings)");
    } else if (small(source) && source->nativeWidth == source->gsWidth && source->nativeHeight == source->gsHeight) {
        rvg_target_to_gs_resolution(t, false, "is drawn from a GS-resolution buffer (the flare results)");
    }
}

bool aniso_eligible(const RvgDrawState& s) {
    if (rvg_exec_frame().anisotropy < 2 || s.uv || s.prim_type == 6) return false;
    rvg_exec_counters().counts[kCountAnisoTex]++;
    return true;
}

// The texture side of a textured state from the drawing context's texture registers and TEXA:
// the binding and the flag word's texture bits. False when the draw has no texture
// (the state is then skipped).
bool bind_texture(RvgDrawState& s) {
    const RvgGsFile& file = rvg_gs_file();
    const int context = rvg_gs_drawing_context();
    const uint64_t* regs = file.context[context];
    RvgTextureRegs tr{regs[GS_TEX0], regs[GS_TEX1], regs[GS_CLAMP], file.general[GS_TEXA], uint32_t(context),
                      s.depth_as_frame, false, s.gs.colour_mask};
    tr.aniso_eligible = aniso_eligible(s);
    rvg_job_split_for_texture(tr.tex0, s.colour, s.depth);
    if (rvg_texture_bind_draw(tr, s.colour, &s.texture)) {
        const NativeTarget* t = static_cast<const NativeTarget*>(s.texture.target);
        s.texture_target_mergeable = t && !t->isDepth && t->samples <= 1 && t != s.colour;
        return true;
    }
    s.skipped = true;
    s.skip_reason = s.texture.view ? 5 : 3;  // found, but a depth frame and a colour texture (or the reverse)
    if (rvg_exec_frame().traced) rvg_trace_skipped("no texture", true);
    return false;
}

// A recorded binding of another target: its picture as it is now (a multisampled one resolved
// again when drawn since), after what the open job drew into it.
void* recorded_target_view(void* target) {
    rvg_job_split_if_drawn(static_cast<const NativeTarget*>(target));
    return rvg_target_texture_view(target, false);
}

void take_texa(RvgDrawState& s) {
    GsTexaFields texa = gs_texa_fields(rvg_gs_file().general[GS_TEXA]);
    s.ta0 = texa.ta0;
    s.ta1 = texa.ta1;
}

}  // namespace

RvgDrawState& rvg_draw_state() { return g_state; }

namespace {

bool g_handed_over = false;
bool g_whole_change = true;  // since the last hand-over, more changed than the texture side
RvgStateViews g_handed_views{};
thread_local RvgSubmitState t_received{};
thread_local uint64_t t_received_count = 0;

// A hand-over: the state with its views, and whether it starts a new state (a texture-only
// change keeps the receiving thread's count: parts of one state may still be drawn as one).
struct Handover {
    RvgSubmitState state;
    bool whole;
};

// On the submit thread: the executor's draw state handed over.
void rvg_state_receive(const Handover& h, const uint8_t*) {
    t_received = h.state;
    if (h.whole) ++t_received_count;
}

void rvg_via_submit_state_handover(const Handover& h) { rvg_route::op_call<Handover, rvg_state_receive>(h); }

// The recorded state the executor's state was loaded from in the replayed run (null when it was
// worked out from the registers, or a job began or ended since).
const uint8_t* g_loaded = nullptr;

}  // namespace

RvgStateViews rvg_state_views(const RvgDrawState& s) {
    RvgStateViews v{};
    const NativeTarget* t = s.colour;
    if (!t) return v;
    v.rtv = s.depth_as_frame ? nullptr : t->rtv.get();
    v.dsv = s.depth_as_frame ? t->dsv.get() : s.mirror_dsv ? s.mirror_dsv : s.depth ? s.depth->dsv.get() : nullptr;
    v.width = t->nativeWidth;
    v.height = t->nativeHeight;
    v.samples = t->samples;
    // The fold reads the Z buffer's depth while its stencil (the mirror) is written: the buffer
    // bound read-only for depth, which only a single-sampled one has.
    const NativeTarget* z = t->depthPartner;
    if (rvg_switches().mirror_fold && s.mirror_dsv && !s.depth_as_frame && z && z->dsv.get() == s.mirror_dsv &&
        z->samples <= 1 && z->readOnlyDsv && z->srv) {
        v.fold_dsv = z->readOnlyDsv.get();
        v.fold_depth = z->srv.get();
    }
    return v;
}

void rvg_state_changed(bool whole) {
    g_handed_over = false;
    g_whole_change |= whole;
}

void rvg_state_handover() {
    // A target made again keeps the state but not its views.
    const RvgStateViews views = rvg_state_views(g_state);
    const bool same_views = std::memcmp(&views, &g_handed_views, sizeof views) == 0;
    if (g_handed_over && same_views) return;
    if (g_state.textured) rvg_job_target_read(static_cast<const NativeTarget*>(g_state.texture.target));
    const bool whole = g_whole_change || !same_views;
    g_handed_over = true;
    g_whole_change = false;
    g_handed_views = views;
    if (rvg_job_state_item(views, whole)) return;
    rvg_via_submit_state_handover(Handover{RvgSubmitState{g_state, views}, whole});
}

void rvg_state_handover_again() {
    g_handed_over = false;
    g_whole_change = true;
    g_loaded = nullptr;
    rvg_job_items_restart();
}

const RvgSubmitState& rvg_submit_state() { return t_received; }
uint64_t rvg_submit_state_count() { return t_received_count; }

bool rvg_depth_tested(const RvgDrawState& s) {
    return s.depth && s.gs.depth_test && s.gs.depth_function != 1;
}

void rvg_gs_registers() {
    RvgExecCounters& counters = rvg_exec_counters();
    counters.counts[kCountStates]++;
    g_loaded = nullptr;
    RvgDrawState& s = g_state;
    s = RvgDrawState{};
    s.valid = true;
    rvg_state_changed();

    const RvgGsFile& file = rvg_gs_file();
    uint32_t prim = rvg_gs_prim_in_force();
    int context = rvg_gs_drawing_context();
    rvg_gs_description(&s.gs);
    GsDrawState& gs = s.gs;
    gs.inexact = rvg_draw_inexact(gs.inexact, file.general[GS_PRMODECONT]);
    if (gs.blend.cad_mode) gs.inexact |= GS_INEXACT_BLEND_CAD;
    const uint64_t* regs = file.context[context];
    rvg_inexact_note(gs, uint8_t(regs[GS_ALPHA]), rvg_switches().date_stencil);

    s.prim_type = prim & 7;
    s.prim_word = prim;
    s.alpha_byte = uint8_t(regs[GS_ALPHA]);
    s.topology = rvg_draw_topology(s.prim_type, rvg_exec_frame().line_width);
    const bool traced = rvg_exec_frame().traced;
    // Also a skipped state's: the vertices the flicker analysis keeps of its draws are placed by it.
    s.ofx = gs.xyoffset & 0xFFFF;
    s.ofy = gs.xyoffset >> 16;
    if (gs.passes == 0) {
        counters.skip_nopass++;
        s.skipped = true;
        s.skip_reason = 1;
        if (traced) rvg_trace_skipped("nothing passes the tests", gs.prim.tme != 0);
        return;
    }
    if (!rvg_device()) {
        // Without a device (tests of the hand-off) nothing has a target.
        counters.skip_target++;
        s.skipped = true;
        s.skip_reason = 2;
        if (traced) rvg_trace_skipped("no target", gs.prim.tme != 0);
        return;
    }

    uint64_t frame = gs_frame_normalise(regs[GS_FRAME]);
    uint32_t block = (uint32_t(frame) & 0x1FF) * 32;
    int32_t fbw = int32_t((frame >> 16) & 0x3F);
    int32_t psm = int32_t((frame >> 24) & 0x3F);
    int32_t want_w = int32_t(gs.scissor_x >> 16) + 1, want_h = int32_t(gs.scissor_y >> 16) + 1;
    s.depth_as_frame = (psm & 0x30) == 0x30;
    s.colour = s.depth_as_frame ? rvg_z_format_frame(block, fbw, psm, want_w, want_h)
                                : rvg_target_for_block(block, fbw, psm, want_w, want_h);
    if (!s.colour) {
        counters.skip_target++;
        s.skipped = true;
        s.skip_reason = 2;
        if (traced) rvg_trace_skipped("no target", gs.prim.tme != 0);
        return;
    }
    if (!s.depth_as_frame) hold_at_gs_resolution(s.colour, gs, regs[GS_TEX0]);
    s.scale_x = s.colour->scaleX;
    s.scale_y = s.colour->scaleY;
    s.centre = s.colour->samples < 2 ? 0.5f : 0.0f;
    s.depth_psm = gs.depth_psm;

    bool writes_depth = gs.pass1_depth_write || (gs.passes > 1 && gs.pass2_depth_write);
    if (!s.depth_as_frame && ((gs.depth_test && gs.depth_function != 1) || writes_depth)) {
        uint32_t zbuf = gs_zbuf_normalise(regs[GS_ZBUF]);
        s.depth = rvg_depth_for_block((zbuf & 0x1FF) * 32, int32_t(((zbuf >> 16) & 0xF) | 0x30), s.colour);
        if (!s.depth) {
            counters.skip_target++;
            s.skipped = true;
            s.skip_reason = 2;
            if (traced) rvg_trace_skipped("no target", gs.prim.tme != 0);
            return;
        }
    }

    if (!rvg_native_scissor(gs.scissor_x & 0xFFFF, gs.scissor_x >> 16, gs.scissor_y & 0xFFFF, gs.scissor_y >> 16,
                            s.scale_x, s.scale_y, s.colour->nativeWidth, s.colour->nativeHeight, &s.scissor)) {
        counters.skip_scissor++;
        s.skipped = true;
        s.skip_reason = 4;
        if (traced) rvg_trace_skipped("an empty scissor", gs.prim.tme != 0);
        return;
    }

    s.flat = !gs.prim.iip;
    s.uv = gs.prim.fst != 0;
    s.textured = gs.prim.tme != 0;
    take_texa(s);
    uint32_t texture_flags = 0;
    if (s.textured) {
        if (!bind_texture(s)) return;
        texture_flags = s.texture.flags;
    } else if (s.depth_as_frame) {
        rvg_log_once("rvg-depthframe-flat", "rvg: an untextured draw into a depth buffer as a frame: not native");
        s.skipped = true;
        s.skip_reason = 5;
        if (traced) rvg_trace_skipped("an untextured draw into a depth buffer", false);
        return;
    }
    s.mirror_dsv = mirror_view(s);
    s.flags = rvg_state_flags(gs, texture_flags, !s.mirror_dsv);
}

namespace {

// Whether a change of texture registers alone leaves the state but for its texture side. A small
// target may have to be held at GS resolution by what its texture is: the whole state.
bool texture_side_alone(const RvgDrawState& s) {
    return s.valid && !s.skipped && !s.depth_as_frame && s.colour && !small(s.colour);
}

}  // namespace

bool rvg_texture_only() {
    RvgDrawState& s = g_state;
    if (!texture_side_alone(s)) return false;
    const bool profile = rvg_exec_frame().profile;
    const uint64_t mark = profile ? rvg_cycle_counter() : 0;
    rvg_gs_drawn_forget();
    rvg_state_changed(false);
    s.drawn_list_started = false;
    if (s.textured && bind_texture(s)) s.flags = (s.flags & kRvgTextureFlagsKept) | s.texture.flags;
    take_texa(s);
    if (profile) rvg_exec_counters().stage_ticks[kStageTexRefresh] += rvg_cycle_counter() - mark;
    return true;
}

namespace {

// A whole draw state as a resolved run keeps it, with what finds its targets again.
struct SavedState {
    RvgDrawState state;
    uint32_t block, zblock;
    int32_t fbw, psm, want_w, want_h, zpsm;
    int32_t native[3], depth_native[3];  // width, height, samples
    const void* texture;
    const void* depth_texture;
    RvgBindingNote binding;  // what the texture lookup bound while the run was recorded
};

void target_shape(const NativeTarget* t, int32_t out[3]) {
    out[0] = t ? t->nativeWidth : 0;
    out[1] = t ? t->nativeHeight : 0;
    out[2] = t ? t->samples : 0;
}

// The targets a replay found unchanged (each looked up once a replay).
struct CheckedTargets {
    uint64_t replay = 0;
    std::vector<const NativeTarget*> pairs;
};
CheckedTargets g_checked;

bool targets_unchanged(const SavedState& v, uint64_t replay) {
    const RvgDrawState& r = v.state;
    if (g_checked.replay != replay) {
        g_checked.replay = replay;
        g_checked.pairs.clear();
    }
    for (size_t i = 0; i + 1 < g_checked.pairs.size(); i += 2) {
        if (g_checked.pairs[i] == r.colour && g_checked.pairs[i + 1] == r.depth) return true;
    }
    NativeTarget* colour = r.depth_as_frame ? rvg_z_format_frame(v.block, v.fbw, v.psm, v.want_w, v.want_h)
                                            : rvg_target_for_block(v.block, v.fbw, v.psm, v.want_w, v.want_h);
    int32_t shape[3];
    target_shape(colour, shape);
    if (colour != r.colour || std::memcmp(shape, v.native, sizeof shape) != 0 || colour->texture.get() != v.texture ||
        colour->scaleX != r.scale_x || colour->scaleY != r.scale_y)
        return false;
    if (r.depth) {
        NativeTarget* depth = rvg_depth_for_block(v.zblock, v.zpsm, colour);
        target_shape(depth, shape);
        if (depth != r.depth || std::memcmp(shape, v.depth_native, sizeof shape) != 0 ||
            depth->texture.get() != v.depth_texture)
            return false;
    }
    g_checked.pairs.push_back(r.colour);
    g_checked.pairs.push_back(r.depth);
    return true;
}

}  // namespace

uint32_t rvg_gs_state_size() { return uint32_t(sizeof(SavedState)); }

const char* rvg_gs_state_save(uint8_t* out, RvgRunTarget* target) {
    const RvgDrawState& s = g_state;
    if (!s.valid || s.skipped || !s.colour) {
        return s.textured && s.colour && s.skipped ? "a draw without its texture" : "a draw without its target";
    }
    if (small(s.colour)) return "a small target";
    if (s.flags & (1u << 20)) return "a DATE copy";
    SavedState v{};
    v.state = s;
    const uint64_t* regs = rvg_gs_file().context[rvg_gs_drawing_context()];
    const uint64_t frame = gs_frame_normalise(regs[GS_FRAME]);
    v.block = (uint32_t(frame) & 0x1FF) * 32;
    v.fbw = int32_t((frame >> 16) & 0x3F);
    v.psm = int32_t((frame >> 24) & 0x3F);
    v.want_w = int32_t(s.gs.scissor_x >> 16) + 1;
    v.want_h = int32_t(s.gs.scissor_y >> 16) + 1;
    const uint32_t zbuf = gs_zbuf_normalise(regs[GS_ZBUF]);
    v.zblock = (zbuf & 0x1FF) * 32;
    v.zpsm = int32_t(((zbuf >> 16) & 0xF) | 0x30);
    target_shape(s.colour, v.native);
    target_shape(s.depth, v.depth_native);
    v.texture = s.colour->texture.get();
    v.depth_texture = s.depth ? s.depth->texture.get() : nullptr;
    if (s.textured) rvg_binding_note_get(&v.binding);
    std::memcpy(out, &v, sizeof v);
    target->colour = s.colour;
    target->depth = s.depth;
    target->mirror = keeps_mirror(s.colour) ? 1 : 0;
    return nullptr;
}

namespace {

// A record read in place: a run keeps its records back to back in an allocation aligned to 8
// bytes at least, each a whole number of records long (a copy of each was much of a replay's cost).
template <class T>
const T& saved_record(const uint8_t* bytes) {
    static_assert(alignof(T) <= 8, "records lie at 8 bytes at least, what every allocation gives");
    return *reinterpret_cast<const T*>(bytes);
}

}  // namespace

bool rvg_gs_state_load(const uint8_t* saved, uint64_t replay) {
    const SavedState& v = saved_record<SavedState>(saved);
    g_loaded = nullptr;
    if (!targets_unchanged(v, replay)) return false;
    RvgDrawState& s = g_state;
    s = v.state;
    g_loaded = saved;
    s.drawn_list_started = false;
    s.topology = rvg_draw_topology(s.prim_type, rvg_exec_frame().line_width);
    rvg_state_changed();
    uint32_t texture_flags = 0;
    if (s.textured) {
        // The recorded binding while its set, place, uploads, palette and entry stand; else the
        // texture is looked up again.
        const RvgGsFile& file = rvg_gs_file();
        const uint64_t* regs = file.context[rvg_gs_drawing_context()];
        if (rvg_switches().run_tex && v.binding.kind != 0 &&
            rvg_run_texture_check(v.binding, regs[GS_TEX0], regs[GS_CLAMP], file.general[GS_TEXA])) {
            rvg_exec_counters().runs_tex_records++;
            if (v.binding.kind == 2) s.texture.view = recorded_target_view(s.texture.target);
        } else {
            rvg_exec_counters().runs_tex_looked++;
            if (!bind_texture(s)) return true;
        }
        texture_flags = s.texture.flags;
    }
    take_texa(s);
    s.mirror_dsv = mirror_view(s);
    s.flags = rvg_state_flags(s.gs, texture_flags, !s.mirror_dsv);
    return true;
}

namespace {

// The texture side a change of texture registers alone gave while a run was recorded: the
// binding with what the lookup noted of it; `bound` is clear when none was kept (an untextured
// state, no texture found, or the whole state worked out instead).
struct SavedTexture {
    RvgTextureBind texture;
    RvgBindingNote binding;
    bool mergeable;
    bool bound;
};

}  // namespace

uint32_t rvg_gs_texture_size() { return uint32_t(sizeof(SavedTexture)); }

void rvg_gs_texture_save(uint8_t* out, bool texture_only) {
    const RvgDrawState& s = g_state;
    SavedTexture v{};
    if (texture_only && s.valid && !s.skipped && s.textured) {
        v.texture = s.texture;
        v.mergeable = s.texture_target_mergeable;
        rvg_binding_note_get(&v.binding);
        v.bound = v.binding.kind != 0;
    }
    std::memcpy(out, &v, sizeof v);
}

bool rvg_gs_texture_load(const uint8_t* saved) {
    const SavedTexture& v = saved_record<SavedTexture>(saved);
    RvgDrawState& s = g_state;
    if (!v.bound || !s.textured || !rvg_switches().run_tex || !texture_side_alone(s)) return rvg_texture_only();
    const RvgGsFile& file = rvg_gs_file();
    const uint64_t* regs = file.context[rvg_gs_drawing_context()];
    if (!rvg_run_texture_check(v.binding, regs[GS_TEX0], regs[GS_CLAMP], file.general[GS_TEXA])) {
        rvg_exec_counters().runs_tex_looked++;
        return rvg_texture_only();
    }
    rvg_exec_counters().runs_tex_records++;
    rvg_gs_drawn_forget();
    rvg_state_changed(false);
    s.drawn_list_started = false;
    s.texture = v.texture;
    if (v.binding.kind == 2) s.texture.view = recorded_target_view(s.texture.target);
    s.texture_target_mergeable = v.mergeable;
    s.flags = (s.flags & kRvgTextureFlagsKept) | s.texture.flags;
    take_texa(s);
    return true;
}

const RvgDrawState* rvg_state_recorded() {
    return g_loaded ? reinterpret_cast<const RvgDrawState*>(g_loaded + offsetof(SavedState, state)) : nullptr;
}

RvgSubmitState& rvg_submit_state_receive(bool whole) {
    if (whole) ++t_received_count;
    return t_received;
}
