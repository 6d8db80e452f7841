/*
 * Carries out the Direct3D calls for targets and cached textures as small argument records, each
 * run by a matching run function. RVG_PAIR gives an operation two entry points, one through
 * d3d_call and one through submit_call, which build the same record and run the same function. A
 * pass comes in two halves: a begin call binds the target, viewport and states, and a draw call
 * binds the textures, draws and unbinds them, so the caller's shaders must be set by the time of
 * the draw. The records hold raw pointers and take no references of their own.
 */
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/targets/rvg_target_calls.h"

#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_slot_fill.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/targets/rvg_targets_services.h"

using namespace rvg_route;

namespace {

ID3D11DeviceContext* ctx() { return rvg_context(); }

// The empty record for an operation without arguments, since the call templates want a type.
struct NoArgs {};

// Count may be at most 2, the size of the array of null views. Emptying the slots before a target
// is bound matters because Direct3D does not allow a texture to be read and written in the same
// draw.
void unbind_textures(UINT count) {
    ID3D11ShaderResourceView* none[2] = {};
    rvg_ps_set_views(0, count, none);
}

void set_viewport(const RvgViewport& v) {
    D3D11_VIEWPORT viewport{v.left, v.top, v.width, v.height, v.min_depth, v.max_depth};
    ctx()->RSSetViewports(1, &viewport);
}

void set_states(ID3D11RasterizerState* raster, ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state) {
    // A null blend factor means ones, the full mask writes to every sample, and the stencil
    // reference is 0.
    ctx()->RSSetState(raster);
    ctx()->OMSetBlendState(blend, nullptr, 0xFFFFFFFFu);
    ctx()->OMSetDepthStencilState(depth_state, 0);
}

// One record serves all begin forms. The view is untyped because it may be a depth or a colour
// view, so the run function must cast it back to the type its entry point stored. Only the
// scissored form reads the scissor; the others leave it zero.
struct BeginPass {
    void* view;  // the depth view, or the colour view
    RvgViewport viewport;
    D3D11_RECT scissor;
    ID3D11RasterizerState* raster;
    ID3D11BlendState* blend;
    ID3D11DepthStencilState* depth_state;
};

void run_begin_pass(const BeginPass& a, const uint8_t*) {
    unbind_textures(1);
    // Depth only: no colour view is bound, so the pass writes nothing but depth and stencil.
    ctx()->OMSetRenderTargets(0, nullptr, static_cast<ID3D11DepthStencilView*>(a.view));
    // Follows each binding of a view as target in this file, because Direct3D itself empties
    // shader slots that hold the same resource as a newly bound target.
    rvg_slot_views_targets_bound();
    set_viewport(a.viewport);
    set_states(a.raster, a.blend, a.depth_state);
}

void run_begin_pass_scissored(const BeginPass& a, const uint8_t*) {
    unbind_textures(2);
    auto* colour = static_cast<ID3D11RenderTargetView*>(a.view);
    ctx()->OMSetRenderTargets(1, &colour, nullptr);
    rvg_slot_views_targets_bound();
    set_viewport(a.viewport);
    // The rectangle has an effect only when the raster state enables scissoring, so the caller
    // must pass such a state.
    ctx()->RSSetScissorRects(1, &a.scissor);
    set_states(a.raster, a.blend, a.depth_state);
}

// Unlike the other begin forms it does not empty the texture slots first. Its sampled counterpart,
// run_draw_pass_sampled, empties slot 0 after its draw.
void run_begin_pass_untextured(const BeginPass& a, const uint8_t*) {
    auto* colour = static_cast<ID3D11RenderTargetView*>(a.view);
    ctx()->OMSetRenderTargets(1, &colour, nullptr);
    rvg_slot_views_targets_bound();
    set_viewport(a.viewport);
    set_states(a.raster, a.blend, a.depth_state);
}

// The texture cache's begin form: as the scissored one, without the scissor.
void run_textures_begin_pass(const BeginPass& a, const uint8_t*) {
    unbind_textures(2);
    auto* colour = static_cast<ID3D11RenderTargetView*>(a.view);
    ctx()->OMSetRenderTargets(1, &colour, nullptr);
    rvg_slot_views_targets_bound();
    set_viewport(a.viewport);
    set_states(a.raster, a.blend, a.depth_state);
}

// The second texture is read only by run_textures_draw_pass and the sampler only by
// run_draw_pass_sampled; the remaining forms leave them null.
struct DrawPass {
    ID3D11ShaderResourceView* textures[2];
    ID3D11SamplerState* sampler;
    uint32_t capture_slot;
};

// `frame_draw`: a draw of the frames the renderer executes (present's is not).
void draw_three(uint32_t capture_slot, bool frame_draw) {
    ctx()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    if (frame_draw) rvg_draw_states_note();
    // The begin and end calls enclose just the draw and must get the same slot. They are made with
    // kRvgNoCapture too.
    rvg_capture_call_begin(capture_slot);
    ctx()->Draw(3, 0);
    rvg_capture_call_end(capture_slot);
}

void run_draw_pass(const DrawPass& a, const uint8_t*) {
    rvg_ps_set_views(0, 1, a.textures);
    draw_three(a.capture_slot, true);
    // Both the texture and the target are released after the draw, so that the next pass can write
    // the one and read the other without a conflict.
    unbind_textures(1);
    ctx()->OMSetRenderTargets(0, nullptr, nullptr);
}

// Leaves the target bound, unlike run_draw_pass; rvg_present unbinds it itself before the frame is
// presented. It also sets its own sampler, where the other forms use the one already bound.
void run_draw_pass_sampled(const DrawPass& a, const uint8_t*) {
    rvg_ps_set_views(0, 1, a.textures);
    ctx()->PSSetSamplers(0, 1, &a.sampler);
    draw_three(a.capture_slot, false);
    unbind_textures(1);
}

// Binds both slots even when the second view is null, so that nothing from an earlier draw remains
// in slot 1. It has no capture slot and makes no capture calls.
void run_textures_draw_pass(const DrawPass& a, const uint8_t*) {
    rvg_ps_set_views(0, 2, a.textures);
    ctx()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rvg_draw_states_note();
    ctx()->Draw(3, 0);
    unbind_textures(2);
    ctx()->OMSetRenderTargets(0, nullptr, nullptr);
}

void run_draw(const NoArgs&, const uint8_t*) {
    rvg_draw_states_note();
    // Sets no topology, target or textures: six vertices are drawn with what is bound already. As
    // a triangle list they form two triangles.
    ctx()->Draw(6, 0);
}

// The box is used only by the two region copies. Resolve and whole copy leave it zero and work on
// the full resource.
struct Copy {
    ID3D11Resource* destination;
    ID3D11Resource* source;
    D3D11_BOX box;
    uint32_t capture_slot;
};

void run_resolve(const Copy& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    // The source must be multisampled and the destination single-sampled, both of the same size
    // and fit for this format.
    ctx()->ResolveSubresource(a.destination, 0, a.source, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    rvg_capture_call_end(a.capture_slot);
}

void run_copy(const Copy& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    // Copies everything, so both resources must have the same dimensions and compatible formats.
    ctx()->CopyResource(a.destination, a.source);
    rvg_capture_call_end(a.capture_slot);
}

void run_copy_region(const Copy& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    // The region keeps its position: a box from 64, 32 to 128, 96 lands at 64, 32 in the
    // destination.
    ctx()->CopySubresourceRegion(a.destination, 0, a.box.left, a.box.top, 0, a.source, 0, &a.box);
    rvg_capture_call_end(a.capture_slot);
}

void run_textures_copy_region(const Copy& a, const uint8_t*) {
    // Here the region moves to the destination's corner: a box from 64, 32 to 128, 96 fills 0, 0
    // to 64, 64.
    ctx()->CopySubresourceRegion(a.destination, 0, 0, 0, 0, a.source, 0, &a.box);
}

struct Clear {
    void* view;
    float colour[4];
    uint32_t capture_slot;
};

void run_clear_color(const Clear& a, const uint8_t*) {
    // Black with zero alpha, whatever the record's colour holds. run_clear_view is the form that
    // uses the colour given, such as present's black with alpha 1.
    const float black[4] = {0, 0, 0, 0};
    rvg_capture_call_begin(a.capture_slot);
    ctx()->ClearRenderTargetView(static_cast<ID3D11RenderTargetView*>(a.view), black);
    rvg_capture_call_end(a.capture_slot);
}

void run_clear_view(const Clear& a, const uint8_t*) {
    ctx()->ClearRenderTargetView(static_cast<ID3D11RenderTargetView*>(a.view), a.colour);
}

void run_clear_depth(const Clear& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    // Clears depth to 0.0, not to Direct3D's customary 1.0, and stencil to 0, in one call.
    ctx()->ClearDepthStencilView(static_cast<ID3D11DepthStencilView*>(a.view), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL,
                                 0.0f, 0);
    rvg_capture_call_end(a.capture_slot);
}

// The pixels are not part of this record; they travel beside it and reach the run function as its
// second argument.
struct Update {
    ID3D11Resource* destination;
    D3D11_BOX box;
    uint32_t row_pitch;
};

void run_update(const Update& a, const uint8_t* pixels) {
    // The pixels begin with the box's first texel, not the texture's, and row_pitch is the
    // distance in bytes between their rows. The last 0 is the depth pitch, which a 2D texture does
    // not use.
    ctx()->UpdateSubresource(a.destination, 0, &a.box, pixels, a.row_pitch, 0);
}

struct TargetArg {
    NativeTarget* target;
};

void alpha_bound_zero(const TargetArg& a, const uint8_t*) {
    // When the note returns true the bounds are not written here.
    if (rvg_job_alpha_note(a.target, 0, 0, true, true)) return;
    // The executor reads the bounds while this thread writes them: whole words only.
    __atomic_store_n(&a.target->alphaMin, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&a.target->alphaMax, 0, __ATOMIC_RELAXED);
}

}  // namespace

// Notes an operation for the frame capture and returns the slot that the run functions pass to the
// begin and end calls. A null target is noted as block 0 with size 0 by 0. A negative index,
// meaning no entry, becomes kRvgNoCapture.
uint32_t rvg_targets_capture_op(const NativeTarget* target, uint8_t kind, const char* label, int32_t amount) {
    int32_t index = rvg_capture_target_draw(kind, label, amount, target ? target->block : 0,
                                            uint16_t(target ? target->nativeWidth : 0),
                                            uint16_t(target ? target->nativeHeight : 0));
    return index < 0 ? kRvgNoCapture : uint32_t(index);
}

// With the name targets_draw this defines rvg_targets_draw and rvg_via_submit_targets_draw. The
// record comes last as variadic arguments because braces do not protect commas in a macro call:
// BeginPass{depth, viewport, ...} is split at each comma and __VA_ARGS__ joins it again. The
// parameter list needs no such help, as it stands in parentheses.
#define RVG_PAIR(name, Args, Run, params, ...)                                  \
    void rvg_##name params { d3d_call<Args, Run>(__VA_ARGS__); }                \
    void rvg_via_submit_##name params { submit_call<Args, Run>(__VA_ARGS__); }

// The braces fill the record by position, so a change to a record's field order must be followed
// in each use below.
RVG_PAIR(targets_begin_pass, BeginPass, run_begin_pass,
         (ID3D11DepthStencilView * depth, const RvgViewport& viewport, ID3D11RasterizerState* raster,
          ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state),
         BeginPass{depth, viewport, {}, raster, blend, depth_state})
RVG_PAIR(targets_begin_pass_scissored, BeginPass, run_begin_pass_scissored,
         (ID3D11RenderTargetView * colour, const RvgViewport& viewport, const D3D11_RECT& scissor,
          ID3D11RasterizerState* raster, ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state),
         BeginPass{colour, viewport, scissor, raster, blend, depth_state})
RVG_PAIR(targets_begin_pass_untextured, BeginPass, run_begin_pass_untextured,
         (ID3D11RenderTargetView * colour, const RvgViewport& viewport, ID3D11RasterizerState* raster,
          ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state),
         BeginPass{colour, viewport, {}, raster, blend, depth_state})
RVG_PAIR(targets_draw_pass, DrawPass, run_draw_pass, (ID3D11ShaderResourceView * texture, uint32_t capture_slot),
         DrawPass{{texture, nullptr}, nullptr, capture_slot})
RVG_PAIR(targets_draw_pass_2, DrawPass, run_draw_pass, (ID3D11ShaderResourceView * texture, uint32_t capture_slot),
         DrawPass{{texture, nullptr}, nullptr, capture_slot})
RVG_PAIR(targets_draw_pass_sampled, DrawPass, run_draw_pass_sampled,
         (ID3D11ShaderResourceView * texture, ID3D11SamplerState* sampler, uint32_t capture_slot),
         DrawPass{{texture, nullptr}, sampler, capture_slot})
RVG_PAIR(targets_draw, NoArgs, run_draw, (), NoArgs{})
RVG_PAIR(targets_resolve, Copy, run_resolve,
         (ID3D11Resource * destination, ID3D11Resource* source, uint32_t capture_slot),
         Copy{destination, source, {}, capture_slot})
RVG_PAIR(targets_copy, Copy, run_copy, (ID3D11Resource * destination, ID3D11Resource* source, uint32_t capture_slot),
         Copy{destination, source, {}, capture_slot})
RVG_PAIR(targets_copy_region, Copy, run_copy_region,
         (ID3D11Resource * destination, ID3D11Resource* source, const D3D11_BOX& box, uint32_t capture_slot),
         Copy{destination, source, box, capture_slot})
RVG_PAIR(targets_clear_color, Clear, run_clear_color, (ID3D11RenderTargetView * view, uint32_t capture_slot),
         Clear{view, {}, capture_slot})
RVG_PAIR(targets_clear_view, Clear, run_clear_view, (ID3D11RenderTargetView * view, const float colour[4]),
         Clear{view, {colour[0], colour[1], colour[2], colour[3]}, kRvgNoCapture})
RVG_PAIR(targets_clear_depth, Clear, run_clear_depth, (ID3D11DepthStencilView * view, uint32_t capture_slot),
         Clear{view, {}, capture_slot})
RVG_PAIR(textures_begin_pass, BeginPass, run_textures_begin_pass,
         (ID3D11RenderTargetView * colour, const RvgViewport& viewport, ID3D11RasterizerState* raster,
          ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state),
         BeginPass{colour, viewport, {}, raster, blend, depth_state})
RVG_PAIR(textures_draw_pass, DrawPass, run_textures_draw_pass,
         (ID3D11ShaderResourceView * texture_0, ID3D11ShaderResourceView* texture_1),
         DrawPass{{texture_0, texture_1}, nullptr, kRvgNoCapture})
RVG_PAIR(textures_copy_region, Copy, run_textures_copy_region,
         (ID3D11Resource * destination, ID3D11Resource* source, const D3D11_BOX& box),
         Copy{destination, source, box, kRvgNoCapture})

#undef RVG_PAIR

void rvg_textures_update(const void* pixels, uint32_t bytes, ID3D11Resource* destination, const D3D11_BOX& box,
                         uint32_t row_pitch) {
    // Bytes is the size of the pixel data passed beside the record and must cover the rows of the
    // box: 64 by 64 texels of 4 bytes with a pitch of 256 take 16384 bytes.
    d3d_call<Update, run_update>(Update{destination, box, row_pitch}, static_cast<const uint8_t*>(pixels), bytes);
}

void rvg_via_submit_textures_update(const void* pixels, uint32_t bytes, ID3D11Resource* destination,
                                    const D3D11_BOX& box, uint32_t row_pitch) {
    submit_call<Update, run_update>(Update{destination, box, row_pitch}, static_cast<const uint8_t*>(pixels), bytes);
}

void rvg_targets_alpha_bounds_zero(NativeTarget* target) {
    d3d_call<TargetArg, alpha_bound_zero>(TargetArg{target});
}

// Besides queueing the record, this form reports the target as written through
// rvg_job_target_written, which the direct form above does not.
void rvg_via_submit_alpha_bound_zero(NativeTarget* target) {
    submit_call<TargetArg, alpha_bound_zero>(TargetArg{target});
    rvg_job_target_written(target);
}

// The target is unnamed because the flushes are not limited to its records. Call it before the
// target is destroyed.
void rvg_targets_alpha_bounds_settle(NativeTarget*) {
    // An alpha-bounds record still queued (on the submit thread, or the D3D thread's queue) points
    // at the target; retirement is rare, so a whole flush costs little.
    rvg_submit_flush();
    // Comes after the submit flush, so that records passed on to this queue by that flush are
    // covered too. It is left out on the D3D thread, which can't wait for itself, and when no such
    // thread runs.
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) rvg_d3d_flush();
}
