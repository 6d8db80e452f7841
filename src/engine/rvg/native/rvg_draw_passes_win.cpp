// A GS draw's Direct3D side, on the submit thread: a covering flat draw done as a clear, or the
// draw's passes (the alpha test's pass and fail sides), each with its blend, depth-stencil state,
// pixel program and constants; a C = Ad pass as two instances of one draw or as two draws.
#include <atomic>
#include <cstring>

#include "engine/rvg/native/rvg_bound_state.h"
#include "engine/rvg/native/rvg_capture.h"
#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_d3d_calls.h"
#include "engine/rvg/native/rvg_draw_exec.h"
#include "engine/rvg/native/rvg_exec.h"
#include "engine/rvg/native/rvg_util.h"
#include "engine/rvg/native/rvg_exec_switches.h"
#include "engine/rvg/native/rvg_flicker.h"
#include "engine/rvg/native/rvg_rings.h"
#include "engine/rvg/native/rvg_state_cache.h"
#include "engine/rvg/native/rvg_submit_op.h"
#include "engine/rvg/native/rvg_target_calls.h"
#include "engine/rvg/native/rvg_targets.h"
#include "platform/log.h"

namespace {

constexpr int kCountDraws = 0;
constexpr int kCountAlphaAbove80 = 43;
constexpr int kCountAd2Inst = 44;
constexpr int kCountAdTwice = 45;
constexpr int kCountFastClears = 61;
constexpr int kStageSubmit = 11;
// The alpha mirror's record mode of a draw that takes no part in the mirror.
constexpr uint8_t kOutsideTheMirror = 0;

}  // namespace

// Packs the draw's state into the pixel program's constants, with integers passed as floats except
// the flags. The flags come from the caller because they differ from pass to pass, while the rest
// depends only on the draw, the switches and the frame.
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
    // An anisotropy below 2 is passed as 0, so 1 and 0 look the same to the program.
    c.ta1[3] = float(rvg_exec_frame().anisotropy >= 2 ? rvg_exec_frame().anisotropy : 0);
    return c;
}

