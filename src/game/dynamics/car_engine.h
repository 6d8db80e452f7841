// The engine part of a car's dynamics parameters: its torque curve at full boost, idle and rev
// limit, friction, turbocharger stages and the race's power limit, with the figures the menus
// show from it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_curve.h"
#include "game/dynamics/car_spec.h"

namespace dynamics {

constexpr float kRpmToRadPerSecond = 0.10471976f;
constexpr float kGravity = 9.8f;

struct CarEngine {
    Curve<16> torque;  // rad/s against N m
    uint16_t revLimitRpm;
    uint16_t idleRpm;
    float friction;  // friction torque per rad/s
    int16_t boostPeakRpm[2];
    uint8_t boostShape[2];
    uint8_t reserved;
    uint8_t powerLimited;
    float powerLimit;  // W
    float powerKnee;
    float boost[2];
    float boostResponse[2];
    float boostCurvature[2];
    float boostMax;
};
static_assert(sizeof(CarEngine) == 192);
static_assert(offsetof(CarEngine, revLimitRpm) == 140 && offsetof(CarEngine, powerLimit) == 156);
static_assert(offsetof(CarEngine, boostMax) == 188);

// powerLimitPs is the race's limit in PS; below 1 the engine is not limited.
void carEngineFromSpec(const CarSpec& spec, CarEngine& engine, int powerLimitPs);
void carTurboFromSpec(const CarSpec& spec, CarEngine& engine);

// One turbo stage's boost at an rpm.
float carBoostStage(const CarEngine& engine, int stage, float rpm);
// 1 + both stages' boosts, each at its own turbine speed.
float carBoostTotal(const CarEngine& engine, float rpm0, float rpm1);
// The total, at most 1 + the boost limit.
float carBoostCapped(const CarEngine& engine, float rpm0, float rpm1);
// Caps a torque at an engine speed so that the power stays under the race's limit.
float carPowerLimit(const CarEngine& engine, float torque, float speed);
// Full-throttle torque at an engine speed with the condition's power factor and the power limit.
float carEngineTorqueAt(const CarEngine& engine, float speed, float powerFactor);

struct CarEngineFigures {
    float maxPower;   // PS
    float maxTorque;  // kgf m
    uint16_t maxPowerRpm;
    uint16_t maxTorqueRpm;
    uint16_t revLimitRpm;
    int16_t pointCount;
    int16_t pointRpm[16];
    float pointPower[16];
    float pointTorque[16];
};
static_assert(sizeof(CarEngineFigures) == 176);

// Returns maxPowerRpm. A null condition is a new car's.
int carPerformanceFigures(const CarEngine& engine, CarEngineFigures& figures, const CarCondition* condition);

// The hybrid's electric system: two front motors and one on the engine's shaft, kW.
constexpr float kHybridFrontMotorKw = 20.0f;
constexpr float kHybridShaftMotorKw = 35.0f;
// Adds the hybrid's system power, (2 x 20 + 35) kW in PS, to a car's maximum-power figure.
void hybridPowerFigure(CarEngineFigures& figures);

}  // namespace dynamics
