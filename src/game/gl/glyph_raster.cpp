#include "game/gl/glyph_raster.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <limits>

void glyph_raster_begin(GlyphRasterBuffers& b, int w, int h) {
    b.cover.assign(size_t(w) * size_t(h) + 2, 0.0f);
}

namespace {
// The ceiling of a value from 0 up, without the library's call (the conversion truncates).
int ceil_up(float v) {
    const int t = int(v);
    return t + (float(t) < v ? 1 : 0);
}

// The rows of a segment running down (dir 1) or up (dir -1) from y0 to y1, its ends clamped
// into the rectangle's columns: x at y0 (or at the top edge), dxdy, rows first up to end.
inline void add_rows(float* cover, int w, float y0, float y1, float dir, float dxdy, float x, int first, int end) {
    for (int y = first; y < end; ++y) {
        float dy = std::min(y1, float(y + 1)) - std::max(y0, float(y));
        float xnext = x + dxdy * dy;
        float d = dy * dir;
        float a = std::min(x, xnext), bb = std::max(x, xnext);
        // A line ending on the rectangle's left edge may step a rounding below it: its cells are
        // still column 0's (a cell before the row would be the row before's, or before the buffer).
        int i = a > 0.0f ? int(a) : 0, j = bb > 0.0f ? ceil_up(bb) : 0;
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

inline void add_segment(float* cover, int w, int h, float x0, float y0, float x1, float y1) {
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
    // Rows from trunc(y0) (0 for a start above the rectangle) to ceil(y1) (h at most).
    int first = y0 > 0.0f ? (y0 < float(h) ? int(y0) : h) : 0;
    int end = y1 < float(h) ? (y1 > 0.0f ? ceil_up(y1) : 0) : h;
    add_rows(cover, w, y0, y1, dir, dxdy, x, first, end);
}
}  // namespace

void glyph_raster_segment(float* cover, int w, int h, float x0, float y0, float x1, float y1) {
    add_segment(cover, w, h, x0, y0, x1, y1);
}

namespace {
inline __m128 pick(__m128 m, __m128 a, __m128 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline __m128i pick(__m128i m, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}
}  // namespace

void glyph_raster_segments(float* cover, int w, int h, const float* e, size_t count, float k, float ox, float oy) {
    // Both ends mapped at once (each coordinate as k e + o alone would give it).
    const __m128 scale = _mm_set1_ps(k), origin = _mm_setr_ps(ox, oy, ox, oy);
    // Four segments at a time up to their rows, each lane making add_segment's steps and choices
    // (the min and max as the library's give them: the limit or 0 only when strictly past it).
    const __m128 limit = _mm_set1_ps(float(w) - 1.001f), zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    const __m128 height = _mm_set1_ps(float(h));
    const __m128i rows = _mm_set1_epi32(h);
    size_t i = 0;
    for (; i + 4 <= count; i += 4, e += 16) {
        __m128 x0 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(e)), origin);
        __m128 y0 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(e + 4)), origin);
        __m128 x1 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(e + 8)), origin);
        __m128 y1 = _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(e + 12)), origin);
        _MM_TRANSPOSE4_PS(x0, y0, x1, y1);
        const int flat = _mm_movemask_ps(_mm_cmpeq_ps(y0, y1));
        const __m128 up = _mm_cmpgt_ps(y0, y1);
        const __m128 top = pick(up, y1, y0), bottom = pick(up, y0, y1);
        const __m128 left = _mm_max_ps(_mm_min_ps(limit, pick(up, x1, x0)), zero);
        const __m128 right = _mm_max_ps(_mm_min_ps(limit, pick(up, x0, x1)), zero);
        const __m128 dir = pick(up, _mm_sub_ps(zero, one), one);
        const __m128 dxdy = _mm_div_ps(_mm_sub_ps(right, left), _mm_sub_ps(bottom, top));
        const __m128 x = pick(_mm_cmplt_ps(top, zero), _mm_sub_ps(left, _mm_mul_ps(dxdy, top)), left);
        const __m128i top_row = _mm_cvttps_epi32(top), bottom_row = _mm_cvttps_epi32(bottom);
        const __m128i bottom_up =
            _mm_sub_epi32(bottom_row, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(bottom_row), bottom)));
        const __m128i first = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(top, zero)),
                                            pick(_mm_castps_si128(_mm_cmplt_ps(top, height)), top_row, rows));
        const __m128i end = pick(_mm_castps_si128(_mm_cmplt_ps(bottom, height)),
                                 _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(bottom, zero)), bottom_up), rows);
        // The usual segment of a small glyph lies in one row and reaches into one more column at
        // most: its two cells' shares are worked out here as add_rows works them out, and added
        // in the segments' order (the same additions into each cell, in the same order).
        const __m128i next_row = _mm_add_epi32(first, _mm_set1_epi32(1));
        const __m128 dy = _mm_sub_ps(_mm_min_ps(_mm_cvtepi32_ps(next_row), bottom), _mm_max_ps(_mm_cvtepi32_ps(first), top));
        const __m128 xnext = _mm_add_ps(x, _mm_mul_ps(dxdy, dy));
        const __m128 d = _mm_mul_ps(dy, dir);
        const __m128 a = _mm_min_ps(xnext, x), b = _mm_max_ps(xnext, x);
        const __m128i column = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(a, zero)), _mm_cvttps_epi32(a));
        const __m128i b_whole = _mm_cvttps_epi32(b);
        const __m128i last = _mm_and_si128(_mm_castps_si128(_mm_cmpgt_ps(b, zero)),
                                           _mm_sub_epi32(b_whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(b_whole), b))));
        const __m128i next_column = _mm_add_epi32(column, _mm_set1_epi32(1));
        const int simple = _mm_movemask_ps(_mm_castsi128_ps(_mm_andnot_si128(
            _mm_cmpgt_epi32(last, next_column), _mm_cmpeq_epi32(end, next_row))));
        const __m128 m = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(x, xnext), _mm_set1_ps(0.5f)), _mm_cvtepi32_ps(column));
        const __m128 share = _mm_mul_ps(d, m);
        alignas(16) float at[7][4];
        alignas(16) int32_t span[3][4];
        _mm_store_ps(at[0], top);
        _mm_store_ps(at[1], bottom);
        _mm_store_ps(at[2], dir);
        _mm_store_ps(at[3], dxdy);
        _mm_store_ps(at[4], x);
        _mm_store_ps(at[5], _mm_sub_ps(d, share));
        _mm_store_ps(at[6], share);
        _mm_store_si128(reinterpret_cast<__m128i*>(span[0]), first);
        _mm_store_si128(reinterpret_cast<__m128i*>(span[1]), end);
        _mm_store_si128(reinterpret_cast<__m128i*>(span[2]), column);
        for (int n = 0; n < 4; ++n) {
            if (flat >> n & 1) continue;
            if (simple >> n & 1) {
                float* cell = cover + size_t(span[0][n]) * size_t(w) + size_t(span[2][n]);
                cell[0] += at[5][n];
                cell[1] += at[6][n];
            } else {
                add_rows(cover, w, at[0][n], at[1][n], at[2][n], at[3][n], at[4][n], span[0][n], span[1][n]);
            }
        }
    }
    for (; i < count; ++i, e += 4) {
        alignas(16) float p[4];
        _mm_store_ps(p, _mm_add_ps(_mm_mul_ps(scale, _mm_loadu_ps(e)), origin));
        add_segment(cover, w, h, p[0], p[1], p[2], p[3]);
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

void glyph_words_plain(const float* coverage, uint32_t* words, int n) {
    const __m128 scale = _mm_set1_ps(128.0f), half = _mm_set1_ps(0.5f), zero = _mm_setzero_ps();
    const __m128i colour = _mm_set1_epi32(0xFFFFFF);
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        // max(v, 0) is 0 for no number, as the scalar form's test.
        const __m128 v = _mm_max_ps(_mm_mul_ps(_mm_loadu_ps(coverage + k), scale), zero);
        const __m128i whole = _mm_cvttps_epi32(v);
        const __m128 up = _mm_cmpge_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(whole)), half);
        const __m128i alpha = _mm_sub_epi32(whole, _mm_castps_si128(up));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + k), _mm_or_si128(_mm_slli_epi32(alpha, 24), colour));
    }
    for (; k < n; ++k) words[k] = glyph_word_plain(coverage[k]);
}
