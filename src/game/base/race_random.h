// The game's shared random sequence of races and menus, one for the program.
#pragma once

#include <cstdint>

#include "game/base/random.h"

class RaceRandom {
public:
    // Skips n - 1 draws, then the next in [0, 1); nothing is skipped for n <= 1.
    static float draw(int n);
    // n draws; nothing for n <= 0.
    static void skip(int n);
    static uint32_t state();
    static void setState(uint32_t state);

private:
    static omkstd::Random& sequence();
};
