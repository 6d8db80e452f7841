// The engine's net torque at the crankshaft for a throttle position: the turbocharger's spool-up,
// which scales the throttle while the turbines catch up with the engine, the rev limiter (the
// stock latch, or the gameplay options' realistic limiter), the power cap and the car's power
// multiplier. The turbo's values for the boost gauge and its sounds are kept on the way.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The net torque (N m) for throttle x (0..1) with the turbo's spool-up; updates the turbo's values.
float engineTorqueTurbo(CarDynamics& car, float x);
// The net torque for throttle x without the turbo model.
float engineTorqueAt(CarDynamics& car, float x);

// The gameplay options' realistic rev limiter: true when it handles the car, with its throttle
// factor written into pair[0] (pair[1] holds the throttle asked for).
using CarRevLimiterFn = bool (*)(CarDynamics& car, float pair[2]);
void carSetRevLimiter(CarRevLimiterFn fn);

}  // namespace dynamics