namespace {

// The blend state of a sub-pass: for the destination-alpha form of C = Ad, the first of two
// draws blends colour only, the second colour and alpha with the destination kept, and the
// two-instance form keeps or replaces alpha by the program's second output.
ID3D11BlendState* blend_state(const RvgDrawState& s, uint8_t mask, RvgAdForm form, int sub) {
    RvgBlendChoice choice{s.gs.blend.blend_on, s.gs.blend.source, s.gs.blend.destination, s.gs.blend.operation};
    if (form == kRvgAdTwice) {
        // Masking with 7 drops the alpha bit: a mask of 15 becomes 7. The target's alpha must
        // survive this draw because the second one still blends by it.
        if (sub == 0) return rvg_blend_state(choice, uint8_t(mask & 7), false);
        // A destination factor of one keeps the first draw's colour whole while the second draw's
        // share is applied to it.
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
    // A negative bound on either end counts as not within, just like a high bound above 0x80.
    bool within = low >= 0 && high >= 0 && high <= 0x80;
    // Slots 1 and 2 are within the bound, with and without DATE; 3 and 4 are the same pair outside
    // it.
    int slot = (within ? 1 : 3) + (s.gs.date ? 0 : 1);
    __atomic_fetch_add(&rvg_exec_counters().bound[slot], 1u, __ATOMIC_RELAXED);
}

// Frame capture's description of one draw of a GS batch (kRvgNoCapture when none runs).
uint32_t capture_gs_draw(const RvgDrawState& s, const RvgStateViews& views, uint32_t count, uint8_t mask,
                         bool depth_write, bool tested, RvgAdForm form, int sub) {
    if (!rvg_capture_active()) return kRvgNoCapture;
    CaptureCall c;
    c.kind = kCaptureKindGsBatch;
    // 0 is a plain draw, 1 the two-instance form, and 4 and 5 the first and second of two draws.
    c.ad_form = uint8_t(form == kRvgAdInstances ? 1 : form == kRvgAdTwice ? 4 + sub : 0);
    c.prim = uint8_t(s.prim_type & 7);
    c.write_mask = mask;
    c.ztest = tested;
    c.zwrite = depth_write;
    c.zfunc = uint8_t(s.gs.depth_function);
    c.instances = form == kRvgAdInstances ? 2 : 1;
    c.count = count;
    c.textured = s.textured;
    c.target = s.colour ? s.colour->block : 0;
    c.target_w = uint16_t(views.width);
    c.target_h = uint16_t(views.height);
    c.note = "gs batch";
    return rvg_capture_draw(c);
}

// The flicker analysis's record of a GS draw: its state, target and rectangle in GS pixels.
void flicker_gs_draw(const RvgDrawState& s, const RvgStateViews& views, const RvgGsDraw& d) {
    const GsDrawState& g = s.gs;
    const uint32_t fields[] = {s.prim_word, s.alpha_byte,     s.flags,        g.fbmsk,       g.depth_test,
                               g.depth_function, g.depth_write, g.date,       g.datm,        g.alpha_function,
                               g.aref,       g.afail,          g.colour_mask,  g.scissor_x,   g.scissor_y,
                               s.texture.flags};
    uint32_t hash = 0x811C9DC5u;
    for (uint32_t v : fields) {
        // Each field goes in byte by byte, lowest first, and each byte is mixed in before the
        // multiply, so the order of the fields is part of the hash. Records made with a different
        // order cannot be compared.
        for (int b = 0; b < 4; ++b) hash = (hash ^ ((v >> (8 * b)) & 0xFF)) * 16777619u;
    }
    FlickerDraw f;
    f.kind = 0;
    f.prim = uint16_t(s.prim_word & 0x7FF);
    f.vertices = d.count;
    f.frame = s.colour ? int32_t(s.colour->block) : -1;
    f.state = hash;
    f.ps = s.flags;
    // Only the low 32 bits of the view pointers are kept, so these are labels for comparing draws
    // and cannot be turned back into pointers.
    f.texture_view = uint32_t(reinterpret_cast<uintptr_t>(s.texture.view));
    f.frame_view = uint32_t(reinterpret_cast<uintptr_t>(views.rtv));
    // The rectangle is in scaled target pixels. Dividing by the scale and truncating gives GS
    // pixels: 1280 at a scale of 2 becomes 640.
    f.x0 = int16_t(float(d.rect.x0) / s.scale_x);
    f.y0 = int16_t(float(d.rect.y0) / s.scale_y);
    f.x1 = int16_t(float(d.rect.x1) / s.scale_x);
    f.y1 = int16_t(float(d.rect.y1) / s.scale_y);
    rvg_flicker_add_draw(f);
}

void submit_body(const RvgGsDraw& draw, const uint8_t*) {
    // The clear is tried first, and the passes run only when it reports that it did nothing.
    if (!rvg_fast_clear(draw)) rvg_draw_passes(draw);
}

}  // namespace

// Works out the range of alpha one pass can write, from the texture, the vertices and the alpha
// test, then counts and logs the pass if the range goes above 128. It reads the current submit
// state, so it must run while that state still belongs to the draw.
void rvg_alpha_log(int pass, int32_t vertex_min, int32_t vertex_max, bool part) {
    const RvgDrawState& s = rvg_submit_state().state;
    // With bit 31 of the frame mask set, the top alpha bit is not written, so this draw cannot
    // lift an alpha above 0x80.
    if (s.gs.fbmsk >> 31) return;
    int32_t tex_low = 0, tex_high = 255;
    bool tcc = s.textured && (s.texture.flags & 8);
    if (s.textured) rvg_texture_alpha_range((s.texture.flags >> 12) & 3, s.ta0, s.ta1, &tex_low, &tex_high);
    // The first pass gives gate 1 when it has an alpha test, the second gives 2 when its kind is
    // 2, and anything else gives 0.
    int gate = pass == 0 ? (s.gs.pass1_alpha_test ? 1 : 0) : (s.gs.pass2_kind == 2 ? 2 : 0);
    RvgAlphaRange range = rvg_draw_alpha_range(s.textured, tcc, (s.texture.flags >> 1) & 3, tex_low, tex_high,
                                               s.gs.alpha_function, s.gs.aref, gate, vertex_min, vertex_max);
    if (!range.written || range.high <= 128) return;
    rvg_exec_counters().counts[kCountAlphaAbove80]++;
    // Each call takes its own number, so exactly the calls numbered 0 to 15 write a line, and
    // number 15 is marked as the last. The counter above goes on counting after that.
    uint32_t n = g_alpha_lines.fetch_add(1, std::memory_order_relaxed);
    if (n >= 16) return;
    const RvgStateViews& views = rvg_submit_state().views;
    RvgAlphaLogDraw line{part, range, views.width, views.height, s.gs.frame_psm, s.prim_word,
                         s.alpha_byte, s.textured, tcc, vertex_min, vertex_max};
    char text[320];
    rvg_alpha_log_line(line, n == 15, text, sizeof text);
    log_printf("%s", text);
}

bool rvg_fast_clear(const RvgGsDraw& d) {
    const RvgClearDecision& c = d.clear;
    if (!c.flags) return false;
    const RvgStateViews& views = rvg_submit_state().views;
    ID3D11RenderTargetView* rtv = views.rtv;
    ID3D11DepthStencilView* dsv = views.dsv;
    // Every view the clear needs is checked before anything is cleared. A missing one returns
    // false with the targets untouched, and the caller can still draw normally.
    if (((c.flags & kRvgClearColour) && !rtv) || ((c.flags & (kRvgClearDepth | kRvgClearMirror)) && !dsv)) return false;
    if (c.flags & kRvgClearColour) rvg_d3d_clear_colour(rtv, c.colour, kRvgNoCapture);
    // One call clears depth and mirror together. Bits 1 and 2 of the flags move down to form its
    // two-bit mask: flags of 6 give 3 for both, flags of 2 give 1.
    if (c.flags & (kRvgClearDepth | kRvgClearMirror))
        rvg_d3d_clear_depth_stencil(dsv, uint32_t(c.flags >> 1) & 3, c.depth, c.stencil, kRvgNoCapture);
    rvg_exec_counters().counts[kCountFastClears]++;
    return true;
}

// Binds what all passes share once, then for each pass sets the depth state, pixel program and
// constants, and for each draw within it the blend state. The targets and state come from the
// submit state, the vertices from the draw itself.
void rvg_draw_passes(const RvgGsDraw& d) {
    const RvgSubmitState& received = rvg_submit_state();
    const RvgDrawState& s = received.state;
    if (s.depth_as_frame) return;  // drawn only from a depth texture, which the texture side does not give yet
    RvgExecCounters& counters = rvg_exec_counters();
    // A mark of 0 means profiling is off, and the tick count at the end is then skipped.
    uint64_t mark = rvg_exec_frame().profile ? rvg_cycle_counter() : 0;
    const RvgStateViews& views = received.views;
    ID3D11DepthStencilView* dsv = views.dsv;
    if (rvg_flicker_enabled()) flicker_gs_draw(s, views, d);
    rvg_bind_targets(views.rtv, dsv, views.width, views.height);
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
        // Bit 0x10000 of the sampler key selects the anisotropic sampler. Otherwise one choice,
        // linear or point, serves both filter arguments, and any filter but point counts as
        // linear.
        rvg_bind_sampler((s.texture.sampler_key & 0x10000)
                             ? rvg_sampler_state_aniso(s.texture.clamp_u, s.texture.clamp_v, 1)
                             : rvg_sampler_state(linear, linear, s.texture.clamp_u, s.texture.clamp_v));
    }
    if (d.copy_view) rvg_bind_texture1(d.copy_view);

