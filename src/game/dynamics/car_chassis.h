// Stage 10, the chassis and drivetrain step: brake and drive torques and the tyres' slip turned
// into forces, the car's speed along its heading and its yaw rate integrated, the engine speed
// through the clutch and gears, and a car that has come to rest stopped exactly.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

void carDynamicsStep(CarDynamics& car, const CarRaceContext& race);

void carBrakeTorques(CarDynamics& car);
void carClutchEngagement(CarDynamics& car);
// The hook's curve when set, else the race's table curve (null: no resistance).
void carRollingResistance(CarDynamics& car, const CurveHeader* tableCurve = nullptr);
void carSlipCurves(CarDynamics& car);
void carLongitudinalSplit(CarDynamics& car);
void carLateralForces(CarDynamics& car);
void carLongitudinalMotion(CarDynamics& car);
void carEngineSpeedStep(CarDynamics& car);
void carShift(CarDynamics& car);
void carAutoGear(CarDynamics& car);
void carRpmFromEngine(CarDynamics& car);
void carShownRpmStep(CarDynamics& car);
void carShownRpmReset(CarDynamics& car);
void carYawMotion(CarDynamics& car, int airborne);
void carRestCheck(CarDynamics& car, int airborne);
float carAligningTerm(const CarDynamics& car, int wheel);
float carDrivenAxleSpeed(const CarDynamics& car);
float carWheelTorqueInGear(const CarDynamics& car);

// What the chassis step asks of the gameplay options, the surfaces' resistance factor, and a test's
// own rolling-resistance curve over the race's.
struct CarChassisHooks {
    const CurveHeader* rollingResistance = nullptr;
    // The race's resistance factor of a surface, given the game's own (null: the game's own).
    float (*surfaceFactor)(int surface, float own) = nullptr;
    // The realistic gear shift: a shift between two forward gears begins (the link already set
    // shifting); while the link shifts, the engine-speed step (0 own rules, 1 no lock this step,
    // 2 lock now), the torque the clutch passes and the throttle (true: handled).
    void (*gearShiftBegin)(CarDynamics& car, int from, int to, bool already) = nullptr;
    int (*gearShiftStep)(CarDynamics& car) = nullptr;
    bool (*gearShiftClutch)(CarDynamics& car, float engineTorque, float& out) = nullptr;
    bool (*gearShiftThrottle)(CarDynamics& car) = nullptr;
    // The rake fix: the body's rotation with the rake taken out of its pitch, along whose rows the
    // suspension's force and a rolling start are directed (false: the body's own rotation).
    bool (*rakeFix)(const CarDynamics& car, float rows[3][3]) = nullptr;
};
void carSetChassisHooks(const CarChassisHooks& hooks);
const CarChassisHooks& carChassisHooks();

}  // namespace dynamics
