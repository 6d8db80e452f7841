// The dynamics' built-in byte table of car constants. Several conversions read it once and
// mark it converted in its own bytes, as the console did; its values stay editable by the
// stages that own them.
#pragma once

#include <array>
#include <cstdint>

namespace dynamics {

constexpr int kCarGlobalParamsSize = 256;

// Bytes of the table read by the condition limits and the tyre sets.
enum CarGlobalParamsByte : int {
    kGlobalSlipFadeBrake = 120,  // km/h below which a braking tyre's slip fades to 0
    kGlobalSlipFadeDrive = 121,
    kGlobalSlipFactorOn = 122,     // braking, driving
    kGlobalSlipFactorFloor = 124,  // x 0.01
    kGlobalSlipFactorTop = 126,    // km/h
    kGlobalWearLoadLow = 128,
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
};

extern std::array<uint8_t, kCarGlobalParamsSize> carGlobalParams;

// Puts the table back to the program's values (tests, and a fresh start of the dynamics).
void carGlobalParamsReset();

}  // namespace dynamics
