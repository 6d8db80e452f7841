// The gear a car wants next, asked each frame by the chassis step's gear change: the automatic
// gearbox's shift points (with the kickdown levels of the automatic-with-requests mode) and the
// manual, sequential and button-request transmission modes.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The gear the car wants, or -1 for no change. Reads the controls' reverse and shift requests.
int carChooseGear(CarDynamics& car);
// The manual modes' choice, -1 for no change.
int carManualGear(CarDynamics& car);
// The automatic gearbox; with kickdown the kickdown level adds gears.
int carAutoGearChoice(CarDynamics& car, bool kickdown);
void carKickdownStep(CarDynamics& car);
void carSetGear(CarDynamics& car, int gear);

}  // namespace dynamics
