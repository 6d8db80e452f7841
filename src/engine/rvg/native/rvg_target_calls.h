// The targets unit's Direct3D call sequences. Each takes its arguments by value and either makes
// its calls at once (on the D3D thread, or when no D3D thread runs) or packs them into one record
// of the calling thread's route (a submit worker's buffer, the submit thread, the D3D thread's
// queue) whose replay makes the same calls in the same order later.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/rvg/native/rvg_d3d_calls.h"  // RvgViewport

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

// A depth-only pass: slot 0 unbound, no render target, the depth view, viewport, states.
void rvg_targets_begin_pass(ID3D11DepthStencilView* depth, const RvgViewport& viewport, ID3D11RasterizerState* raster,
                            ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state);
// One render target with a scissor rectangle; slots 0 and 1 unbound first.
void rvg_targets_begin_pass_scissored(ID3D11RenderTargetView* target, const RvgViewport& viewport,
                                      const D3D11_RECT& scissor, ID3D11RasterizerState* raster,
                                      ID3D11BlendState* blend, ID3D11DepthStencilState* depth_state);
// One render target, no texture slots touched.
void rvg_targets_begin_pass_untextured(ID3D11RenderTargetView* target, const RvgViewport& viewport,
                                       ID3D11RasterizerState* raster, ID3D11BlendState* blend,
                                       ID3D11DepthStencilState* depth_state);
// The full-screen triangle with `view` in slot 0, then slot 0 and the render targets unbound.
void rvg_targets_draw_pass(ID3D11ShaderResourceView* view, uint32_t capture);
void rvg_targets_draw_pass_2(ID3D11ShaderResourceView* view, uint32_t capture);
// The full-screen triangle with a view and sampler in slot 0; slot 0 unbound after.
void rvg_targets_draw_pass_sampled(ID3D11ShaderResourceView* view, ID3D11SamplerState* sampler, uint32_t capture);
// The six vertices of the bound quad.
void rvg_targets_draw();
void rvg_targets_clear_color(ID3D11RenderTargetView* view, uint32_t capture);
void rvg_targets_clear_view(ID3D11RenderTargetView* view, const float colour[4]);
void rvg_targets_clear_depth(ID3D11DepthStencilView* view, uint32_t capture);
void rvg_targets_copy(ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture);
// Subresource 0 of `box` (left, top, front, right, bottom, back) to the same place.
void rvg_targets_copy_region(ID3D11Resource* destination, ID3D11Resource* source, const D3D11_BOX& box,
                             uint32_t capture);
// Resolve of subresource 0 as R8G8B8A8_UNORM.
void rvg_targets_resolve(ID3D11Resource* destination, ID3D11Resource* source, uint32_t capture);
// alphaMin and alphaMax of the target become 0 where its clear runs (after the queued clear).
void rvg_targets_alpha_bounds_zero(NativeTarget* target);
// Waits until the D3D thread has run every alpha-bounds record queued for `target`, so that no
// record outlives it (called before a target is destroyed).
void rvg_targets_alpha_bounds_settle(NativeTarget* target);
