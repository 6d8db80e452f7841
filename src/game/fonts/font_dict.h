// The one font dictionary: font files loaded into 64 slots, faces found by name through a small
// hash table (15 buckets, 1,024 nodes), the current face chosen by a face text
// ("name", then "#" and a style digit, "*" and width[,height] percentages), the text layout
// (origin, layout scales, character size), and the framing of each text run.
#pragma once

#include <cstdint>

namespace FontDict {

constexpr int kSlots = 64, kBuckets = 15, kNodes = 1024;

// The slot, -2 without a free slot, -1 when the file does not load (or is refused as damaged)
// or its face table has a null entry (the faces before it are added).
int loadFont(const char* path);
int loadKanjiFont(const char* path);
// The same for a file already in a block of the game's memory; release (may be null) frees the
// block when the font is unloaded or refused.
int loadFontBlock(const char* path, uint8_t* block, uint32_t size, void (*release)(void*));
int loadKanjiFontBlock(const char* path, uint8_t* block, uint32_t size, void (*release)(void*));
void unloadFont(int slot);
void unloadKanjiFont();

// 1 added, 0 replaced or not added (no free node).
int insert(const char* name, const uint8_t* face);
const uint8_t* find(const char* name);
int remove(const char* name);

int setDefaultFace(const char* name);
// 0, or -1 when the name is not found (the default face is then current).
int setFace(const char* faceText);
int changeFace(const char* faceText);
const uint8_t* currentFace();
int style();
float faceWidthFactor();
float faceHeightFactor();

void setCharSize(float width, float height);
float charWidth();        // the engine's character scale x
float layoutScaleX();
float charSizeX();        // the character width as set
void setLayoutScale(float scale);
void setLayoutScale(float x, float y);
void setOrigin(float x, float y);
void locate(int x, int y);
void locatef(float x, float y);
// The text at a 3-D point; 1 when the point is on screen (the engine's answer).
int locate3i(int x, int y, int z);
int locate3f(float x, float y, float z);
void setSpacing(float character, float line);
void setAlign(int mode);
int align();
void setColor(uint32_t packed);
void setColor4f(float r, float g, float b, float a);

void begin();
void end();
bool runOpen();
int printf(const char* format, ...);
void putChar(uint32_t code);
void puts(const char* text);

float cellWidth();
float cellHeight();
float textWidth(const char* text);

// Everything unloaded and the layout as at start (tests).
void reset();

}  // namespace FontDict
