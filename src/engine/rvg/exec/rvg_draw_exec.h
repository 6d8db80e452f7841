// The executor's GS draw path on Direct3D 11: the draw state worked out from the GS registers
// (targets, scale, scissor, texture, flags), the pending vertices the primitives add, the flush
// that turns them into one draw (or a clear), and the passes the submit side draws it in.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs_state.h"
#include "engine/rvg/exec/rvg_draw_rules.h"
#include "engine/rvg/exec/rvg_draw_state.h"
#include "engine/rvg/exec/rvg_prim_assembly.h"
#include "engine/rvg/textures/rvg_texture_bind.h"

struct NativeTarget;

struct RvgDrawState {
    bool valid = false, skipped = false;
    // Why a state is skipped: 1 nothing passes, 2 no target, 3 no texture, 4 an empty scissor, 5 other.
    uint8_t skip_reason = 0;
    GsDrawState gs{};
    uint32_t prim_type = 0;
    uint32_t topology = 4;
    NativeTarget* colour = nullptr;
    NativeTarget* depth = nullptr;
    bool depth_as_frame = false;
    bool textured = false, uv = false, flat = false;
    float scale_x = 1, scale_y = 1, centre = 0.5f;
    uint32_t depth_psm = 0x30;
    uint32_t ofx = 0, ofy = 0;
    RvgNativeScissor scissor{};
    RvgTextureBind texture{};
    uint32_t flags = 0;  // the pixel program's flags word before the passes
    uint8_t ta0 = 0, ta1 = 0;
    uint32_t prim_word = 0;  // PRIM in force, for the logs
    uint8_t alpha_byte = 0;  // ALPHA's selectors, for the logs
    bool drawn_list_started = false;  // a TEXFLUSH of this state started the drawn rectangles
    // The view whose stencil holds the colour target's alpha mirror, bound in place of the depth
    // target's (the same view when the mirror lives in its stencil), or none.
    ID3D11DepthStencilView* mirror_dsv = nullptr;
    // The texture is a single-sampled colour target other than the frame's (a merged draw may
    // read it while its mirror pass is folded in).
    bool texture_target_mergeable = false;
};

// The draw state as the submit side takes it: handed over by the executor once for each state it
// draws with, with its targets' views as they were then (the submit side never reads a target's
// surfaces, which the executor may make again while earlier draws wait in the queue).
struct RvgStateViews {
    ID3D11RenderTargetView* rtv;  // none for a depth buffer drawn as a frame
    ID3D11DepthStencilView* dsv;  // the depth target's, or a depth frame's own
    int32_t width, height, samples;
    // With the mirror fold on: the read-only twin of the view holding the alpha mirror and that
    // Z buffer's depth texture, which a draw with its mirror pass folded in binds together (both
    // none when the mirror is not a single-sampled Z buffer's stencil).
    ID3D11DepthStencilView* fold_dsv;
    ID3D11ShaderResourceView* fold_depth;
};
struct RvgSubmitState {
    RvgDrawState state;
    RvgStateViews views;
};
// Executor: hands the draw state over, unless that was done since it last changed.
void rvg_state_handover();
// The next hand-over is made whole whatever was handed over before: the state goes to another
// thread (a submit worker's job begins or ends).
void rvg_state_handover_again();
// The executor's draw state changed: worked out again (whole), or only its texture side taken
// afresh.
void rvg_state_changed(bool whole = true);
// The receiving thread's draw state, and how many states it has received: a texture-only change
// hands the state over without counting a new one.
const RvgSubmitState& rvg_submit_state();
uint64_t rvg_submit_state_count();

// One GS draw as the submit side takes it, drawn with the state handed over before it.
struct RvgGsDraw {
    ID3D11Buffer* buffer;
    uint32_t first, count;
    RvgRect rect;
    int32_t alpha_min, alpha_max;
    ID3D11ShaderResourceView* copy_view;  // the target as the draw found it (DATE, C = Ad)
    RvgClearDecision clear;
    bool mirror;    // the draw keeps its target's alpha mirror in step
    bool covering;  // the draw writes every pixel of its target once (its alpha bound is what it writes)
    // For the flicker analysis's record (while it is on): the vertices' hash and the first vertex.
    uint32_t data_hash, v0_rgba;
    float v0_u, v0_v;
};

struct RvgRunTarget;

