// The hybrid's battery and its per-frame energy-flow indicator.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The hybrid's battery capacity, kJ.
constexpr float kHybridBatteryCapacity = 1125.0f;

// At the race start: the flow indicator cleared; the hybrid's battery full, other cars without one.
void carHybridReset(CarDynamics& car);
// Stage 2 of the step: the hybrid's flow indicator cleared for the new frame.
void carHybridFrameReset(CarDynamics& car);

}  // namespace dynamics
