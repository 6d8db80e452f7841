// Model parts through the vector-unit path, and the rings drawn as vertex arrays.
#pragma once

#include <cstdint>

// A model as its model set holds it: a 16-byte header, then the parts. The pointers are
// 32-bit references into the game's memory, as on the console.
struct RvgModelHeader {
    uint32_t self;    // its own address once relocated; the offset in its file before
    uint32_t second;
    uint8_t lighting;  // bits 0..4 the lighting kind, 5..6 the part depth bias
    uint8_t flags;     // bit 0 full-range colour, bit 1 full-range alpha
    uint16_t partCount;
    uint16_t counts[2];
};
static_assert(sizeof(RvgModelHeader) == 16);

struct RvgModelPartEntry {
    uint32_t packet;
    uint16_t value;
    uint16_t material;
};
static_assert(sizeof(RvgModelPartEntry) == 8);

struct RvgHideEntry {
    const RvgModelHeader* model;
    int32_t part;
};

void rvgDrawModel(const RvgModelHeader* model);
void rvgSetPartCallback(void (*callback)(uint32_t material));
void rvgClipBox(const float* centre, const float* halfExtents, const RvgHideEntry* list, int n);
float* rvgAllocModelVertices(int n);
void rvgSetFrameFraction(float f);
float rvgFrameFraction();
void rvgRelocateModel(RvgModelHeader* model);

void rvgDrawRing(uint32_t innerColour, uint32_t outerColour, int steps, float start, float end, float thickness);
