// The levels the car's sound reads from its dynamics.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The engine sound's two layer levels (0..127), each step after the collisions: layer 0 follows
// how far the accelerator stands from the throttle that holds the engine's speed, layer 1 rises
// from 40 % to full as the accelerator goes beyond it; each is averaged with the last step's.
void updateEngineSoundLevels(CarDynamics& car);

}  // namespace dynamics
