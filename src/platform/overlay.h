// The overlay panel calls: rectangles and texts collected for a frame and drawn over the back
// buffer when the frame is finished. overlay_placeholder.cpp stands in until the overlay exists.
#pragma once

#include <d3d11.h>

#include <cstdint>

// Begins a frame at the back buffer's size; false when nothing can be drawn.
bool overlay_begin_frame();
void overlay_size(int* width, int* height);
// Colours are 0xAABBGGRR.
void overlay_rect(int left, int top, int width, int height, uint32_t colour);
// Draws the text upper-cased; the pen position after it.
int overlay_text(int left, int top, int scale, const char* text, uint32_t colour);
// The width of a text in cells of 6 units, rounded up.
int overlay_text_cells(const char* text);
void overlay_end(ID3D11RenderTargetView* target);
