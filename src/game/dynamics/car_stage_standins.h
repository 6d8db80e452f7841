// A minimal stand-in for the engine stage, so that a race steps its cars through the whole
// sequence now: step time, message hold, the air's forces, full-throttle torque, a grip limit of
// the wheel's load times its surface grip and wear, the wheels' travel directions. The drivetrain
// is not modelled.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

void carEngineStepStandIn(CarDynamics& car, const CarRaceContext& race);
// The wheels' travel directions and slip gates from their ground velocities.
void carTravelDirections(CarDynamics& car);

}  // namespace dynamics
