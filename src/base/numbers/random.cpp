/*
 * Steps a 32-bit state and mixes it for output; floats, chances and ranges take one step each. The
 * hash keeps no state and clears its top four bits after each byte, so results stay below 2^28.
 */
#include "base/numbers/random.h"

#include <cstring>

namespace {
// One global generator, never reseeded, so every run gives the same sequence.
omkstd::Random g_random(0x87654321u);

uint32_t elfStep(uint32_t h, uint8_t byte) {
    h = (h << 4) + byte;
    uint32_t g = h & 0xF0000000u;
    if (g) h ^= g >> 24;
    return h & ~g;
}
}  // namespace

namespace omkstd {

uint32_t Random::next() {
    state_ = state_ * 17u + 17u;
    // Only the result is mixed with its swapped halves: from state 0 the state becomes 17 and the
    // result 0x00110011.
    return state_ ^ ((state_ << 16) | (state_ >> 16));
}

float Random::nextFloat() {
    // The exponent bits of 1.0 over 23 random mantissa bits give a float in [1, 2).
    uint32_t bits = (next() & 0x7FFFFFu) | 0x3F800000u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f - 1.0f;
}

bool Random::chance(float p) { return p > nextFloat(); }

float Random::range(float a, float b) { return a + nextFloat() * (b - a); }

int32_t randomInt() { return int32_t(g_random.nextFloat() * 2147483648.0f); }

uint32_t elfHash(const char* text) {
    uint32_t h = 0;
    for (const char* p = text; p && *p; ++p) h = elfStep(h, uint8_t(*p));
    return h;
}

uint32_t elfHash(const void* bytes, uint32_t length) {
    uint32_t h = 0;
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < length; ++i) h = elfStep(h, p[i]);
    return h;
}

}  // namespace omkstd

float random_global_float() { return g_random.nextFloat(); }
