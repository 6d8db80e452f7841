// The per-thread rings of a drawing thread: the records ring the vector-unit draws read, the
// light ring of their lighting blocks and the constant ring (where constant offsets exist); and
// the two process-wide streams of vertices and indices. The CPU side runs on the drawing thread,
// the upload (map and copy) where the draw's Direct3D calls run, just before the draw.
#pragma once

#include <d3d11_1.h>

#include <cstdint>
#include <vector>

#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_ring_cpu.h"

struct RvgThreadRings {
    RvgHolder<ID3D11Buffer> records_buffer;
    RvgHolder<ID3D11ShaderResourceView> records_view;
    RvgRecordsRing records;
    RvgHolder<ID3D11Buffer> light_buffer;
    RvgHolder<ID3D11ShaderResourceView> light_view;
    RvgLightRing light;
    RvgHolder<ID3D11Buffer> constant_buffer;
    ID3D11DeviceContext1* constant_context1 = nullptr;
    RvgConstantRing constants;
    bool constant_usable = false;
    ~RvgThreadRings();
};

// Makes the calling thread's rings once; later calls return at once.
void rvg_thread_pipeline_init();
RvgThreadRings* rvg_thread_rings();
// Gives the calling thread rings made elsewhere (tests drive them through a logging context);
// hands back the ones it had.
RvgThreadRings* rvg_thread_rings_install(RvgThreadRings* rings);
bool rvg_records_readable();
bool rvg_light_ring_active();
bool rvg_constant_ring_usable();
uint32_t rvg_light_count();

// Constants: uploaded unless byte-identical to what the stage holds.
void rvg_set_constants_vs(const void* bytes, uint32_t length);
void rvg_set_constants_ps(const void* bytes, uint32_t length);
void rvg_set_constants_flare(const void* block);  // 688 bytes
bool rvg_constant_ring_write(int stage, const void* bytes, uint32_t length);
void rvg_bind_vs_constants();
void rvg_bind_ps_constants();
// Constant uploads made by the calling thread.

// Records and lighting blocks.
uint32_t rvg_inst_write(const void* record, uint32_t copies);
uint32_t rvg_inst_write_merged(const void* parts, uint32_t part_count, const void* draw_record, uint32_t copies);
void rvg_inst_ring_map(void* ring_key, uint32_t last_record);
int32_t rvg_light_block(const void* block);
void rvg_light_ring_map(void* ring_key, int32_t blocks_needed);
void rvg_ring_wait(const std::atomic<uint32_t>& progress, uint32_t value);
void rvg_draw_vu1_merged(ID3D11ShaderResourceView* const* textures, ID3D11SamplerState* const* samplers,
                         uint32_t entry_count, int pixel_kind, uint32_t index_count, uint32_t first_index,
                         int32_t base_vertex, uint32_t start_instance, int32_t light_count, uint32_t instance_count,
                         uint32_t capture_slot);

// Streams: append and hand out the stream's buffer; the first element (or index) is returned.
struct RvgStream {
    RvgHolder<ID3D11Buffer> buffer;
    uint32_t capacity = 0;
    uint32_t position = 0;
    bool index = false;
    // While the flicker analysis is on: what the CPU wrote into the buffer, byte for byte (the
    // draws' input snapshots compare the GPU's copies with it).
    std::vector<uint8_t> cpu;
};
extern RvgStream rvg_vertex_stream;
extern RvgStream rvg_index_stream;
uint32_t rvg_stream_map(RvgStream& stream, const void* data, uint32_t bytes, uint32_t alignment);
bool rvg_stream_make(RvgStream& stream, uint32_t bytes);
uint32_t rvg_stream_reserve(const void* data, uint32_t count, uint32_t stride, ID3D11Buffer** out_buffer);
uint32_t rvg_index_stream_reserve(const void* data, uint32_t count, ID3D11Buffer** out_buffer);
