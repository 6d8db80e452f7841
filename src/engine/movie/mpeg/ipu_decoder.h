// The console's still pictures ("ipum": a short header and intra-coded MPEG macroblocks without
// slices or start codes), decoded on the CPU into RGBA in 16 x 16 macroblocks or as an image.
#pragma once

#include <cstddef>
#include <cstdint>

struct ipu_result {
    int32_t macroblocks = 0;  // decoded
    char message[96] = {};    // the first error ("" none)
};

// length: the picture's bytes, or -1 to trust the header. With macroblock_order the destination
// takes 1024 bytes a macroblock in decoding order; otherwise it is an image of the given stride
// (0: width x 4). destination_size bounds every write. True when no error occurred.
bool ipu_decode(const uint8_t* picture, int64_t length, uint8_t* destination, ptrdiff_t destination_stride,
                bool macroblock_order, uint8_t alpha, ipu_result* result, size_t destination_size);
// The console's entry points: macroblock order, alpha 0x80; 0 on success, -1 (logged) on failure.
int32_t ipu_decode_picture(uint8_t* destination, const uint8_t* picture);
int32_t ipu_decode_picture_length(uint8_t* destination, int64_t length, const uint8_t* picture);
