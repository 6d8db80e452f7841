// The calling thread's bound-state cache: each setter binds one piece of pipeline state and does
// nothing when the value is already bound, so the executor can set the whole state before every
// draw and pay only for what changed. A thread that routes through the submit thread hands the
// operation over whole, to run there against the submit thread's own cache.
#pragma once

#include <d3d11_1.h>

#include <cstddef>
#include <cstdint>

#include "engine/d3d/rvg_bound_record.h"

// Bind bits reported to frame capture and returned by the consistency check.
enum : uint32_t {
    kRvgBindRenderTarget = 1,
    kRvgBindDepthTarget = 2,
    kRvgBindViewport = 4,
    kRvgBindScissor = 8,
    kRvgBindRaster = 16,
    kRvgBindBlend = 32,
    kRvgBindDepthState = 64,
    kRvgBindPixelProgram = 128,
    kRvgBindVertexStage = 256,
    kRvgBindTopology = 512,
    kRvgBindVertexBuffer = 1024,
    kRvgBindIndexBuffer = 2048,
    kRvgBindTexture0 = 4096,
    kRvgBindSampler0 = 8192,
    kRvgBindTexture1 = 0x4000,
    kRvgBindPixelConstants = 0x8000,
    kRvgBindVertexConstants = 0x10000,
};

void rvg_bind_targets(ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depth, int width, int height);
void rvg_bind_scissor(int left, int top, int right, int bottom);
void rvg_bind_raster_state(ID3D11RasterizerState* state);
void rvg_bind_blend_state(ID3D11BlendState* state);
void rvg_bind_depth_state(ID3D11DepthStencilState* state, uint32_t reference_flag);
void rvg_set_pixel_shader(int kind);
void rvg_set_vertex_stage(int kind);
void rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY topology);
void rvg_bind_vertex_buffer(ID3D11Buffer* buffer, uint32_t stride);
void rvg_bind_index_buffer(ID3D11Buffer* buffer);
void rvg_bind_texture(ID3D11ShaderResourceView* view);
void rvg_bind_sampler(ID3D11SamplerState* sampler);
// An untextured draw's t0 and s0: no texture and one fixed sampler, whatever the draw before left
// bound. The pixel program reads neither, but a driver that makes a program for each combination
// of bound states would make one for every texture and sampler an earlier draw left there.
void rvg_bind_untextured();
void rvg_bind_texture1(ID3D11ShaderResourceView* view);
void rvg_bind_depth_texture(ID3D11ShaderResourceView* view);
void rvg_bind_batch_stream(ID3D11Buffer* buffer);
void rvg_bind_rings();
bool rvg_vs_constants_current(const void* bytes, uint32_t length);
void rvg_bound_state_reset();
void rvg_bound_state_forget();

// The differences between the cache and the context's real state: their bits, and a text cut
// at `size` (empty when nothing differs).
uint32_t rvg_state_names(char* text, size_t size);
const char* rvg_pixel_program_name(ID3D11PixelShader* program);

ID3D11BlendState* rvg_bound_blend();
ID3D11PixelShader* rvg_bound_pixel_program();
ID3D11PixelShader* rvg_pixel_program_of_kind(int kind);

// The calling thread's record and vertex stage, for the constant writers.
RvgBoundRecord& rvg_bound_record();
bool rvg_vertex_stage_known();
int rvg_vertex_stage_kind();

// Submit-level forms of the operations above.
void rvg_via_submit_bind_blend(ID3D11BlendState* state);
void rvg_via_submit_bind_depth(ID3D11DepthStencilState* state, uint32_t reference_flag);
void rvg_via_submit_bind_index_buffer(ID3D11Buffer* buffer);
void rvg_via_submit_bind_raster(ID3D11RasterizerState* state);
void rvg_via_submit_bind_sampler(ID3D11SamplerState* sampler);
void rvg_via_submit_bind_scissor(int left, int top, int right, int bottom);
void rvg_via_submit_bind_texture_0(ID3D11ShaderResourceView* view);
void rvg_via_submit_bind_texture_1(ID3D11ShaderResourceView* view);
void rvg_via_submit_bind_texture_17(ID3D11ShaderResourceView* view);
void rvg_via_submit_bind_targets(ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depth, int width,
                                 int height);
void rvg_via_submit_bind_topology(D3D11_PRIMITIVE_TOPOLOGY topology);
void rvg_via_submit_bind_vertex_buffer(ID3D11Buffer* buffer, uint32_t stride);
void rvg_via_submit_bind_batch_stream(ID3D11Buffer* buffer);
void rvg_via_submit_select_pixel_shader(int kind);
void rvg_via_submit_select_vertex_stage(int kind);
void rvg_via_submit_set_ps_constants(const void* bytes, uint32_t length);
void rvg_via_submit_set_vs_constants(const void* bytes, uint32_t length);
void rvg_via_submit_set_flare_constants(const void* block);
void rvg_via_submit_bound_state_reset();
void rvg_via_submit_bound_state_forget();
