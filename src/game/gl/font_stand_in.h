// A stand-in for the font dictionary and its text engine until the game's bitmap fonts
// ("font/system.fnt", "font/system.kf") are read and drawn: it keeps the face, character
// size, colour, position and alignment that callers set, measures text with a fixed cell of
// the face's size, and notes every printed text run instead of drawing glyphs. The menus and
// their tests read the runs; nothing reaches the picture.
#pragma once

#include <cstdint>

struct FontRunStandIn {
    char face[32];
    float x, y;          // the position given to locatef, through the layout
    float sizeX, sizeY;  // the character size factors
    uint32_t colour;     // packed RGBA
    int32_t align;
    char text[256];
};

namespace FontDictStandIn {

// A face name of the form "name[#style][*w,h]"; the stand-in knows the faces named letters, '_'
// and a cell height in pixels (as "sw_16" or "sq_9") and the head-up display's symbol faces
// ("odo", "gearr", "rank", "speed", "meter"). -1 (and the default face "sw_12") for any other
// name.
int setFace(const char* spec);
const char* faceName();
float cellWidth();
float cellHeight();
void setCharSize(float width, float height);
// The width factor last given, and the width scale text drawing applies (the same here).
float charSizeX();
float charWidth();
void setCharSpacing(float x, float y);
void setColor(uint32_t packed);
// The text layout: positions are placed at (x + origin) x scale.
void setLayout(float scale, float originX, float originY);
float layoutScaleX();
void locatef(float x, float y);
void setAlign(int mode);
int align();
// Prints a text as it is (never a format).
void puts(const char* text);
// Ends the open text run (the stand-in keeps no run open).
void end();
float textWidth(const char* text);

// The runs printed since the last clear (the last 64 are kept).
int runCount();
const FontRunStandIn& run(int i);
void clearRuns();

}  // namespace FontDictStandIn
