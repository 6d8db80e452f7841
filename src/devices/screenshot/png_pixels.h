// The PNG reader's and writer's checks and conversions that need no imaging library: the
// picture limits, the pixel ratio carried by the resolution fields, and the RGBA rows turned
// into the encoder's BGR or BGRA rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t kPngMaxSide = 16384;
constexpr uint64_t kPngMaxBytes = 536870912;  // width x height x 4

// Whether a decoded picture of this size is accepted.
bool png_size_ok(uint32_t width, uint32_t height);

// The width and height in a PNG's header (the signature, then the IHDR chunk), read without
// decoding a pixel; false when the bytes do not begin as a PNG does.
bool png_header_size(const void* data, size_t size, uint32_t* width, uint32_t* height);

// The pixel ratio of a file's resolution (vertical over horizontal); 1 when either is not
// above 0.
double png_pixel_ratio(double dpi_x, double dpi_y);

// The resolution written for a pixel ratio: 96 / ratio across, 96 down.
void png_resolution_for_ratio(double ratio, double* dpi_x, double* dpi_y);

// RGBA pixels (width x height, packed) as rows of B, G, R (and A when keep_alpha), packed.
void png_rows_from_rgba(const uint8_t* rgba, int32_t width, int32_t height, bool keep_alpha,
                        std::vector<uint8_t>* rows);
