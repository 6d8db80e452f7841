// The arithmetic mode the dynamics run in on the game threads.
#pragma once

#include <xmmintrin.h>

// Game threads run with round-toward-zero, flush-to-zero and denormals-are-zero.
class GameFpMode {
public:
    GameFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u); }
    ~GameFpMode() { _mm_setcsr(saved_); }
    GameFpMode(const GameFpMode&) = delete;
    GameFpMode& operator=(const GameFpMode&) = delete;

private:
    unsigned saved_;
};
