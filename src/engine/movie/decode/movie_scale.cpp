/*
 * Resamples a picture in two separable passes: first across each source row into a float buffer,
 * then down the columns of that buffer into the blocked output. movie_scale_setup has to run
 * before movie_scale_picture, because it builds both weight tables and sizes the buffer the passes
 * share. The other functions fill a picture with black and interleave finished pictures, column by
 * column, into a frame.
 */
#include "engine/movie/decode/movie_scale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

MovieScaleFilter movie_scale_filter(int32_t source, int32_t destination) {
    MovieScaleFilter f;
    // An empty axis keeps taps at 0, which movie_scale_picture takes as nothing to scale.
    if (source <= 0 || destination <= 0) return f;
    const double r = double(source) / double(destination);
    // A span of r source pixels can start inside a pixel and so touch ceil(r) + 1 of them. For 10
    // to 4, r is 2.5 and taps is 5.
    f.taps = r > 1 ? int32_t(std::ceil(r)) + 2 : 2;
    f.start.assign(size_t(destination), 0);
    f.count.assign(size_t(destination), 0);
    f.weights.assign(size_t(destination) * size_t(f.taps), 0.0f);
    for (int32_t i = 0; i < destination; ++i) {
        float* w = f.weights.data() + size_t(i) * size_t(f.taps);
        if (r > 1) {
            const double a = i * r, b = a + r;
            const int32_t start = int32_t(std::floor(a));
            const int32_t end = std::min(int32_t(std::ceil(b)), source);
            int32_t n = 0;
            // Each weight is the overlap of source pixel j with [a, b) over r, so they sum to
            // about 1. For 10 to 4, pixel 1 spans 2.5 to 5 and weighs pixels 2, 3 and 4 by 0.2,
            // 0.4 and 0.4.
            for (int32_t j = start; j < end && j - start < f.taps; ++j) w[n++] = float((std::min(j + 1.0, b) - std::max(double(j), a)) / r);
            f.start[size_t(i)] = start;
            f.count[size_t(i)] = n;
        } else {
            // Pixel centres are aligned: for 2 to 4, pixel 1 lands at 0.25 and takes 0.75 of
            // source 0 and 0.25 of source 1.
            const double c = (i + 0.5) * r - 0.5;
            const double g = std::floor(c);
            double frac = g >= 0 ? c - g : 0;
            int32_t start = std::max(int32_t(g), 0);
            // The last source pixel has no right neighbour, so it is used alone and nothing past
            // the row is read.
            if (start >= source - 1) {
                start = source - 1;
                frac = 0;
            }
            f.start[size_t(i)] = start;
            f.count[size_t(i)] = start + 1 < source ? 2 : 1;
            w[0] = float(1 - frac);
            w[1] = float(frac);
        }
    }
    return f;
}

void movie_scale_setup(MovieScaler* s, int32_t source_width, int32_t source_height, int32_t width, int32_t height) {
    s->source_width = source_width;
    s->source_height = source_height;
    s->width = width;
    s->height = height;
    s->across = movie_scale_filter(source_width, width);
    s->down = movie_scale_filter(source_height, height);
    // Negative sizes are clamped because the cast to size_t would turn them into huge ones.
    s->rows.assign(size_t(std::max(width, 0)) * size_t(std::max(source_height, 0)) * 3, 0.0f);
}

void movie_picture_black(uint8_t* picture, int32_t width, int32_t height) {
    const size_t pixels = size_t(width) * size_t(height);
    for (size_t i = 0; i < pixels; ++i) {
        picture[i * 4 + 0] = 0;
        picture[i * 4 + 1] = 0;
        picture[i * 4 + 2] = 0;
        picture[i * 4 + 3] = 0x80;
    }
}

void movie_scale_picture(MovieScaler* s, const uint8_t* source, uint8_t* picture) {
    const int32_t w = s->width, h = s->height, sw = s->source_width, sh = s->source_height;
    movie_picture_black(picture, w, h);
    if (sw <= 0 || sh <= 0 || s->across.taps == 0 || s->down.taps == 0) return;
    const MovieScaleFilter& across = s->across;
    for (int32_t y = 0; y < sh; ++y) {
        const uint8_t* row = source + size_t(y) * size_t(sw) * 4;
        float* out = s->rows.data() + size_t(y) * size_t(w) * 3;
        for (int32_t x = 0; x < w; ++x) {
            const float* wt = across.weights.data() + size_t(x) * size_t(across.taps);
            float r = 0, g = 0, b = 0;
            for (int32_t k = 0; k < across.count[size_t(x)]; ++k) {
                const uint8_t* p = row + size_t(across.start[size_t(x)] + k) * 4;
                r += p[2] * wt[k];
                g += p[1] * wt[k];
                b += p[0] * wt[k];
            }
            out[size_t(x) * 3 + 0] = r;
            out[size_t(x) * 3 + 1] = g;
            out[size_t(x) * 3 + 2] = b;
        }
    }
    const MovieScaleFilter& down = s->down;
    // Adding 0.5 rounds to nearest, and the cap keeps 255.5 from overflowing the byte. The weights
    // are not negative, so no lower bound is needed.
    const auto level = [](float v) { return uint8_t(std::min(v + 0.5f, 255.0f)); };
    for (int32_t y = 0; y < h; ++y) {
        const float* wt = down.weights.data() + size_t(y) * size_t(down.taps);
        for (int32_t x = 0; x < w; ++x) {
            float r = 0, g = 0, b = 0;
            for (int32_t k = 0; k < down.count[size_t(y)]; ++k) {
                const float* p = s->rows.data() + (size_t(down.start[size_t(y)] + k) * size_t(w) + size_t(x)) * 3;
                r += p[0] * wt[k];
                g += p[1] * wt[k];
                b += p[2] * wt[k];
            }
            uint8_t* out = picture + movie_block_offset(x, y, h);
            out[0] = level(r);
            out[1] = level(g);
            out[2] = level(b);
            out[3] = 0x80;
        }
    }
}

void movie_picture_to_frame(const uint8_t* picture, int32_t width, int32_t height, int k, uint8_t* frame) {
    // Column c lands in slot 2c + k: at height 32 a column is 2048 bytes, and column 3 of picture
    // 1 starts at 7 * 2048 = 14336.
    const size_t column = size_t(height) * 64;  // 16 pixels of 4 bytes across, height rows
    for (int32_t c = 0; c < width / 16; ++c)
        std::memcpy(frame + (size_t(c) * 2 + size_t(k)) * column, picture + size_t(c) * column, column);
}
