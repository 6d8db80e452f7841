// The renderer's Direct3D call sequences. Each D3D-level form (rvg_d3d_...) makes its calls now,
// appends them to a submit worker's buffer, queues them for the D3D thread or hands them to the
// submit thread, by the calling thread's routing; each submit-level twin (rvg_via_submit_...)
// queues the same operation for the submit thread while submission is active.
#pragma once

#include <d3d11_1.h>

#include <cstdint>

struct RvgViewport {
    float left, top, width, height, min_depth, max_depth;
};

// One entry of a vector-unit draw: the texture and sampler of entries 0..15.
struct RvgVu1Draw {
    void* ring_key;
    ID3D11ShaderResourceView* textures[16];
    ID3D11SamplerState* samplers[16];
    uint32_t entry_count;
    ID3D11PixelShader* draw_shader;
    ID3D11PixelShader* shader_after;
    uint32_t index_count;
    uint32_t first_index;
    int32_t base_vertex;
    uint32_t start_instance;
    int32_t lighting_block;
    uint32_t instance_count;
    uint32_t capture_slot;
};

#define RVG_CALL_PAIR(name, ...)        \
    void rvg_d3d_##name(__VA_ARGS__); \
    void rvg_via_submit_##name(__VA_ARGS__)

// Pipeline unit.
RVG_CALL_PAIR(set_topology, D3D11_PRIMITIVE_TOPOLOGY topology);
RVG_CALL_PAIR(set_ps_constant_buffer, ID3D11Buffer* buffer);
RVG_CALL_PAIR(set_sampler, ID3D11SamplerState* sampler);
RVG_CALL_PAIR(set_viewport, const RvgViewport& viewport);
RVG_CALL_PAIR(set_vertex_buffer, ID3D11Buffer* buffer, uint32_t stride);
RVG_CALL_PAIR(set_scissor, const D3D11_RECT& rectangle);
RVG_CALL_PAIR(set_targets, ID3D11RenderTargetView* colour, ID3D11DepthStencilView* depth, bool unbind_17);
RVG_CALL_PAIR(forget_slots);
RVG_CALL_PAIR(set_texture_0, ID3D11ShaderResourceView* view);
RVG_CALL_PAIR(clear_stage);
RVG_CALL_PAIR(set_shaders, ID3D11VertexShader* vertex, ID3D11GeometryShader* geometry, ID3D11InputLayout* layout,
              ID3D11Buffer* constants);
RVG_CALL_PAIR(set_texture_1, ID3D11ShaderResourceView* view);
RVG_CALL_PAIR(set_batch_stream, ID3D11Buffer* buffer, uint32_t stride);
RVG_CALL_PAIR(set_ps_constant_range, ID3D11Buffer* buffer, ID3D11DeviceContext1* context1, uint32_t first,
              uint32_t count);
RVG_CALL_PAIR(set_index_buffer, ID3D11Buffer* buffer);
RVG_CALL_PAIR(set_texture_17, ID3D11ShaderResourceView* view);
RVG_CALL_PAIR(set_vs_constant_range, ID3D11Buffer* buffer, ID3D11DeviceContext1* context1, uint32_t first,
              uint32_t count, bool also_geometry);
RVG_CALL_PAIR(set_pixel_shader, ID3D11PixelShader* shader, ID3D11Buffer* constants);
RVG_CALL_PAIR(draw_vu1, const RvgVu1Draw& draw);
RVG_CALL_PAIR(set_vs_constant_buffer, ID3D11Buffer* buffer);
RVG_CALL_PAIR(set_instance_stream, ID3D11Buffer* buffer, ID3D11ShaderResourceView* vertex_texture_1,
              ID3D11ShaderResourceView* vertex_texture_2);
RVG_CALL_PAIR(set_raster, ID3D11RasterizerState* state);
RVG_CALL_PAIR(set_blend, ID3D11BlendState* state);
RVG_CALL_PAIR(set_depth, ID3D11DepthStencilState* state, uint8_t reference);
// Blocks are copied at the call: the caller may reuse its memory at once.
RVG_CALL_PAIR(ring_write, ID3D11Buffer* ring, bool discard, const void* first_block, uint32_t first_length,
              uint32_t second_offset, const void* second_block, uint32_t second_length);
RVG_CALL_PAIR(buffer_write, ID3D11Buffer* buffer, const void* bytes, uint32_t length);
RVG_CALL_PAIR(stream_write, ID3D11Buffer* buffer, D3D11_MAP map_type, uint32_t offset, const void* bytes,
              uint32_t length, bool index);

// Draw unit.
RVG_CALL_PAIR(pass_draw, ID3D11ShaderResourceView* texture_0, ID3D11ShaderResourceView* texture_1,
              ID3D11SamplerState* sampler, uint32_t capture_slot);
RVG_CALL_PAIR(pass_bind, ID3D11RenderTargetView* colour, const RvgViewport& viewport, ID3D11RasterizerState* raster,
              ID3D11BlendState* blend, const float blend_factor[4], bool use_blend_factor,
              ID3D11DepthStencilState* depth_state, ID3D11DepthStencilView* depth, bool stencil);
RVG_CALL_PAIR(pass_unbind);
RVG_CALL_PAIR(draw_vertices, uint32_t count, uint32_t first, uint32_t instances, uint32_t capture_slot);
RVG_CALL_PAIR(draw_part, void* ring_key, uint32_t index_count, uint32_t first_index, int32_t base_vertex,
              uint32_t start_instance, int32_t lighting_block, uint32_t instance_count, uint32_t capture_slot);

struct RvgStatesDraw {
    ID3D11DepthStencilState* depth_state;
    bool stencil;
    ID3D11PixelShader* shader;
    ID3D11Buffer* constants;
    ID3D11BlendState* blend;
    ID3D11DepthStencilState* depth_state_after;
    bool stencil_after;
    ID3D11PixelShader* shader_after;
    ID3D11BlendState* blend_after;
    bool indexed;
    uint32_t count;
    uint32_t first;
    int32_t base_vertex;
    uint32_t start_instance;
    uint32_t capture_slot;
};
RVG_CALL_PAIR(draw_with_states, const RvgStatesDraw& draw);
RVG_CALL_PAIR(clear_colour, ID3D11RenderTargetView* view, const float colour[4], uint32_t capture_slot);
RVG_CALL_PAIR(clear_depth_stencil, ID3D11DepthStencilView* view, uint32_t flags, float depth, uint8_t stencil,
              uint32_t capture_slot);
RVG_CALL_PAIR(clear_stencil, ID3D11DepthStencilView* view, uint32_t capture_slot);
RVG_CALL_PAIR(clear_stencil_value, ID3D11DepthStencilView* view, uint8_t value, uint32_t capture_slot);
RVG_CALL_PAIR(copy_resource, ID3D11Resource* destination, ID3D11Resource* source);
RVG_CALL_PAIR(set_vs_texture, ID3D11ShaderResourceView* view);
RVG_CALL_PAIR(unbind_vs_texture);
RVG_CALL_PAIR(begin_query, ID3D11Asynchronous* query);
RVG_CALL_PAIR(end_query, ID3D11Asynchronous* query);

#undef RVG_CALL_PAIR

// Runs the submit thread's pending call in order with the queued submissions.
void rvg_via_submit_run_pending();

// The slot mirror of the thread that makes the context calls (entries 1..15), for tests.
