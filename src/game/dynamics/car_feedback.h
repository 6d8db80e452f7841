// What the driver feels and sees of the car's motion beyond its pose: the pad's large vibration
// motor, the steering wheel's force, and the lagging filters of heading and pitch that sway the
// view.
#pragma once

#include <cstdint>

#include "game/util/game_numbers.h"

namespace dynamics {

struct CarDynamics;
class CarRaceContext;

// One force-feedback parameter set, converted from its table bytes.
struct FfbConstants {
    float steerTorqueGain;
    gameutil::ResponseCurve curve;
    float camberGain;
    int32_t smoothing;  // 0 none, 1 average of two, 2 hold the larger, 3 decay
    float damping;      // per unit of steering input change
    float angleLimit, angleGain;
    float slipLimit, slipGain;
    bool fullModel;
};

// The two sets: 0 for ordinary wheels, 1 for wheels of kind 4. Converted once.
void ffbConstantsConvert();
const FfbConstants& ffbConstants(int set);

// The wheel force a smoothed by a set's mode, through the car's filter. The shipped sets use
// modes 0 and 1 only.
float ffbSmooth(CarDynamics& car, int mode, float a);
// The large vibration byte, 0..127.
int carVibrationStep(CarDynamics& car);
// The wheel force byte, 128 for none; wheelKind is the car's input's wheel kind.
int carWheelForceStep(CarDynamics& car, int wheelKind);
// Both view filters at the car's heading and pitch, rates and lags 0.
void carViewLagReset(CarDynamics& car);
// One 1/60 s step of both view filters.
void carViewLagStep(CarDynamics& car);

}  // namespace dynamics
