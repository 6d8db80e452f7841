// The drivetrain inside the chassis step: the tyres' reaction torques at the axles, the active
// differentials, the engine's torque through clutch, gearbox and centre coupling into the two
// axles with the axles' speeds, and the per-axle differentials that give each wheel its speed.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// A coupling torque no real coupling reaches: the coupling holds both axles together.
constexpr float kCouplingLocked = 98000.0f;

// The four steps in order; the chassis step runs it after the car's longitudinal motion.
void carDrivetrainStep(CarDynamics& car);

void carWheelReactions(CarDynamics& car);
void carActiveDiffs(CarDynamics& car);
void carDriveTorqueStep(CarDynamics& car);
void carDifferentialsStep(CarDynamics& car);
// The speed-sensing coupling's factor (a the gearbox's output torque), or kCouplingLocked.
float carCouplingCapacity(const CarDynamics& car, float a, float frontReaction, float rearReaction);
// 1 up to 500 rpm of slip (rad/s), then rising by one per 8000 rpm, at most 1.125.
float clutchSlipFactor(float slip);
// The torque the clutch passes while shifting: twice the engine's peak torque.
float carClutchCapacity(const CarDynamics& car);
// The radius that turns an axle's speed into its wheels' (the primary axle's for both axles when
// the tyres of a speed-sensing coupling differ).
float carAxleRadius(const CarDynamics& car, int axle);

}  // namespace dynamics
