// The eleven lighting and camera presets of the menu car views, each the first 320 bytes of a
// file of the menu folder, kept in one 64-byte aligned block of the game heap.
#pragma once

#include <cstdint>

constexpr int kShowroomPresetCount = 11;
constexpr int kShowroomPresetSize = 320;

// Reads a file into buffer when it fits in size bytes, else into a block of its own (ownBlock 1);
// null when it yields nothing. The game reads through the file loader.
using ShowroomFileReader = void* (*)(const char* path, void* buffer, int32_t size, int* ownBlock);
void setShowroomFileReader(ShowroomFileReader reader);

const char* showroomPresetFile(int slot);
// Allocates the block (once) and loads the eleven files in slot order; false without memory.
bool loadShowroomPresets();
void freeShowroomPresets();
uint8_t* showroomPresets();
// The slot of a menu car camera kind: 1 and 2 share slot 1, 3..11 use kind - 1, others slot 0.
int showroomPresetOf(int cameraKind);
bool showroomPresetFlag(const uint8_t* block, int bit, int slot);
const float* showroomPresetValue(const uint8_t* block, int value, int slot);
float showroomPresetFloat(const uint8_t* block, int value, int slot);
