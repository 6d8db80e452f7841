// Vector fonts: TrueType or OpenType files placed beside a font file stand in for its bitmap
// faces. Each face is drawn from outlines rasterised for the window's real resolution into glyph
// pages (pictures the renderer draws as host images), placed where the bitmap face would have put
// its glyphs. Every failure falls back to the bitmap font. The text engine and the font
// dictionary call the entry points below; the font files are read through a VectorFontSource
// (DirectWrite in the game), set at start.
#pragma once

#include <cstdint>
#include <vector>

#include "game/gl/glyph_outline.h"

struct VectorFace;

// What the text engine draws for one character.
struct GlyphInfo {
    float left = 0, top = 0;    // picture's corner from the pen and the line's top, GS pixels of the cell
    int width = 0, height = 0;  // 0 for a glyph without a picture
    float advance = 0;
    int pageX = 0, pageY = 0;
    uint64_t tex0 = 0;          // the page's host image in the face's style (0: no picture)
    int number = 0;             // the glyph's number in its face, the key of kerning
    int snapped = 0;            // drawn like a digit
};

// Called by the font dictionary.
void vector_font_register(const char* path, const void* fontFile);
void vector_font_unregister(const void* fontFile);
void vector_font_set_kanji_face(const char* path);
// Called by the text engine.
VectorFace* vector_font_face_for(const void* gameFace);
void vector_font_set_style(VectorFace* face, int style);
bool vector_font_glyph(VectorFace* face, uint32_t code, GlyphInfo* info);
bool vector_font_glyph_wide(VectorFace* face, uint32_t jis, GlyphInfo* info);
float vector_font_snap_scale(const GlyphInfo& info, float sx, float penX, float* shift);
float vector_font_kerning(const VectorFace* face, int a, int b);

// Character mapping: a game code to a code point (0: none); a JIS X 0208 code to one.
uint32_t vector_font_code_point(uint32_t code);
uint32_t vector_font_jis_to_unicode(uint32_t jis);

// The design metrics of a font file, in design units.
struct VectorFontMetrics {
    uint32_t unitsPerEm = 0;
    int32_t ascent = 0, descent = 0, lineGap = 0, capHeight = 0, xHeight = 0;
};

// The font files' reader, set at start by the game's wiring (DirectWrite); a test sets its own.
struct VectorFontSource {
    bool (*start)();                          // false: no reader on this machine
    bool (*exists)(const char* gamePath);     // a file at that game path
    // Opens a font file; null when it is not one (why says what was wrong, when known).
    void* (*open)(const char* gamePath, VectorFontMetrics* metrics, bool* kerningPairs, const char** why);
    void (*close)(void* font);               // a font opened but not kept
    uint16_t (*glyphIndex)(void* font, uint32_t codePoint);
    int32_t (*advance)(void* font, uint16_t glyph);   // design units, 0 on failure
    bool (*outline)(void* font, uint16_t glyph, OutlineFlattener* into);
    bool (*kerning)(void* font, uint16_t first, uint16_t second, int32_t* adjustment);
    uint32_t (*shiftJis)(uint8_t first, uint8_t second);  // code page 932: one UTF-16 character, or 0
};
void vector_font_set_source(const VectorFontSource& source);
const VectorFontSource& vector_font_source();

// Forgets every font file, face and glyph (tests; the game keeps them for the run).
void vector_fonts_reset();
// Inspection for tests and the start-up report.
int vector_fonts_glyph_count();
int vector_font_page_count(const VectorFace* face);
int vector_font_page_height(const VectorFace* face, int page);
float vector_font_raster_scale();
const GlyphOutline* vector_font_outline_of(const VectorFace* face, int number);
const uint32_t* vector_font_page_pixels(const VectorFace* face, int page, int slot, int* width, int* height);
float vector_font_face_scale(const VectorFace* face);
float vector_font_face_baseline(const VectorFace* face);
