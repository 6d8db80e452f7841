// Replacement images made ready for upload: every mipmap level down to 1 x 1, as plain 32-bit
// texels or, with compression on and sides that are multiples of 4, as BC1 (opaque) or BC3
// blocks from the system's own encoders; the mean colour and alpha range measured on the way.
// The level layout is also the pre-cache files' and that of DDS files used as stored. Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t { kDxgiRgba8 = 28, kDxgiBc1 = 71, kDxgiBc2 = 74, kDxgiBc3 = 77, kDxgiBgra8 = 87, kDxgiBgrx8 = 88,
                  kDxgiBc7 = 98 };

// Pixels in rows from the top, 4 bytes each: red, green, blue, alpha (full range).
struct RgbaImage {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

struct ReplacementTexture {
    uint32_t format = 0, width = 0, height = 0, levels = 0;
    uint32_t meanColour = 0;            // red, green, blue bytes and (alpha + 1) / 2 on top
    uint8_t alphaMin = 0, alphaMax = 0;  // console range, 128 opaque
    std::vector<uint8_t> data;
    size_t dataOffset = 0;  // where level 0 begins in data
};

uint32_t texrepl_block_bytes(uint32_t format);
uint32_t texrepl_row_pitch(uint32_t format, uint32_t width, uint32_t height, uint32_t level);
uint64_t texrepl_level_size(uint32_t format, uint32_t width, uint32_t height, uint32_t level);
uint64_t texrepl_data_size(uint32_t format, uint32_t width, uint32_t height, uint32_t levels);

void texrepl_convert(const RgbaImage& image, bool compress, ReplacementTexture* out);
RgbaImage texrepl_half_level(const RgbaImage& image);
void texrepl_compress_level(const RgbaImage& image, bool has_alpha, std::vector<uint8_t>* data);
// 16 texels (RGBA bytes, in rows) into an 8-byte BC1 block; alpha is ignored.
void texrepl_bc_color_block(const uint8_t texels[64], uint8_t out[8]);
// 16 texels into an 8-byte BC3 alpha block.
void texrepl_bc_alpha_block(const uint8_t texels[64], uint8_t out[8]);
