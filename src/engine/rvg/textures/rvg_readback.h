// Pixels the game reads back from graphics memory: each "readback" command is answered from the
// native target that holds the block, read at GS resolution (one native texel at each GS pixel's
// place) as 32-bit pixels into the game's buffer, and the game's callback runs under its own
// floating-point mode. A small readback from an upscaled target also keeps the native pixels of
// its rectangle, keyed by the read pixels' content, so that the same pixels uploaded again as a
// 32-bit surface are drawn from the better picture. Where the frame executes; no locks.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_record.h"

// A render target as the readbacks see it.
struct RvgReadbackTarget {
    void* target = nullptr;
    uint32_t block = 0;
    bool depth = false;
    int32_t gsWidth = 0, gsHeight = 0, nativeWidth = 0, nativeHeight = 0;
    float scaleX = 1.0f, scaleY = 1.0f;
};

// The colour target whose owner holds the RGB half of the block and inside whose frame the block
// lies, with the block's pixel position there; null when none.
void* rvg_target_at_block(uint32_t block, int32_t* x, int32_t* y);

// Performs one request.
void rvg_readback(const RvgReadbackPayload& request);
// The request's staging key.
uint64_t rvg_readback_key(const RvgReadbackPayload& request);
// Whether a readback log line may be written (KZ8PC_READBACK_LOG, 400 lines).
bool rvg_readback_log(const RvgReadbackPayload& request);
// The game thread's rounding and denormal bits, under which the callbacks run.
void rvg_fp_control_set(uint32_t word);

// The high-resolution readbacks: kept from a readback of width x height GS pixels at (x, y).
void rvg_hires_readback(const RvgReadbackTarget& target, int32_t x, int32_t y, int32_t width, int32_t height,
                        const uint32_t* pixels);
// The view kept for a content key (its stamp renewed), or null.
void* rvg_hires_view(uint64_t key);
// Nodes kept (tests).
uint32_t rvg_hires_count();
// The owner registry's hook to the table (set at the textures' set-up).
void rvg_readbacks_wire();
// Everything back to the start (tests).
void rvg_readbacks_reset();

// The device side (rvg_direct_win.cpp; the host has no targets and answers false or null).
bool rvg_readback_describe(void* target, RvgReadbackTarget* out);
// The colour target last used at the block, or null.
void* rvg_readback_last_used(uint32_t block);
// Reads the GS rectangle of the source into `destination`, rows packed; false when nothing was
// read (the destination keeps its contents).
bool rvg_readback_read(const RvgReadbackTarget& source, uint64_t key, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t* destination);
// A width x height RGBA8 texture with its view and no initial contents; false when not made.
bool rvg_texture_objects_make_empty(uint32_t width, uint32_t height, void** texture, void** view);
// Copies the box (x0, y0)-(x1, y1) of the target's single-sample texture to (0, 0) of the
// texture; false when the target has none.
bool rvg_target_copy_box(void* target, void* texture, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
