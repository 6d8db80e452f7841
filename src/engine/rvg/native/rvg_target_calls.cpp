/*
 * Turns each operation on a render target into a plain struct of arguments and a function that
 * makes the Direct3D calls from it. The public functions fill the struct and pass it to issue(),
 * which runs the function at once or stores both in a record for another thread. A record taken by
 * the submit thread goes through issue() a second time there, and so ends in the D3D thread's
 * queue or runs directly. Setting up a pass and drawing it are separate records, so a caller
 * issues them in that order from one thread. The capture index is obtained beforehand on the
 * calling thread and travels with the arguments.
 */
#include "engine/rvg/native/rvg_target_calls.h"

#include <cstring>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_d3d_services.h"
#include "engine/rvg/native/rvg_queue.h"
#include "engine/rvg/native/rvg_targets.h"
#include "engine/rvg/native/rvg_targets_services.h"

namespace {

template <class Args>
struct Record : RvgCallRecord {
    Args args;
};

template <class Args>
using run_fn = void (*)(const Args& args);

// Declared ahead because issue() and replay_routed() refer to each other.
template <class Args, run_fn<Args> Run>
void issue(const Args& args);

// The arguments are copied as raw bytes, so Args has to stay trivially copyable. Interface
// pointers are copied without taking a reference: views, states and resources must outlive the
// record's replay.
template <class Args>
Record<Args>* fill(RvgCallRecord* record, rvg_replay_fn replay, const Args& args) {
    auto* r = static_cast<Record<Args>*>(record);
    r->replay = replay;
    std::memcpy(static_cast<void*>(&r->args), &args, sizeof(Args));
    return r;
}

template <class Args, run_fn<Args> Run>
void replay_now(RvgCallRecord* record) {
    Run(static_cast<Record<Args>*>(record)->args);
}

// A record the submit thread takes: it routes the same sequence again from there.
template <class Args, run_fn<Args> Run>
void replay_routed(RvgCallRecord* record) {
    // On the submit thread issue()'s first test fails, so the sequence moves on to the next route
    // instead of being queued here again.
    issue<Args, Run>(static_cast<Record<Args>*>(record)->args);
}

// The calling thread's route, as the other call sequences take it: the submit thread while it
// takes the frame's submissions (the record routes again from there), else, after the thread's
// pending call, a submit worker's buffer, the D3D thread's queue, or at once.
template <class Args, run_fn<Args> Run>
void issue(const Args& args) {
    if (rvg_route_via_submit() && rvg_submit_active.load() && !rvg_on_submit_thread()) {
        RvgCallRecord* record = rvg_submit_alloc(sizeof(Record<Args>));
        fill(record, replay_routed<Args, Run>, args);
        rvg_submit_commit(record);
        return;
    }
    // Comes before the remaining routes are tried, so the pending call keeps its place ahead of
    // this sequence on whichever of them is taken.
    rvg_run_pending_call();
    if (RvgRecordBuffer* buffer = rvg_record_buffer()) {
        fill(rvg_record_alloc(*buffer, sizeof(Record<Args>)), replay_now<Args, Run>, args);
        // This route has no commit call, so the buffer's record count is raised by hand.
        buffer->count++;
        return;
    }
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) {
        RvgCallRecord* record = rvg_d3d_alloc(sizeof(Record<Args>));
        fill(record, replay_now<Args, Run>, args);
        rvg_d3d_commit(record);
        return;
    }
    Run(args);
}

ID3D11DeviceContext* ctx() { return rvg_context(); }

void set_viewport(const RvgViewport& v) {
    D3D11_VIEWPORT viewport{v.left, v.top, v.width, v.height, v.min_depth, v.max_depth};
    ctx()->RSSetViewports(1, &viewport);
}

struct States {
    ID3D11RasterizerState* raster;
    ID3D11BlendState* blend;
    ID3D11DepthStencilState* depth;
};
void set_states(const States& s) {
    ctx()->RSSetState(s.raster);
    // A null blend factor means 1 in all four channels, and the full mask lets every sample be
    // written.
    ctx()->OMSetBlendState(s.blend, nullptr, 0xFFFFFFFF);
    ctx()->OMSetDepthStencilState(s.depth, 0);
}

struct DepthPass {
    ID3D11DepthStencilView* depth;
    RvgViewport viewport;
    States states;
};
void run_depth_pass(const DepthPass& a) {
    ID3D11ShaderResourceView* none = nullptr;
    // Direct3D 11 does not let a texture be bound for shader reading and for output together, so
    // the slot is emptied before the depth view is bound.
    ctx()->PSSetShaderResources(0, 1, &none);
    ctx()->OMSetRenderTargets(0, nullptr, a.depth);
    set_viewport(a.viewport);
    set_states(a.states);
}

