// The pending GS draw: primitives converted into the target's native space and gathered while the
// state stays the same, then flushed as one draw: its vertices into the stream, a covering flat
// draw turned into a clear, the target copy a DATE or C = Ad draw reads, and what it writes noted
// in its targets.
#include <algorithm>

#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/draws/rvg_flare_exec.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_skip_list.h"
#include "engine/rvg/exec/rvg_trace_exec.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

namespace {

std::vector<RvgPendingVertex> g_pending;
std::vector<RvgSpriteRecord> g_sprites;  // the pending draw's sprites textured from a target

// What was drawn into a self-textured draw's target since its TEXFLUSH, in native rectangles; the
// pending vertices up to `noted` are in the list.
struct DrawnRects {
    bool active = false;
    std::vector<RvgRect> rects;
    uint32_t noted = 0;
};
DrawnRects g_drawn;

void rvg_note_drawn_rect() {
    if (g_drawn.noted >= g_pending.size()) return;
    uint32_t count = uint32_t(g_pending.size()) - g_drawn.noted;
    g_drawn.rects.push_back(rvg_vertex_rect(g_pending.data() + g_drawn.noted, count));
    g_drawn.noted = uint32_t(g_pending.size());
}

// A primitive of a draw textured from its own target that reads what was drawn since the
// TEXFLUSH: the pending draw goes first and the texture is taken afresh.
void rvg_texture_feedback(const RvgPendingVertex* v, int count) {
    if (!g_drawn.active) return;
    const RvgDrawState& s = rvg_draw_state();
    const NativeTarget* t = s.colour;
    if (s.textured && t && s.texture.target == t && t->gsWidth > 0 && t->gsHeight > 0) {
        const float per_texel[2] = {float(t->nativeWidth) / float(t->gsWidth),
                                    float(t->nativeHeight) / float(t->gsHeight)};
        RvgRect r;
        if (rvg_feedback_rect(v, uint32_t(count), !s.uv, s.texture.offset, per_texel, &r) &&
            rvg_rect_overlaps_any(r, g_drawn.rects.data(), g_drawn.rects.size())) {
            rvg_gs_flush();
            rvg_gs_flags().state_dirty = true;
            rvg_draw_state_prepare();
        }
        return;
    }
    g_drawn.active = false;
    g_drawn.rects.clear();
}

}  // namespace

void rvg_pass_fullscreen(ID3D11ShaderResourceView* texture_0, ID3D11ShaderResourceView* texture_1,
                         ID3D11SamplerState* sampler) {
    uint32_t capture = kRvgNoCapture;
    if (rvg_capture_active()) {
        CaptureCall c;
        c.kind = kCaptureKindPass;
        c.count = 3;
        c.note = rvg_pixel_program_name(rvg_bound_pixel_program());
        capture = rvg_capture_draw(c);
    }
    rvg_d3d_pass_draw(texture_0, texture_1, sampler, capture);
}

