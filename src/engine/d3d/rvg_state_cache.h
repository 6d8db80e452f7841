// The renderer's Direct3D state objects, made once per packed key and kept until the program
// ends. Common keys are found without a lock (fast arrays, or a per-thread memo for blend
// states); the rest go through one map per kind under one exclusive lock.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "engine/d3d/rvg_state_keys.h"

ID3D11DepthStencilState* rvg_depth_state(uint8_t test_on, uint8_t function, uint8_t write, uint8_t stencil_mode,
                                         uint8_t extra);
ID3D11BlendState* rvg_blend_state(RvgBlendChoice blend, uint8_t write_mask, bool dual_source_alpha);
ID3D11BlendState* rvg_blend_state_off(uint8_t write_mask);
ID3D11RasterizerState* rvg_raster_state(int cull_mode, int scissor);
// A drawing thread's own four scissored raster states, slot (key & 3) of a key made from the
// cull mode, each taken from the cache once.
ID3D11RasterizerState* rvg_draw_raster_state(int cull_mode);
ID3D11SamplerState* rvg_sampler_state(int mag_linear, int min_linear, int clamp_u, int clamp_v);
ID3D11SamplerState* rvg_sampler_state_aniso(int clamp_u, int clamp_v, int anisotropy);

// At exit: empties the maps and fast arrays and releases every object behind the queued calls.
// Map entries of all four kinds (failed creations included), for tests.
size_t rvg_state_cache_entries();
