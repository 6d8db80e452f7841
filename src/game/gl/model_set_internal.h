// Helpers shared by the model-set units.
#pragma once

#include <cstdint>

#include "engine/gs/gl_bytes.h"

namespace modelset_detail {

using gl_bytes::get16;
using gl_bytes::get32;
using gl_bytes::getFloat;
inline void set32(uint8_t* p, uint32_t at, uint32_t v) { gl_bytes::put32(p, at, v); }
// A block of the game's memory by its reference, or null when it does not lie there.
uint8_t* resolve(uint32_t ref, uint64_t bytes);
// A model packet by its reference, its head and part list whole (16 bytes and 8 a part), with
// its size; null when it does not lie in the game's memory.
const uint8_t* resolvePacket(uint32_t ref, uint32_t* bytes);
// The operand bytes of a command whose operands start at `at`.
int operandBytes(const uint8_t* at, uint8_t op);
// Relocates the animation block's tracks and their targets by d.
void relocateAnimationTracks(uint8_t* block, int32_t d);

}  // namespace modelset_detail
