/*
 * Checks picture sizes and PNG header bytes, and converts resolutions and pixel order, using
 * nothing but its arguments. No state is kept between calls.
 */
#include "devices/screenshot/png_pixels.h"

#include <cstddef>
#include <cstring>

bool png_size_ok(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > kPngMaxSide || height > kPngMaxSide) return false;
    // Widened to 64 bits before multiplying, so the product cannot wrap. 16384 x 8192 just fits
    // the byte limit, while 16384 x 16384 passes the side check and fails here.
    return uint64_t(width) * height * 4 <= kPngMaxBytes;
}

bool png_header_size(const void* data, size_t size, uint32_t* width, uint32_t* height) {
    static const uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    const auto* p = static_cast<const uint8_t*>(data);
    // 24 bytes reach through the signature, chunk length, chunk type, width and height.
    if (!p || size < 24 || std::memcmp(p, kStart, sizeof kStart) != 0) return false;
    const auto big = [&](size_t at) {
        return uint32_t(p[at]) << 24 | uint32_t(p[at + 1]) << 16 | uint32_t(p[at + 2]) << 8 | uint32_t(p[at + 3]);
    };
    *width = big(16);
    *height = big(20);
    return true;
}

double png_pixel_ratio(double dpi_x, double dpi_y) {
    // The negated comparisons also turn NaN into a ratio of 1.
    if (!(dpi_x > 0.0) || !(dpi_y > 0.0)) return 1.0;
    return dpi_y / dpi_x;
}

// Ratio 2 gives 48 by 96, which png_pixel_ratio turns back into 2. The ratio must not be 0.
void png_resolution_for_ratio(double ratio, double* dpi_x, double* dpi_y) {
    *dpi_x = 96.0 / ratio;
    *dpi_y = 96.0;
}

void png_rows_from_rgba(const uint8_t* rgba, int32_t width, int32_t height, bool keep_alpha,
                        std::vector<uint8_t>* rows) {
    size_t count = size_t(width) * size_t(height);
    size_t per_pixel = keep_alpha ? 4 : 3;
    rows->resize(count * per_pixel);
    uint8_t* out = rows->data();
    for (size_t i = 0; i < count; ++i, rgba += 4, out += per_pixel) {
        out[0] = rgba[2];
        out[1] = rgba[1];
        out[2] = rgba[0];
        if (keep_alpha) out[3] = rgba[3];
    }
}
