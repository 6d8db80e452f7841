// A GS draw's Direct3D side, on the submit thread: a covering flat draw done as a clear, or the
// draw's passes (the alpha test's pass and fail sides), each with its blend, depth-stencil state,
// pixel program and constants; a C = Ad pass as two instances of one draw or as two draws; the
// alpha mirror's record of each pass and its pass where the written bit varies; the targets'
// alpha bounds. A depth buffer drawn as a frame takes its texture's depth.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"

namespace {

constexpr int kCountDraws = 0;
constexpr int kCountAlphaAbove80 = 43;
constexpr int kCountAd2Inst = 44;
constexpr int kCountAdTwice = 45;
constexpr int kCountMirrorPass = 46;
constexpr int kCountMirrorFold = 48;
constexpr int kCountFastClears = 61;
constexpr int kStageSubmit = 11;
constexpr int kPixelDepthCopy = 2;
constexpr int kPixelFold = 11;  // 12 flat

// The fold's depth-stencil state: the fixed EQUAL test that the draw's instances pass (they write
// the stored depth) and the mirror instance fails (so that the depth-fail operation marks it).
constexpr uint8_t kDepthEqual = 4;
constexpr uint8_t kStencilFoldReplace = 4, kStencilFoldDate = 5;

}  // namespace

RvgPixelConstants rvg_pixel_constants(const RvgDrawState& s, uint32_t flags) {
    RvgPixelConstants c{};
    c.tex_rect[0] = s.texture.offset[0];
    c.tex_rect[1] = s.texture.offset[1];
    c.tex_rect[2] = s.texture.inverse_size[0];
    c.tex_rect[3] = s.texture.inverse_size[1];
    c.flags = flags;
    c.aref = float(s.gs.aref);
    c.fix = float(s.gs.blend.fix);
    c.row_scale = s.scale_y;
    c.fog_ta0[0] = float(s.gs.fogcol.r);
    c.fog_ta0[1] = float(s.gs.fogcol.g);
    c.fog_ta0[2] = float(s.gs.fogcol.b);
    c.fog_ta0[3] = float(s.ta0);
    c.ta1[0] = float(s.ta1);
    c.ta1[1] = float(s.gs.blend.cad_selectors);
    c.ta1[2] = float(rvg_switches().aniso_zero);
    c.ta1[3] = float(rvg_exec_frame().anisotropy >= 2 ? rvg_exec_frame().anisotropy : 0);
    return c;
}

namespace {

// The blend state of a sub-pass: for the destination-alpha form of C = Ad, the first of two
// draws blends colour only, the second colour and alpha with the destination kept, and the
// two-instance form keeps or replaces alpha by the program's second output.
ID3D11BlendState* blend_state(const RvgDrawState& s, uint8_t mask, RvgAdForm form, int sub) {
    RvgBlendChoice choice{s.gs.blend.blend_on, s.gs.blend.source, s.gs.blend.destination, s.gs.blend.operation};
    if (form == kRvgAdTwice || form == kRvgAdPair) {
        if (sub == 0) return rvg_blend_state(choice, uint8_t(mask & 7), false);
        choice.destination = GS_FACTOR_ONE;
        return rvg_blend_state(choice, mask, false);
    }
    return rvg_blend_state(choice, mask, form == kRvgAdInstances);
}

std::atomic<uint32_t> g_alpha_lines{0};

// The bound log's C = Ad counts: the target's alpha bound within 0..0x80 or not, with DATE or not.
void bound_count(const RvgDrawState& s) {
    int32_t low = __atomic_load_n(&s.colour->alphaMin, __ATOMIC_RELAXED);
    int32_t high = __atomic_load_n(&s.colour->alphaMax, __ATOMIC_RELAXED);
    rvg_job_alpha_seen(s.colour, &low, &high);
    bool within = low >= 0 && high >= 0 && high <= 0x80;
    int slot = (within ? 1 : 3) + (s.gs.date ? 0 : 1);
    __atomic_fetch_add(&rvg_exec_counters().bound[slot], 1u, __ATOMIC_RELAXED);
}

// Frame capture's description of one draw of a GS batch (kRvgNoCapture when none runs).
uint32_t capture_gs_draw(const RvgDrawState& s, const RvgStateViews& views, uint32_t count, uint8_t mask,
                         bool depth_write, bool tested, RvgAdForm form, int sub, const RvgSubPass& sp) {
    if (!rvg_capture_active()) return kRvgNoCapture;
    CaptureCall c;
    c.kind = kCaptureKindGsBatch;
    c.ad_form = uint8_t(form == kRvgAdInstances ? 1 : form == kRvgAdPair ? 2 + sub : form == kRvgAdTwice ? 4 + sub : 0);
    c.prim = uint8_t(s.prim_type & 7);
    c.write_mask = mask;
    c.ztest = tested;
    c.zwrite = depth_write;
    c.zfunc = uint8_t(s.gs.depth_function);
    c.instances = uint16_t(sp.instances);
    c.fold = sp.folded ? 1 : 0;
    c.count = count;
    c.textured = s.textured;
    c.target = s.colour ? s.colour->block : 0;
    c.target_w = uint16_t(views.width);
    c.target_h = uint16_t(views.height);
    c.note = "gs batch";
    return rvg_capture_draw(c);
}

}  // namespace

