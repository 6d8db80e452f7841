// Pictures the PC side makes itself (glyph pages of the vector fonts) drawn like console
// textures: registering one gives a TEX0 whose base pointer is its slot and whose buffer width
// and pixel format are 0; the texture lookup asks here for such a TEX0 and gets the picture's
// texture, made or remade from its pixels under the slot's lock.
#pragma once

#include <cstdint>

struct RvgTextureLookup;

struct HostImage {
    int32_t slot = -1;         // -1 until registered
    int32_t drawWidth = 0;     // console texels the draw's coordinates span over the whole picture
    int32_t drawHeight = 0;
    int32_t width = 0;         // pixels
    int32_t height = 0;
    const uint32_t* pixels = nullptr;  // RGBA, R in the low byte, alpha 0..128, rows of width
    uint32_t generation = 0;   // changed by the owner when the picture is replaced
    int32_t dirtyFirst = 0;    // rows [first, end) changed since the last upload
    int32_t dirtyEnd = 0;
};

constexpr int kHostImageSlots = 4096;

// The TEX0 naming the image (0 when the table is full or image is null); sets image->slot.
uint64_t rvg_host_image_register(HostImage* image, uint32_t log2Width, uint32_t log2Height);
// The owner holds the lock while it changes the picture's fields.
void rvg_host_images_lock(const HostImage* image);
void rvg_host_images_unlock(const HostImage* image);
// A TEX0 with buffer width and pixel format 0: true with `out` filled when it names a picture
// that can be drawn.
bool rvg_host_image_texture(uint32_t tex0Low, uint32_t tex0High, RvgTextureLookup* out);
bool rvg_host_image_named(uint64_t tex0);

// Set by the render targets whenever the output scale changes.
void rvg_host_scale_set(float x, float y);
// Window pixels per GS pixel: along the 448-line height, and along the 640-pixel width.
float rvg_host_scale();
float rvg_host_scale_2();
