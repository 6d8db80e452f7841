// Texture selection through the synthesiser's texture registers: field setters, 40-byte
// texture records and their binding (with a global override of chosen fields), the texture
// and material tables that model parts index by a 16-bit material code, uploads, and the
// palette animations that blend a CLUT between keyframes.
#pragma once

#include <cstdint>

struct RvgTexRecord {
    uint64_t tex0, tex1, miptbp1, miptbp2, clamp;
};
static_assert(sizeof(RvgTexRecord) == 40);

void rvgTexImage(int level, uint32_t address, uint32_t psm, uint32_t width);
void rvgTexSize(int width, int height);
void rvgTexFunction(int tfx);
void rvgTexClampRegion(int axis, int min, int max);
void rvgTexParameter(int kind, int value);
void rvgTexFlush();
void rvgClutBuffer(uint32_t address, int mode);
void rvgTex2Format(int kind);

void rvgTexRecordInit(RvgTexRecord* r);
void rvgTexRecordImage(RvgTexRecord* r, int level, uint32_t address, uint32_t psm, uint32_t width);
void rvgTexRecordSize(RvgTexRecord* r, int width, int height);
void rvgTexRecordClampRegion(RvgTexRecord* r, int axis, int min, int max);
void rvgTexRecordParameter(RvgTexRecord* r, int kind, int value);
void rvgBindTexture(const RvgTexRecord* r);
// 4096 the texture override, 4097 the material factors, 4352..4356 forced attributes 0x08..0x80,
// 4357..4361 the override masks' fields.
void rvgOverrideEnable(int code);
void rvgOverrideDisable(int code);
bool rvgOverrideOn();
uint32_t rvgOverrideAttributes();

// The model texture list of `count` records: texture codes past its end bind nothing.
void rvgSetModelTextures(const RvgTexRecord* records, int count);
// The texture table of `count` records that code 511 draws from at the base a model stream sets:
// a base past its end binds nothing.
void rvgSetTextureTable(const RvgTexRecord* records, int count);
const RvgTexRecord* rvgGetTextureTable(int* count);
void rvgSetTextureBase(int index);
// The material table of `count` 80-byte records: material codes past its end apply nothing.
void rvgSetMaterialTable(const void* records, int count);
void rvgSetMaterialIndex(int index);
void rvgMaterialCode(uint32_t code);
// Applies an 80-byte material record; set by the lighting unit.
void rvgSetMaterialApply(void (*apply)(const void* record));

void rvgTex1Upload(const void* set);
void rvgTex1UploadNow(const void* set);
void rvgTexUpload(uint32_t address, uint32_t psm, uint32_t bufferWidth, int x, int y, int width, int height,
                  const void* pixels);

// Palette animations. Pointers inside the block are 32-bit references into the game's memory
// (the console's layout), resolved with a bounds check.
struct RvgPalKey {
    float duration;  // negative: the track stops when it reaches the key
    uint32_t colours;
};
static_assert(sizeof(RvgPalKey) == 8);

struct RvgPalTrack {
    uint16_t id, mode, colourCount, keyCount;
    uint32_t destination;
    uint32_t keys;
    uint16_t current, next;
    float time;
    float weight;
    int16_t stopped;
    int8_t direction;
    uint8_t changed;
};
static_assert(sizeof(RvgPalTrack) == 32);

struct RvgPalAnimBlock {
    uint16_t trackCount;
    uint16_t spare;
    uint32_t tracks;
};
static_assert(sizeof(RvgPalAnimBlock) == 8);

void rvgPalAnimRelocate(RvgPalAnimBlock* block, int32_t delta);
void rvgPalAnimReset(RvgPalTrack* track);
void rvgPalAnimAdvance(RvgPalAnimBlock* block, float dt, int id);
void rvgPalAnimApply(RvgPalTrack* track);
void rvgPalAnimApplyAll(RvgPalAnimBlock* block);
void rvgPalAnimPreview(RvgPalAnimBlock* block, int id, float dt);
void rvgPalAnimRestart(RvgPalAnimBlock* block, int id);
void rvgPalAnimResume(RvgPalAnimBlock* block, int id);
