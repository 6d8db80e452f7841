/*
 * Holds one generator for the whole program, built by whichever call comes first. Saving state and
 * giving it back to setState makes the same draws follow again.
 */
#include "base/numbers/race_random.h"

#include <chrono>

omkstd::Random& RaceRandom::sequence() {
    // Seeded at first use from the clock's ticks modulo 48, then one draw, so runs differ.
    static omkstd::Random random = [] {
        omkstd::Random r(uint32_t(std::chrono::steady_clock::now().time_since_epoch().count() % 48));
        r.next();
        return r;
    }();
    return random;
}

float RaceRandom::draw(int n) {
    skip(n - 1);
    return sequence().nextFloat();
}

void RaceRandom::skip(int n) {
    for (int i = 0; i < n; ++i) sequence().next();
}

void RaceRandom::stir() {
    const uint64_t ticks = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    // randomInt also moves the base library's global generator on by one draw, apart from the
    // shared sequence.
    const int n = int((ticks % 48 + uint64_t(omkstd::randomInt())) % 13);
    skip(n > 0 ? n : 1);
}

uint32_t RaceRandom::state() { return sequence().state(); }

void RaceRandom::setState(uint32_t state) { sequence().seed(state); }
