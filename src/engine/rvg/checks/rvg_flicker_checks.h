// The flicker analysis's GPU checks of each drawn draw: pipeline statistics and an occlusion
// query around it, and copies on the GPU of the inputs it read (its constants, up to 2048 bytes of
// its vertices and 512 of its indices) with hashes of what the CPU wrote; read back three frames
// later into the frame's draw records (GPU counts, and the inputs that held other data).
#pragma once

#include <d3d11.h>

#include <cstdint>

// Called by the draw submission around a drawn draw while the analysis is on: begin gives the
// statistics query (null: no check), end closes it and takes the draw's input snapshot. The draw's
// record is appended after begin.
ID3D11Query* rvg_flicker_check_begin();
void rvg_flicker_check_end(ID3D11Query* query, bool indexed, uint32_t first, uint32_t count, int32_t base_vertex);
// Installs the checks into the analysis (the renderer's start).
void rvg_flicker_checks_init();

// Input snapshots, in one of four sets (a frame's copies stay intact while the next three record):
// the draw's inputs (draw numbers 0..511) as the device bound them, then, frames later, compared
// with the hashes of what the CPU wrote. Flags: 1 vertex constants, 2 pixel constants, 4 vertex
// bytes, 8 index bytes differ. The compare maps the copies: the thread that owns the context.
void rvg_flicker_snapshot(int set, uint32_t draw, bool indexed, uint32_t first, uint32_t count, int32_t base_vertex);
void rvg_flicker_compare(int set, uint32_t draw_count, uint32_t* flags);
// The 32-bit FNV-1a hash of the snapshots.
uint32_t rvg_fnv1a(const void* bytes, uint32_t length);