namespace {

constexpr int kCountMirrorSync = 47, kCountMirrorDrop = 58;
constexpr int kSyncVertexStage = 2;  // the full-target triangle
constexpr int kPixelMirrorSync = 10;

// Brings a target's alpha mirror in step with its pixels: a stencil clear when its one alpha is
// known, else a pass that sets the bit where the target's alpha (or its copy's) is 0x80 or more.
// The mirror stays out of step when no copy can be read.
void rvg_mirror_sync(NativeTarget* t, ID3D11DepthStencilView* view) {
    if (!t->rtv) return;
    RvgExecCounters& counters = rvg_exec_counters();
    if (rvg_switches().mirror_lazy && t->knownAlpha >= 0) {
        rvg_d3d_clear_stencil_value(view, t->knownAlpha >= 0x80 ? 2 : 0, kRvgNoCapture);
        t->mirrorInStep = 1;
        counters.mirror_syncs++;
        counters.counts[kCountMirrorSync]++;
        return;
    }
    const bool own = !rvg_switches().mirror_sync_copy && t->samples < 2 && t->srv;
    ID3D11ShaderResourceView* source = own ? t->srv.get() : rvg_target_copy(t, true, kRvgCopyDate);
    if (!source) return;
    rvg_bound_state_forget();
    rvg_d3d_clear_stencil_value(view, 0, kRvgNoCapture);
    const RvgViewport viewport{0.0f, 0.0f, float(t->nativeWidth), float(t->nativeHeight), 0.0f, 1.0f};
    const float no_factor[4] = {};
    rvg_d3d_pass_bind(own ? nullptr : t->rtv.get(), viewport, rvg_raster_state(0, 0), rvg_blend_state_off(0),
                      no_factor, false, rvg_depth_state(0, 1, 0, 1, 1), view, true);
    rvg_set_vertex_stage(kSyncVertexStage);
    rvg_set_pixel_shader(kPixelMirrorSync);
    rvg_pass_fullscreen(nullptr, source, nullptr);
    rvg_bound_state_forget();
    t->mirrorInStep = 1;
    counters.mirror_syncs++;
    counters.counts[kCountMirrorSync]++;
}

// The area from which a pass writing both sides of 0x80 lets the mirror go rather than pay for
// its mirror pass.
int64_t rvg_mirror_drop_area(const NativeTarget* t) {
    const uint32_t px = rvg_switches().mirror_drop_px;
    if (px > 0) return int64_t(px);
    return std::max<int64_t>(int64_t(t->nativeWidth) * int64_t(t->nativeHeight), 1) / 8;
}

// Whether a pass of the state that writes alpha writes it on both sides of 0x80.
bool rvg_alpha_varies(const RvgDrawState& s, int32_t vertex_min, int32_t vertex_max) {
    if (s.depth_as_frame || s.gs.fba || (s.gs.fbmsk >> 31)) return false;
    int32_t bound_low = -1, bound_high = -1;
    rvg_texture_target_bound(s, &bound_low, &bound_high);
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        const uint8_t mask = uint8_t((p == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
        if (!(mask & 8)) continue;
        int32_t tex_low = 0, tex_high = 255;
        const bool tcc = s.textured && (s.texture.flags & 8);
        if (s.textured)
            rvg_texture_alpha_range((s.texture.flags >> 12) & 3, s.ta0, s.ta1, &tex_low, &tex_high, bound_low,
                                    bound_high);
        const int gate = p == 0 ? (s.gs.pass1_alpha_test ? 1 : 0) : (s.gs.pass2_kind == 2 ? 2 : 0);
        const RvgAlphaRange r = rvg_draw_alpha_range(s.textured, tcc, (s.texture.flags >> 1) & 3, tex_low, tex_high,
                                                     s.gs.alpha_function, s.gs.aref, gate, vertex_min, vertex_max);
        if (rvg_range_varies(r)) return true;
    }
    return false;
}

constexpr int kCountGsVerts = 8;
constexpr int kCountBatches = 9;
constexpr int kStageGsFlush = 15;

RvgVertexSpace vertex_space(const RvgDrawState& s) {
    RvgVertexSpace space;
    space.ofx = s.ofx;
    space.ofy = s.ofy;
    space.scale_x = s.scale_x;
    space.scale_y = s.scale_y;
    space.centre = s.centre;
    space.depth_psm = s.depth_psm;
    space.texturing = !s.textured ? RvgVertexSpace::kNone : s.uv ? RvgVertexSpace::kUv : RvgVertexSpace::kStq;
    space.width_factor = float(s.texture.width);
    space.height_factor = float(s.texture.height);
    return space;
}

// What a pass of the state writes: its colour mask within the state's, and depth into a bound
// depth target.
uint8_t pass_mask(const RvgDrawState& s, int pass) {
    return uint8_t((pass == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
}
bool pass_depth(const RvgDrawState& s, int pass) {
    return s.depth && (pass == 0 ? s.gs.pass1_depth_write : s.gs.pass2_depth_write);
}

// The pending draw is done with (drawn, dropped or skipped).
void end_flush(uint64_t mark) {
    g_pending.clear();
    g_sprites.clear();
    g_drawn.noted = 0;
    if (mark) rvg_exec_counters().stage_ticks[kStageGsFlush] += rvg_cycle_counter() - mark;
}

}  // namespace

std::vector<RvgPendingVertex>& rvg_pending_vertices() { return g_pending; }

bool rvg_marks_drawn(const RvgDrawState& s) {
    if (s.depth_as_frame) return true;
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        if (pass_mask(s, p) & 15) return true;
    }
    return false;
}

void rvg_note_target_owners(const RvgDrawState& s, int32_t flat_alpha) {
    bool rgb = false, alpha = false, depth = false;
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        uint8_t m = pass_mask(s, p);
        rgb |= (m & 7) != 0;
        alpha |= (m & 8) != 0;
        depth |= pass_depth(s, p);
    }
    NativeTarget* t = s.colour;
    rvg_job_target_written(t);
    // Only a flat write of one alpha over the whole target leaves it known.
    if (alpha && !s.depth_as_frame) t->knownAlpha = flat_alpha;
    // The blocks a write changed belong to the target from now on (a texture read from them is
    // the target's picture, not what was uploaded there before).
    if (s.depth_as_frame) {
        rvg_vram_mark_target(t, true, false);
        return;
    }
    if (rgb || alpha) rvg_vram_mark_target(t, rgb, alpha);
    if (depth && s.depth) {
        rvg_depth_take_frame_size(s.depth, t);
        s.depth->contentsVersion++;
        rvg_vram_mark_target(s.depth, true, false);
    }
}

bool rvg_drawn_in_scissor(const RvgDrawState& s, const RvgRect& rect, RvgRect* out) {
    *out = RvgRect{std::max(s.scissor.x0, rect.x0), std::max(s.scissor.y0, rect.y0), std::min(s.scissor.x1, rect.x1),
                   std::min(s.scissor.y1, rect.y1)};
    return out->x0 < out->x1 && out->y0 < out->y1;
}

void rvg_note_target_writes(const RvgDrawState& s, const RvgRect& rect, int32_t flat_alpha) {
    // The drawn rectangle and the other marks touch other fields: their order is free.
    rvg_note_target_owners(s, flat_alpha);
    RvgRect drawn;
    if (rvg_marks_drawn(s) && rvg_drawn_in_scissor(s, rect, &drawn))
        rvg_target_mark_drawn(s.colour, drawn.x0, drawn.y0, drawn.x1, drawn.y1);
}

bool rvg_submit_prologue(const RvgDrawState& s, const RvgRect& rect, int32_t vertex_min, int32_t vertex_max) {
    if (!s.mirror_dsv || s.skipped || s.depth_as_frame) return false;
    NativeTarget* t = s.colour;
    if (s.gs.date) {
        // Without a sync (no copy to read) the draw tests whatever the stencil holds.
        if (!t->mirrorInStep) rvg_mirror_sync(t, s.mirror_dsv);
        t->mirrorReadByDate = 1;
        return true;
    }
    if (!t->mirrorInStep) return false;
    if (rvg_switches().mirror_lazy && !t->mirrorReadByDate) {
        const RvgRect scissor{s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1};
        const int64_t area = rvg_rect_overlap_area(rect, scissor, t->nativeWidth, t->nativeHeight);
        if (area >= rvg_mirror_drop_area(t) && rvg_alpha_varies(s, vertex_min, vertex_max)) {
            t->mirrorInStep = 0;
            rvg_exec_counters().mirror_drops++;
            rvg_exec_counters().counts[kCountMirrorDrop]++;
            return false;
        }
    }
    return true;
}

bool rvg_skip_state(const RvgDrawState& s, bool part, int light_kind) {
    if (!rvg_skip_list()) return false;
    const RvgSkipDraw d{part,
                        light_kind,
                        s.gs.blend.cad_mode != 0,
                        (s.gs.colour_mask & 15) == 8,
                        s.depth_as_frame,
                        s.textured && s.texture.target && s.texture.target == s.colour};
    return rvg_skip_match(d);
}

namespace {

// The assembly of a primitive's converted vertices into the pending draw: a point, a line (a
// quad of two triangles when thick), a triangle, and a sprite's two triangles (texels aligned,
// and the seams between sprites copied from a target opened).
void rvg_prim_point(const RvgPendingVertex p[1]) { g_pending.push_back(p[0]); }

void rvg_prim_line(const RvgPendingVertex p[2]) {
    RvgPendingVertex out[6];
    const int n = rvg_line_vertices(p[0], p[1], rvg_exec_frame().line_width, out);
    g_pending.insert(g_pending.end(), out, out + n);
}

void rvg_prim_triangle(const RvgPendingVertex p[3]) { g_pending.insert(g_pending.end(), p, p + 3); }

void rvg_prim_sprite(RvgPendingVertex p[2], const RvgGsVertex v[2], const RvgDrawState& s) {
    bool from_target = false;
    if (s.textured) {
        if (!s.uv) {
            rvg_vertex_project(p[0]);
            rvg_vertex_project(p[1]);
        }
        from_target = s.texture.target != nullptr;
        const RvgExecFrame& f = rvg_exec_frame();
        rvg_sprite_align(p[0], p[1], v, s.centre, s.scale_x, s.scale_y, from_target, f.design_x, f.design_y);
    }
    RvgPendingVertex out[6];
    rvg_sprite_vertices(p[0], p[1], false, out);
    const uint32_t first = uint32_t(g_pending.size());
    g_pending.insert(g_pending.end(), out, out + 6);
    if (from_target) rvg_sprite_seams(g_pending.data(), g_sprites, first, p[0], p[1]);
}

}  // namespace

void rvg_gs_primitive(uint32_t type, const RvgGsVertex* v, int count) {
    rvg_draw_state_prepare();
    const RvgDrawState& s = rvg_draw_state();
    if (count <= 0) return;
    if (!s.valid || s.skipped) {
        rvg_texture_feedback(nullptr, 0);
        if (!rvg_flicker_enabled()) return;
        // Kept as the GS gave them for the flicker analysis's record of the skipped draw.
        const RvgVertexSpace space = vertex_space(s);
        for (int i = 0; i < std::min(count, 3); ++i) g_pending.push_back(rvg_vertex_convert(v[i], space));
        return;
    }
    RvgVertexSpace space = vertex_space(s);
    RvgPendingVertex p[3];
    count = std::min(count, 3);  // a primitive has at most three vertices
    for (int i = 0; i < count; ++i) p[i] = rvg_vertex_convert(v[i], space);
    // Flat shading takes the colour of the vertex that completed the primitive; Direct3D's
    // constant attributes come from a triangle's first vertex, so every vertex carries it.
    if (s.flat)
        for (int i = 0; i + 1 < count; ++i) p[i].rgba = p[count - 1].rgba;
    rvg_texture_feedback(p, count);
    if (!s.valid || s.skipped) return;
    switch (type & 7) {
    case 0: rvg_prim_point(p); break;
    case 1:
    case 2:
        if (count >= 2) rvg_prim_line(p);
        break;
    case 6:
        if (count >= 2) rvg_prim_sprite(p, v, s);
        break;
    default:
        if (count >= 3) rvg_prim_triangle(p);
        break;
    }
}

void rvg_gs_flush() {
    if (g_pending.empty()) {
        g_sprites.clear();
        return;
    }
    RvgExecCounters& counters = rvg_exec_counters();
    uint64_t mark = rvg_exec_frame().profile ? rvg_cycle_counter() : 0;
    const uint32_t count = uint32_t(g_pending.size());
    counters.counts[kCountBatches]++;
    counters.counts[kCountGsVerts] += count;
    if (g_drawn.active) rvg_note_drawn_rect();
    const RvgDrawState& s = rvg_draw_state();
    if (s.valid && !s.skipped) {
        RvgGsDraw d{};
        d.first = rvg_stream_reserve(g_pending.data(), count, sizeof(RvgPendingVertex), &d.buffer);
        d.count = count;
        RvgVertexMeasure m = rvg_vertex_measure(g_pending.data(), count);
        d.rect = m.rect;
        d.alpha_min = m.alpha_min;
        d.alpha_max = m.alpha_max;
        if (rvg_flicker_enabled()) {
            d.data_hash = rvg_fnv1a(g_pending.data(), count * uint32_t(sizeof(RvgPendingVertex)));
            d.v0_rgba = g_pending[0].rgba;
            d.v0_u = g_pending[0].s;
            d.v0_v = g_pending[0].t;
        }

        NativeTarget* t = s.colour;
        RvgCoverTarget cover{s.prim_type, t != nullptr, s.depth_as_frame, t->samples, t->nativeWidth,
                             t->nativeHeight, {s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1}};
        bool covers = rvg_covering_sprites(g_pending.data(), count, cover);
        if (rvg_skip_state(s, false, 0)) {
            end_flush(mark);
            return;
        }
        // The batch's queries read the depth as it is now: drawn before any other draw.
        if (flare_batch_pending() && !flare_batch_owns(s.colour, s.depth, s.textured, s.depth_as_frame))
            flare_queries_flush();
        const uint8_t mask = pass_mask(s, 0);
        const bool flat_alpha =
            rvg_flat_alpha_write(s.gs, covers, rvg_depth_tested(s), s.textured, m.alpha_min, m.alpha_max);
        d.mirror = rvg_submit_prologue(s, d.rect, m.alpha_min, m.alpha_max);
        if (flat_alpha && s.mirror_dsv && !d.mirror && rvg_switches().mirror_lazy) {
            // One alpha written over the whole target: the mirror is in step from this draw on.
            s.colour->mirrorInStep = 1;
            d.mirror = true;
        }
        if (flat_alpha) s.colour->mirrorReadByDate = 0;
        d.covering = covers && s.gs.passes == 1 && !s.gs.pass1_alpha_test && !s.gs.pass2_kind && !s.gs.date &&
                     s.gs.scanmsk < 2 && !rvg_depth_tested(s);
        if (covers) {
            RvgClearInput in{};
            in.switch_on = rvg_switches().fast_clear;
            in.traced = rvg_exec_frame().traced || rvg_flicker_enabled();  // every draw drawn and recorded
            in.passes = s.gs.passes;
            in.alpha_test = s.gs.pass1_alpha_test || s.gs.pass2_kind;
            in.date = s.gs.date;
            in.scan_mask = s.gs.scanmsk >= 2;
            in.textured = s.textured;
            in.blended = s.gs.blend.blend_on;
            in.flags = s.flags;
            in.frame_psm = s.gs.frame_psm;
            in.flat_colour = m.flat_colour;
            in.flat_depth = m.flat_depth;
            in.fbmsk = s.gs.fbmsk;
            in.colour_mask = mask;
            in.fba = s.gs.fba;
            in.writes_depth = pass_depth(s, 0);
            in.depth_tested = rvg_depth_tested(s);
            in.mirror = d.mirror;
            in.known_alpha = t->knownAlpha;
            in.rgba = g_pending[0].rgba;
            in.z = g_pending[0].z;
            d.clear = rvg_fast_clear_decide(in);
        }
        if (!d.clear.flags && !s.depth_as_frame && ((s.flags & (1u << 20)) || s.gs.blend.cad_mode == 2)) {
            // The target as this draw finds it, for the DATE test or the blend in the program.
            int reason = (s.flags & (1u << 20)) ? kRvgCopyDate : kRvgCopyAd;
            d.copy_view = static_cast<ID3D11ShaderResourceView*>(rvg_exec_target_copy(s.colour, false, reason));
        }
        const bool traced = rvg_exec_frame().traced;
        if (traced) rvg_trace_gs_draw(s, g_pending.data(), count);
        if (s.textured) rvg_stale_note(s.texture.target, "a GS draw", -1);
        rvg_state_handover();
        rvg_via_submit_gs_draw(d);
        rvg_note_target_writes(s, d.rect, flat_alpha ? int32_t(m.alpha_min | (s.gs.fba ? 0x80 : 0)) : -1);
        if (traced) rvg_probe_read(s.colour);
    } else if (rvg_flicker_enabled()) {
        RvgGsDraw d{};
        d.data_hash = rvg_fnv1a(g_pending.data(), count * uint32_t(sizeof(RvgPendingVertex)));
        d.v0_rgba = g_pending[0].rgba;
        d.v0_u = g_pending[0].s;
        d.v0_v = g_pending[0].t;
        rvg_flicker_add_draw(rvg_flicker_record(s, rvg_state_views(s), 2, count,
                                                rvg_vertex_measure(g_pending.data(), count).rect, d.data_hash, &d));
    }
    end_flush(mark);
}

void rvg_gs_texflush() {
    RvgDrawState& s = rvg_draw_state();
    if (!s.valid || !s.textured || !s.texture.target) return;
    if (s.texture.target == s.depth) {
        rvg_gs_flush();
        return;
    }
    if (s.texture.target != s.colour || s.skipped) return;
    if (!s.drawn_list_started) {
        s.drawn_list_started = true;
        const NativeTarget* t = s.colour;
        rvg_job_targets_apply(t);
        g_drawn.rects.clear();
        bool known = t->drawnRight > t->drawnLeft && t->drawnBottom > t->drawnTop && t->drawnRight <= t->nativeWidth &&
                     t->drawnBottom <= t->nativeHeight;
        g_drawn.rects.push_back(known ? RvgRect{t->drawnLeft, t->drawnTop, t->drawnRight, t->drawnBottom}
                                      : RvgRect{0, 0, t->nativeWidth, t->nativeHeight});
        g_drawn.active = true;
    }
    rvg_note_drawn_rect();
}

void rvg_gs_drawn_forget() { g_drawn = DrawnRects{}; }

void rvg_gs_frame_reset() {
    // The next frame may be submitted by another thread: its first draw hands the state over.
    rvg_state_changed();
    g_pending.clear();
    g_sprites.clear();
    g_drawn = DrawnRects{};
}
