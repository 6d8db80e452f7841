// Cars seen in pairs: the zone one car of a pair takes in the other's frame, and the tracker that
// turns each ordered pair's slipstream and zones, tick by tick, into how long one car has been in
// the other's slipstream and how far one car is in overtaking the other.
#pragma once

#include <cstdint>

namespace dynamics {
struct CarDynamics;
}

constexpr int kPairCars = 32;

// The zone code of `other` seen from `self`, from the other's offsets along (`along`) and across
// (`across`) self's heading: the longitudinal zone 1..6 in the low bits, the lateral zone in
// bits 4..6 (16 far left .. 112 far right). d and e are how far the two bodies reach ahead and
// behind (self's front plus the other's rear, self's rear plus the other's front), width their
// mean width.
uint8_t carPairZone(float along, float across, float reachAhead, float reachBehind, float width);

class PairTracker {
public:
    // The gap in laps by which car j is ahead of car i, [i][j], kept by the tracker's owner.
    void link(const int8_t (*lapGaps)[kPairCars]) { lapGaps_ = lapGaps; }
    void reset();
    // One tick over the first n cars from the tick's slipstream shares and zone codes.
    void update(const float (*slipstream)[kPairCars], const uint8_t (*zone)[kPairCars], int n);
    // The pair that matters most to car a: the priority (0 none; 1 a is a lap ahead of it, 2 a lap
    // behind; 5 side by side, 4 a passing it, 3 it passing a) and the other car (-1 none).
    int strongest(int a, int n, int& car) const;
    // A bit per car that is passing or being passed by car a, on a's lap unless flags bit 1; a
    // car only in a's slipstream (state 1) counts only with flags bit 0.
    uint32_t nearMask(int a, int n, int flags) const;

    int16_t slipFrames[kPairCars][kPairCars];
    uint8_t overtake[kPairCars][kPairCars];

private:
    int lapGap(int a, int i) const { return lapGaps_ ? lapGaps_[a][i] : 0; }
    const int8_t (*lapGaps_)[kPairCars] = nullptr;
};
