/*
 * Sorts the position of one car around another into a zone code, and runs a small state machine
 * for each ordered pair of cars from those codes. The tracker's update must run once per tick,
 * because its slipstream counters measure ticks and its states move on from the last ones. The two
 * queries, strongest and nearMask, only read those states, together with the lap gaps that the
 * owner links in.
 */
#include "game/race/conductor/car_pairs.h"

#include <algorithm>
#include <cstring>

// With reaches of 4.5 m and a width of 1.8 m, a car 3 m ahead and 2 m to the left gives 4 | 32 =
// 36. A result is never 0, which leaves 0 free to mean that the two form no pair.
uint8_t carPairZone(float a, float c, float d, float e, float f) {
    int along;
    if (a > 4.0f * d) {
        along = 6;
    } else if (a > d) {
        along = 5;
    } else if (a > 0.0f) {
        along = 4;
    } else if (a >= -e) {
        along = 3;
    } else if (a >= -4.0f * e) {
        along = 2;
    } else {
        along = 1;
    }
    int across;
    if (c < -4.0f * f) {
        across = 16;
    } else if (c < -f) {
        across = 32;
    } else if (c < -0.5f * f) {
        across = 48;
    } else if (c <= 0.5f * f) {
        across = 64;
    } else if (c <= f) {
        across = 80;
    } else if (c <= 4.0f * f) {
        across = 96;
    } else {
        across = 112;
    }
    return uint8_t(along | across);
}

void PairTracker::reset() {
    std::memset(slipFrames, 0, sizeof slipFrames);
    std::memset(overtake, 0, sizeof overtake);
}

void PairTracker::update(const float (*slipstream)[kPairCars], const uint8_t (*zone)[kPairCars], int n) {
    n = std::clamp(n, 0, kPairCars);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            int16_t& frames = slipFrames[i][j];
            // The count rises and falls by one a tick between 0 and 300, so a short break in the
            // slipstream costs only as many ticks as it lasted.
            frames = slipstream[i][j] > 0.0f ? int16_t(std::min(frames + 1, 300)) : int16_t(std::max(frames - 1, 0));
            const int b = zone[i][j] & 15;
            uint8_t& state = overtake[i][j];
            // Both directions of a pair are visited in one tick. When i is below j, a state
            // written here through other is processed again the same tick, once the loop reaches
            // [j][i].
            uint8_t& other = overtake[j][i];
            switch (state) {
            case 0:
            case 1:
                // Only slipstreaming it, or nothing: the car starts a pass on the other unless the
                // other is passing it.
                if (other == 0 && b == 4) {
                    state = 3;
                } else if (other == 0 && b == 5) {
                    state = 2;
                } else if (state == 0 && other == 0 && frames > 60) {
                    state = 1;
                } else if (state == 1 && frames == 0) {
                    state = 0;
                }
                break;
            case 2:
                if (b == 3 || b == 4) {
                    state = 3;
                } else if (b == 0 || b == 6) {
                    state = 1;
                } else if (b == 1 || b == 2) {
                    // The other car has dropped out of reach behind, so the pass is complete and
                    // the roles swap: the passed car becomes the one attacking.
                    other = 2;
                    state = 0;
                }
                break;
            case 3:
                if (b == 1 || b == 2) {
                    other = 2;
                    state = 0;
                } else if (b == 5 || b == 6) {
                    state = 2;
                }
                break;
            default: break;
            }
        }
    }
}

// A lap gap overrides the overtaking state, so even a car side by side but a lap down ranks 1 or
// 2, below a pass on the same lap. On equal priority the lower car index wins.
int PairTracker::strongest(int a, int n, int& car) const {
    car = -1;
    int best = 0;
    if (a < 0 || a >= kPairCars) return 0;
    n = std::clamp(n, 0, kPairCars);
    for (int i = 0; i < n; ++i) {
        if (i == a) continue;
        const int mine = overtake[a][i], theirs = overtake[i][a];
        if (mine <= 1 && theirs <= 1) continue;
        int priority;
        const int laps = lapGap(a, i);
        if (laps != 0) {
            priority = laps < 0 ? 1 : 2;
        } else if (mine == 3 || theirs == 3) {
            priority = 5;
        } else if (mine == 2) {
            priority = 4;
        } else {
            priority = 3;
        }
        if (priority > best) {
            best = priority;
            car = i;
        }
    }
    return best;
}

uint32_t PairTracker::nearMask(int a, int n, int flags) const {
    if (a < 0 || a >= kPairCars) return 0;
    n = std::clamp(n, 0, kPairCars);
    auto counts = [&](int state) { return state != 0 && (state != 1 || (flags & 1) != 0); };
    uint32_t mask = 0;
    for (int i = 0; i < n; ++i) {
        if (i == a) continue;
        if ((flags & 2) == 0 && lapGap(a, i) != 0) continue;
        if (counts(overtake[a][i]) || counts(overtake[i][a])) mask |= 1u << i;
    }
    return mask;
}
