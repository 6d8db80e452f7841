// The game's shared random sequence of races and menus, one for the program.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"

class RaceRandom {
public:
    // Skips n - 1 draws, then the next in [0, 1); nothing is skipped for n <= 1.
    static float draw(int n);
    // n draws; nothing for n <= 0.
    static void skip(int n);
    // Skips (clock ticks mod 48 + a global random integer) mod 13 draws, at least one, so that a
    // screen's draws do not follow from the race before it.
    static void stir();
    static uint32_t state();
    static void setState(uint32_t state);

private:
    static omkstd::Random& sequence();
};
