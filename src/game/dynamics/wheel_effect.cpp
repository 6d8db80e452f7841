#include "game/dynamics/wheel_effect.h"

#include <cmath>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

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
        e.plane[3] -= 0.05f * q.plane[1];
        e.amount = q.offRoad ? 0.0f : wheelSmokeAmount(car, i);
        e.throttleSlip = w.slipRatio;
        e.groundSpeed = w.groundVelocity[0];
        e.rollSpeed = w.rollSpeed;
        race.emitWheelEffect(e);
    }
}

}  // namespace dynamics
