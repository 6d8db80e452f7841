// The pipeline unit: every Direct3D object the executor draws with that belongs to no target or
// texture (the shader programs, the two input layouts, the fixed buffers), made once at start.
#pragma once

#include <d3d11_1.h>

#include <cstdint>

#include "engine/d3d/rvg_queue.h"

struct ID3D10Blob;

constexpr int kRvgPixelPrograms = 31;
// The batch stream: one 16-bit batch number a vertex. The stream of zeros that stands for it in
// draws without batch numbers covers every vertex a mesh can have (a packet holds fewer than
// 65536); a read past its end gives zeros too.
constexpr uint32_t kRvgBatchStride = 2;
constexpr uint32_t kRvgZeroBatchBytes = 65536 * kRvgBatchStride;

struct RvgPixelProgramRow {
    const char* section;
    const char* entry;
    const char* profile;
    const char* variants[3];
    bool optional;
    const char* kind;
};
extern const RvgPixelProgramRow rvg_pixel_program_rows[kRvgPixelPrograms];

struct RvgPipeline {
    RvgHolder<ID3D11VertexShader> vs_gs, vs_vu1, vs_vu1_direct, vs_full, vs_flare_pt, vs_flare_conv;
    RvgHolder<ID3D11GeometryShader> gs_vu1;
    RvgHolder<ID3D11PixelShader> ps[kRvgPixelPrograms];
    RvgHolder<ID3D11InputLayout> gs_layout, vu1_layout;
    RvgHolder<ID3D11Buffer> vu1_constants, ps_constants, flare_constants;
    uint32_t vu1_constants_size = 0, ps_constants_size = 0;
    RvgHolder<ID3D11Buffer> mirror_keep[2];
    RvgHolder<ID3D11Buffer> zero_vertex_buffer;
    // A texel of zeros, for the slots a draw's programs read and it leaves empty (rvg_slot_fill).
    RvgHolder<ID3D11Texture2D> zero_texture;
    RvgHolder<ID3D11ShaderResourceView> zero_view;
    bool records_ring_readable = false;
    bool light_ring_wanted = false;
    bool constant_offsets = false;
    RvgHolder<ID3D11DeviceContext1> context1;
    ID3D11DeviceContext* context = nullptr;
};
extern RvgPipeline rvg_pipeline;

// The whole set-up; ends the program when an essential object cannot be made.
void rvg_pipeline_init();
// One entry point of the embedded source; variants may be null. Null when it does not compile
// and `fatal` is clear.
ID3D10Blob* rvg_shader_compile(const char* section, const char* entry, const char* profile, const char* variant1,
                               const char* variant2, const char* variant3, bool fatal);

ID3D11Device* rvg_device();
ID3D11DeviceContext* rvg_context();
bool rvg_agss_available();
ID3D11Buffer* rvg_mirror_keep_buffer(uint32_t bit);
ID3D11PixelShader* rvg_mirror_pass_program(bool flat, bool merged, bool per_sample);
// A dynamic constant buffer of `bytes` rounded up to 16; null when it cannot be made.
ID3D11Buffer* rvg_make_constant_buffer(uint32_t bytes);
bool rvg_make_texture_rgba8(uint32_t width, uint32_t height, const void* pixels, RvgHolder<ID3D11Texture2D>& texture,
                            RvgHolder<ID3D11ShaderResourceView>& view);
ID3D11Buffer* rvg_make_staging_copy(ID3D11Buffer* source, uint32_t bytes);

// The embedded shader source and its length.
extern const char rvg_shader_source[];
extern const uint32_t rvg_shader_source_length;
