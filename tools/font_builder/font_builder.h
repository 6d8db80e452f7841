// Builds the game's two font files as they lie on the disc: a file of single-byte faces (each
// with its glyph table, kerning profiles and Tex1 set) and a file of double-byte glyphs with
// colour tables by style. Offsets count from the file's start (the file is never relocated).
// Tests change single fields afterwards to make a damaged file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tex1_builder/tex1_builder.h"

struct FontBuildGlyph {
    int8_t left = 0, top = 0;
    uint8_t width = 0, height = 0, advance = 0, texX = 0;
    uint16_t texY = 0;
    std::vector<int8_t> leftProfile, rightProfile;  // empty: no profile (offset 0)
};

struct FontBuildFace {
    std::string name;
    uint16_t first = 0x20, last = 0x20;
    uint8_t cellWidth = 0, cellHeight = 0;
    int8_t baseline = 0;
    uint8_t profileLength = 0;
    uint8_t wideAdvance = 0, wideHeight = 0;
    int8_t wideLeft = 0, wideTop = 0;
    std::vector<FontBuildGlyph> glyphs;  // one a code from first to last
    Tex1Build texture;
};

// Where the parts of face i landed, as offsets from the file's start.
struct FontBuildLayout {
    uint32_t faceTable = 0, setTable = 0;
    std::vector<uint32_t> faces, names, glyphTables, sets;
};

std::vector<uint8_t> font_build(const std::vector<FontBuildFace>& faces, FontBuildLayout* layout = nullptr);

struct KanjiBuild {
    uint16_t first = 0, last = 0;
    uint16_t width = 0, height = 0;
    uint32_t glyphBytes = 0;
    std::vector<uint8_t> pixels;    // glyphs of glyphBytes each, 4 bits a pixel (low nibble first)
    std::vector<int16_t> index;     // a glyph number a code from first to last
    std::vector<uint32_t> colours;  // 16 a style
};

struct KanjiBuildLayout {
    uint32_t tableList = 0, table = 0, pixels = 0, index = 0, colours = 0;
};

std::vector<uint8_t> kanji_font_build(const KanjiBuild& kanji, KanjiBuildLayout* layout = nullptr);

// One glyph as a rasteriser gives it: 8-bit coverage rows, its bearing from the pen, its top
// from the line's top and its advance, in pixels.
struct FontAtlasGlyph {
    uint32_t code = 0;
    int left = 0, top = 0, advance = 0;
    int width = 0, height = 0;
    std::vector<uint8_t> coverage;  // width x height
};

// A face from glyph pictures: packed into a 256-pixel-wide 4-bit texture (one pixel apart), a
// colour table per style (white, the coverage as alpha, heavier for higher styles), kerning
// profiles from each row's free pixels at the glyph's sides (each row's excess over the
// glyph's least, capped at `kernCap`). Codes from first to last without a picture are blank.
FontBuildFace font_face_from_glyphs(const std::string& name, uint16_t first, uint16_t last, int cellWidth,
                                    int cellHeight, int baseline, const std::vector<FontAtlasGlyph>& glyphs,
                                    int styles, int kernCap);

// The 16 alpha levels of a style's colour table (0..128, 128 opaque).
uint32_t font_style_colour(int style, int level);
