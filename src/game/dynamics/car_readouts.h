// What draws or shows a car reads it through read-outs that blend this frame's value with last
// frame's: stage 1 keeps last frame's values, the range check at the end of stage 14 keeps the
// reference points, wraps the angles and reports a car whose state has run away. Also the four
// read-out channels and the gearbox's shift flags.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// Where the read-outs take the frame's fraction between ticks (0 when frames are drawn one per
// tick) and the conductor's playback rate (unset: 0 and 1), and the run-away report the number
// of physics threads.
struct CarReadoutSources {
    float (*frameFraction)() = nullptr;
    float (*playbackRate)() = nullptr;
    int (*physicsThreads)() = nullptr;
};
void carSetReadoutSources(const CarReadoutSources& sources);

// The weight of the previous value for a read-out at fraction x: x + the car's phase, and with a
// frame between ticks min(2, rate x fraction + that).
float carReadoutWeight(const CarDynamics& car, float x);

// Stage 1.
void carDynamicsSavePrevious(CarDynamics& car);
// The end of stage 14.
void carDynamicsCheck(CarDynamics& car);

float carDynamicsBodyPitchAt(const CarDynamics& car, float x);
float carDynamicsBodyRollAt(const CarDynamics& car, float x);
float carDynamicsBodyPosXAt(const CarDynamics& car, float x);
float carDynamicsBodyPosYAt(const CarDynamics& car, float x);
float carDynamicsBodyPosZAt(const CarDynamics& car, float x);
float carDynamicsPitchAt(const CarDynamics& car, float x);
float carDynamicsRollAt(const CarDynamics& car, float x);
float carDynamicsCourseDistanceAt(const CarDynamics& car, float x);
float carSteeringWheelAt(const CarDynamics& car, float x);
float carProbeValueAt(const CarDynamics& car, int probe, float x);
float carProbeValue2At(const CarDynamics& car, int probe, float x);
float carViewPitchLagAt(const CarDynamics& car, float x);
float carViewYawLagAt(const CarDynamics& car, float x);

// The reference position (drawing frame), heading and wheels.
float carDynamicsPosXAt(const CarDynamics& car, float x);
float carDynamicsPosYAt(const CarDynamics& car, float x);
float carDynamicsPosZAt(const CarDynamics& car, float x);
float carDynamicsYawAt(const CarDynamics& car, float x);
inline float carDynamicsModelYawAt(const CarDynamics& car, float x) { return carDynamicsYawAt(car, x); }
float carWheelSteerAt(const CarDynamics& car, int wheel, float x);
float carWheelCamberAt(const CarDynamics& car, int wheel, float x);
float carWheelOffsetAt(const CarDynamics& car, int wheel, float x);
float carWheelSpinAt(const CarDynamics& car, int wheel, float x);
float carWheelShakeAt(const CarDynamics& car, int wheel, float x);
float carWheelDropAt(const CarDynamics& car, int wheel, float x);

// Channels 0..3 as written; 4 and 5 the front or rear dampers over the axle's load; 7 the
// acceleration in g; 8 the steering filter; others 0.
float carChannelRead(CarDynamics& car, int n);
void carChannelWrite(CarDynamics& car, int n, float value);
void carShiftFlagSet(CarDynamics& car, int n, int value);
int carShiftFlagGet(const CarDynamics& car, int n);
void carChannelsStep(CarDynamics& car);

// Logs a car whose physics left their bounds, once per car record and race, at most 64 times a run.
void carRunawayReport(const CarDynamics& car, const char* what, float value);
// Forgets the reports made (tests).
void carRunawayReset();

}  // namespace dynamics
