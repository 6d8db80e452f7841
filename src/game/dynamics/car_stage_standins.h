// Minimal stand-ins for the stages later work builds, so that a race steps its cars through the
// whole sequence now: the engine stage (step time, full-throttle torque, a grip limit of the
// wheel's load times its surface grip and wear, the wheels' travel directions) and the stage
// after the collisions (the car moves by its velocity and turns by its yaw rate on the ground,
// its speeds along and across and its wheels' ground velocities follow, its condition ages).
// Suspension, aerodynamics, the computer driver and the drivetrain are not modelled.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

void carEngineStepStandIn(CarDynamics& car, const CarRaceContext& race);
void carPostStepStandIn(CarDynamics& car, const CarRaceContext& race);
// The wheels' travel directions and slip gates from their ground velocities.
void carTravelDirections(CarDynamics& car);

}  // namespace dynamics
