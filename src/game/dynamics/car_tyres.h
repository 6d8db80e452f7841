// Tyre slip, tyre wear and the tyre check: whether each tyre drives or brakes and how far it
// slips along its heading (stage 8), how the tyres wear (stage 15), and the flag for tyres worn
// below the grip of fresh pit tyres (stage 16); with the surface effect hooks and table.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

// Wheels move slower than this count as still (m/s).
constexpr float kStillWheel = 0.017361112f;

enum CarRaceFlag : uint8_t {
    kRaceFlagBackwards = 0x01,
    kRaceFlagWornTyres = 0x04,
    kRaceFlagPitRequest = 0x08,
    kRaceFlagSpecialArea = 0x10,
};

// Stage 8: every wheel's slip state from its ground velocity along the wheel.
void carTyreForces(CarDynamics& car, const CarRaceContext& race);
// One wheel's slip state from v, the ground velocity along the wheel.
void carSlipState(TyreState& tyre, WheelState& wheel, float v, const TyreData& set, float groundSpeed);
// 1, or a ramp by speed from the table's floor at standstill to 1 at its top speed.
float carSlipFactor(int side, float speed);
// Stage 15.
void carTyreWearStep(CarDynamics& car, const CarRaceContext& race);
// Stage 16; offRoadMarks is the conductor's answer.
void carCourseOutCheck(CarDynamics& car, const CarRaceContext& race);

// The gameplay options' multipliers (kind 0 tyre wear, 2 grip); 1 until the options set a hook.
using GameplayMultiplierFn = float (*)(int kind, const CarDynamics& car);
void carSetGameplayMultiplier(GameplayMultiplierFn fn);
float carGameplayMultiplier(int kind, const CarDynamics& car);

// The tyre effect table: five rows of 16; 0 outside.
float tyreEffectParam(int row, int column);

inline bool gearboxIsCvt(const GearCalc& g) { return g.gearboxType == kGearboxCvt; }
inline bool gearboxIsClutchless(const GearCalc& g) { return g.gearboxType == kGearboxClutchless; }
inline bool gearboxIsSingle(const GearCalc& g) { return g.gearboxType == kGearboxSingle; }
inline bool gearboxHasAutoClutch(const GearCalc& g) { return gearboxIsCvt(g) || gearboxIsClutchless(g); }
inline int gearboxGearIndex(const GearCalc& g, int gear) { return gearboxIsClutchless(g) && gear > 1 ? 1 : gear; }

}  // namespace dynamics
