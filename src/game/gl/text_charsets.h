// The 8-bit character sets of two-byte codes 0x80 to 0x8F (the high byte's low nibble selects
// one): their upper halves as Unicode code points, 0xFFFF where there is no character.
#pragma once

#include <cstdint>

extern const uint16_t kTextCharsetHigh[16][96];
