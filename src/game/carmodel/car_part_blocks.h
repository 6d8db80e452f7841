// The tyre block ("KZTR") and the wheel block ("KZTW") of a car: a part of its car model file or
// a file of their own. Each carries its own base word and one nested set (the tyre's Tex1
// texture set, the wheel's model set) that it points at from +28. A block from a disc image or
// a mod is checked whole before one field is written: a damaged one is refused with a log line.
#pragma once

#include <cstdint>

enum : uint32_t { kCarPartHeader = 32, kCarPartSetField = 28 };

// Why the block cannot be relocated, or null when it can (nothing is changed). bytes: what the
// block's memory holds from its start; a wheel block's own size (+12) must lie within it, and
// a wheel block shorter than its usable 32 bytes has no set to check.
const char* tyreBlockCheck(const uint8_t* block, uint32_t bytes);
const char* wheelBlockCheck(const uint8_t* block, uint32_t bytes);
// Moves a checked block: its base word becomes newBase (the block's place in the space its
// offsets count in), the set field moves with it and the nested set is relocated to where it
// lies in memory. Repeating it, or doing it to a copy, is safe.
void tyreBlockMove(uint8_t* block, uint32_t bytes, uint32_t newBase);
void wheelBlockMove(uint8_t* block, uint32_t bytes, uint32_t newBase);

// A block loaded on its own (its offsets then count from its start): checked, then moved to
// base 0; false (logged with the name) when it is damaged or, where asked, lacks its magic.
bool relocateTyreBlock(uint8_t* block, uint32_t bytes, bool checkMagic, const char* name);
bool relocateWheelBlock(uint8_t* block, uint32_t bytes, const char* name);

// The nested set of a relocated block, or null when it has none.
const uint8_t* tyreBlockTextureSet(const uint8_t* block, uint32_t bytes);
void* wheelBlockModelSet(uint8_t* block, uint32_t bytes);
// A wheel block's own size and flags (0 when it is shorter than its usable 32 bytes).
uint32_t wheelBlockBytes(const uint8_t* block, uint32_t bytes);
uint32_t wheelBlockFlags(const uint8_t* block, uint32_t bytes);
// Takes the block's textures off the list of sets drawn from memory, before its memory is freed.
void tyreBlockForget(uint8_t* block, uint32_t bytes);
void wheelBlockForget(uint8_t* block, uint32_t bytes);
