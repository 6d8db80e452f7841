// The dynamics' built-in byte table of car constants. Several conversions read it once and
// mark it converted in its own bytes, as the console did; its values stay editable by the
// stages that own them.
#pragma once

#include <array>
#include <cstdint>

#include "game/dynamics/car_curve.h"

namespace dynamics {

constexpr int kCarGlobalParamsSize = 256;

// Bytes of the table read by the condition limits and the tyre sets.
enum CarGlobalParamsByte : int {
    kGlobalBrakeHeat = 112,      // four bytes: heating, cooling, cooling air speed (km/h), cooling floor
    kGlobalSlipFadeBrake = 120,  // km/h below which a braking tyre's slip fades to 0
    kGlobalSlipFadeDrive = 121,
    kGlobalSlipFactorOn = 122,     // braking, driving
    kGlobalSlipFactorFloor = 124,  // x 0.01
    kGlobalSlipFactorTop = 126,    // km/h
    kGlobalWearLoadLow = 128,    // tyre-wear load terms, with the next byte
    kGlobalWearLoadHigh = 129,
    kGlobalWearRateLimit = 130,  // x 0.01
    kGlobalTyreWearFloor = 131,  // three bytes, one per compound slot, x 0.01
    kGlobalConditionConverted = 144,
    kGlobalBreakInStart = 148,
    kGlobalBreakInLoss = 149,
    kGlobalWearStart = 150,
    kGlobalWearSpan = 151,
    kGlobalWearLoss = 152,
    kGlobalOilSpan = 153,
    kGlobalOilBonus = 154,
    kGlobalOilBonusStart = 155,
    kGlobalOilWornOut = 156,
    kGlobalSpeedCurveX = 160,  // eight speeds, x 2 km/h
    kGlobalSpeedCurveY = 168,  // eight rolling-resistance factors, x 0.001
};
constexpr int kSpeedCurvePoints = 8;

extern std::array<uint8_t, kCarGlobalParamsSize> carGlobalParams;

// Puts the table back to the program's values (tests, and a fresh start of the dynamics).
void carGlobalParamsReset();

// The rolling-resistance factor against speed (m/s) from the table's eight points; the rolling
// resistance and the top-speed estimate read it.
void carSpeedCurveFromGlobals(Curve<kSpeedCurvePoints>& curve);

// The bumps of a road surface kind (0..15) under a wheel's probe at (x, z) of the drawing frame,
// m: with the surface's height A and wave number f, s = sin(x f) + cos(z f), squared with its sign
// kept for the surfaces of the second kind, times the wheel's ground-speed share for the
// surfaces whose bumps grow with speed, times A; 0 for a smooth surface.
float roadSurfaceBump(int surface, float x, float z, float groundSpeedShare);

// The game's own rolling-resistance factor of a road surface kind (0..15; the road's for any
// other), which the gameplay options may replace per surface.
float roadSurfaceResistance(int surface);

}  // namespace dynamics
