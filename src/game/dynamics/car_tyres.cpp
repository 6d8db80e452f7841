/*
 * Measures how far each wheel slips along its heading, adds tyre wear from load and tyre sound
 * level, and flags cars whose tyres have lost too much grip. The slip step needs rollSpeed,
 * steerAngle and groundVelocity to be up to date and leaves its result in TyreState and
 * WheelState. Wear and the later check meet in the wheels' tyreWear and in raceFlags. One
 * replaceable multiplier function is shared by all cars.
 */
#include "game/dynamics/car_tyres.h"

#include <algorithm>
#include <cmath>

#include "base/log/service_hooks.h"
#include "base/numbers/exact_math.h"
#include "game/dynamics/car_global_params.h"

namespace dynamics {

namespace {

constexpr float kKmh = 0.2777778f;

GameplayMultiplierFn gMultiplier = nullptr;

const bool gMultiplierHookListed = service_hook_slot_listed<gMultiplier>("dynamics.tyres.gameplayMultiplier");

const float kEffectTable[5][16] = {
    {2.8f, 2.3f, 0.5f, 0.2f, 0.7f, 0.3f, 1.4f, 0.5f, 0.0f, 0.9f, 0.9f, 0.6f, 1.0f, 0.8f, 1.4f, 1.0f},
    {0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.3f, 0.2f, 0.0f, 0.3f, 0.3f, 0.6f, 0.3f, 1.0f, 0.6f, 1.0f, 1.0f},
    {1.0f, 3.0f, 0.0f, 0.0f, 0.3f, 0.5f, 1.0f, 0.0f, 1.4f, 0.6f, 0.9f, 0.6f, 1.2f, 0.6f, 1.0f, 1.0f},
    {0.3f, 1.3f, 0.0f, 0.0f, 0.0f, 0.0f, 0.2f, 0.0f, 0.3f, 0.3f, 0.6f, 0.3f, 0.6f, 0.6f, 1.0f, 1.0f},
    {0.5f, 3.0f, 0.0f, 0.0f, 0.2f, 0.5f, 0.2f, 0.0f, 0.8f, 0.9f, 1.0f, 0.5f, 1.0f, 0.3f, 1.0f, 1.0f},
};

}  // namespace

void carSetGameplayMultiplier(GameplayMultiplierFn fn) { gMultiplier = fn; }

float carGameplayMultiplier(int kind, const CarDynamics& car) { return gMultiplier ? gMultiplier(kind, car) : 1.0f; }

float carSlipFactor(int side, float speed) {
    side = side ? 1 : 0;
    if (carGlobalParams[kGlobalSlipFactorOn + side] == 0) return 1.0f;
    const float top = float(carGlobalParams[kGlobalSlipFactorTop + side]);
    const float floor = float(carGlobalParams[kGlobalSlipFactorFloor + side]) * 0.01f;
    const float a = std::fabs(speed);
    // A top speed of 0 also returns here, before it could be divided by.
    if (a >= top * kKmh) return 1.0f;
    // With a floor of 40 and a top of 36 km/h (10 m/s), a speed of 5 m/s gives 0.6 * 5 / 10 + 0.4
    // = 0.7.
    return (1.0f - floor) * a / (top * kKmh) + floor;
}

// The sign of slipRatio is the same forwards and backwards: negative when the wheel outruns the
// ground (driving, slipDirection 1), positive when the ground outruns the wheel (braking,
// slipDirection -1). slipSide also turns with the rolling direction.
void carSlipState(TyreState& tyre, WheelState& wheel, float v, const TyreData& set, float groundSpeed) {
    const float w = wheel.rollSpeed;
    float b = v - w;
    tyre.slipDirection = 0;
    if (set.slipVelocityModel) {
        if (w >= 0.0f) {
            tyre.slipDirection = v <= w ? 1 : -1;
            tyre.slipSide = tyre.slipDirection;
        } else {
            b = -b;
            if (v >= w) {
                tyre.slipSide = -1;
                tyre.slipDirection = 1;
            } else {
                tyre.slipSide = 1;
                tyre.slipDirection = -1;
            }
        }
        wheel.slipScale = 1.0f;
        // This model uses the plain speed difference, not a ratio: 5 m/s gives 0.36, and 13.888887
        // m/s or more counts as full slip. The low-speed fade below is not applied to it.
        wheel.slipRatio = std::clamp(b / 13.888887f, -1.0f, 1.0f);
        return;
    }
    float f;
    float e;
    const bool stillGround = v > -kStillWheel && v < kStillWheel;
    // A still wheel would divide by almost 0, so any difference in speed counts as full slip here.
    if (std::fabs(w) < kStillWheel) {
        f = carSlipFactor(0, groundSpeed);
        tyre.slipSide = v > w ? -1 : v < w ? 1 : 0;
        tyre.slipDirection = -1;
        e = v != w ? 1.0f : 0.0f;
    } else if (w > 0.0f) {
        if (v <= w) {
            f = carSlipFactor(1, groundSpeed);
            tyre.slipSide = tyre.slipDirection = 1;
            // Driving divides by the wheel's speed and braking by the ground's, so the faster one
            // is the measure. With factor 1, wheel 20 and ground 18 give -0.1; wheel 18 and ground
            // 20 give 0.1.
            e = b * f / w;
        } else {
            f = carSlipFactor(0, groundSpeed);
            e = stillGround ? 0.0f : b * f / v;
            tyre.slipSide = tyre.slipDirection = -1;
        }
    } else if (v >= w) {
        f = carSlipFactor(1, groundSpeed);
        tyre.slipSide = -1;
        tyre.slipDirection = 1;
        e = b * f / w;
    } else {
        f = carSlipFactor(0, groundSpeed);
        e = stillGround ? 0.0f : b * f / v;
        tyre.slipSide = 1;
        tyre.slipDirection = -1;
    }
    wheel.slipScale = f;
    e = std::clamp(e, -1.0f, 1.0f);
    const bool driving = tyre.slipDirection > 0;
    const float fade = float(carGlobalParams[driving ? kGlobalSlipFadeDrive : kGlobalSlipFadeBrake]);
    if (fade > 0.0f) {
        // The fade brings slip down to 0 towards standstill: a setting of 18 km/h is 5 m/s, so
        // braking at 1 m/s keeps a fifth.
        const float u = std::fabs(driving ? w : v);
        const float g = fade * kKmh;
        if (u < g) e *= u / g;
    }
    wheel.slipRatio = e;
}

void carTyreForces(CarDynamics& car, const CarRaceContext&) {
    for (int i = 0; i < 4; ++i) {
        WheelState& wheel = car.wheel[i];
        const TyreData& set = tyreSetFor(car.params, i, wheel.surface);
        const float a = wheel.steerAngle;
        const float v = exactCos(a) * wheel.groundVelocity[0] - exactSin(a) * wheel.groundVelocity[1];
        carSlipState(car.tyre[i], wheel, v, set, wheel.groundVelocity[0]);
    }
}

void carTyreWearStep(CarDynamics& car, const CarRaceContext& race) {
    const TyreWearSettings& s = race.tyreWear();
    if (s.maxWear == 0.0f) return;
    // Cleared before the special area is tested, so a car there shows no wear rate.
    for (auto& w : car.wheel) w.wearRate = 0;
    if (car.raceFlags & kRaceFlagSpecialArea) return;
    const float lo = float(carGlobalParams[kGlobalWearLoadLow]);
    const float hi = float(carGlobalParams[kGlobalWearLoadHigh]);
    const float k0 = 98.0f * (2.0f * lo - hi);
    const float multiplier = carGameplayMultiplier(0, car);
    for (int i = 0; i < 4; ++i) {
        WheelState& wheel = car.wheel[i];
        if (wheel.surface == 1 || wheel.load == 0.0f) continue;  // kerbs and wheels in the air
        const int axle = i >> 1;
        const float width = car.params.gearbox.tyreWidth[axle];
        // The load factor is a straight line that gives 98 * lo at a load of width * 9800 and 98 *
        // hi at twice that. With lo 10 and hi 30 it is 980 at the first load and reaches 0 at half
        // of it; below that it is held at 0.
        const float k1 = width > 0.0f ? 98.0f * (hi - lo) / (width * 9800.0f) : 0.0f;
        const float k = std::max(0.0f, wheel.load * k1 + k0);
        const float g = std::min(s.rateLimit, wheel.tyreSoundLevel) * tyreSetFor(car.params, i, wheel.surface).wearRate;
        wheel.tyreWear += g * k * car.stepTime * multiplier;
        // The byte holds the rate before load and multiplier, so 0.5 is stored as 127.
        wheel.wearRate = uint8_t(std::clamp(g * 255.0f, 0.0f, 255.0f));
    }
}

void carCourseOutCheck(CarDynamics& car, const CarRaceContext& race) {
    if (race.offRoadMarks() == 0 || (car.raceFlags & kRaceFlagPitRequest)) return;
    const TyreWearSettings& s = race.tyreWear();
    int a = 0;
    if (s.maxWear != 0.0f) {
        for (const auto& w : car.wheel) {
            if (w.tyreWear >= 0.0f && w.wearGrip < s.pitGrip) a = 1;
        }
    }
    if (a == 0) return;
    car.raceFlags |= kRaceFlagWornTyres;
    // Other driver kinds, and kind 1 in start mode 3, get the worn flag without a pit request.
    if (car.driverKind == 2 || (car.driverKind == 1 && race.startMode() != 3)) car.raceFlags |= kRaceFlagPitRequest;
}

float tyreEffectParam(int row, int column) {
    if (row < 0 || row > 4 || column < 0 || column > 15) return 0.0f;
    return kEffectTable[row][column];
}

}  // namespace dynamics