struct ScissoredPass {
    ID3D11RenderTargetView* target;
    RvgViewport viewport;
    D3D11_RECT scissor;
    States states;
};
void run_scissored_pass(const ScissoredPass& a) {
    ID3D11ShaderResourceView* none[2] = {};
    ctx()->PSSetShaderResources(0, 2, none);
    // The null depth view also detaches the depth buffer an earlier pass may have left bound.
    ctx()->OMSetRenderTargets(1, &a.target, nullptr);
    set_viewport(a.viewport);
    // The rectangle takes effect only if the rasterizer state set below enables scissoring.
    ctx()->RSSetScissorRects(1, &a.scissor);
    set_states(a.states);
}

struct UntexturedPass {
    ID3D11RenderTargetView* target;
    RvgViewport viewport;
    States states;
};
// The shader slots are left as they are, so the target's own texture must not be bound in one of
// them when this runs.
void run_untextured_pass(const UntexturedPass& a) {
    ctx()->OMSetRenderTargets(1, &a.target, nullptr);
    set_viewport(a.viewport);
    set_states(a.states);
}

struct DrawPass {
    ID3D11ShaderResourceView* view;
    ID3D11SamplerState* sampler;
    uint32_t capture;
};
// Draws three vertices with the shaders and render target already bound. A null sampler leaves the
// one in slot 0 in place. The view is unbound afterwards so that its texture can become an output
// in a later pass.
void draw_triangle(const DrawPass& a) {
    ctx()->PSSetShaderResources(0, 1, &a.view);
    if (a.sampler) ctx()->PSSetSamplers(0, 1, &a.sampler);
    ctx()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rvg_capture_call_begin(a.capture);
    ctx()->Draw(3, 0);
    rvg_capture_call_end(a.capture);
    ID3D11ShaderResourceView* none = nullptr;
    ctx()->PSSetShaderResources(0, 1, &none);
}
void run_draw_pass(const DrawPass& a) {
    draw_triangle(a);
    // Releases the target just drawn, so the next pass can bind it as a texture without a
    // conflict.
    ctx()->OMSetRenderTargets(0, nullptr, nullptr);
}
// Unlike run_draw_pass, this leaves the render target bound for further draws.
void run_draw_pass_sampled(const DrawPass& a) { draw_triangle(a); }

struct None {};
// Sets no topology or other state: the six vertices are drawn with what earlier calls left bound.
void run_draw(const None&) { ctx()->Draw(6, 0); }

// Shared by colour and depth clears. The view is kept as the base type and cast back by the run
// function, so each must be issued with its own kind of view; a depth clear ignores `colour`.
struct Clear {
    ID3D11View* view;
    float colour[4];
    uint32_t capture;
};
void run_clear_color(const Clear& a) {
    rvg_capture_call_begin(a.capture);
    ctx()->ClearRenderTargetView(static_cast<ID3D11RenderTargetView*>(a.view), a.colour);
    rvg_capture_call_end(a.capture);
}
void run_clear_depth(const Clear& a) {
    rvg_capture_call_begin(a.capture);
    // Depth is cleared to 0 and not to the more common 1, so the depth comparison used by later
    // draws has to suit that.
    ctx()->ClearDepthStencilView(static_cast<ID3D11DepthStencilView*>(a.view),
                                 D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.0f, 0);
    rvg_capture_call_end(a.capture);
}

// Only the region copy reads `box`; the whole copy and the resolve leave it zeroed.
struct Copy {
    ID3D11Resource* destination;
    ID3D11Resource* source;
    D3D11_BOX box;
    uint32_t capture;
};
void run_copy(const Copy& a) {
    rvg_capture_call_begin(a.capture);
    // Needs two resources of the same type and dimensions with compatible formats, since nothing
    // is scaled or converted.
    ctx()->CopyResource(a.destination, a.source);
    rvg_capture_call_end(a.capture);
}
void run_copy_region(const Copy& a) {
    rvg_capture_call_begin(a.capture);
    // The box's left and top serve as the destination corner too: a box from (64, 32) to (128, 96)
    // copies 64 by 64 texels to (64, 32).
    ctx()->CopySubresourceRegion(a.destination, 0, a.box.left, a.box.top, 0, a.source, 0, &a.box);
    rvg_capture_call_end(a.capture);
}
void run_resolve(const Copy& a) {
    rvg_capture_call_begin(a.capture);
    ctx()->ResolveSubresource(a.destination, 0, a.source, 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    rvg_capture_call_end(a.capture);
}

struct AlphaBounds {
    NativeTarget* target;
};
void run_alpha_bounds_zero(const AlphaBounds& a) {
    // The executor reads the bounds while this thread writes them: whole words only.
    __atomic_store_n(&a.target->alphaMin, 0, __ATOMIC_RELAXED);
    __atomic_store_n(&a.target->alphaMax, 0, __ATOMIC_RELAXED);
}

}  // namespace

