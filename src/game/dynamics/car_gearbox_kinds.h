// The gearboxes besides the stock stepped one: the continuously variable gearbox (CVT), which
// holds the engine at its target rpm by moving its ratio, the clutchless stepped gearbox, whose
// ratio follows each new gear over time instead of jumping, and the electric single-speed
// drive with its motor torque and the engine speed it shows.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The CVT's ratio follow rates at full and at no throttle, and the clutchless gearbox's up and
// down, per second.
struct CvtConstants {
    float fullThrottleRate, closedThrottleRate;
    float clutchlessUpRate, clutchlessDownRate;
};
// Converts the constants once (the parallel race step does it before its workers start).
void cvtConstantsConvert();
const CvtConstants& cvtConstants();

// The CVT's ratio factor at an engine speed (rad/s): 1 below the held rpm, else held / speed,
// at least the top gear's factor; the engine speed becomes the factor x the speed. Other
// gearboxes: factor 1, the speed unchanged.
float carCvtRatio(const CarDynamicsParams& params, float& engineSpeed);

// The engine's torque (N m) for the CVT and clutchless gearboxes, with ratioFactor followed
// toward its target.
float cvtEngineTorque(CarDynamics& car);

// The electric drive's torque at the driven axle's side (N m); moves the shown engine speed.
float electricMotorTorque(CarDynamics& car);

// The electric drive's built-in figures.
constexpr float kElectricFullTorque = 293.99997f;
constexpr float kElectricDragTorque = 195.99998f;
constexpr float kElectricDragSpeed = 523.5987f;
constexpr float kElectricShownIdle = 104.71974f;

}  // namespace dynamics
