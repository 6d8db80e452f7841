// The afterimage planes: a "pfx split" copies the R, G and B bytes of a finished frame into the
// top bytes of three other buffers, which the game later draws as 8-bit or 4-bit top-byte
// textures through a palette. The renderer keeps one native capture of the frame for the three
// planes (plane i reads channel i of it) and three plane owners in the VRAM owner registry that
// own only the top half of their blocks. Executor thread only.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_vram.h"

struct NativeTarget;

// One capture for each first-plane block (AND 0x3FFF); Direct3D objects held opaquely.
struct RvgPlaneCapture {
    void* texture = nullptr;
    void* view = nullptr;
    int32_t width = 0, height = 0;
};
// The capture record of a first-plane block, added when missing.
RvgPlaneCapture& rvg_plane_capture(uint32_t first_block);
uint32_t rvg_plane_capture_count();

// The capture's size for a split of width x height GS pixels from a target of that scale and
// native size: rounded to nearest, at least 1, at most the native size.
void rvg_plane_capture_size(int32_t width, int32_t height, float scale_x, float scale_y, int32_t native_width,
                            int32_t native_height, int32_t* capture_width, int32_t* capture_height);
// The three plane owners after a split into `capture` (of capture_width x capture_height pixels):
// found or made by block, given their geometry and channel, their blocks' top halves marked.
void rvg_planes_register(const uint32_t planes[3], int32_t width, int32_t height, const RvgPlaneCapture& capture);
// The key of a plane drawn through a palette of `count` entries as `psm`.
uint64_t rvg_plane_key(const uint32_t* palette, uint32_t count, uint32_t psm, uint64_t write_serial);
// CbPlane: channel, shift (4 for PSMT4HH), mask (255 for PSMT8H, else 15), 0.
void rvg_plane_constants(const VramOwner& plane, uint32_t psm, int32_t out[4]);

// KZ8PC_AFTERIMAGE_LOG, read at the first use: true for the first 400 requests when on.
bool rvg_afterimage_log_line();
// The owner registry's hooks (a plane's bytes lost, the captures' sweep), set at the textures' set-up.
void rvg_planes_wire();
// Everything back to the start (tests).
void rvg_planes_reset();

// The device side (rvg_direct_win.cpp; none on the host): a counted reference more on an object;
// a "pfx split" command, and the split of a target's frame into the planes.
void rvg_texture_object_retain(void* object);
void rvg_pfx_split(const RvgCommand& command);
void rvg_afterimage_split(NativeTarget* target, const uint32_t planes[3], int32_t width, int32_t height);
