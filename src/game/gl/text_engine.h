// The graphics library's text engine: lays out and draws text in the bitmap faces of the font
// files. Drawing writes the synthesiser's GIF packets straight into the frame's packet buffer
// and records each finished stretch as a "gif" command; double-byte glyphs are uploaded one at
// a time into the glyph page and drawn from there. Positions are pixels of the primitive
// coordinate space (the draw buffer's offset included).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

struct RvgTexRecord;

// The parameters by number: character scale x and y, character spacing, line spacing.
enum : int { kTextScaleX = 0x1100, kTextScaleY = 0x1101, kTextSpacing = 0x1102, kTextLineSpacing = 0x1103 };

// Alignment: bits 0-1 horizontal (1 left, 2 right, 3 centred), bits 2-3 vertical (4 top,
// 8 bottom, 12 middle).
void rvgTextSetAlign(int mode);
int rvgTextGetAlign();
void rvgTextSetParam(int number, float value);
float rvgTextGetParam(int number);
// Values not above 0 become 1.
void rvgTextSetSizeMultipliers(float x, float y);

// The face record of a font file and its texture record for the style (null: TEX0 and TEX1
// are kept).
void rvgTextSetFace(const uint8_t* face, const RvgTexRecord* record);
const uint8_t* rvgTextFace();
// The double-byte glyph table, the style's 16 colours and the glyph page's address (words).
void rvgTextSetKanji(const uint8_t* table, const uint8_t* colours, uint32_t page);

void rvgTextLocate(int x, int y);
void rvgTextLocatef(float x, float y);
// The pen at the screen position of a 3-D point through the current matrices, the glyphs at its
// depth and fog; 1 when the point lies within twice the view's width and height and within the
// depth range, else 0.
int rvgTextLocate3d(const float* point);
// The pen as the engine keeps it (tests and the alignment's callers).
void rvgTextPen(float* x, float* y);

void rvgTextBegin();
void rvgTextEnd();
// Screen printing: opens a run when none is open, aligns, formats and draws; the character
// count, or -1 (no face, or a double-byte character without a double-byte font).
int rvgTextVprint(const char* format, va_list args);
void rvgTextPutChar(uint32_t code);
void rvgTextPuts(const char* text);
// The width in pixels the text takes, without drawing.
float rvgTextWidth(const char* text);

// Formats into the caller's buffer of `size` bytes (codes above 0xFF as two bytes, high first)
// and ends it with a NUL; the character count. A code that does not fit whole ends the text.
int rvgPrintf(char* buffer, size_t size, const char* format, ...);

// Forgets every run and setting (tests start each case afresh).
void rvgTextReset();