// Runs at once on the calling thread and is not routed. A null target is announced as block 0 with
// size 0 by 0, and sizes are cut to 16 bits. A negative index, such as -1, becomes kRvgNoCapture.
uint32_t rvg_targets_capture_op(const NativeTarget* target, uint8_t kind, const char* label, int32_t amount) {
    int32_t index = rvg_capture_target_draw(kind, label, amount, target ? target->block : 0,
                                            uint16_t(target ? target->nativeWidth : 0),
                                            uint16_t(target ? target->nativeHeight : 0));
    return index < 0 ? kRvgNoCapture : uint32_t(index);
}

void rvg_targets_begin_pass(ID3D11DepthStencilView* depth, const RvgViewport& viewport, ID3D11RasterizerState* raster,
                            ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state) {
    issue<DepthPass, run_depth_pass>(DepthPass{depth, viewport, {raster, blend, depth_state}});
}

void rvg_targets_begin_pass_scissored(ID3D11RenderTargetView* target, const RvgViewport& viewport,
                                      const D3D11_RECT& scissor, ID3D11RasterizerState* raster,
                                      ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state) {
    issue<ScissoredPass, run_scissored_pass>(ScissoredPass{target, viewport, scissor, {raster, blend, depth_state}});
}

void rvg_targets_begin_pass_untextured(ID3D11RenderTargetView* target, const RvgViewport& viewport,
                                       ID3D11RasterizerState* raster, ID3D11BlendState* blend,
                                       ID3D11DepthStencilState* depth_state) {
    issue<UntexturedPass, run_untextured_pass>(UntexturedPass{target, viewport, {raster, blend, depth_state}});
}

void rvg_targets_draw_pass(ID3D11ShaderResourceView* view, uint32_t capture) {
    // No sampler is given, so the draw uses the one already in slot 0.
    issue<DrawPass, run_draw_pass>(DrawPass{view, nullptr, capture});
}

void rvg_targets_draw_pass_2(ID3D11ShaderResourceView* view, uint32_t capture) {
    issue<DrawPass, run_draw_pass>(DrawPass{view, nullptr, capture});
}

void rvg_targets_draw_pass_sampled(ID3D11ShaderResourceView* view, ID3D11SamplerState* sampler, uint32_t capture) {
    issue<DrawPass, run_draw_pass_sampled>(DrawPass{view, sampler, capture});
}

void rvg_targets_draw() { issue<None, run_draw>(None{}); }

void rvg_targets_clear_color(ID3D11RenderTargetView* view, uint32_t capture) {
    issue<Clear, run_clear_color>(Clear{view, {0.0f, 0.0f, 0.0f, 0.0f}, capture});
}

void rvg_targets_clear_view(ID3D11RenderTargetView* view, const float colour[4]) {
    // The four floats are copied into the arguments, so the caller's array need not last until the
    // clear runs.
    issue<Clear, run_clear_color>(Clear{view, {colour[0], colour[1], colour[2], colour[3]}, kRvgNoCapture});
}

void rvg_targets_clear_depth(ID3D11DepthStencilView* view, uint32_t capture) {
    issue<Clear, run_clear_depth>(Clear{view, {}, capture});
}

void rvg_targets_copy(ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture) {
    issue<Copy, run_copy>(Copy{destination, source, {}, capture});
}

void rvg_targets_copy_region(ID3D11Resource* destination, ID3D11Resource* source, const D3D11_BOX& box,
                             uint32_t capture) {
    issue<Copy, run_copy_region>(Copy{destination, source, box, capture});
}

void rvg_targets_resolve(ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture) {
    issue<Copy, run_resolve>(Copy{destination, source, {}, capture});
}

void rvg_targets_alpha_bounds_zero(NativeTarget* target) {
    issue<AlphaBounds, run_alpha_bounds_zero>(AlphaBounds{target});
}

// The parameter is unused because the flush covers the whole queue, not one target's records. On
// the D3D thread itself, or when none runs, nothing is flushed.
void rvg_targets_alpha_bounds_settle(NativeTarget*) {
    // An alpha-bounds record still queued (here, or on its way from the submit thread) points at
    // the target; retirement is rare, so a whole flush costs little.
    if (rvg_d3d_thread_runs() && !rvg_on_d3d_thread()) rvg_d3d_flush();
}
