// The MP4 pictures in the console's picture format: scaled to the size the movie code asked for
// (area average when shrinking, linear when enlarging) and written as RGBA with alpha 0x80 in
// 16 x 16 blocks, column by column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// One axis of the scaler: per destination pixel a first source pixel and up to taps weights.
struct MovieScaleFilter {
    int32_t taps = 0;
    std::vector<int32_t> start, count;
    std::vector<float> weights;  // taps per destination pixel
};
MovieScaleFilter movie_scale_filter(int32_t source, int32_t destination);

struct MovieScaler {
    int32_t source_width = 0, source_height = 0;
    int32_t width = 0, height = 0;  // the slot's
    MovieScaleFilter across, down;
    std::vector<float> rows;  // slot width x source height x 3
};
void movie_scale_setup(MovieScaler* s, int32_t source_width, int32_t source_height, int32_t width, int32_t height);
// Scales packed RGB32 rows (blue, green, red, unused) of the scaler's source size into a picture
// of the slot's size (width x height x 4 bytes, blocks).
void movie_scale_picture(MovieScaler* s, const uint8_t* source, uint8_t* picture);

// Byte offset of pixel (x, y) in a picture of height h.
inline size_t movie_block_offset(int32_t x, int32_t y, int32_t h) {
    const size_t block = size_t(x / 16) * size_t(h / 16) + size_t(y / 16);
    return (block * 256 + size_t(y % 16) * 16 + size_t(x % 16)) * 4;
}
void movie_picture_black(uint8_t* picture, int32_t width, int32_t height);
// Puts a picture of width x height as picture k (0 the earlier, 1 the later) of a frame: each
// 16-pixel column of picture 0 followed by the same column of picture 1.
void movie_picture_to_frame(const uint8_t* picture, int32_t width, int32_t height, int k, uint8_t* frame);
