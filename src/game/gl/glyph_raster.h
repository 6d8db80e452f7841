// The glyph rasteriser of the vector fonts: exact-area anti-aliased coverage of an outline given
// as line segments (signed areas summed along each row, nonzero-winding saturated at 1), and the
// outline band of the outlined style from a Euclidean distance transform.
#pragma once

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
// Turns the accumulated areas into coverage 0..1 (one running sum in row order).
void glyph_raster_coverage(float* cover, int cells);
// Squared distance transform of n values a stride apart, in place.
void glyph_distance_1d(float* f, int n, int stride, GlyphRasterBuffers& b);
// The outline alpha of every cell of a w x h coverage, a band r device pixels wide fading over one
// more, into b.distance.
void glyph_raster_outline(GlyphRasterBuffers& b, int w, int h, float r);
// The page words of the two styles: plain white, and white over a black outline band.
uint32_t glyph_word_plain(float coverage);
uint32_t glyph_word_outlined(float coverage, float outline);
