// The overlay's built-in bitmap font and text layout: UTF-8 decoding, upper-casing, the 5x7
// glyphs in 6x12 cells with accented letters made of a base glyph and a mark, and the rectangles
// a text is drawn with. Characters outside the font come from a glyph source the caller gives.
#pragma once

#include <cstdint>

// A glyph of 12 rows; built-in glyphs use 5 columns (bit 4 leftmost), others 12 (bit 11
// leftmost). The advance is 6 or 12 units.
struct OverlayGlyphCell {
    uint16_t rows[12] = {};
    int advance = 6;
    bool has_pixels = false;
};

// The glyph of a character outside the built-in font (an upper-case code point from 0x80).
using OverlayGlyphSource = OverlayGlyphCell (*)(uint32_t code_point);
// Receives each rectangle of a text, in frame pixels.
using OverlayRectSink = void (*)(void* context, float x, float y, float width, float height);
// Receives each glyph of a text with pixels: its rows (column 0 is bit bits - 1) at x, y.
using OverlayGlyphSink = void (*)(void* context, float x, float y, int scale, const uint16_t* rows, int row_count,
                                  int bits);

uint32_t utf8_next(const char** cursor);
uint32_t code_point_upper(uint32_t code_point);
// The built-in glyph of an upper-case code point, one byte per row.
bool panel_glyph(uint32_t code_point, uint8_t glyph[12]);

// One rectangle per run of set bits in each row; column 0 is bit bits - 1.
void overlay_glyph_row_runs(float x, float y, int scale, const uint16_t* rows, int row_count, int bits,
                            OverlayRectSink sink, void* context);
// Lays the text out upper-cased with y the top of its capitals, glyph by glyph; the pen
// position after it.
float overlay_text_glyphs(float x, float y, int scale, const char* text, OverlayGlyphSource source,
                          OverlayGlyphSink sink, void* context);
// The width of a text in 6-unit cells, rounded up.
int overlay_text_cells_with(const char* text, OverlayGlyphSource source);
