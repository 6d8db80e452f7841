// A race car's places for its draws, from its dynamics at the end of the tick in the drawing
// frame (y up): the body's pose, the ground plane under its wheels (the shadows and the mirror
// image on the road stand on it) and its wheels.
#pragma once

#include "game/carmodel/race_car_model.h"

namespace dynamics {
struct CarDynamics;
}

CarModelPose raceCarPose(const dynamics::CarDynamics& car);
CarModelPose raceCarGroundPose(const dynamics::CarDynamics& car);
CarWheelsDraw raceCarWheels(const dynamics::CarDynamics& car);
