#include "game/gl/glyph_raster.h"

#include <algorithm>
#include <cmath>
#include <limits>

void glyph_raster_begin(GlyphRasterBuffers& b, int w, int h) {
    b.cover.assign(size_t(w) * size_t(h) + 2, 0.0f);
}

void glyph_raster_segment(float* cover, int w, int h, float x0, float y0, float x1, float y1) {
    if (y0 == y1) return;
    float dir = 1.0f;
    if (y0 > y1) {
        std::swap(x0, x1);
        std::swap(y0, y1);
        dir = -1.0f;
    }
    float limit = float(w) - 1.001f;
    x0 = std::max(0.0f, std::min(x0, limit));
    x1 = std::max(0.0f, std::min(x1, limit));
    float dxdy = (x1 - x0) / (y1 - y0);
    float x = y0 < 0.0f ? x0 - dxdy * y0 : x0;
    int first = std::max(0, int(y0)), end = std::min(h, int(std::ceil(y1)));
    for (int y = first; y < end; ++y) {
        float dy = std::min(y1, float(y + 1)) - std::max(y0, float(y));
        float xnext = x + dxdy * dy;
        float d = dy * dir;
        float a = std::min(x, xnext), bb = std::max(x, xnext);
        int i = int(std::floor(a)), j = int(std::ceil(bb));
        float* row = cover + size_t(y) * size_t(w);
        if (j <= i + 1) {
            float m = (x + xnext) * 0.5f - float(i);
            row[i] += d - d * m;
            row[i + 1] += d * m;
        } else {
            float s = 1.0f / (bb - a);
            float f = a - float(i);
            float a0 = s * 0.5f * (1.0f - f) * (1.0f - f);
            float g = bb - float(j) + 1.0f;
            float am = s * 0.5f * g * g;
            row[i] += d * a0;
            if (j == i + 2) {
                row[i + 1] += d * (1.0f - a0 - am);
            } else {
                float a1 = s * (1.5f - f);
                row[i + 1] += d * (a1 - a0);
                for (int k = i + 2; k < j - 1; ++k) row[k] += d * s;
                row[j - 1] += d * (1.0f - (a1 + float(j - i - 3) * s) - am);
            }
            row[j] += d * am;
        }
        x = xnext;
    }
}

void glyph_raster_coverage(float* cover, int cells) {
    float sum = 0.0f;
    for (int k = 0; k < cells; ++k) {
        sum += cover[k];
        cover[k] = std::min(std::fabs(sum), 1.0f);
    }
}

void glyph_distance_1d(float* f, int n, int stride, GlyphRasterBuffers& b) {
    if (n <= 0) return;
    const float inf = std::numeric_limits<float>::infinity();
    b.line.resize(size_t(n));
    b.v.resize(size_t(n));
    b.z.resize(size_t(n) + 1);
    float* values = b.line.data();
    int* v = b.v.data();
    float* z = b.z.data();
    for (int q = 0; q < n; ++q) values[q] = f[size_t(q) * size_t(stride)];
    int k = 0;
    v[0] = 0;
    z[0] = -inf;
    z[1] = inf;
    for (int q = 1; q < n; ++q) {
        float s;
        for (;;) {
            float p = float(v[k]);
            s = ((values[q] + float(q) * float(q)) - (values[v[k]] + p * p)) / (2.0f * float(q) - 2.0f * p);
            if (s > z[k]) break;
            --k;
        }
        ++k;
        v[k] = q;
        z[k] = s;
        z[k + 1] = inf;
    }
    k = 0;
    for (int q = 0; q < n; ++q) {
        while (z[k + 1] < float(q)) ++k;
        float d = float(q - v[k]);
        f[size_t(q) * size_t(stride)] = d * d + values[v[k]];
    }
}

void glyph_raster_outline(GlyphRasterBuffers& b, int w, int h, float r) {
    size_t cells = size_t(w) * size_t(h);
    b.distance.resize(cells);
    float* d = b.distance.data();
    for (size_t k = 0; k < cells; ++k) d[k] = b.cover[k] >= 0.5f ? 0.0f : 1e20f;
    for (int x = 0; x < w; ++x) glyph_distance_1d(d + x, h, w, b);
    for (int y = 0; y < h; ++y) glyph_distance_1d(d + size_t(y) * size_t(w), w, 1, b);
    for (size_t k = 0; k < cells; ++k)
        d[k] = d[k] == 0.0f ? 1.0f : std::min(1.0f, std::max(0.0f, r + 1.0f - std::sqrt(d[k])));
}

uint32_t glyph_word_plain(float coverage) {
    return uint32_t(std::lround(coverage * 128.0f)) << 24 | 0xFFFFFFu;
}

uint32_t glyph_word_outlined(float coverage, float outline) {
    float a = (1.0f - coverage) * outline + coverage;
    uint32_t g = a > 0.0f ? uint32_t(std::lround(coverage * 255.0f / a)) : 0;
    return uint32_t(std::lround(a * 128.0f)) << 24 | g << 16 | g << 8 | g;
}
