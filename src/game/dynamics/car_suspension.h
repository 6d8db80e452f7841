// Stage 14, after the collisions have moved the car: the ground under each wheel, the suspension
// forces, pitch, roll and heave, the car kept out of the road, the ground plane under the car
// (its body pose), the speeds along and across the car, the trip and the condition's wear, and
// the range checks.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

void carDynamicsPostStep(CarDynamics& car, CarRaceContext& race);

// Rotation rows from pitch, roll and yaw: along the car, across it (to the right), up.
void carRotationRows(float rows[3][3], float pitch, float roll, float yaw);
// Each wheel's contact offset from the car's centre along its rotation rows.
void carContactOffsets(CarDynamics& car);
void carGroundProbes(CarDynamics& car, CarRaceContext& race);
// pitchRatio, each wheel's suspension input and the bottomed bits (0..3).
void carTiltRatio(CarDynamics& car);
void carSuspensionInputs(CarDynamics& car);
void carSuspensionForces(CarDynamics& car);
// The damper's force at suspension speed v (negative in bound); beyond 1 m/s counts as 1 m/s.
float carDamperForce(const SuspensionParams& block, float v);
// The lateral offset and camber of a wheel at its suspension height.
float carLateralOffset(const CarDynamics& car, int wheel, float height);
float carCamberAngle(const CarDynamics& car, int wheel, float height);
// The lift of the pit-stop hold at a hold timer, metres.
float carPitLift(int timer);
void carPitchRollHeave(CarDynamics& car);
void carBottomOut(CarDynamics& car);
void carBodyPose(CarDynamics& car);
void carDistanceStep(CarDynamics& car);

}  // namespace dynamics
