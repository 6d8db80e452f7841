// The overlay panels: rectangles and texts collected for a frame in one vertex buffer and drawn
// over the back buffer with one draw call when the frame ends. Coordinates are pixels of the
// frame, origin top-left.
#pragma once

#include <d3d11.h>

#include <cstdint>

#include "devices/overlay/overlay_font.h"

// Begins a frame of the given size (stored even when refused); false when nothing can be drawn.
bool overlay_begin(int width, int height);
// Begins a frame at the back buffer's size.
bool overlay_begin_frame();
void overlay_size(int* width, int* height);
// Colours are 0xAABBGGRR.
void overlay_rect(float x, float y, float width, float height, uint32_t colour);
// Draws the text upper-cased with y the top of its capitals; the pen position after it.
float overlay_text(float x, float y, int scale, const char* text, uint32_t colour);
// The width of a text in cells of 6 units, rounded up.
int overlay_text_cells(const char* text);
float overlay_text_width(const char* text, int scale);
void overlay_glyph_rows(float x, float y, int scale, const uint16_t* rows, int row_count, int bits, uint32_t colour);
// Closes the frame and draws it onto the target; a null target discards it.
void overlay_end(ID3D11RenderTargetView* target);
// The GDI glyph of a character outside the built-in font, rasterised once and cached.
OverlayGlyphCell overlay_gdi_glyph(uint32_t code_point);