FlickerDraw rvg_flicker_record(const RvgDrawState& s, const RvgStateViews& views, uint8_t kind, uint32_t count,
                               const RvgRect& rect, uint32_t data_hash, const RvgGsDraw* gs) {
    const GsDrawState& g = s.gs;
    const uint32_t fields[] = {s.prim_word, s.alpha_byte,     s.flags,        g.fbmsk,       g.depth_test,
                               g.depth_function, g.depth_write, g.date,       g.datm,        g.alpha_function,
                               g.aref,       g.afail,          g.colour_mask,  g.scissor_x,   g.scissor_y,
                               s.texture.flags};
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t v : fields) {
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
    }
    FlickerDraw f;
    f.kind = kind;
    // A state skipped for no reason it names (never worked out) or a part not drawn: "other".
    if (kind >= 2) f.skip = s.skipped && s.skip_reason ? s.skip_reason : 5;
    if (s.textured) {
        f.texture = s.texture.word;
        if (kind == 0 || kind == 2) f.mean = s.texture.mean;
    }
    f.prim = uint16_t(s.prim_word & 0x7FF);
    f.vertices = count;
    f.frame = s.colour ? int32_t(s.colour->block) : -1;
    f.state = hash;
    f.ps = s.flags;
    f.texture_view = uint32_t(reinterpret_cast<uintptr_t>(s.texture.view));
    f.frame_view = uint32_t(reinterpret_cast<uintptr_t>(views.rtv));
    f.x0 = int16_t(float(rect.x0) / s.scale_x);
    f.y0 = int16_t(float(rect.y0) / s.scale_y);
    f.x1 = int16_t(float(rect.x1) / s.scale_x);
    f.y1 = int16_t(float(rect.y1) / s.scale_y);
    f.data = data_hash;
    if (gs) {
        f.v0_colour = gs->v0_rgba;
        f.v0_u = gs->v0_u;
        f.v0_v = gs->v0_v;
    }
    return f;
}

namespace {
thread_local uint32_t t_bound_wrong = 0;
}  // namespace

void rvg_flicker_bound_begin() { t_bound_wrong = 0; }

void rvg_flicker_bound_check(bool part) {
    // The context is read once the D3D thread has made every call queued before.
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) rvg_d3d_flush();
    char text[400];
    // Only the bindings this draw uses: a frame's first draws find slots of earlier frames' draws
    // still bound that the reset cache no longer names (an index buffer, a texture, a sampler).
    const RvgDrawState& s = rvg_submit_state().state;
    uint32_t unused = kRvgBindTexture1 | (part ? 0u : kRvgBindIndexBuffer);
    if (!s.textured) unused |= kRvgBindTexture0 | kRvgBindSampler0;
    const uint32_t bits = rvg_state_names(text, sizeof text) & ~unused;
    if (bits & ~t_bound_wrong) rvg_flicker_note("bound state differs from the cache: %s", text);
    t_bound_wrong |= bits;
}

uint32_t rvg_flicker_bound_found() { return t_bound_wrong; }

