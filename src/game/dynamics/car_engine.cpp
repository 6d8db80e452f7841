/*
 * Turns a car's spec into engine parameters and answers from them the torque at a given speed.
 * carEngineFromSpec fills the torque curve, then the turbo stages, and lowers the curve where
 * their sum exceeds the boost limit. The power limit is only stored there; carPowerLimit applies
 * it at each torque reading. carPerformanceFigures samples a filled engine through that same
 * reading, so the figures include wear and limit. The curve runs on rad/s and N m, the boost on
 * rpm, the figures on PS and kgf m.
 */
#include "game/dynamics/car_engine.h"

#include <cstring>

namespace dynamics {

namespace {

// The width of the rounded knee as a share of the stored limit: easing starts at 70 % of it and
// levels off at 85 %.
constexpr float kPowerKnee = 0.3f;

}  // namespace

void carTurboFromSpec(const CarSpec& spec, CarEngine& engine) {
    for (int i = 0; i < 2; ++i) {
        engine.boostPeakRpm[i] = 0;
        engine.boostShape[i] = 0;
        engine.boost[i] = engine.boostResponse[i] = engine.boostCurvature[i] = 0.0f;
    }
    engine.boostMax = 0.0f;
    // A second stage counts only behind a complete first one; otherwise both stay at zero boost.
    if (spec.turboMax == 0 || spec.turboRpm[0] == 0 || spec.turboBoost[0] == 0 || spec.turboRate[0] == 0) return;
    engine.boostMax = float(spec.turboMax) * 0.1f;
    for (int i = 0; i < 2; ++i) {
        if (spec.turboRpm[i] == 0 || spec.turboBoost[i] == 0 || spec.turboRate[i] == 0) break;
        engine.boostShape[i] = spec.turboCurve[i] > 2 ? 0 : spec.turboCurve[i];
        engine.boost[i] = float(spec.turboBoost[i]) * 0.1f;
        engine.boostResponse[i] = float(spec.turboRate[i]) * 0.1f;
        engine.boostPeakRpm[i] = int16_t(spec.turboRpm[i] * 100);
        const float peak = float(engine.boostPeakRpm[i]);
        // Chosen so that curvature times peak squared equals the boost: 0.8 at 4000 rpm gives
        // 5e-8.
        engine.boostCurvature[i] = engine.boost[i] / (peak * peak);
    }
}

float carBoostStage(const CarEngine& engine, int stage, float n) {
    const float b = engine.boost[stage];
    const float c = float(engine.boostPeakRpm[stage]);
    if (b == 0.0f || c <= 0.0f) return 0.0f;
    const float k = engine.boostCurvature[stage];
    const float d = n - c;
    // All three shapes rise from 0 at standstill to b at the peak; at half the peak rpm shape 1
    // gives b/4, shape 2 b/2 and the default 3b/4.
    if (n < c) {
        switch (engine.boostShape[stage]) {
        case 1: return n * n * k;
        case 2: return n * b / c;
        default: return b - d * d * k;
        }
    }
    if (n >= 3.0f * c) return 0.0f;
    // A quarter of the curvature stretches the fall to twice the peak rpm, so the boost meets zero
    // exactly at 3c.
    return b - d * d * k / 4.0f;
}

float carBoostTotal(const CarEngine& engine, float rpm0, float rpm1) {
    return 1.0f + carBoostStage(engine, 0, rpm0) + carBoostStage(engine, 1, rpm1);
}

float carBoostCapped(const CarEngine& engine, float rpm0, float rpm1) {
    const float total = carBoostTotal(engine, rpm0, rpm1);
    const float cap = 1.0f + engine.boostMax;
    return total < cap ? total : cap;
}

// Works on power, torque times speed, and divides back, hence the early return at standstill. With
// a stored limit of 100 and knee 0.3, 70 passes unchanged, 85 becomes 81.25, and 100 or more
// becomes 85. The pieces join without a step in value or slope.
float carPowerLimit(const CarEngine& engine, float torque, float speed) {
    if (!engine.powerLimited || speed <= 0.0f) return torque;
    const float limit = engine.powerLimit;
    const float k = engine.powerKnee;
    const float d = torque * speed;
    if (d <= (1.0f - k) * limit) return torque;
    float cap;
    if (d >= limit) {
        cap = (1.0f - k / 2.0f) * limit;
    } else {
        const float short_ = limit - d;
        cap = (1.0f - k / 2.0f) * limit - short_ * short_ / (2.0f * k * limit);
    }
    const float capped = cap / speed;
    return capped < torque ? capped : torque;
}

float carEngineTorqueAt(const CarEngine& engine, float speed, float powerFactor) {
    // Wear is applied before the limit, so a worn engine with power to spare still reaches the
    // limit.
    return carPowerLimit(engine, engine.torque.at(speed) * powerFactor, speed);
}

void carEngineFromSpec(const CarSpec& spec, CarEngine& engine, int powerLimitPs) {
    std::memset(static_cast<void*>(&engine), 0, sizeof engine);
    // The parts tables give 6 to 16 points; anything else is held to what the tables can hold.
    int count = spec.curveCount;
    // At least two points, because the last torque may be taken from the one before it; at most
    // 16, the size of the arrays.
    if (count < 2) count = 2;
    if (count > 16) count = 16;
    const int last = count - 1;

    engine.idleRpm = uint16_t(spec.idle * 10);
    int revLimit = spec.redline != 0 ? spec.redline * 100 : spec.curveRpm[last] * 100;
    // Keeps the limiter at least 200 rpm above the shift point: redline 70 with shiftRpm 70 gives
    // 7200, not 7000.
    if (revLimit < spec.shiftRpm * 100 + 200) revLimit = spec.shiftRpm * 100 + 200;
    engine.revLimitRpm = uint16_t(revLimit);

    uint16_t torques[16];
    std::memcpy(torques, spec.curveTorque, sizeof torques);
    if (torques[last] == 0) torques[last] = torques[last - 1];

    const float gain = spec.torqueGain != 0 ? float(spec.torqueGain) * 0.001f : 1.0f;
    const float bottom = float(spec.torqueBottom) * 0.01f;
    const float top = float(spec.torqueTop) * 0.001f;
    const float rpmFirst = float(spec.curveRpm[0]);
    const float rpmSpan = float(spec.curveRpm[last]) - rpmFirst;
    for (int i = 0; i < count; ++i) {
        const float rpm = float(spec.curveRpm[i]);
        const float along = rpmSpan != 0.0f ? (rpm - rpmFirst) / rpmSpan : 0.0f;
        // Scales the torque linearly over the rpm range, from bottom at the first point to top at
        // the last.
        const float factor = bottom + (top - bottom) * along;
        engine.torque.x[i] = rpm * 100.0f * kRpmToRadPerSecond;
        // Table torques are hundredths of a kgf m: 2500 with gain and factor 1 is 25 kgf m, or 245
        // N m.
        engine.torque.y[i] = gain * 0.01f * factor * float(torques[i]) * kGravity;
    }
    engine.torque.link(count);
    const float lastSpeed = engine.torque.x[last];
    // Spreads the friction torque given for the last curve point into a slope per rad/s.
    engine.friction = lastSpeed > 0.0f ? float(spec.torqueUnit) * 0.1f * kGravity / lastSpeed : 0.0f;

    carTurboFromSpec(spec, engine);
    if (engine.boostMax > 0.0f) {
        // The curve holds the torque at full boost: only the boost limit lowers it.
        for (int i = 0; i < count; ++i) {
            const float rpm = float(spec.curveRpm[i]) * 100.0f;
            const float total = carBoostTotal(engine, rpm, rpm);
            // With stage boosts summing to 1.3 and a limit of 1.0, the point is scaled by 2.0 /
            // 2.3.
            engine.torque.y[i] *= carBoostCapped(engine, rpm, rpm) / total;
        }
    }

    if (powerLimitPs >= 1) {
        engine.powerLimited = 1;
        engine.powerKnee = kPowerKnee;
        // Dividing by 0.85 makes the level part of the knee land on the requested power: 300 PS is
        // about 220.5 kW, stored as about 259.4 kW.
        engine.powerLimit = float(powerLimitPs) * kGravity * 716.2f * 2.0f * 3.14159265f / 60.0f / (1.0f - kPowerKnee / 2.0f);
    }
}

int carPerformanceFigures(const CarEngine& engine, CarEngineFigures& figures, const CarCondition* condition) {
    std::memset(static_cast<void*>(&figures), 0, sizeof figures);
    const float factor = condition ? carEnginePowerFactor(*condition) : 1.0f;
    const CurveHeader& curve = engine.torque.header;
    const float* xs = curve.xs();
    int count = 0;
    for (int i = 0; i < curve.count && i < 16; ++i) {
        const int rpm = (int(xs[i] / kRpmToRadPerSecond) + 50) / 100 * 100;
        // Rounding can merge neighbouring points; dropping repeats keeps the list strictly rising,
        // as the walk below needs.
        if (count > 0 && rpm <= figures.pointRpm[count - 1]) continue;
        figures.pointRpm[count++] = int16_t(rpm);
    }
    figures.pointCount = int16_t(count);
    figures.revLimitRpm = engine.revLimitRpm;
    if (count == 0) return 0;

    const int revLimit = engine.revLimitRpm;
    const int end = revLimit > figures.pointRpm[count - 1] ? revLimit : figures.pointRpm[count - 1];
    int point = 0;
    bool haveMax = false;
    // Points and samples are both multiples of 100 rpm, so each point is met exactly. The range
    // runs past the rev limit if the curve does.
    for (int rpm = figures.pointRpm[0]; rpm <= end; rpm += 100) {
        const float t = carEngineTorqueAt(engine, float(rpm) * kRpmToRadPerSecond, factor) / kGravity;
        const float p = t * float(rpm) / 716.2f;
        while (point < count && figures.pointRpm[point] < rpm) ++point;
        if (point < count && figures.pointRpm[point] == rpm) {
            figures.pointPower[point] = p;
            figures.pointTorque[point] = t;
        }
        // Points above the rev limit keep their values but cannot set a maximum.
        if (rpm > revLimit) continue;
        // The strict comparison keeps the lowest rpm when samples tie.
        if (!haveMax || t > figures.maxTorque) {
            figures.maxTorque = t;
            figures.maxTorqueRpm = uint16_t(rpm);
        }
        if (!haveMax || p > figures.maxPower) {
            figures.maxPower = p;
            figures.maxPowerRpm = uint16_t(rpm);
        }
        haveMax = true;
    }
    return figures.maxPowerRpm;
}

void hybridPowerFigure(CarEngineFigures& figures) {
    // Adds 75 kW, about 102 PS, to the maximum alone; the point powers stay the engine's, and a
    // second call would add it again.
    figures.maxPower += (2.0f * kHybridFrontMotorKw + kHybridShaftMotorKw) / 0.7355f;
}

}  // namespace dynamics
