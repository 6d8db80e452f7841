// The base library's small generator and the ELF string hash.
#pragma once

#include <cstdint>

namespace omkstd {

class Random {
public:
    explicit Random(uint32_t state = 0) : state_(state) {}
    uint32_t next();
    float nextFloat();  // [0, 1) with 23-bit resolution
    bool chance(float p);
    float range(float a, float b);
    uint32_t state() const { return state_; }
    void seed(uint32_t state) { state_ = state; }

private:
    uint32_t state_;
};

// In [0, 2^31), always a multiple of 256; from the global generator.
int32_t randomInt();
uint32_t elfHash(const char* text);
uint32_t elfHash(const void* bytes, uint32_t length);

}  // namespace omkstd

float random_global_float();
