/*
 * Works out ratio factors and torque for the CVT, clutchless and electric drives. carCvtRatio
 * answers for a given engine speed and keeps no state, while cvtEngineTorque moves car.ratioFactor
 * toward its target and electricMotorTorque integrates car.engineSpeed, so each call of those two
 * advances the car by one stepTime. For the CVT and clutchless gearboxes, ratio[2] and up serve as
 * factors on first gear.
 */
#include "game/dynamics/car_gearbox_kinds.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "game/dynamics/car_engine_torque.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kRpm = 0.10471974f;

CvtConstants gConstants{};
std::atomic<bool> gConverted{false};

// The top gear's factor on the first gear's ratio: the CVT's bound.
float topFactor(const GearCalc& g) {
    const int n = std::clamp<int>(g.gearCount, 1, kMaxGears);
    return n >= 2 ? g.ratio[n] : 1.0f;
}

bool automaticGears(const CarDynamics& car) { return car.driverKind != 0 || car.raceState != 0 || car.shiftMode == 0; }

}  // namespace

void cvtConstantsConvert() {
    // The acquire pairs with the release below, so a thread that sees the flag set also sees
    // gConstants filled; the fill itself takes no lock.
    if (gConverted.load(std::memory_order_acquire)) return;
    // The global table's bytes, x 0.01.
    gConstants = {40 * 0.01f, 15 * 0.01f, 150 * 0.01f, 150 * 0.01f};
    gConverted.store(true, std::memory_order_release);
}

const CvtConstants& cvtConstants() {
    cvtConstantsConvert();
    return gConstants;
}

float carCvtRatio(const CarDynamicsParams& params, float& engineSpeed) {
    const GearCalc& g = params.gearbox;
    if (g.gearboxType != kGearboxCvt) return 1.0f;
    const float held = float(g.cvtRpm) * kRpm;
    if (engineSpeed < held || engineSpeed <= 0.0f) return 1.0f;
    // With 4000 rpm held, an engine at 6000 gets 0.667 and returns to 4000; a top factor of 0.8
    // would leave it at 4800.
    const float factor = std::max(held / engineSpeed, topFactor(g));
    engineSpeed *= factor;
    return factor;
}

float cvtEngineTorque(CarDynamics& car) {
    const CvtConstants& k = cvtConstants();
    const GearCalc& g = car.params.gearbox;
    const float before = car.ratioFactor;
    float c = 1.0f;
    if (car.clutchState == 1 && car.gear != 0) {
        const float top = topFactor(g);
        const float side = car.clutchSpeedGearbox;
        // The present factor is measured from the two speeds; the stored ratioFactor just scales
        // the step further down.
        c = side > 0.0f ? car.engineSpeed / side : 1.0f;
        c = c > 1.0f ? 1.0f : std::max(c, top);
        float target, rate;
        if (g.gearboxType == kGearboxCvt) {
            // Half pedal asks for 0.8 of cvtRpm: 4000 of 5000 rpm, so a factor of 0.5 with the
            // gearbox side at 8000, if the top factor allows it.
            const float held = float(g.cvtRpm) * kRpm * (0.4f * car.throttlePedal + 0.6f);
            target = side <= held ? 1.0f : std::clamp(held / side, top, 1.0f);
            rate = k.closedThrottleRate + (k.fullThrottleRate - k.closedThrottleRate) * car.throttlePedal;
        } else {
            const int gear = std::min<int>(car.gear, kMaxGears);
            target = gear <= 1 ? 1.0f : g.ratio[gear];
            rate = target > c ? k.clutchlessUpRate : k.clutchlessDownRate;
        }
        if (target != c) {
            const float move = rate * car.stepTime * before;
            if (std::fabs(target - c) <= move) {
                c = target;
            } else {
                c += target > c ? move : -move;
                if (g.gearboxType == kGearboxClutchless && automaticGears(car)) car.shiftTimer = 1;
            }
        }
    }
    car.ratioFactor = c;
    return engineTorqueTurbo(car, car.engineThrottle) * c;
}

float electricMotorTorque(CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    const int gear = std::min<int>(car.gear, kMaxGears);
    const float ratio = g.ratio[gear];
    const float a = carDrivenAxleSpeed(car) * ratio;
    const float t = car.engineThrottle;
    const float c = gear == 1 ? t : 0.0f;
    // The engine speed the car shows: from idle at 10 km/h to the upshift rpm at 130 km/h.
    const float v = std::fabs(car.speed);
    const float upshift = float(g.shiftRpm[0]);
    float e;
    if (v < 0.83333325f) {
        e = 0.0f;
    } else if (v < 2.7777774f) {
        e = kElectricShownIdle;
    } else if (v > 36.111107f) {
        e = upshift * kRpm;
    } else {
        // With the upshift at 7000 rpm, 70 km/h lies halfway and gives 4000 rpm before the
        // throttle scales it.
        e = kElectricShownIdle + (v - 2.7777774f) / (36.111107f - 2.7777774f) * (upshift - 1000.0f) * kRpm;
    }
    e *= c;
    if (e <= 104.61502f) e = 0.0f;
    // The opening grows with the shortfall and is full at 1000 rpm below the target.
    const float f = std::clamp((e - car.engineSpeed) * 0.009549297f, 0.0f, 1.0f);
    const float h = engineTorqueTurbo(car, f);
    car.engineSpeed += h * g.invFlywheel * car.stepTime;
    if (e == 0.0f && car.engineSpeed < 52.35987f) car.engineSpeed *= 0.5f;
    float torque = kElectricFullTorque * t;
    // Torque the engine does not spend on its own speed reaches the motor side at equal power,
    // hence engine speed over a; the floor on a keeps the divisor away from zero.
    if (car.engineSpeed > kElectricShownIdle && a > 52.35987f) torque += (car.engineTorque - h) * c * car.engineSpeed / a;
    torque -= a * kElectricDragTorque / kElectricDragSpeed;
    if (torque > 0.0f) torque *= carGameplayMultiplier(1, car);
    return torque;
}

}  // namespace dynamics
