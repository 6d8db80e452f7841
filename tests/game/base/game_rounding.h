// The floating-point mode of game threads for the span of a scope: rounding toward zero,
// denormal inputs and results flushed to zero.
#pragma once

#include <xmmintrin.h>

class GameThreadRounding {
public:
    GameThreadRounding() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x6000u | 0x8000u | 0x0040u); }
    ~GameThreadRounding() { _mm_setcsr(saved_); }
    GameThreadRounding(const GameThreadRounding&) = delete;
    GameThreadRounding& operator=(const GameThreadRounding&) = delete;

private:
    unsigned saved_;
};
