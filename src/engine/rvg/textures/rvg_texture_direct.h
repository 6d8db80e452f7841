// Textures whose texels already exist as a native surface and are not decoded: a texture inside a
// render target samples the target at an offset, a top-byte texture over an afterimage plane
// samples the plane's capture through its palette, a PSMCT32 texture over a whole 32-bit surface
// samples the surface's own texture (or the high-resolution readback that stands for it). No
// texture-table entry or front-cache slot is made for them. Executor thread only.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"

// The pixel position of a GS block inside a target's frame (its page and block layout); false
// when the block is not in the frame. Positions are kept once found.
bool rvg_target_block_position(const RvgTargetBlocks& target, uint32_t block, int32_t* x, int32_t* y);

// The three branches of the lookup; each fills `result` and answers true, or logs once and answers
// false. `draw_target` is the target the draw renders into.
bool rvg_texture_from_target(const GsTex0Wide& tex0, const VramOwner& owner, void* draw_target,
                             TextureLookupResult* result);
bool rvg_texture_from_plane(const GsTex0Wide& tex0, const GsTexaWide& texa, VramOwner* owner,
                            TextureLookupResult* result);
// A PSMCT32 surface read whole; x, y, width and height: the rectangle the draw samples.
bool rvg_texture_from_surface(VramOwner* owner, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                              TextureLookupResult* result);
// The surface's texture, made or brought up to date from its CPU image (only the dirty rectangle
// is sent); null when it cannot be made.
void* rvg_surface_texture(VramOwner* owner);

// The device side (rvg_direct_win.cpp; the host has no device and answers null).
// A render target's view to sample: a copy of it for a draw into the target itself.
void* rvg_target_texture_view(void* target, bool copy);
// Sends the rows [y0, y1) of columns [x0, x1) of a texture, packed, (x1 - x0) x 4 bytes a row.
void rvg_texture_object_update(void* texture, const void* pixels, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The plane's texture drawn through the palette (Direct3D pass); null when none can be made.
void* rvg_plane_texture(VramOwner* owner, uint32_t psm, const uint32_t* palette, uint32_t count);
