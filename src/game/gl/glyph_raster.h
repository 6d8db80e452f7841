// The glyph rasteriser of the vector fonts: exact-area anti-aliased coverage of an outline given
// as line segments (signed areas summed along each row, nonzero-winding saturated at 1), and the
// outline band of the outlined style from a Euclidean distance transform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Reused from glyph to glyph (resized, never freed); the game's threads' own.
struct GlyphRasterBuffers {
    std::vector<float> cover;   // w x h + 2 cells
    std::vector<float> distance;
    std::vector<float> line, z;
    std::vector<int> v;
};

// Clears the cover buffer for a w x h glyph.
void glyph_raster_begin(GlyphRasterBuffers& b, int w, int h);
// Adds one segment, in device pixels of the glyph's rectangle (y down).
void glyph_raster_segment(float* cover, int w, int h, float x0, float y0, float x1, float y1);
// Adds `count` segments of an outline (x0, y0, x1, y1 each), mapped to device pixels as
// x = k ex + ox, y = k ey + oy.
void glyph_raster_segments(float* cover, int w, int h, const float* e, size_t count, float k, float ox, float oy);
// Turns the accumulated areas into coverage 0..1 (one running sum in row order).
void glyph_raster_coverage(float* cover, int cells);
// Squared distance transform of n values a stride apart, in place.
void glyph_distance_1d(float* f, int n, int stride, GlyphRasterBuffers& b);
// The outline alpha of every cell of a w x h coverage, a band r device pixels wide fading over one
// more, into b.distance.
void glyph_raster_outline(GlyphRasterBuffers& b, int w, int h, float r);
// x rounded with halves away from zero, as lround gives it, for x from 0 up to 2^23 (0 for
// anything else below), in any rounding mode: the fraction x - trunc(x) is exact. Without the
// library's call, the words of a page cost a few instructions each.
inline uint32_t glyph_round(float x) {
    const float clamped = x > 0.0f ? x : 0.0f;  // also 0 for no number
    const int32_t whole = int32_t(clamped);
    return uint32_t(whole + (clamped - float(whole) >= 0.5f ? 1 : 0));
}

// The page words of the two styles: plain white, and white over a black outline band.
inline uint32_t glyph_word_plain(float coverage) { return glyph_round(coverage * 128.0f) << 24 | 0xFFFFFFu; }
// The plain words of n cells, four at a time (each as glyph_word_plain gives it).
void glyph_words_plain(const float* coverage, uint32_t* words, int n);
inline uint32_t glyph_word_outlined(float coverage, float outline) {
    const float a = (1.0f - coverage) * outline + coverage;
    const uint32_t g = a > 0.0f ? glyph_round(coverage * 255.0f / a) : 0;
    return glyph_round(a * 128.0f) << 24 | g << 16 | g << 8 | g;
}