namespace {

void rvg_gs_draw_submit(const RvgGsDraw& draw, const uint8_t*) {
    if (!rvg_fast_clear(draw)) rvg_draw_passes(draw);
}

// The alpha-test gate of a pass: 1 the first pass of a tested state keeps what passes, 2 a
// second pass keeps what fails.
int pass_gate(const RvgDrawState& s, int pass) {
    return pass == 0 ? (s.gs.pass1_alpha_test ? 1 : 0) : (s.gs.pass2_kind == 2 ? 2 : 0);
}

// The alphas a pass writes, and its texture's alpha range when it reads the texture's alpha.
RvgAlphaRange pass_range(const RvgDrawState& s, int pass, int32_t vertex_min, int32_t vertex_max, bool* tcc,
                         int32_t* tex_low, int32_t* tex_high) {
    *tex_low = 0;
    *tex_high = 255;
    *tcc = s.textured && (s.texture.flags & 8);
    if (s.textured) {
        int32_t bound_low = -1, bound_high = -1;
        rvg_texture_target_bound(s, &bound_low, &bound_high);
        rvg_texture_alpha_range((s.texture.flags >> 12) & 3, s.ta0, s.ta1, tex_low, tex_high, bound_low, bound_high);
    }
    return rvg_draw_alpha_range(s.textured, *tcc, (s.texture.flags >> 1) & 3, *tex_low, *tex_high,
                                s.gs.alpha_function, s.gs.aref, pass_gate(s, pass), vertex_min, vertex_max);
}

std::atomic<uint32_t> g_mirror_lines{0}, g_bound_lines{0};

// What the mirror and bound logs tell of pass `pass` of the state (vertex alphas within
// vertex_min..vertex_max).
RvgPassLogDraw pass_log_draw(const RvgDrawState& s, int pass, int32_t vertex_min, int32_t vertex_max) {
    RvgPassLogDraw d{};
    bool tcc = false;
    d.written = pass_range(s, pass, vertex_min, vertex_max, &tcc, &d.texture_low, &d.texture_high);
    d.flat = s.flat;
    d.date = s.gs.date;
    d.fba = s.gs.fba;
    d.vertex_low = vertex_min;
    d.vertex_high = vertex_max;
    d.texture = s.textured ? (s.texture.target ? 1 : 2) : 0;
    d.texture_alpha = tcc;
    rvg_texture_target_bound(s, &d.bound_low, &d.bound_high);
    d.ta0 = s.ta0;
    d.ta1 = s.ta1;
    d.mode = uint8_t((s.texture.flags >> 12) & 3);
    d.tfx = uint8_t((s.texture.flags >> 1) & 3);
    d.alpha = uint8_t(s.alpha_byte);
    d.fbmsk = s.gs.fbmsk;
    const RvgStateViews& views = rvg_submit_state().views;
    d.width = views.width;
    d.height = views.height;
    if (s.colour) {
        d.block = s.colour->block;
        d.gs_width = s.colour->gsWidth;
        d.gs_height = s.colour->gsHeight;
    }
    return d;
}

// Folds the alphas a pass writes into its target's alpha bound (a covering pass sets it); with
// the bound log on, a write reaching above 0x80 counts and the first 24 are logged.
void rvg_alpha_bound_note(const RvgDrawState& s, RvgAlphaRange written, bool covering, int pass, int32_t vertex_min,
                int32_t vertex_max) {
    if (!rvg_switches().alpha_bound) return;
    const RvgAlphaRange landed = rvg_fba_range(written, s.gs.fba);
    if (rvg_switches().bound_log && landed.written && landed.high > 0x80) {
        rvg_exec_counters().bound[0]++;
        const uint32_t n = g_bound_lines.fetch_add(1, std::memory_order_relaxed);
        if (n < 24) {
            RvgPassLogDraw d = pass_log_draw(s, pass, vertex_min, vertex_max);
            d.written = landed;
            d.covering = covering;
            char text[512];
            rvg_bound_log_lines(d, n == 23, text, sizeof text);
            char* texture_line = std::strchr(text, '\n');
            if (texture_line) *texture_line++ = 0;
            log_printf("%s", text);
            if (texture_line) log_printf("%s", texture_line);
        }
    }
    // A submit worker's job changes the bound at its splice, in the submit thread's order.
    if (rvg_job_alpha_note(s.colour, landed.low, landed.high, landed.written, covering)) return;
    int32_t low = __atomic_load_n(&s.colour->alphaMin, __ATOMIC_RELAXED);
    int32_t high = __atomic_load_n(&s.colour->alphaMax, __ATOMIC_RELAXED);
    rvg_alpha_bound_fold(&low, &high, landed, covering);
    __atomic_store_n(&s.colour->alphaMin, low, __ATOMIC_RELAXED);
    __atomic_store_n(&s.colour->alphaMax, high, __ATOMIC_RELAXED);
}

// KZ8PC_RVG_MIRROR_ALL above 0, read once on first use: every alpha-writing pass is treated as
// writing both sides of 0x80 (a measurement of the mirror passes).
bool mirror_all() {
    static const bool on = [] {
        const char* v = std::getenv("KZ8PC_RVG_MIRROR_ALL");
        return v && std::atoi(v) > 0;
    }();
    return on;
}

// The pass's record of how it changes the alpha mirror, kept per thread for the run of like
// passes that follow.
struct MirrorMemo {
    bool known = false;
    uint64_t state = 0;
    int pass = 0;
    uint8_t mask = 0;
    int32_t vertex_min = 0, vertex_max = 0, tex_low = 0, tex_high = 0;
    RvgMirrorRecord record{};
};
thread_local MirrorMemo t_mirror;

RvgMirrorRecord mirror_record(const RvgDrawState& s, int pass, uint8_t mask, int32_t vertex_min, int32_t vertex_max) {
    bool tcc = false;
    int32_t tex_low = 0, tex_high = 255;
    const RvgAlphaRange range = pass_range(s, pass, vertex_min, vertex_max, &tcc, &tex_low, &tex_high);
    MirrorMemo& m = t_mirror;
    const uint64_t state = rvg_submit_state_count();
    if (m.known && m.state == state && m.pass == pass && m.mask == mask && m.vertex_min == vertex_min &&
        m.vertex_max == vertex_max && m.tex_low == tex_low && m.tex_high == tex_high)
        return m.record;
    RvgMirrorPass in{};
    in.date = s.gs.date;
    in.datm = s.gs.datm;
    in.depth_function = uint8_t(s.gs.depth_function);
    in.depth_test = s.depth && s.gs.depth_test;
    in.write_mask = mask;
    in.fbmsk = s.gs.fbmsk;
    in.fba = s.gs.fba;
    in.range = range;
    in.all = mirror_all();
    const bool textured_alpha = s.textured && tcc;
    const uint8_t reason = rvg_mirror_reason(vertex_min, vertex_max, textured_alpha, tex_low, tex_high);
    m.record = rvg_mirror_decide(in, reason);
    if (m.record.reason && rvg_switches().mirror_log) {
        const uint32_t n = g_mirror_lines.fetch_add(1, std::memory_order_relaxed);
        if (n < 40) {
            char text[320];
            rvg_mirror_log_line(pass_log_draw(s, pass, vertex_min, vertex_max), n == 39, text, sizeof text);
            log_printf("%s", text);
        }
    }
    m.known = true;
    m.state = state;
    m.pass = pass;
    m.mask = mask;
    m.vertex_min = vertex_min;
    m.vertex_max = vertex_max;
    m.tex_low = tex_low;
    m.tex_high = tex_high;
    return m.record;
}

// The mirror pass's line in a traced frame (such a frame never goes through the submit thread).
void trace_mirror_pass(const RvgMirrorRecord& r, int fold_instance, uint8_t function, bool after_writes) {
    if (rvg_on_submit_thread() || !rvg_exec_frame().traced) return;
    char line[200];
    rvg_mirror_trace_line(rvg_trace_next(), r, fold_instance, function, after_writes, line, sizeof line);
    log_printf("%s", line);
}

// A mirror pass, drawn or folded into its draw, counted by the reason class of its alpha range.
void rvg_mirror_pass_count(RvgExecCounters& counters, const RvgMirrorRecord& r) {
    counters.mirror_passes++;
    if (r.reason == 1) counters.mirror_tex_alpha++;
    else if (r.reason == 2) counters.mirror_vertex_alpha++;
    else if (r.reason == 3) counters.mirror_both++;
    else counters.mirror_neither++;
}

// The mirror pass that follows a draw whose written alpha bit varies: at the pixels whose bit is
// not the one kept, a DATE draw's pass inverts the mirror's bit (those pixels held DATM), another
// pass sets it; the draw's blend, depth-stencil state and pixel program are bound again after it.
void rvg_mirror_pass(const RvgDrawState& s, const RvgPassPlan& plan, const RvgMirrorDraw& d, ID3D11BlendState* blend,
                 ID3D11DepthStencilState* depth_state, bool stencil) {
    RvgExecCounters& counters = rvg_exec_counters();
    const RvgMirrorRecord& r = plan.record;
    rvg_mirror_pass_count(counters, r);
    counters.counts[kCountMirrorPass]++;
    if (!rvg_switches().mirror_pass) return;
    const bool date = r.mode == 2;
    const uint8_t function = rvg_mirror_pass_function(r.depth_function, plan.depth_write);
    RvgStatesDraw draw{};
    draw.depth_state = rvg_depth_state(r.depth_test, function, 0, date ? 3 : 1, date ? r.bit : 1);
    draw.stencil = date ? r.bit != 0 : true;
    draw.shader = rvg_mirror_pass_program(s.flat, false, d.pixel_kind >= 13);
    draw.constants = rvg_mirror_keep_buffer(r.keep);
    draw.blend = rvg_blend_state_off(0);
    draw.depth_state_after = depth_state;
    draw.stencil_after = stencil;
    draw.shader_after = rvg_pixel_program_of_kind(d.pixel_kind);
    draw.blend_after = blend;
    draw.indexed = d.indexed;
    draw.count = d.count;
    draw.first = d.first;
    draw.start_instance = d.start_instance;
    draw.capture_slot = kRvgNoCapture;
    rvg_d3d_draw_with_states(draw);
    trace_mirror_pass(r, -1, function, plan.depth_write);
}

// What the sub-pass last bound, for the mirror pass to bind again.
thread_local ID3D11BlendState* t_bound_blend = nullptr;
thread_local ID3D11DepthStencilState* t_bound_depth = nullptr;
thread_local bool t_bound_stencil = false;

}  // namespace

