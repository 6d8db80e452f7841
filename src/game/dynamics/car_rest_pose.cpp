/*
 * Works out a standing car's wheel places and body height straight from its parameters, without
 * running the physics. Wheel numbers are masked to 0..3.
 */
#include "game/dynamics/car_rest_pose.h"

#include <cmath>

#include "base/numbers/exact_math.h"

namespace dynamics {

namespace {
constexpr float kDegrees = 57.29578f;
int axleOf(int i) { return (i & 3) >> 1; }
float sided(int i, float v) { return i & 1 ? v : -v; }
}  // namespace

float carRestWheelX(const CarDynamicsParams& p, int i) { return sided(i, p.halfTrack[axleOf(i)]); }

float carRestWheelHeight(const CarDynamicsParams& p, int i) {
    const SuspensionParams& s = p.susp[axleOf(i)];
    return s.restPosition - s.restOffset;
}

float carRestWheelZ(const CarDynamicsParams& p, int i) { return axleOf(i) == 0 ? -p.wheelbase / 2.0f : p.wheelbase / 2.0f; }
float carRestWheelSteer(const CarDynamicsParams& p, int i) { return sided(i, p.toeAngle[axleOf(i)]); }
float carRestWheelCamber(const CarDynamicsParams& p, int i) { return p.staticCamber[axleOf(i)]; }

float carRestBodyHeight(const CarDynamicsParams& p, float r, float* pitchOut) {
    // The pitch is positive when the front rides higher. Ride heights of 0.12 and 0.10 over a
    // wheelbase of 2.5 give 0.008 radians, about 0.46 degrees; with equal heights only r less the
    // wheel's height remains.
    const float a = exactAtan2(p.rideHeight[0] - p.rideHeight[1], p.wheelbase);
    if (pitchOut) *pitchOut = a * kDegrees;
    return r - (exactCos(a) * carRestWheelHeight(p, 0) - exactSin(a) * carRestWheelZ(p, 0));
}

}  // namespace dynamics
