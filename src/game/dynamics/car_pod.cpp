/*
 * Runs the expression, lamp motion and sitting state of pod cars, and leaves other cars untouched
 * in each function that changes state. Race events and contacts ask for a face through
 * carPodSetFace, which decides whether the request may replace the current one. carPodFaceStep
 * then counts down the hold and the transition and moves the lamps by the face's row in kFaces.
 * Sitting is a separate counter with its own step.
 */
#include "game/dynamics/car_pod.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

namespace {

struct PodFaceRow {
    uint8_t group;
    uint8_t hold;  // frames
    uint8_t lamps;
};
constexpr uint8_t kSettle = 0, kRise = 1, kSwing = 2, kFall = 255;
constexpr PodFaceRow kFaces[kPodFaces] = {
    {0, 0, kSettle}, {4, 180, kSwing}, {4, 0, kRise},  {4, 180, kSwing}, {1, 180, kRise}, {1, 180, kRise},
    {1, 180, kFall}, {2, 180, kFall},  {2, 180, kFall}, {2, 180, kFall},  {3, 0, kFall},   {0, 0, kSettle},
};
constexpr int kFromGroupFrames = 36, kFromRestFrames = 24, kRestEndsAt = 25;
constexpr int kPhases = 48, kLampTop = 30;
constexpr float kStandingSpeed = 0.27777776f;
constexpr uint8_t kRoughSubKinds[20] = {0, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// A triangle wave over 48 phases: up to 12, down through 0 at phase 24 to -12 at 36, then back to
// 0.
int swing(int phase) {
    if (phase <= 12) return phase;
    if (phase <= 36) return 24 - phase;
    return phase - 48;
}

int toward(int level, int target) { return level < target ? level + 1 : level > target ? level - 1 : level; }

}  // namespace

// Requests during a transition are dropped unless they hold forever. A hold of -1 takes the
// table's time, and 0 yields to any face still being held.
void carPodSetFace(CarDynamics& car, int face, int hold) {
    if (!carIsPod(car) || face < 0 || face >= kPodFaces) return;
    if (car.podTransition > 0 && hold != kPodHoldForever) return;
    // A held face gives way only to another held face.
    if (car.podHold == kPodHoldForever && hold != kPodHoldForever) return;
    if (hold == 0 && car.podHold != 0) return;
    const int old = car.podFace & 0x0F;
    if (face != old) {
        car.podNewFace = uint8_t(face);
        // The low half keeps the current face and the high half the previous one.
        car.podFace = uint8_t(face | old << 4);
    }
    // Also reached when the face is unchanged, so a repeated request renews its time.
    car.podHold = uint8_t(hold == -1 ? kFaces[face].hold : hold);
    if (kFaces[old].group != kFaces[face].group) {
        car.podTransition = int8_t(kFaces[old].group != 0 ? kFromGroupFrames : kFromRestFrames);
    }
}

void carPodFaceStep(CarDynamics& car, const CarRaceContext& race) {
    if (!carIsPod(car)) return;
    car.podNewFace = 0;
    const int rival = race.rivalRelation(car);
    // The first matching case wins. Those with a hold of 0 ask again each frame and wait for any
    // held face to run out.
    if (car.finished) {
        carPodSetFace(car, car.racePosition == 1 ? 2 : 7, 0);
    } else if (car.hudMessage == 1) {
        carPodSetFace(car, 6, 0);
    } else if (car.raceFlags & kRaceFlagInPitLane) {
        carPodSetFace(car, 3, 0);
    } else if (rival == 5) {
        carPodSetFace(car, 1, 120);
    } else if (car.slipstreamLevel == 1.0f) {
        carPodSetFace(car, 2, 120);
    } else if (carAllWheelsRough(car)) {
        carPodSetFace(car, 10, 0);
    } else if (car.podHold == 0) {
        carPodSetFace(car, 0, -1);
    }
    if (car.podHold != 0 && car.podHold != kPodHoldForever && --car.podHold == 0) {
        // An expired hold drops to face 0 at once, without a transition.
        car.podFace = uint8_t((car.podFace & 0x0F) << 4);
    }
    const int face = carPodFace(car);
    if (car.podTransition > 0) {
        --car.podTransition;
        // A return to group 0 is cut short: from 36 frames it ends after 11 steps, on reaching 25.
        if (kFaces[face].group == 0 && car.podTransition <= kRestEndsAt) car.podTransition = 0;
    }
    const uint8_t mode = kFaces[face].lamps;
    const int w = swing(car.podPhase);
    // The level moves only while the swing is at 0, and the phase advances only while the level is
    // 0. A change of mode in mid-swing therefore first finishes the half swing.
    if (w == 0) {
        const int target = mode == kRise ? kLampTop : mode == kFall ? -kLampTop : 0;
        car.podLevel = int8_t(toward(car.podLevel, target));
    }
    if (car.podLevel == 0 && (mode == kSwing || w != 0)) car.podPhase = uint8_t((car.podPhase + 1) % kPhases);
}

void carPodSitStep(CarDynamics& car) {
    if (!carIsPod(car)) return;
    const bool standing = exactHypot(car.speed, car.sideSpeed) <= kStandingSpeed;
    if (standing && car.handbrake >= 1.0f) {
        // Sitting down takes kPodSeated steps at under 1 km/h with the handbrake fully on.
        // Otherwise the counter runs back one step at a time.
        car.podSit = uint8_t(std::min<int>(kPodSeated, car.podSit + 1));
    } else if (car.podSit > 0) {
        --car.podSit;
    }
}

void carPodSetSit(CarDynamics& car, bool seated) {
    if (carIsPod(car)) car.podSit = seated ? kPodSeated : 0;
}

void carPodReset(CarDynamics& car) {
    if (!carIsPod(car)) return;
    car.podFace = 0;
    // For the first 60 steps requests with a hold of 0 are refused, while timed ones still pass.
    car.podHold = 60;
    car.podTransition = 0;
    car.podPhase = 0;
    car.podLevel = 0;
    car.podNewFace = 0;
}

// A hold of 210 replaces the table's 180 frames for the higher kinds. Types other than 0 to 2
// change nothing.
void carPodOnContact(CarDynamics& car, int type, int kind) {
    switch (type) {
    case 0: carPodSetFace(car, 9, -1); break;
    case 2: carPodSetFace(car, 5, -1); break;
    case 1:
        switch (kind) {
        case 1: case 2: carPodSetFace(car, 5, -1); break;
        case 5: case 6: carPodSetFace(car, 8, -1); break;
        case 0: case 3: case 4: case 7: carPodSetFace(car, 4, -1); break;
        case 8: case 9: case 10: carPodSetFace(car, 5, 210); break;
        case 11: case 15: carPodSetFace(car, 4, 210); break;
        default: carPodSetFace(car, 8, 210); break;
        }
        break;
    default: break;
    }
}

// Values outside the table count as not rough.
bool roadSubKindRough(const WheelProbe& probe) { return probe.zero < 20 && kRoughSubKinds[probe.zero] != 0; }

bool carAllWheelsRough(const CarDynamics& car) {
    return std::all_of(car.probe, car.probe + 4, [](const WheelProbe& p) { return roadSubKindRough(p); });
}

}  // namespace dynamics
