/*
 * Turns a skill record's bytes into the computer driver's working values in SI units and
 * fractions, then adjusts them. The skill load comes first, because it overwrites the fields that
 * the event percentages and the slow-down scale in place. Event percentages of 100 leave their
 * value unchanged.
 */
#include "game/dynamics/car_driver.h"

#include "game/dynamics/car_race_context.h"

namespace dynamics {

namespace {

constexpr float kDriverKmhToMps = 0.2777778f;
constexpr float kDriverDegree = 3.14159265f / 180.0f;

// The bytes after the 19 listed are zero, so the aid flags in byte 19 are clear and these records
// switch on none of the four aids.
constexpr uint8_t kRoadSkill[kSkillRecordBytes] = {100, 100, 100, 24, 100, 0, 90, 15, 40, 15, 5,
                                                   10,  0,   60,  100, 20, 9, 0, 80};
constexpr uint8_t kDirtSkill[kSkillRecordBytes] = {100, 100, 100, 24, 100, 0, 90, 30, 60, 0, 0,
                                                   10,  0,   60,  100, 20, 9, 0, 80};

}  // namespace

const uint8_t* carAiBuiltInSkill(int surface) { return surface == 2 ? kDirtSkill : kRoadSkill; }

const uint8_t* CarRaceContext::skillRecord(int) const { return carAiBuiltInSkill(courseSurface()); }

void carAiSetSkill(CarDriverState& d, const uint8_t* r) {
    // A zero byte where the value divides gives no braking lead rather than a division by zero.
    d.brakeTiming = r[0] ? 100.0f / float(r[0]) : 0.0f;
    d.cornerScale = float(r[1]) / 100.0f;
    d.cornerOffset = float(int(r[2]) - 100) * kDriverKmhToMps;
    d.steerGain = float(r[3]) * 5.0f / 100.0f;
    d.saturationThrottleCut = float(r[4]) / 100.0f;
    d.saturationBrake = float(r[5]) / 100.0f;
    // 90 km/h doubled is 50 m/s, giving a rate of 0.02.
    d.lookAheadRate = r[6] ? 1.0f / (float(r[6]) * 2.0f * kDriverKmhToMps) : 0.0f;
    d.lookAheadNear = float(r[7]);
    d.lookAheadFar = float(r[8]);

    TcsParams& a = d.aids;
    a.asc0 = float(r[9]) / 100.0f;
    a.brakeSlip = float(r[10]) / 100.0f;
    a.fadeGain = float(r[11]) / 10.0f;
    a.fadeStart = float(r[12]) / 100.0f;
    a.throttleGain = float(r[13]) / 10.0f;
    const uint8_t flags = r[19];
    a.asc1 = float(r[20]) / 100.0f;
    a.asc2 = float(r[21]) / 100.0f;
    a.brakeSlip2 = float(r[22]) / 100.0f;
    a.asc3 = float(r[23]) / 100.0f;
    a.slipTarget = r[24] == 0 || r[24] == 100 ? 1.0f : float(r[24]) / 100.0f;
    for (int b = 0; b < 4; ++b) {
        a.oversteerBits[b] = uint8_t((flags >> b) & 1);
        a.understeerBits[b] = uint8_t((flags >> (b + 4)) & 1);
    }
    // An aid needs both one of its flag bits and a nonzero strength byte.
    a.oversteerAid = (flags & 0x03) && r[9];
    a.oversteerAbs = (flags & 0x0C) && r[20];
    a.understeerAid = (flags & 0x30) && r[21];
    a.understeerAbs = (flags & 0xC0) && r[23];

    d.frontGripShare = float(r[14]) / 100.0f;
    d.cornerPush = float(r[15]) * kDriverKmhToMps;
    d.steerRate = float(r[16]) * 10.0f * kDriverDegree;
    d.cornerPushDelay = float(r[17]) * 10.0f;
    d.pitLineSpeed = float(r[18] ? r[18] : 80) * kDriverKmhToMps;
    d.speedScale = 1.0f;
}

void carAiApplyEventModifiers(CarDriverState& d, int a, int b, int c, int c2, bool demoCar, int index) {
    // The zero defaults are set before the demo spread, so the spread is taken from 100.
    if (b == 0) b = 100;
    if (c == 0) c = 100;
    if (demoCar) {
        // Index 0 changes nothing. Index 1 gets steering gain x 1.03, 4 km/h off the corner
        // speeds, braking 93 and corners 96 when the event gives 100.
        d.steerGain *= float(((index + 1) % 3) * 3 + 97) / 100.0f;
        c2 -= (7 * index % 5) * 2;
        b -= (index % 3) * 7;
        if (index & 1) c -= 4;
    }
    if (a >= 1 && a <= 99) d.speedScale = float(a) / 100.0f;
    if (b != 100 && b != 0) d.brakeTiming = d.brakeTiming * 100.0f / float(b);
    if (c != 100) d.cornerScale = d.cornerScale * float(c) / 100.0f;
    if (c2 != 0) d.cornerOffset += float(c2) * kDriverKmhToMps;
}

// Replaces any event speed scale, but the corner factor compounds: two calls leave 0.64 of it.
void carAiSlowDown(CarDriverState& d) {
    d.speedScale = 0.5f;
    d.cornerScale *= 0.8f;
}

void carAiSetAeroFactor(CarDriverState& d, const CarDynamicsParams& p) {
    d.aeroFactor = p.weightForce != 0.0f ? (p.liftFront + p.liftRear) / p.weightForce : 0.0f;
}

}  // namespace dynamics
