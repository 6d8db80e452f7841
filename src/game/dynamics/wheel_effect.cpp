/*
 * Turns a car's wheel state into smoke records, ground speed shares and a shake value for each
 * wheel. The emit step only reads the car and hands four records to the race, with the amount
 * forced to 0 off the road. The shake step advances a damped spring held in squeal and squealRate,
 * kicked by random numbers the race draws.
 */
#include "game/dynamics/wheel_effect.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

// Slip of either sign counts; a wheel carrying no load gives 0.
float wheelSmokeAmount(const CarDynamics& car, int wheel) {
    const WheelState& w = car.wheel[wheel];
    if (w.load <= 0.0f) return 0.0f;
    return std::fabs(w.slipRatio) * w.slipGate;
}

void wheelEffectsEmit(const CarDynamics& car, CarRaceContext& race) {
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        const WheelProbe& q = car.probe[i];
        WheelEffect e{};
        e.wheel = i;
        e.surface = w.surface;
        e.position[0] = q.x;
        e.position[1] = w.groundHeight;
        e.position[2] = q.z;
        e.heading = car.yaw + w.steerAngle;
        e.brightness = q.valueA;
        for (int k = 0; k < 4; ++k) e.plane[k] = q.plane[k];
        // Lifting the plane by 5 cm takes 0.05 times its y normal off d: with a y normal of 1, d =
        // -2 becomes -2.05.
        e.plane[3] -= 0.05f * q.plane[1];
        e.amount = q.offRoad ? 0.0f : wheelSmokeAmount(car, i);
        e.throttleSlip = w.slipRatio;
        e.groundSpeed = w.groundVelocity[0];
        e.rollSpeed = w.rollSpeed;
        race.emitWheelEffect(e);
    }
}

void carGroundSpeedShares(CarDynamics& car) {
    for (WheelState& w : car.wheel) {
        w.groundSpeedShare = std::min(1.0f, exactHypot(w.groundVelocity[0], w.groundVelocity[1]) * 0.02f);
    }
}

bool surfaceShakesAxle(const CarDynamics& car, int axle, int surface) {
    const uint8_t* sets = car.params.tyreIndex[axle & 1];
    return sets[surface & (kSurfaceKinds - 1)] != sets[0];
}

void carWheelEffectsStep(CarDynamics& car, CarRaceContext& race) {
    constexpr float kAccelGain = 5.0f, kKickChance = 0.02f, kKickGain = 5.0f;
    constexpr float kRoughChance = 0.04f, kRoughGain = 20.0f, kSpring = 100.0f, kDamping = 5.0f;
    const float dt = car.stepTime;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        const float s = w.squeal;
        const float u = w.groundVelocity[0];
        float a = car.accel * kAccelGain;
        // Moving forward, a kick grows likelier but weaker as s nears 1: at s = 0.5 a draw below
        // 0.04 kicks, at half strength.
        if (kKickChance > race.effectRandom() * (u >= 0.0f ? 1.0f - s : s + 1.0f)) a += (1.0f - s) * kKickGain * u;
        if (surfaceShakesAxle(car, i >> 1, w.surface) && u > 0.0f && w.load > 0.0f) {
            if (kRoughChance > race.effectRandom() * (1.0f - s)) a += (1.0f - s) * kRoughGain * w.rollSpeed;
        }
        float r = (a - s * kSpring - w.squealRate * kDamping) * dt + w.squealRate;
        float next = dt * r + s;
        if (next < -1.0f || next > 1.0f) {
            next = std::clamp(next, -1.0f, 1.0f);
            // The rate is dropped at the stop; kept, it would go on pressing the value against the
            // limit.
            r = 0.0f;
        }
        w.squeal = next;
        w.squealRate = r;
    }
}

}  // namespace dynamics