RvgDrawState& rvg_draw_state();
// Works the draw state out again from the register file.
void rvg_gs_registers();
// The whole draw state for a resolved run: its saved form's size, the state saved (a reason when
// a run cannot hold it; `target` names the targets it draws into and whether the colour target
// keeps an alpha mirror), and a saved state put back after its targets were found unchanged (once
// for each target in a replay), its texture looked up again; false when its targets changed.
uint32_t rvg_gs_state_size();
const char* rvg_gs_state_save(uint8_t* out, RvgRunTarget* target);
bool rvg_gs_state_load(const uint8_t* saved, uint64_t replay);
// After a change of texture registers alone: only the texture side of a valid, drawable state
// is taken again (its binding, flag bits and TEXA values; the rectangles a TEXFLUSH started are
// forgotten). False when the whole state must be worked out: a skipped state, a depth frame, or
// a target of at most 64 x 64 GS pixels, which its texture may hold at GS resolution.
bool rvg_texture_only();
// The same change in a resolved run: the texture side it gave saved while the run is recorded
// (`texture_only` false when the whole state was worked out instead), and put back at a replay
// while the texture lookup's note of it still holds for the registers; else taken again as
// rvg_texture_only takes it (and with its result).
uint32_t rvg_gs_texture_size();
void rvg_gs_texture_save(uint8_t* out, bool texture_only);
bool rvg_gs_texture_load(const uint8_t* saved);
// The pending GS vertices and their flush into one draw.
std::vector<RvgPendingVertex>& rvg_pending_vertices();
void rvg_gs_flush();
// The frame's close: nothing pending or noted is carried into the next frame.
void rvg_gs_frame_reset();
// TEXFLUSH while the draw textures from a target: from its own colour target, the rectangles it
// draws from then on are noted, so that a later primitive reading them takes the texture afresh;
// from its depth target, the pending draw is flushed.
void rvg_gs_texflush();
// Stops the noting of drawn rectangles a TEXFLUSH started.
void rvg_gs_drawn_forget();
// A primitive the vertex queue completed.
void rvg_gs_primitive(uint32_t type, const RvgGsVertex* vertices, int count);
// The draw's Direct3D side: a covering flat draw as a clear, else its passes. Runs on the submit
// thread when the frame is routed through it, else at once.
bool rvg_fast_clear(const RvgGsDraw& draw);
void rvg_draw_passes(const RvgGsDraw& draw);
// A pass of the submit side's draw state that may write alphas above 0x80 where alpha bit 7 is
// writable (its vertices' alphas within vertex_min..vertex_max): counted, and the first 16 logged
// as a GS draw or a part's ("VU1").
void rvg_alpha_log(int pass, int32_t vertex_min, int32_t vertex_max, bool part);
// The pixel program's constants (the layout of CbPs) of a state's pass with its flags word.
struct RvgPixelConstants {
    float tex_rect[4];
    uint32_t flags;
    float aref, fix, row_scale;
    float fog_ta0[4];
    float ta1[4];
};
static_assert(sizeof(RvgPixelConstants) == 64, "CbPs takes 64 bytes");
RvgPixelConstants rvg_pixel_constants(const RvgDrawState& state, uint32_t flags);
// The flicker analysis's record of a draw (kind 0 a GS draw, 1 a model part, 2 a skipped GS draw,
// 3 a model part not drawn) of `count` vertices or indices with the state it had: its state,
// target, texture, rectangle in GS pixels and the hash of its data (a GS draw's first vertex too).
struct FlickerDraw;
FlickerDraw rvg_flicker_record(const RvgDrawState& state, const RvgStateViews& views, uint8_t kind, uint32_t count,
                               const RvgRect& rect, uint32_t data_hash, const RvgGsDraw* gs = nullptr);
// With the flicker analysis on, around a drawn draw: `begin` forgets the bound-state differences
// found so far, `check` (after each pass's binding) compares the context's real bindings with the
// bound-state cache and notes each difference not seen before in the draw, `found` gives them all.
void rvg_flicker_bound_begin();
void rvg_flicker_bound_check(bool part);
uint32_t rvg_flicker_bound_found();
// The views a state's draws bind (none when it has no target).
RvgStateViews rvg_state_views(const RvgDrawState& state);
// The full-target triangle of the pass bound last (the mirror sync, post effects, draws at half
// strength, flare queries); while the frame capture records draws it is described there first,
// as a pass named by the calling thread's bound pixel program.
void rvg_pass_fullscreen(ID3D11ShaderResourceView* texture_0, ID3D11ShaderResourceView* texture_1,
                         ID3D11SamplerState* sampler);
