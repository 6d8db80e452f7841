// The render targets' and the texture cache's Direct3D call sequences (resolves, copies, clears,
// the passes that rebuild one surface from another, uploads), each as a D3D-level wrapper that
// routes by the calling thread's flags (at once, a submit worker's buffer, the submit thread, the
// D3D thread's queue) and a submit-level twin; a queued record replays the same calls in order.
// A pass is a begin form (targets, viewport, states) then a draw form, which leaves the texture
// slots (and, but for the sampled form, the targets) unbound so that what it wrote can be read
// next.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/d3d/rvg_d3d_calls.h"  // RvgViewport

struct NativeTarget;

// Capture index of a sequence that is not bracketed for frame capture.
constexpr uint32_t kRvgNoCapture = 0xFFFFFFFFu;

// Operation kinds announced to frame capture.
enum : uint8_t {
    kRvgCaptureCopy = 5,
    kRvgCaptureResolve = 6,
    kRvgCaptureTargetMade = 7,
    kRvgCapturePresent = 8,
};
// Announces one operation on a target to a running frame capture; the capture index to bracket
// its call with, or kRvgNoCapture when no capture runs.
uint32_t rvg_targets_capture_op(const NativeTarget* target, uint8_t kind, const char* label, int32_t amount);

#define RVG_TARGET_CALL_PAIR(name, ...) \
    void rvg_##name(__VA_ARGS__);       \
    void rvg_via_submit_##name(__VA_ARGS__)

// Render targets.
// A depth-only pass: slot 0 unbound, no render target, the depth view, viewport, states.
RVG_TARGET_CALL_PAIR(targets_begin_pass, ID3D11DepthStencilView* depth, const RvgViewport& viewport,
                     ID3D11RasterizerState* raster, ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state);
// One render target with a scissor rectangle; slots 0 and 1 unbound first.
RVG_TARGET_CALL_PAIR(targets_begin_pass_scissored, ID3D11RenderTargetView* colour, const RvgViewport& viewport,
                     const D3D11_RECT& scissor, ID3D11RasterizerState* raster, ID3D11BlendState* blend,
                     ID3D11DepthStencilState* depth_state);
// One render target, no texture slots touched.
RVG_TARGET_CALL_PAIR(targets_begin_pass_untextured, ID3D11RenderTargetView* colour, const RvgViewport& viewport,
                     ID3D11RasterizerState* raster, ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state);
// The full-screen triangle with `texture` in slot 0, then slot 0 and the render targets unbound.
RVG_TARGET_CALL_PAIR(targets_draw_pass, ID3D11ShaderResourceView* texture, uint32_t capture_slot);
RVG_TARGET_CALL_PAIR(targets_draw_pass_2, ID3D11ShaderResourceView* texture, uint32_t capture_slot);
// The full-screen triangle with a view and sampler in slot 0; slot 0 unbound after.
RVG_TARGET_CALL_PAIR(targets_draw_pass_sampled, ID3D11ShaderResourceView* texture, ID3D11SamplerState* sampler,
                     uint32_t capture_slot);
// The six vertices of the bound quad.
RVG_TARGET_CALL_PAIR(targets_draw);
// Resolve of subresource 0 as R8G8B8A8_UNORM.
RVG_TARGET_CALL_PAIR(targets_resolve, ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture_slot);
RVG_TARGET_CALL_PAIR(targets_copy, ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture_slot);
// The box is copied to the same place in the destination.
RVG_TARGET_CALL_PAIR(targets_copy_region, ID3D11Resource* destination, ID3D11Resource* source, const D3D11_BOX& box,
                     uint32_t capture_slot);
// Always to transparent black; other colours go through rvg_targets_clear_view.
RVG_TARGET_CALL_PAIR(targets_clear_color, ID3D11RenderTargetView* view, uint32_t capture_slot);
RVG_TARGET_CALL_PAIR(targets_clear_view, ID3D11RenderTargetView* view, const float colour[4]);
RVG_TARGET_CALL_PAIR(targets_clear_depth, ID3D11DepthStencilView* view, uint32_t capture_slot);
// alphaMin and alphaMax of the target become 0 where its clear runs (after the queued clear); the
// submit-level twin is rvg_via_submit_alpha_bound_zero.
void rvg_targets_alpha_bounds_zero(NativeTarget* target);
void rvg_via_submit_alpha_bound_zero(NativeTarget* target);

// Texture cache.
RVG_TARGET_CALL_PAIR(textures_begin_pass, ID3D11RenderTargetView* colour, const RvgViewport& viewport,
                     ID3D11RasterizerState* raster, ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state);
RVG_TARGET_CALL_PAIR(textures_draw_pass, ID3D11ShaderResourceView* texture_0, ID3D11ShaderResourceView* texture_1);
// The box is copied to the destination's origin.
RVG_TARGET_CALL_PAIR(textures_copy_region, ID3D11Resource* destination, ID3D11Resource* source, const D3D11_BOX& box);
// The pixels (`bytes` of them) are copied into the call: the caller may reuse them at once.
RVG_TARGET_CALL_PAIR(textures_update, const void* pixels, uint32_t bytes, ID3D11Resource* destination,
                     const D3D11_BOX& box, uint32_t row_pitch);

#undef RVG_TARGET_CALL_PAIR

// Waits until every alpha-bounds record queued for `target` (on the submit thread or the D3D
// thread) has run, so that no record outlives it (called before a target is destroyed).
void rvg_targets_alpha_bounds_settle(NativeTarget* target);
