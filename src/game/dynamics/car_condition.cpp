/*
 * Keeps a car's odometer, engine wear, oil age and dirt within their limits and turns wear and oil
 * into an engine power factor. Engine and oil are signed metres that count upwards: below zero
 * lies the break-in or the fresh-oil bonus, above it wear. carConditionDriveStep feeds in the
 * distance driven and carEnginePowerFactor reads the result. The limits are converted from the car
 * constant table under a mutex.
 */
#include "game/dynamics/car_condition.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "game/dynamics/car_global_params.h"

namespace dynamics {

namespace {

std::mutex paramsLock;
CarConditionParams params;

}  // namespace

void CarConditionParams::load() {
    // Physics workers may ask at the same time; the first converts.
    std::lock_guard lock(paramsLock);
    auto& t = carGlobalParams;
    // The flag sits in the table itself, so if that byte goes back to 0 the next call converts
    // again.
    if (t[kGlobalConditionConverted] != 0) return;
    t[kGlobalConditionConverted] = 1;
    params.breakInStart = float(int(t[kGlobalBreakInStart]) * -10000);
    params.breakInLoss = float(t[kGlobalBreakInLoss]) * 0.001f;
    params.wearStart = float(int(t[kGlobalWearStart]) * 10000);
    params.wearLimit = params.wearStart + float(int(t[kGlobalWearSpan]) * 10000);
    params.wearLoss = float(t[kGlobalWearLoss]) * 0.001f;
    params.oilBonusStart = float(int(t[kGlobalOilBonusStart]) * -10000);
    params.oilBonus = float(t[kGlobalOilBonus]) * 0.001f;
    // The span is the stretch of full bonus before the fade. With a span of 3 and a bonus start of
    // 2 the limit is 50000: fresh oil starts at -50000, keeps the full bonus up to -20000 and
    // loses it by 0.
    params.oilLimit = float((int(t[kGlobalOilSpan]) + int(t[kGlobalOilBonusStart])) * 10000);
    params.oilWornOut = float(int(t[kGlobalOilWornOut]) * 10000);
}

CarConditionParams CarConditionParams::get() {
    // This must come before the lock: load() takes the same non-recursive mutex, so calling it
    // with the lock held would deadlock.
    load();
    std::lock_guard lock(paramsLock);
    return params;
}

float carConditionEngineLimit() { return CarConditionParams::get().wearLimit; }
float carConditionOilLimit() { return CarConditionParams::get().oilLimit; }
float carConditionBreakInStart() { return CarConditionParams::get().breakInStart; }
float carConditionFreshOil() { return -CarConditionParams::get().oilLimit; }
float carConditionOilWornOut() { return CarConditionParams::get().oilWornOut; }

void CarCondition::clear() { std::memset(static_cast<void*>(this), 0, sizeof *this); }

float CarCondition::addDistance(float metres) {
    // Written as a negation so that NaN is turned away too.
    if (!(metres > 0.0f)) return 0.0f;
    // Whole metres, halved: a step is 2 m. Far beyond any step the float saturates the count.
    const float whole = std::trunc(metres);
    const uint64_t steps = whole >= 8.0e9f ? uint64_t(4000000000u) : uint64_t(whole) / 2;
    // The sum is taken wide so that a huge distance is clamped instead of wrapping the word.
    const uint64_t sum = uint64_t(odometer) + steps;
    if (sum > kOdometerMax - 1) {
        odometer = kOdometerMax;
        return 0.0f;
    }
    odometer = uint32_t(sum);
    // For example, 7.5 m adds 3 steps and hands back 1.5 m.
    return metres - float(steps * 2);
}

void CarCondition::setOdometer(uint32_t steps) { odometer = steps < kOdometerMax ? steps : kOdometerMax; }

uint32_t CarCondition::odometerTenths(int distanceUnit) const { return distanceUnit == 1 ? odometer / 80 : odometer / 50; }

void CarCondition::addEngineWear(float metres) {
    const float limit = carConditionEngineLimit();
    engine += metres;
    if (engine > limit) engine = limit;
}

void CarCondition::setEngineWear(float value) {
    const float limit = carConditionEngineLimit();
    // NaN fails the comparison and is stored as the limit.
    engine = value < limit ? value : limit;
}

void CarCondition::resetEngine() { engine = carConditionBreakInStart(); }

void CarCondition::ageOil(float metres) {
    const float limit = carConditionOilLimit();
    const float old = oil;
    oil += metres;
    // Fresh oil that runs out of its bonus is worn out at once, as the console counted it.
    if (old < 0.0f && oil >= 0.0f) oil = limit;
    if (oil > limit) oil = limit;
}

void CarCondition::setOil(float value) {
    const float limit = carConditionOilLimit();
    oil = value < limit ? value : limit;
}

void CarCondition::changeOil() { setOil(-carConditionOilLimit()); }

float CarCondition::oilLevel() const {
    const float limit = carConditionOilLimit();
    if (limit == 0.0f) return 1.0f;
    float v = oil;
    if (v < 0.0f) v += limit;
    v /= limit;
    return v < 1.0f ? v : 1.0f;
}

bool CarCondition::oilWornOut() const { return oil >= carConditionOilWornOut(); }

void CarCondition::addDirt(float amount) {
    dirt += amount;
    if (dirt > kDirtMax) dirt = kDirtMax;
}

void CarCondition::setDirt(float value) { dirt = value < kDirtMax ? value : kDirtMax; }

float carEnginePowerFactor(const CarCondition& condition) {
    const CarConditionParams p = CarConditionParams::get();
    const float e = condition.engine;
    float factor;
    if (e < p.breakInStart) {
        factor = 1.0f - p.breakInLoss;
    } else if (e < 0.0f) {
        // Both values are negative, so the loss shrinks as e nears 0: halfway through, a loss of
        // 0.03 costs 0.015. The test before this one rules out a zero divisor.
        factor = 1.0f - e * p.breakInLoss / p.breakInStart;
    } else if (e <= p.wearStart) {
        factor = 1.0f;
    } else if (e < p.wearLimit) {
        factor = 1.0f - (e - p.wearStart) * p.wearLoss / (p.wearLimit - p.wearStart);
    } else {
        factor = 1.0f - p.wearLoss;
    }
    const float o = condition.oil;
    if (o < p.oilBonusStart) {
        factor *= 1.0f + p.oilBonus;
    } else if (o < 0.0f) {
        factor *= 1.0f + o * p.oilBonus / p.oilBonusStart;
    }
    return factor;
}

void carConditionDriveStep(CarCondition& condition, float& odometerCarry, float& tripDistance, float speed,
                           float stepTime) {
    if (speed >= 0.0f) {
        const float d = speed * stepTime;
        // The carry joins before rounding, so movements shorter than 2 m still add up: at 0.5 m a
        // call, the fourth one moves the odometer.
        odometerCarry = condition.addDistance(d + odometerCarry);
        tripDistance += d;
        if (tripDistance >= 8000000.0f) tripDistance -= 8000000.0f;
    }
    const float worn = std::fabs(speed) * stepTime;
    condition.addEngineWear(worn);
    condition.ageOil(worn);
}

}  // namespace dynamics
