// Three stages of the car's step: the engine stage (stage 4) works out what the engine and the
// tyres can give this frame (engine torque and friction at the engine's speed with the car's
// condition, each tyre's grip limit and the direction the ground moves under each wheel), the
// steering stage (stage 7) turns the steering angle into each wheel's angle, and the brake-heat
// stage (stage 11) heats and cools the brakes.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

// Stage 4.
void carEngineStep(CarDynamics& car, const CarRaceContext& race);
// The full-throttle torque curve at engine speed w times the condition's power factor; a null
// condition is a new car's.
float carEngineTorqueAt(const CarEngine& engine, const CarCondition* condition, float w);
// Each wheel's grip limit from its load, wear, axle grip, surface, camber and the gameplay grip.
void carGripLimits(CarDynamics& car, const CarRaceContext& race);
// Each wheel's wear grip and wear gauge; 0 (nothing changed) when the race has tyre wear off or the
// car is in the pit lane, else 1.
int carTyreWearGrip(CarDynamics& car, const TyreWearSettings& wear);
// The wheels' travel directions and slip gates from their ground velocities.
void carTravelDirections(CarDynamics& car);

// Stage 7.
void carSteerWheels(CarDynamics& car);
float carWheelSteerFromInput(const CarDynamicsParams& params, int wheel, float steer);

// The brake-heat constants from the global car parameters, converted once.
struct BrakeHeatConstants {
    float k1, k2, c0, c3;
};
BrakeHeatConstants carBrakeHeatConstants();
// Stage 11.
void carBrakeHeatStep(CarDynamics& car);
// The glow of a brake disc between the last two frames (x 0..1).
float carBrakeHeatShown(const CarDynamics& car, int wheel, float x);

}  // namespace dynamics
