// Pixels the game writes straight into the synthesiser's memory, as VRAM owners: a 32-bit
// surface (named by its base block and buffer width) that the game fills piece by piece and that
// keeps a growing CPU image of itself, or an image upload kept as a copy of its bytes under a key
// of its bytes and placement, so the same picture uploaded again at the same place is the same
// owner with the same block stamps.
#pragma once

#include <cstdint>

#include "engine/rvg/textures/rvg_vram.h"

void rvg_vram_image_upload(uint32_t tbp, uint32_t tbw, uint32_t psm, int32_t x, int32_t y, int32_t width,
                           int32_t height, const void* pixels, uint32_t bytes);
uint64_t rvg_image32_key(const void* pixels, int32_t width, int32_t height);
void rvg_surface_write(VramOwner* owner, int32_t x, int32_t y, int32_t width, int32_t height, const void* pixels,
                       uint32_t bytes);
uint64_t rvg_image_key(const void* pixels, uint32_t bytes, uint32_t tbp, uint32_t tbw, uint32_t psm, int32_t x,
                       int32_t y, int32_t width, int32_t height);

// The high-resolution readback table, as the surfaces ask it: whether it is empty and whether it
// holds a key. Set by the readback unit; none: an empty table.
struct RvgHiresTable {
    bool (*empty)();
    bool (*holds)(uint64_t key);
};
void rvg_vram_set_hires_table(const RvgHiresTable* table);