void rvg_texture_target_bound(const RvgDrawState& s, int32_t* low, int32_t* high) {
    *low = *high = -1;
    const NativeTarget* t = s.textured ? static_cast<const NativeTarget*>(s.texture.target) : nullptr;
    if (!t || !rvg_switches().alpha_bound) return;
    *low = __atomic_load_n(&t->alphaMin, __ATOMIC_RELAXED);
    *high = __atomic_load_n(&t->alphaMax, __ATOMIC_RELAXED);
    rvg_job_alpha_seen(t, low, high);
}

RvgMirrorRecord rvg_pass_mirror_record(int pass, bool mirror, int32_t vertex_min, int32_t vertex_max) {
    const RvgDrawState& s = rvg_submit_state().state;
    RvgMirrorRecord r{};
    r.depth_test = 1;
    if (!mirror || pass >= s.gs.passes) return r;
    const uint8_t mask = uint8_t((pass == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
    return mirror_record(s, pass, mask, vertex_min, vertex_max);
}

void rvg_alpha_log(int pass, int32_t vertex_min, int32_t vertex_max, bool part) {
    const RvgDrawState& s = rvg_submit_state().state;
    if (s.gs.fbmsk >> 31) return;
    bool tcc = false;
    int32_t tex_low = 0, tex_high = 255;
    const RvgAlphaRange range = pass_range(s, pass, vertex_min, vertex_max, &tcc, &tex_low, &tex_high);
    if (!range.written || range.high <= 128) return;
    rvg_exec_counters().counts[kCountAlphaAbove80]++;
    uint32_t n = g_alpha_lines.fetch_add(1, std::memory_order_relaxed);
    if (n >= 16) return;
    const RvgStateViews& views = rvg_submit_state().views;
    RvgAlphaLogDraw line{part, range, views.width, views.height, s.gs.frame_psm, s.prim_word,
                         s.alpha_byte, s.textured, tcc, vertex_min, vertex_max};
    char text[320];
    rvg_alpha_log_line(line, n == 15, text, sizeof text);
    log_printf("%s", text);
}

bool rvg_pass_plan(int p, bool part, bool mirror, int32_t vertex_min, int32_t vertex_max, RvgPassPlan* out) {
    const RvgDrawState& s = rvg_submit_state().state;
    RvgPassPlan& plan = *out;
    plan = RvgPassPlan{};
    plan.mask = uint8_t((p == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
    plan.depth_write = s.depth && (p == 0 ? s.gs.pass1_depth_write : s.gs.pass2_depth_write);
    if (!plan.mask && !plan.depth_write) return false;
    bool tcc = false;
    int32_t tex_low = 0, tex_high = 255;
    plan.written = pass_range(s, p, vertex_min, vertex_max, &tcc, &tex_low, &tex_high);
    plan.pass = p;
    plan.vertex_min = vertex_min;
    plan.vertex_max = vertex_max;
    if (mirror) {
        plan.record = mirror_record(s, p, plan.mask, vertex_min, vertex_max);
    } else {
        plan.record = RvgMirrorRecord{};
        plan.record.depth_test = 1;
    }
    const RvgSwitches& sw = rvg_switches();
    plan.form = rvg_ad_form(s.gs, false, plan.mask, plan.depth_write, sw.ad_inst, plan.record.mode, sw.date_pair);
    plan.subs = plan.form == kRvgAdTwice || plan.form == kRvgAdPair ? 2 : 1;
    plan.flags = rvg_pass_flags(s.flags, s.gs, p);
    // The fold tests the draw's depth in the program against the Z buffer bound read-only: a pass
    // that writes depth keeps its mirror pass apart, and so does the instanced C = Ad form drawn once.
    const RvgStateViews& views = rvg_submit_state().views;
    plan.fold = plan.record.pass && sw.mirror_fold && sw.mirror_pass && !plan.depth_write && !s.depth_as_frame &&
                views.fold_dsv && views.fold_depth && !(plan.form == kRvgAdInstances && sw.ad_once);
    RvgExecCounters& counters = rvg_exec_counters();
    if (plan.form != kRvgAdNone && sw.bound_log) bound_count(s);
    if (plan.form == kRvgAdInstances) {
        plan.flags |= 1u << 25;
        counters.counts[kCountAd2Inst]++;
    } else if (plan.form != kRvgAdNone) {
        counters.counts[kCountAdTwice]++;
    }
    if (sw.alpha_log && (plan.mask & 8)) rvg_alpha_log(p, vertex_min, vertex_max, part);
    return true;
}

RvgSubPass rvg_sub_pass_bind(const RvgPassPlan& plan, int sub, int pixel_kind, bool part) {
    const RvgSubmitState& received = rvg_submit_state();
    const RvgDrawState& s = received.state;
    const RvgStateViews& views = received.views;
    const RvgMirrorRecord& r = plan.record;
    // The mirror pass goes into the last draw of the pass (a two-draw C = Ad pass writes alpha there).
    const bool fold = plan.fold && sub == plan.subs - 1;
    uint32_t flags = plan.flags | (part ? kRvgPartRectFlag : 0u);
    if (fold) {
        // The draw's own depth test is done by the program; the fixed test is EQUAL to what it reads.
        flags |= 1u << 26 | uint32_t(r.keep & 1) << 27 | uint32_t(r.depth_function & 7) << 28 |
                 uint32_t(r.depth_test ? 1 : 0) << 31;
        const bool date = r.mode == 2;
        const uint8_t reference = date ? r.bit : 1;
        t_bound_depth = rvg_depth_state(1, kDepthEqual, 0, date ? kStencilFoldDate : kStencilFoldReplace, reference);
        t_bound_stencil = reference != 0;
        pixel_kind = kPixelFold + (s.flat ? 1 : 0);
    } else {
        const uint8_t stencil = rvg_pass_stencil_mode(plan.form, r.mode, sub);
        const bool tested = s.depth && s.gs.depth_test;
        t_bound_depth = rvg_depth_state(tested, uint8_t(s.gs.depth_function), plan.depth_write, stencil, r.bit);
        t_bound_stencil = r.bit != 0;
    }
    // The depth texture is bound only beside the read-only view of its own Z buffer. Targets bound
    // anew unbind the texture (it may be one of them): it is bound again.
    if (views.rtv || views.dsv) {
        rvg_bind_targets(views.rtv, fold ? views.fold_dsv : views.dsv, views.width, views.height);
        rvg_bind_depth_texture(fold ? views.fold_depth : nullptr);
        if (s.textured) rvg_bind_texture(static_cast<ID3D11ShaderResourceView*>(s.texture.view));
    }
    rvg_bind_depth_state(t_bound_depth, t_bound_stencil ? 1 : 0);
    rvg_set_pixel_shader(pixel_kind);
    RvgPixelConstants constants = rvg_pixel_constants(s, flags);
    if (part) std::memset(constants.tex_rect, 0, sizeof constants.tex_rect);
    rvg_set_constants_ps(&constants, sizeof constants);
    t_bound_blend = blend_state(s, plan.mask, plan.form, sub);
    rvg_bind_blend_state(t_bound_blend);
    if (rvg_flicker_enabled()) rvg_flicker_bound_check(part);
    RvgSubPass out{1, 0, fold};
    if (plan.form == kRvgAdInstances) out.instances = rvg_switches().ad_once ? 1 : 2;
    if (plan.form == kRvgAdPair) out.offset = uint32_t(sub);
    // The mirror's instance is the last: 1, or 2 after the two instances of a C = Ad draw.
    if (fold) out.instances++;
    return out;
}

void rvg_sub_pass_after(const RvgPassPlan& plan, int sub, const RvgMirrorDraw& d) {
    const RvgDrawState& s = rvg_submit_state().state;
    // Once the pass is drawn whole: a DATE draw's second draw, tested after the mirror pass had
    // inverted its pixels' bits, would find them refused.
    if (plan.record.pass && sub == plan.subs - 1) {
        if (d.folded) {
            RvgExecCounters& counters = rvg_exec_counters();
            rvg_mirror_pass_count(counters, plan.record);
            counters.mirror_folded++;
            counters.counts[kCountMirrorFold]++;
            trace_mirror_pass(plan.record, plan.form == kRvgAdInstances && !rvg_switches().ad_once ? 2 : 1, 4, false);
        } else {
            rvg_mirror_pass(s, plan, d, t_bound_blend, t_bound_depth, t_bound_stencil);
        }
    }
    const uint8_t written = plan.subs == 2 && sub == 0 ? uint8_t(plan.mask & 7) : plan.mask;
    if (!(written & 8) || !s.colour) return;
    if (plan.form == kRvgAdInstances && rvg_switches().ad_once) return;
    rvg_alpha_bound_note(s, plan.written, d.covering, plan.pass, plan.vertex_min, plan.vertex_max);
}

bool rvg_fast_clear(const RvgGsDraw& d) {
    const RvgClearDecision& c = d.clear;
    if (!c.flags) return false;
    const RvgSubmitState& received = rvg_submit_state();
    const RvgStateViews& views = received.views;
    ID3D11RenderTargetView* rtv = views.rtv;
    ID3D11DepthStencilView* dsv = views.dsv;
    if (((c.flags & kRvgClearColour) && !rtv) || ((c.flags & (kRvgClearDepth | kRvgClearMirror)) && !dsv)) return false;
    if (c.flags & kRvgClearColour) rvg_d3d_clear_colour(rtv, c.colour, kRvgNoCapture);
    if (c.flags & (kRvgClearDepth | kRvgClearMirror))
        rvg_d3d_clear_depth_stencil(dsv, uint32_t(c.flags >> 1) & 3, c.depth, c.stencil, kRvgNoCapture);
    rvg_exec_counters().counts[kCountFastClears]++;
    const RvgDrawState& s = received.state;
    const uint8_t mask = uint8_t(s.gs.pass1_colour_mask & s.gs.colour_mask);
    if (s.colour && !s.depth_as_frame && (mask & 8) && !(s.gs.fbmsk >> 31)) {
        bool tcc = false;
        int32_t tex_low = 0, tex_high = 255;
        rvg_alpha_bound_note(s, pass_range(s, 0, d.alpha_min, d.alpha_max, &tcc, &tex_low, &tex_high), d.covering, 0,
                   d.alpha_min, d.alpha_max);
    }
    return true;
}

namespace {

// A depth buffer drawn as a frame: the depth its texture holds written through the pixel
// program, no colour, no blend, no depth test.
void depth_frame_passes(const RvgGsDraw& d, const RvgDrawState& s) {
    RvgExecCounters& counters = rvg_exec_counters();
    rvg_bind_blend_state(rvg_blend_state_off(0));
    rvg_bind_depth_state(rvg_depth_state(0, 1, 1, 0, 0), 0);
    rvg_set_pixel_shader(kPixelDepthCopy);
    RvgPixelConstants constants = rvg_pixel_constants(s, rvg_pass_flags(s.flags, s.gs, 0));
    rvg_set_constants_ps(&constants, sizeof constants);
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        rvg_d3d_draw_vertices(d.count, d.first, 1, kRvgNoCapture);
        counters.counts[kCountDraws]++;
        counters.draws++;
        counters.verts += d.count;
    }
}

}  // namespace

void rvg_draw_passes(const RvgGsDraw& d) {
    const RvgSubmitState& received = rvg_submit_state();
    const RvgDrawState& s = received.state;
    RvgExecCounters& counters = rvg_exec_counters();
    uint64_t mark = rvg_exec_frame().profile ? rvg_cycle_counter() : 0;
    const RvgStateViews& views = received.views;
    // The GPU's checks of the draw's passes, its record at the place the check names.
    ID3D11Query* check = nullptr;
    const bool flicker = rvg_flicker_enabled();
    FlickerDraw record;
    if (flicker) {
        check = rvg_flicker_check_begin();
        record = rvg_flicker_record(s, views, 0, d.count, d.rect, d.data_hash, &d);
        rvg_flicker_bound_begin();
    }
    rvg_bind_targets(views.rtv, views.dsv, views.width, views.height);
    rvg_bind_scissor(s.scissor.x0, s.scissor.y0, s.scissor.x1, s.scissor.y1);
    rvg_bind_raster_state(rvg_draw_raster_state(0));
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY(s.topology));
    rvg_set_vertex_stage(0);
    const float viewport[4] = {float(views.width), float(views.height), 0, 0};
    rvg_set_constants_vs(viewport, sizeof viewport);
    rvg_bind_vertex_buffer(d.buffer, sizeof(RvgPendingVertex));
    if (s.textured) {
        rvg_bind_texture(static_cast<ID3D11ShaderResourceView*>(s.texture.view));
        const RvgSamplerDesc desc = rvg_sampler_desc(s.texture.sampler_key);
        bool linear = desc.filter != kRvgFilterPoint;
        rvg_bind_sampler((s.texture.sampler_key & 0x10000)
                             ? rvg_sampler_state_aniso(s.texture.clamp_u, s.texture.clamp_v, 1)
                             : rvg_sampler_state(linear, linear, s.texture.clamp_u, s.texture.clamp_v));
    } else {
        rvg_bind_untextured();
    }
    if (s.depth_as_frame) {
        depth_frame_passes(d, s);
        rvg_flicker_check_end(check, false, d.first, d.count, 0);
        if (flicker) rvg_flicker_add_draw(record);
        if (mark) counters.stage_ticks[kStageSubmit] += rvg_cycle_counter() - mark;
        return;
    }
    // t1 holds the target's copy for a draw that reads it and nothing for one that does not: a copy
    // an earlier draw left there makes the driver compile the same draw's programs once more.
    rvg_bind_texture1(d.copy_view);

    const int pixel_kind = s.flat ? 1 : 0;
    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        RvgPassPlan plan;
        if (!rvg_pass_plan(p, false, d.mirror, d.alpha_min, d.alpha_max, &plan)) continue;
        for (int sub = 0; sub < plan.subs; ++sub) {
            const RvgSubPass sp = rvg_sub_pass_bind(plan, sub, pixel_kind, false);
            rvg_d3d_draw_vertices(d.count, d.first, sp.instances,
                                  capture_gs_draw(s, views, d.count, plan.mask, plan.depth_write,
                                                  views.dsv && s.gs.depth_test, plan.form, sub, sp));
            counters.counts[kCountDraws]++;
            counters.draws++;
            counters.verts += d.count;
            const bool covering = d.covering && s.gs.passes == 1;
            rvg_sub_pass_after(plan, sub,
                               RvgMirrorDraw{false, d.count, d.first, 0, pixel_kind, covering, sp.folded});
        }
    }
    rvg_flicker_check_end(check, false, d.first, d.count, 0);
    if (flicker) {
        record.bound_wrong = rvg_flicker_bound_found();
        rvg_flicker_add_draw(record);
    }
    if (mark) counters.stage_ticks[kStageSubmit] += rvg_cycle_counter() - mark;
}

void rvg_via_submit_gs_draw(const RvgGsDraw& draw) { rvg_route::op_call<RvgGsDraw, rvg_gs_draw_submit>(draw); }
