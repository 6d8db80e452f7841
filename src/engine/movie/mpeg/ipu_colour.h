// The colour conversion of the console's picture decoder: 4:2:0 Y'CbCr (ITU-R BT.601, video
// range) to RGBA bytes, each chroma sample serving the 2 x 2 pixels above it.
#pragma once

#include <cstddef>
#include <cstdint>

// Converts a width x height area (multiples of 2) into rows of RGBA at destination.
void ipu_blocks_to_pixels(const uint8_t* y, ptrdiff_t luma_stride, const uint8_t* cb, const uint8_t* cr,
                          ptrdiff_t chroma_stride, int width, int height, uint8_t* destination,
                          ptrdiff_t destination_stride, uint8_t alpha);
