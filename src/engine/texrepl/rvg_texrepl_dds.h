// DDS replacement files: block-compressed files and files that carry their mipmap levels are used
// as stored, byte for byte; single-level uncompressed files are unpacked into RGBA pixels and
// converted like a PNG. Every refusal has a short reason. Portable; the bytes come from outside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/texrepl/rvg_texrepl_convert.h"

enum : int { kDdsRefused = 0, kDdsAsStored = 1, kDdsUnpacked = 2 };

// `file` is taken over into the texture's data when the file is used as stored.
int texrepl_dds_parse(std::vector<uint8_t>* file, ReplacementTexture* texture, RgbaImage* image, const char** reason);
// The alpha range (full range) over level-0 blocks of a block format; 0 to 255 when no whole
// block is there or the range came out empty.
void texrepl_block_alpha_range(uint32_t format, const uint8_t* blocks, size_t bytes, uint8_t* alpha_min,
                               uint8_t* alpha_max);
