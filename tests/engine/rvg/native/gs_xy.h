// The GS vertex position word of a whole-pixel point: 12.4 fixed point x in the low half, y in
// the high half.
#pragma once

#include <cstdint>

inline uint32_t xy(int x, int y) { return uint32_t(x << 4) | uint32_t(y << 4) << 16; }
