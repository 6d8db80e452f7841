// The hybrid: a battery, a motor-generator on the engine's shaft that assists the engine or
// charges the battery, and two motors on the front wheels that drive them, share torque between
// them by steering and recover energy under braking. Energies in kJ, powers in kW.
#pragma once

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

// The hybrid's battery capacity, kJ.
constexpr float kHybridBatteryCapacity = 1125.0f;

// At the race start: the flow indicator cleared; the hybrid's battery full, other cars without one.
void carHybridReset(CarDynamics& car);
// Stage 2 of the step: the hybrid's flow indicator cleared for the new frame.
void carHybridFrameReset(CarDynamics& car);

// The frame's flow indicator moved by 80 a kJ (charging positive), held within -100..100.
void hybridFlowAdd(CarDynamics& car, float kj);
// Stores up to the free capacity; the energy taken.
float hybridCharge(CarDynamics& car, float kj);
// Gives up to the stored energy; the energy given.
float hybridDischarge(CarDynamics& car, float kj);
// 1 from half charge up, 0 at 1 % or below, linear between.
float hybridChargeLevel(const CarDynamics& car);
// The engine's share of the system's power at this engine speed.
float hybridEngineShare(const CarDynamics& car);
// The engine's throttle when the motors give the rest of the asked power.
float hybridEngineThrottle(const CarDynamics& car);
// -1..1: the motors assist when positive, recover energy when negative.
float hybridAssistDemand(const CarDynamics& car);
// The shaft motor's torque, N m (positive assists, negative charges); it also stores what the
// rear brakes recover.
float hybridMotorTorque(CarDynamics& car);
// The engine's net torque while the clutch is open, less the generator's charging load.
float hybridIdleTorque(CarDynamics& car);
// The front motors' torques added to the front wheels' reactions.
void carHybridFrontDrive(CarDynamics& car);
// The lateral acceleration the steering asks for, at most what the front tyres give.
float hybridSteerDemand(const CarDynamics& car);

}  // namespace dynamics
