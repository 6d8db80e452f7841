// A race car's places for its draws in the drawing frame (y up), read from its dynamics at a
// fraction (0: the frame being drawn, blended between the last two ticks when the frame lies
// between them): the body's pose at its reference point, the ground plane under its wheels (the
// shadows and the mirror image on the road stand on it) and its wheels.
#pragma once

#include "game/carmodel/race_car_model.h"

namespace dynamics {
struct CarDynamics;
}

CarModelPose raceCarPose(const dynamics::CarDynamics& car, float fraction = 0.0f);
CarModelPose raceCarGroundPose(const dynamics::CarDynamics& car, float fraction = 0.0f);
CarWheelsDraw raceCarWheels(const dynamics::CarDynamics& car, float fraction = 0.0f);
