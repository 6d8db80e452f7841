// A 5 x 7 block font for the demo disc's display pictures: digits, capitals and a few signs,
// drawn into a picture at a whole-number scale. Letters are drawn as capitals; a character
// without a glyph leaves a blank.
#pragma once

#include <cstdint>
#include <string>

#include "engine/image_pack/image_pack.h"

namespace demo_disc {

constexpr int kPixelGlyphWidth = 5, kPixelGlyphHeight = 7;

// The width of a text at a scale: 6 columns a character (5 and a gap), less the last gap.
int pixel_text_width(const std::string& text, int scale);
// Writes a packed colour (R low byte, alpha 0x80 opaque) over the picture's pixels.
void pixel_fill(ImagePackPicture& picture, int x, int y, int width, int height, uint32_t colour);
// The text with its top-left corner at (x, y); pixels outside the picture are left out.
void pixel_text(ImagePackPicture& picture, const std::string& text, int x, int y, int scale, uint32_t colour);
// The same centred on (cx, cy).
void pixel_text_centred(ImagePackPicture& picture, const std::string& text, int cx, int cy, int scale, uint32_t colour);

}  // namespace demo_disc
