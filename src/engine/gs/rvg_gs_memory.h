// A software model of the synthesiser's local memory: 4 MB in 16384 blocks of 256 bytes, with
// the pixels of each storage mode arranged in pages, blocks and columns as the hardware does.
// The renderer needs that arrangement to know which blocks an image or CLUT occupies, to turn
// the game's uploads into plain RGBA and to read CLUTs the way the synthesiser loads them.
// No state of its own: every function works on what it is given.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs.h"

constexpr uint32_t kGsBlocks = 16384, kGsBlockBytes = 256;

// Address arithmetic. Block numbers are not reduced modulo 16384 here; GsMemory wraps them.
uint32_t gs_address(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y);
uint64_t gs_bit_address(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y);
uint32_t gs_column_32(uint32_t x, uint32_t y);
uint32_t gs_column_16(uint32_t x, uint32_t y);
uint32_t gs_column_8(uint32_t x, uint32_t y);
uint32_t gs_column_4(uint32_t x, uint32_t y);

struct GsBlockRange {
    int64_t first, last;  // an empty range is (base, base - 1)
};
GsBlockRange gs_block_range(uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y, uint32_t width,
                            uint32_t height);
// The blocks of a texture's CLUT; a texture that is not indexed gives (CBP, CBP - 1).
GsBlockRange gs_clut_range(const GsTex0Wide& tex0, bool force256, const GsTexclutWide* texclut);

struct GsTextureDesc {
    uint32_t base, fbw, psm, tw, th;
    uint32_t width = 0, height = 0;  // 0: 2^TW and 2^TH
};
GsBlockRange gs_texture_block_range(const GsTextureDesc& texture);

struct GsMipLevel {
    uint32_t base, fbw, width, height;
};
GsMipLevel gs_mip_level(const GsTex0Wide& tex0, const GsMiptbpWide& miptbp1, const GsMiptbpWide& miptbp2,
                        uint32_t level);

struct GsRegion {
    uint32_t u0, v0, width, height;
};
GsRegion gs_clamp_region(const GsTex0Wide& tex0, const GsClampWide& clamp);

// A window of local memory starting at a block; addresses wrap modulo 16384 blocks.
struct GsMemory {
    uint32_t base = 0, count = 0;
    std::vector<uint8_t> bytes;    // count x 256
    std::vector<uint8_t> written;  // one a block: 1 once any pixel of it was written
};

void gs_memory_init(GsMemory* memory, uint32_t base, uint32_t count);
// The byte offset in the window of a bit address, or -1 outside it.
int64_t gs_memory_locate(const GsMemory& memory, uint64_t bit_address);
uint32_t gs_memory_read_pixel(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x,
                              uint32_t y);
void gs_memory_write_pixel(GsMemory* memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x, uint32_t y,
                           uint32_t value);

struct GsUploadRect {
    uint32_t base, fbw, psm, x, y, width, height;
};
// Pixels packed one after another (4-bit ones two a byte, low nibble first), row by row; stops
// at the first pixel that does not lie whole in the data. Returns the pixels written.
uint32_t gs_memory_upload_rect(GsMemory* memory, const GsUploadRect& rect, const uint8_t* data, uint32_t size);

// Colour expansion with TEXA.
uint32_t gs_rgba16_to_32(uint32_t value, const GsTexaWide& texa);
uint32_t gs_rgb24_to_32(uint32_t value, const GsTexaWide& texa);
uint32_t gs_colour_to_32(uint32_t psm, uint32_t value, const GsTexaWide& texa);

// A loaded CLUT: format 0 for a 32-bit CLUT, else the 16-bit format it holds. Cleared: all 0.
struct GsClut {
    uint32_t format = 0, loaded = 0;
    uint32_t entries32[256] = {};
    uint16_t entries16[512] = {};
};

// Whether a CLUT of this CPSM holds 16-bit entries: only CT16 and CT16S do.
bool gs_clut_is_16bit(uint32_t cpsm);
void gs_clut_load(GsClut* clut, const GsMemory& memory, const GsTex0Wide& tex0, const GsTexclutWide* texclut);
uint32_t gs_clut_lookup(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index);
uint32_t gs_clut_colour(const GsClut& clut, uint32_t psm, uint32_t csa, uint32_t index, const GsTexaWide& texa);
// The fields to load a texture's CLUT with: with a CSA the whole 256-entry area is loaded and
// the lookup applies the CSA.
GsTex0Wide gs_clut_source(const GsTex0Wide& tex0);

// Texels of a rectangle of memory as RGBA (byte 0 red .. byte 3 alpha, GS scale) into
// output[stride x row + column]. Returns the rows read.
uint32_t gs_memory_read_texels(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0,
                               uint32_t y0, uint32_t width, uint32_t height, const GsClut* clut, uint32_t csa,
                               const GsTexaWide& texa, uint32_t* output, uint32_t stride);
// The indexes of a rectangle of an indexed format through `palette` (16 or 256 colours).
void gs_memory_read_indexed(const GsMemory& memory, uint32_t psm, uint32_t base, uint32_t fbw, uint32_t x0,
                            uint32_t y0, uint32_t width, uint32_t height, const uint32_t* palette, uint32_t* output,
                            uint32_t stride);
// The same conversion for pixels stored one after another; a pixel past the data is 0.
void gs_decode_linear(uint32_t psm, const uint8_t* data, uint32_t size, uint32_t width, uint32_t height,
                      const uint32_t* palette, const GsTexaWide& texa, uint32_t* output, uint32_t stride);