// Hands a draw to the submit thread (at once while submission is not active): done as a fast
// clear when it qualifies, else bound and submitted with its passes.
void rvg_via_submit_gs_draw(const RvgGsDraw& draw);

// The pixel flags word's bit that takes the texture's rectangle from a part's instance record.
constexpr uint32_t kRvgPartRectFlag = 1u << 24;

// One pass of the submit side's draw state as it is drawn: its colour mask, depth write, C = Ad
// form and sub-passes, its alpha-mirror record and pixel flags word, and the alphas it writes.
struct RvgPassPlan {
    uint8_t mask;
    bool depth_write;
    RvgAdForm form;
    int subs;
    RvgMirrorRecord record;
    bool fold;  // the mirror pass is folded into the last sub-pass as one more instance
    uint32_t flags;
    RvgAlphaRange written;
    int pass;
    int32_t vertex_min, vertex_max;
};
// The plan of pass `pass` of a draw (`mirror`: it takes part in the alpha mirror; its vertices'
// alphas within vertex_min..vertex_max); false when the pass writes nothing. Counts the C = Ad
// forms and logs the pass's alpha when asked.
bool rvg_pass_plan(int pass, bool part, bool mirror, int32_t vertex_min, int32_t vertex_max, RvgPassPlan* out);
// Binds sub-pass `sub` of a planned pass (its targets, blend, depth-stencil state and reference,
// pixel program of `pixel_kind` (0 or 1, 13 or 14 per sample) and constants); returns how many
// instances it draws, the instance its draw starts at past the draw's own, and whether the mirror
// pass is folded into it (the fold's program, the mirror's read-only view and depth texture, one
// more instance).
struct RvgSubPass {
    uint32_t instances, offset;
    bool folded;
};
RvgSubPass rvg_sub_pass_bind(const RvgPassPlan& plan, int sub, int pixel_kind, bool part);
// What follows a sub-pass's draw: the alpha mirror's pass where the written bit varies within the
// draw (drawn over the draw's own vertices or indices), the target's alpha bound.
struct RvgMirrorDraw {
    bool indexed;
    uint32_t count, first, start_instance;
    int pixel_kind;
    bool covering;
    bool folded;  // the sub-pass drew the mirror pass as its last instance
};
// The alpha-mirror record pass `pass` of the submit side's draw state takes (a merged draw's parts
// must change the mirror alike).
RvgMirrorRecord rvg_pass_mirror_record(int pass, bool mirror, int32_t vertex_min, int32_t vertex_max);
void rvg_sub_pass_after(const RvgPassPlan& plan, int sub, const RvgMirrorDraw& draw);
// The executor's step before a draw's submission: the DATE draw's mirror brought in step (synced)
// first, a mirror that a large pass writing both sides of 0x80 would cost let go, and whether the
// draw keeps the mirror in step (the vertex alphas within vertex_min..vertex_max).
bool rvg_submit_prologue(const RvgDrawState& state, const RvgRect& rect, int32_t vertex_min, int32_t vertex_max);
// The alpha bound of a render-target texture the state reads (low -1: none known).
void rvg_texture_target_bound(const RvgDrawState& state, int32_t* low, int32_t* high);
// Notes what a draw of the state over `rect` (native pixels, within the scissor) writes into its
// targets: the colour target's drawn rectangle, its known alpha (`flat_alpha` after a flat write
// of one alpha over the whole target, else unknown: -1) and the depth target's new contents.
void rvg_note_target_writes(const RvgDrawState& state, const RvgRect& rect, int32_t flat_alpha);
// Those marks but the drawn rectangle; and whether a draw of the state marks one (it writes its
// colour target).
void rvg_note_target_owners(const RvgDrawState& state, int32_t flat_alpha);
bool rvg_marks_drawn(const RvgDrawState& state);
// The part of `rect` within the state's scissor; false when it is empty.
bool rvg_drawn_in_scissor(const RvgDrawState& state, const RvgRect& rect, RvgRect* out);
// Whether a depth target is bound and the state's depth test rejects anything.
bool rvg_depth_tested(const RvgDrawState& state);
// Whether the skip list leaves out a draw of the state (a model part with its lighting program
// kind, or a GS draw).
bool rvg_skip_state(const RvgDrawState& state, bool part, int light_kind);
