// Helpers shared by the model-set units.
#pragma once

#include <cstdint>

namespace modelset_detail {

uint32_t get32(const uint8_t* p, uint32_t at);
uint16_t get16(const uint8_t* p, uint32_t at);
void set32(uint8_t* p, uint32_t at, uint32_t v);
float getFloat(const uint8_t* p, uint32_t at);
// A block of the game's memory by its reference, or null when it does not lie there.
uint8_t* resolve(uint32_t ref, uint64_t bytes);
// The operand bytes of a command whose operands start at `at`.
int operandBytes(const uint8_t* at, uint8_t op);
// Relocates the animation block's tracks and their targets by d.
void relocateAnimationTracks(uint8_t* block, int32_t d);

}  // namespace modelset_detail
