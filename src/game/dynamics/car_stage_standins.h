// A minimal stand-in for the stage after the collisions, so that a race steps its cars through the
// whole sequence now: the car moves by its velocity and turns by its yaw rate on the ground, its
// speeds along and across and its wheels' ground velocities follow, its condition ages.
// Suspension and body pose are not modelled.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

void carPostStepStandIn(CarDynamics& car, const CarRaceContext& race);

}  // namespace dynamics
