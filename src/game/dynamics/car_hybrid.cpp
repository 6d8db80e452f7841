/*
 * Shares the driver's demand between the engine, a motor on the engine shaft and two front-wheel
 * motors, and keeps the battery's account. hybridEngineShare sets the split: up to that throttle
 * the engine opens and the shaft motor charges, and beyond it hybridAssistDemand swings the motor
 * from charging toward assist. The torque functions turn the demand into N m and book energy as kW
 * x stepTime through hybridCharge and hybridDischarge, so call them once per step. carHybridReset
 * must have set the battery first, and carHybridFrameReset restarts the flow count.
 */
#include "game/dynamics/car_hybrid.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_engine_torque.h"

namespace dynamics {

namespace {

constexpr float kFrontMotorPower = 20.0f;         // kW, each
constexpr float kShaftMotorPower = 35.0f;         // kW
constexpr float kFrontMotorTorque = 60.0f;        // N m, assist and regeneration
constexpr float kShaftMotorTorque = 150.0f;       // N m, assist and regeneration
constexpr float kFrontReduction = 5.0f;
constexpr float kFrontRegenLimit = 100.0f;        // kW, a wheel
constexpr float kRearRegenLimit = 175.0f;         // kW
constexpr float kChargeIdleRpm = 2000.0f;
constexpr float kChargeIdleGain = 0.0005f;        // throttle per rpm below it
constexpr float kChargeTorqueShare = 0.75f;       // of the engine's torque
constexpr float kChargePower = 70.0f;             // kW
constexpr float kLowCharge = 0.01f * kHybridBatteryCapacity;
constexpr float kFullCharge = 0.5f * kHybridBatteryCapacity;
// A quarter of the shaft's power goes to the front, which makes the front a fifth of the total.
constexpr float kFrontDemandShare = 0.2f / 0.8f;
constexpr int kAssistGearLow = 1, kAssistGearHigh = 7, kAssistGearFloor = -1;
constexpr float kVectorGain = 50.0f / 980.0f;     // target and response, assist and regeneration
constexpr float kVectorThreshold = 0.1f;
constexpr float kFlowPerKj = 80.0f;
// Reciprocal of kTorqueToPower, as kWheelForcePerKw is of kWheelPower; change each pair together
// or torque and booked energy drift apart.
constexpr float kPowerToTorque = 9542.84f;        // N m = kW x this / rpm
constexpr float kTorqueToPower = 0.000104790604f; // kW = N m x rpm x this
constexpr float kWheelPower = 0.0010006767f;      // kW = |force| x |wheel speed| x this
constexpr float kWheelForcePerKw = 999.3238f;     // x radius / wheel speed
constexpr float kStoppedWheel = 0.27777776f;      // m/s

float rpmOf(const CarDynamics& car) { return float(car.rpm); }

// A pair of wheel shares after the steering's vectoring: the outer share rises to at most the
// bound, the inner takes the excess and stays within -1..1 (drive) or -1..0 (regeneration).
void vectorShares(float share, float a, bool regeneration, float& left, float& right) {
    left = right = share;
    if (std::fabs(a) < kVectorThreshold) return;
    const float k = (std::fabs(a) - kVectorThreshold) / 2.0f;
    float& more = a > 0.0f ? right : left;
    float& less = a > 0.0f ? left : right;
    less = (1.0f - k) * share;
    more = (1.0f + k) * share;
    if (!regeneration) {
        // The inner wheel loses as much as the outer is cut, which keeps their difference: a share
        // of 0.8 with a = 1.1 gives 1.2 and 0.4, then 1.0 and 0.2.
        if (more > 1.0f) less -= more - 1.0f, more = 1.0f;
        less = std::max(less, -1.0f);
    } else {
        // Here the excess moves to the other wheel and the sum stays: -1.2 and -0.4 become -1.0
        // and -0.6. The clamps then keep either wheel from turning to drive.
        if (more < -1.0f) less += more + 1.0f, more = -1.0f;
        more = std::clamp(more, -1.0f, 0.0f);
        less = std::clamp(less, -1.0f, 0.0f);
    }
}

}  // namespace

void carHybridReset(CarDynamics& car) {
    car.hybridFlow = 0;
    const float energy = car.hybrid ? kHybridBatteryCapacity : 0.0f;
    car.batteryEnergy = energy;
    car.batteryCapacity = energy;
}

void carHybridFrameReset(CarDynamics& car) {
    if (car.hybrid) car.hybridFlow = 0;
}

void hybridFlowAdd(CarDynamics& car, float kj) {
    // Truncated toward zero, so a call with less than 0.0125 kJ leaves the count unchanged; the
    // clamp comes before the narrowing to int8_t, which could not hold larger sums.
    const int flow = car.hybridFlow + int(kFlowPerKj * kj);
    car.hybridFlow = int8_t(std::clamp(flow, -100, 100));
}

float hybridCharge(CarDynamics& car, float kj) {
    hybridFlowAdd(car, kj);
    if (car.batteryEnergy + kj > car.batteryCapacity) {
        const float fitted = car.batteryCapacity - car.batteryEnergy;
        car.batteryEnergy = car.batteryCapacity;
        // Returns what the battery took, though the flow above counted the full kj.
        return fitted;
    }
    car.batteryEnergy += kj;
    return kj;
}

float hybridDischarge(CarDynamics& car, float kj) {
    hybridFlowAdd(car, -kj);
    if (kj > car.batteryEnergy) {
        const float there = car.batteryEnergy;
        car.batteryEnergy = 0.0f;
        return there;
    }
    car.batteryEnergy -= kj;
    return kj;
}

float hybridChargeLevel(const CarDynamics& car) {
    const float e = car.batteryEnergy;
    if (e >= kFullCharge) return 1.0f;
    if (e <= kLowCharge) return 0.0f;
    return (e - kLowCharge) / (kFullCharge - kLowCharge);
}

float hybridEngineShare(const CarDynamics& car) {
    const float p = (car.engineTorque + car.engineFriction) * rpmOf(car) * kTorqueToPower;
    // Twice the motor's power, because its demand spans full charging to full assist, a swing of
    // 70 kW. An engine at 210 kW gets a share of 0.75.
    const float sum = p + 2.0f * kShaftMotorPower;
    return sum != 0.0f ? p / sum : 0.0f;
}

float hybridEngineThrottle(const CarDynamics& car) {
    const float s = hybridEngineShare(car);
    if (s <= 0.0f) return car.engineThrottle > 0.0f ? 1.0f : 0.0f;
    // The engine is fully open once the throttle reaches its share: 0.6 against a share of 0.75
    // gives 0.8.
    return std::min(1.0f, car.engineThrottle / s);
}

float hybridAssistDemand(const CarDynamics& car) {
    const float s = hybridEngineShare(car);
    const float t = car.clutchState == 2 ? car.throttlePedal : car.engineThrottle;
    if (t <= s || int(car.gear) <= kAssistGearFloor) return -1.0f;
    // With a share of 0.75 and a level of 1, a throttle of 0.875 gives f = 1 and no motor torque,
    // and full throttle gives 2, full assist. At a level of 0.5 or less f stays within 1, so the
    // motor cannot assist.
    float f = hybridChargeLevel(car) * (t - s) * 2.0f / (1.0f - s);
    // Outside gears 1 to 7 the motor may charge but not assist.
    if (f > 1.0f && (car.gear < kAssistGearLow || car.gear > kAssistGearHigh)) f = 1.0f;
    return f - 1.0f;
}

float hybridMotorTorque(CarDynamics& car) {
    const float dt = car.stepTime;
    float recovered = 0.0f;
    for (int i = 2; i < 4; ++i) {
        if (car.wheel[i].brakeInput != 0.0f) recovered += std::fabs(car.tyre[i].brakeForce * car.wheel[i].rollSpeed) * kWheelPower;
    }
    hybridCharge(car, std::min(kRearRegenLimit, recovered) * dt);
    const float rpm = rpmOf(car);
    // The 35 kW limit takes over from the 150 N m limit above about 2227 rpm.
    const float limit = rpm > 0.0f ? kShaftMotorPower * kPowerToTorque / rpm : kShaftMotorTorque;
    const float l = std::min(kShaftMotorTorque, limit);
    const float d = hybridAssistDemand(car);
    if (d > 0.0f) {
        const float e = l * rpm / kPowerToTorque * d * dt;
        // At zero rpm there is no energy to draw, and the division by e below would fail.
        if (e <= 0.0f) return 0.0f;
        const float given = hybridDischarge(car, e);
        // A battery that covers part of the step's energy gives the same part of the torque.
        return l * d * (given / e);
    }
    hybridCharge(car, -(l * rpm / kPowerToTorque * d) * dt);
    return l * d;
}

float hybridIdleTorque(CarDynamics& car) {
    if (car.batteryEnergy >= car.batteryCapacity) return engineTorqueTurbo(car, car.engineThrottle);
    const float rpm = rpmOf(car);
    const float byPower = rpm > 0.0f ? kChargePower * kPowerToTorque / rpm : kChargeTorqueShare * car.engineTorque;
    const float load = std::min(byPower, kChargeTorqueShare * car.engineTorque);
    const float full = car.engineTorque + car.engineFriction;
    // The opening at which the engine covers its friction and the generator load, taking torque as
    // linear in throttle: 200 N m, 40 of friction and a load of 150 give 190 / 240 = 0.79.
    const float hold = full != 0.0f ? (car.engineFriction + load) / full : 1.0f;
    // The rpm term steers toward 2000 rpm: 1800 adds 0.1 to the hold opening and 2200 takes 0.1
    // off. A larger driver throttle wins.
    const float throttle = std::clamp(std::max(car.engineThrottle, hold + (kChargeIdleRpm - rpm) * kChargeIdleGain), 0.0f, 1.0f);
    car.engineThrottle = throttle;
    const float torque = engineTorqueTurbo(car, throttle);
    hybridCharge(car, load * rpm * kTorqueToPower * car.stepTime);
    return torque - load;
}

float hybridSteerDemand(const CarDynamics& car) {
    const float steer = car.steer;
    const float wheelbase = car.params.wheelbase;
    // Lateral acceleration of the turn the steering angle describes, v squared x tan(steer) /
    // wheelbase; the tyre's grip bounds it below.
    const float asked = wheelbase != 0.0f ? std::fabs(exactTan(steer) * car.speed * car.speed / wheelbase) : 0.0f;
    const int wheel = steer > 0.0f ? 1 : 0;
    const TyreData& set = tyreSetFor(car.params, wheel, car.wheel[wheel].surface);
    const float grip = std::fabs(set.lateral.at(std::fabs(1.5f * steer)) * set.baseForce * 2.0f);
    return std::copysign(std::min(grip, asked), steer);
}

void carHybridFrontDrive(CarDynamics& car) {
    const float dt = car.stepTime;
    car.driveTorqueShown = 0.0f;
    const float e = engineTorqueAt(car, car.clutchState == 3 ? car.throttlePedal : car.engineThrottle);
    const float assist = 0.5f + 0.5f * hybridChargeLevel(car);
    const float d = hybridAssistDemand(car);
    // Full assist with 85 kW from the engine gives 120 x 0.25 / 40 = 0.75 of the front motors'
    // power.
    const float m = std::clamp((d * kShaftMotorPower + rpmOf(car) * e * kTorqueToPower) * kFrontDemandShare /
                                   (2.0f * kFrontMotorPower),
                               -1.0f, 1.0f);
    // A low battery holds front drive to half; a negative m passes unchanged, so regeneration
    // keeps its strength.
    const float share = std::min(assist, m);
    bool stopped[2];
    for (int i = 0; i < 2; ++i) {
        const float p = std::fabs(car.tyre[i].brakeForce * car.wheel[i].rollSpeed) * kWheelPower;
        hybridCharge(car, std::min(kFrontRegenLimit, p) * dt);
        stopped[i] = std::fabs(car.wheel[i].rollSpeed) < kStoppedWheel;
    }
    const bool drive = m > 0.0f;
    // Positive when the car turns less than the steering asks to the positive side, which favours
    // wheel 1.
    const float vector = hybridSteerDemand(car) * kVectorGain - kVectorGain * car.lateralAccel;
    float shares[2];
    vectorShares(share, vector, !drive, shares[0], shares[1]);
    const float limit = kFrontMotorTorque * kFrontReduction;
    const float k = car.params.gearbox.tyreRadius[0] * kWheelForcePerKw;
    float force[2] = {0.0f, 0.0f}, power[2] = {0.0f, 0.0f};
    for (int i = 0; i < 2; ++i) {
        const float v = car.wheel[i].rollSpeed;
        if (stopped[i]) {
            // A standing wheel starts with the motor's full torque; it recovers nothing.
            force[i] = drive && car.brake == 0.0f ? limit : 0.0f;
            continue;
        }
        // Despite its name a torque in N m. With a 0.3 m tyre and a full share, the 300 N m limit
        // rules below about 20 m/s and the 20 kW limit above.
        force[i] = std::clamp(kFrontMotorPower * k / v * shares[i], -limit, limit);
        // Taken from the clamped torque, so the battery pays for what the wheel gets; the absolute
        // value makes an inner motor working against its wheel cost energy too.
        power[i] = std::fabs(force[i] * v / k);
    }
    if (drive) {
        const float energy = (power[0] + power[1]) * dt;
        if (energy > 0.0f) {
            const float given = hybridDischarge(car, energy);
            if (given < energy) {
                for (float& f : force) f *= given / energy;
            }
        }
        // Reads 2 with both motors at full power, and is not lowered when the battery falls short.
        car.driveTorqueShown = (power[0] + power[1]) / kFrontMotorPower;
    }
    const float sign = car.gear == 0 ? -1.0f : 1.0f;
    // Added to the torque already there; gear 0 is reverse and flips the sign.
    car.tyre[0].reactionTorque += sign * force[0];
    car.tyre[1].reactionTorque += sign * force[1];
}

}  // namespace dynamics
