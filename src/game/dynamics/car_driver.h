// The computer driver's set-up values in a car's record: its skill from the course's 32-byte
// skill record, its slow-down before automatic driving and its aerodynamic factor. The driving
// itself reads these every frame.
#pragma once

#include <cstdint>

#include "game/dynamics/car_dynamics.h"

namespace dynamics {

constexpr int kSkillRecordBytes = 32;

// The built-in skill record of a course surface (0 tarmac, 1 wet, 2 dirt).
const uint8_t* carAiBuiltInSkill(int surface);
// Loads the skill values and the driver's aid block from a skill record; speedScale becomes 1.
void carAiSetSkill(CarDriverState& driver, const uint8_t* record);
// The race's computer-driver percentages for the car's drive layout: A speed %, B braking %,
// C corner % (0 for B and C means 100) and C2 km/h added to the corner speeds. A car driven for a
// player in a demo gets its own spread by its index, so the demo's cars do not drive as one.
void carAiApplyEventModifiers(CarDriverState& driver, int speedA, int brakeB, int cornerC, int cornerC2, bool demoCar,
                              int carIndex);
// Half speed and tighter corners, before a finished car is driven automatically.
void carAiSlowDown(CarDriverState& driver);
void carAiSetAeroFactor(CarDriverState& driver, const CarDynamicsParams& params);

}  // namespace dynamics
