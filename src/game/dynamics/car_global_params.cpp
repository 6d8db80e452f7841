#include "game/dynamics/car_global_params.h"

#include <cmath>

#include "base/numbers/exact_math.h"

namespace dynamics {

namespace {

constexpr std::array<uint8_t, kCarGlobalParamsSize> initialTable() {
    std::array<uint8_t, kCarGlobalParamsSize> t{};
    t[kGlobalBrakeHeat] = 7;
    t[kGlobalBrakeHeat + 1] = 20;
    t[kGlobalBrakeHeat + 2] = 100;
    t[kGlobalBrakeHeat + 3] = 5;
    t[kGlobalSlipFadeBrake] = 20;
    t[kGlobalSlipFadeDrive] = 20;
    t[kGlobalSlipFactorOn] = 1;
    t[kGlobalSlipFactorOn + 1] = 1;
    t[kGlobalSlipFactorFloor] = 50;
    t[kGlobalSlipFactorFloor + 1] = 50;
    t[kGlobalSlipFactorTop] = 100;
    t[kGlobalSlipFactorTop + 1] = 100;
    t[kGlobalWearLoadLow] = 20;
    t[kGlobalWearLoadHigh] = 60;
    t[kGlobalWearRateLimit] = 100;
    t[kGlobalTyreWearFloor] = 125;
    t[kGlobalTyreWearFloor + 1] = 125;
    t[kGlobalTyreWearFloor + 2] = 125;
    t[kGlobalBreakInStart] = 30;
    t[kGlobalBreakInLoss] = 30;
    t[kGlobalWearStart] = 50;
    t[kGlobalWearSpan] = 10;
    t[kGlobalWearLoss] = 20;
    t[kGlobalOilSpan] = 20;
    t[kGlobalOilBonus] = 50;
    t[kGlobalOilBonusStart] = 10;
    t[kGlobalOilWornOut] = 30;
    constexpr uint8_t speeds[kSpeedCurvePoints] = {0, 2, 10, 29, 58, 100, 154, 200};
    constexpr uint8_t factors[kSpeedCurvePoints] = {0, 0, 10, 15, 32, 72, 144, 255};
    for (int i = 0; i < kSpeedCurvePoints; ++i) {
        t[kGlobalSpeedCurveX + i] = speeds[i];
        t[kGlobalSpeedCurveY + i] = factors[i];
    }
    return t;
}

}  // namespace

// Constant-initialised, so no other unit's start-up code can see it empty.
std::array<uint8_t, kCarGlobalParamsSize> carGlobalParams = initialTable();

namespace {

// The road's bumps by surface kind, four rows of four: heights (x 0.001 m), wave lengths (x 0.1 m),
// the wave's kind, and whether the ground-speed share scales them.
constexpr uint8_t kBumpHeight[16] = {0, 10, 10, 24, 20, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kBumpWave[16] = {5, 5, 25, 50, 50, 5, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
constexpr uint8_t kBumpKind[16] = {0, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr uint8_t kBumpBySpeed[16] = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
// The same table's rolling-resistance factors by surface kind (x 0.01): the kerb's like the road's,
// grass and dirt twice, gravel three times, sand 255 times.
constexpr uint16_t kSurfaceResistance[16] = {10, 10, 20, 2550, 30, 20, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

}  // namespace

float roadSurfaceBump(int surface, float x, float z, float groundSpeedShare) {
    if (surface < 0 || surface >= 16 || kBumpHeight[surface] == 0 || kBumpWave[surface] == 0) return 0.0f;
    const float f = 6.2831855f / (float(kBumpWave[surface]) * 0.1f);
    float s = exactSin(x * f) + exactCos(z * f);
    if (kBumpKind[surface] == 1) s = s * std::fabs(s);
    if (kBumpBySpeed[surface]) s *= groundSpeedShare;
    return s * float(kBumpHeight[surface]) * 0.001f;
}

float roadSurfaceResistance(int surface) {
    if (surface < 0 || surface >= 16) return float(kSurfaceResistance[0]) * 0.01f;
    return float(kSurfaceResistance[surface]) * 0.01f;
}

void carGlobalParamsReset() { carGlobalParams = initialTable(); }

void carSpeedCurveFromGlobals(Curve<kSpeedCurvePoints>& curve) {
    for (int i = 0; i < kSpeedCurvePoints; ++i) {
        curve.x[i] = float(carGlobalParams[kGlobalSpeedCurveX + i]) * 2.0f * 0.2777778f;
        curve.y[i] = float(carGlobalParams[kGlobalSpeedCurveY + i]) * 0.001f;
    }
    curve.link(kSpeedCurvePoints);
}

}  // namespace dynamics
