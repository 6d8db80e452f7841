#include "game/dynamics/car_global_params.h"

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

void carGlobalParamsReset() { carGlobalParams = initialTable(); }

void carSpeedCurveFromGlobals(Curve<kSpeedCurvePoints>& curve) {
    for (int i = 0; i < kSpeedCurvePoints; ++i) {
        curve.x[i] = float(carGlobalParams[kGlobalSpeedCurveX + i]) * 2.0f * 0.2777778f;
        curve.y[i] = float(carGlobalParams[kGlobalSpeedCurveY + i]) * 0.001f;
    }
    curve.link(kSpeedCurvePoints);
}

}  // namespace dynamics
