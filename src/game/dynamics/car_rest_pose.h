// A car standing still, not steered, from its parameters: each wheel's place beside and along
// the car (i / 2 the axle, i & 1 the side, even wheels on the left, the front half the wheelbase
// towards -z), its height under the body, its toe and static camber (radians), and the body's
// height over the floor with its pitch. The menus' show-room car and the car icons stand a car
// this way.
#pragma once

#include "game/dynamics/car_params.h"

namespace dynamics {

float carRestWheelX(const CarDynamicsParams& p, int i);
float carRestWheelHeight(const CarDynamicsParams& p, int i);
float carRestWheelZ(const CarDynamicsParams& p, int i);
float carRestWheelSteer(const CarDynamicsParams& p, int i);
float carRestWheelCamber(const CarDynamicsParams& p, int i);
// For a front tyre radius r: r less the front wheel's height turned by the pitch; the pitch
// (degrees) into pitchOut.
float carRestBodyHeight(const CarDynamicsParams& p, float r, float* pitchOut);

}  // namespace dynamics
