// The per-thread rings of a drawing thread: the records ring the vector-unit draws read, the
// light ring of their lighting blocks and the constant ring (where constant offsets exist).
#pragma once

#include <d3d11_1.h>

#include <cstdint>

#include "engine/rvg/native/rvg_queue.h"

struct RvgThreadRings {
    RvgHolder<ID3D11Buffer> records_buffer;
    RvgHolder<ID3D11ShaderResourceView> records_view;
    uint8_t* records_shadow = nullptr;
    RvgHolder<ID3D11Buffer> light_buffer;
    RvgHolder<ID3D11ShaderResourceView> light_view;
    uint8_t* light_shadow = nullptr;
    uint8_t light_hash[256 * 8];
    RvgHolder<ID3D11Buffer> constant_buffer;
    ID3D11DeviceContext1* constant_context1 = nullptr;
    uint32_t constant_size = 0;
    uint32_t constant_position = 0;
    bool constant_usable = false;
    ~RvgThreadRings();
};

// Makes the calling thread's rings once; later calls return at once.
void rvg_thread_pipeline_init();
RvgThreadRings* rvg_thread_rings();
bool rvg_records_readable();
bool rvg_light_ring_active();
bool rvg_constant_ring_usable();