    for (int p = 0; p < s.gs.passes && p < 2; ++p) {
        // A channel is written only if both the pass and the draw allow it: 15 with 7 gives 7,
        // colour without alpha.
        const uint8_t mask = uint8_t((p == 0 ? s.gs.pass1_colour_mask : s.gs.pass2_colour_mask) & s.gs.colour_mask);
        const bool depth_write = dsv && (p == 0 ? s.gs.pass1_depth_write : s.gs.pass2_depth_write);
        // A pass that would change neither colour nor depth is skipped before it is counted or
        // logged. Without a depth view depth_write is false, so the mask alone decides.
        if (!mask && !depth_write) continue;
        uint32_t flags = rvg_pass_flags(s.flags, s.gs, p);
        RvgAdForm form = rvg_ad_form(s.gs, false, mask, depth_write, rvg_switches().ad_inst);
        int subs = form == kRvgAdTwice ? 2 : 1;
        if (form != kRvgAdNone && rvg_switches().bound_log) bound_count(s);
        if (rvg_switches().alpha_log && (mask & 8)) rvg_alpha_log(p, d.alpha_min, d.alpha_max, false);
        if (form == kRvgAdInstances) {
            // Bit 25 marks the two-instance form for the pixel program. It has to be set before
            // the flags are packed into the constants below.
            flags |= 1u << 25;
            counters.counts[kCountAd2Inst]++;
        } else if (form == kRvgAdTwice) {
            counters.counts[kCountAdTwice]++;
        }
        // Testing and writing depth are separate: a draw may write without testing, but without a
        // depth view it does neither.
        const bool tested = dsv && s.gs.depth_test;
        const uint8_t stencil = rvg_pass_stencil_mode(form, kOutsideTheMirror);
        rvg_bind_depth_state(rvg_depth_state(tested, s.gs.depth_function, depth_write, stencil, 0), 1);
        rvg_set_pixel_shader(s.flat ? 1 : 0);
        RvgPixelConstants constants = rvg_pixel_constants(s, flags);
        rvg_set_constants_ps(&constants, sizeof constants);
        // The two-draw form sends the same vertices twice with the same depth state, program and
        // constants; only the blend state changes.
        for (int sub = 0; sub < subs; ++sub) {
            rvg_bind_blend_state(blend_state(s, mask, form, sub));
            rvg_d3d_draw_vertices(d.count, d.first, form == kRvgAdInstances ? 2 : 1,
                                  capture_gs_draw(s, views, d.count, mask, depth_write, tested, form, sub));
            counters.counts[kCountDraws]++;
            counters.draws++;
            // Counted per draw call: 300 vertices add 600 in the two-draw form, but 300 in the
            // two-instance form, which is a single call.
            counters.verts += d.count;
        }
    }
    if (mark) counters.stage_ticks[kStageSubmit] += rvg_cycle_counter() - mark;
}

// submit_body is given as a template argument, so the operation carries only a draw, and the body
// reads everything else from the submit state.
void rvg_gs_draw_submit(const RvgGsDraw& draw) { rvg_submit_op<RvgGsDraw, submit_body>(draw); }
