// The game's two font files, loaded whole into one heap block each and relocated in place: a
// file of single-byte faces (each face with its glyph table, kerning profiles and its own Tex1
// set) and a file of double-byte glyphs (4-bit pixels uploaded one glyph at a time, with colour
// tables by style). Until relocated, pointers are offsets from the file's start; relocating turns
// them into 32-bit references to the game's memory. Everything is checked against the block and
// the texture sets before the first field is changed: a damaged file is refused whole.
#pragma once

#include <cstdint>

namespace font_file {

// Header (both kinds).
constexpr uint32_t kSelf = 4, kExtra = 8, kCount = 16, kTables = 20, kSets = 24, kHeaderBytes = 28;
constexpr uint32_t kColours = 24;  // the double-byte file's colour tables

// Face record.
enum : uint32_t {
    kFaceName = 0, kFaceGlyphs = 4, kFaceFirst = 8, kFaceLast = 10, kFaceCellWidth = 12, kFaceCellHeight = 13,
    kFaceBaseline = 14, kFaceProfileLength = 15, kFaceWideAdvance = 16, kFaceWideHeight = 17, kFaceWideLeft = 18,
    kFaceWideTop = 19, kFaceSet = 28, kFaceBytes = 32
};

// Glyph record.
enum : uint32_t {
    kGlyphLeft = 0, kGlyphTop = 1, kGlyphWidth = 2, kGlyphHeight = 3, kGlyphAdvance = 4, kGlyphTexX = 5,
    kGlyphTexY = 6, kGlyphLeftProfile = 8, kGlyphRightProfile = 12, kGlyphBytes = 16
};

// Double-byte glyph table.
enum : uint32_t {
    kWideFirst = 0, kWideLast = 2, kWidePixels = 4, kWideGlyphBytes = 8, kWideWidth = 12, kWideHeight = 14,
    kWideIndex = 16, kWideFurther = 20, kWideTableBytes = 24
};

// The widest double-byte glyph the glyph page holds (one page of 4-bit pixels), and the styles.
constexpr int kWideMaxSide = 128;
constexpr int kStyles = 10;
constexpr uint32_t kStyleColourBytes = 16 * 4;

// Null when the block holds a font file that can be relocated, else why not.
const char* check(const uint8_t* block, uint32_t size);
const char* checkKanji(const uint8_t* block, uint32_t size);
// Checks, then relocates in place (the texture sets too); false (logged by the caller) when refused.
bool relocate(uint8_t* block, uint32_t size, const char** why);
bool relocateKanji(uint8_t* block, uint32_t size, const char** why);

// A relocated file's parts; null when a reference does not lie in the game's memory.
const uint8_t* at(uint32_t ref, uint32_t bytes);
const uint8_t* face(const uint8_t* block, int n);
// The same read within the block itself (whatever the game's memory is now), for unloading.
const uint8_t* faceIn(const uint8_t* block, uint32_t size, int n);
const char* faceNameIn(const uint8_t* block, uint32_t size, const uint8_t* face);
const char* faceName(const uint8_t* face);
void* faceSet(const uint8_t* face);
// The glyph record of a code, or null outside the face's range.
const uint8_t* glyph(const uint8_t* face, uint32_t code);
// The styles whose 16 colours the double-byte file holds.
int kanjiStyles(const uint8_t* block, uint32_t size);

}  // namespace font_file
