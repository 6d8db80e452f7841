// The computer driver: steers, accelerates and brakes a car along the course's racing lines. It
// picks a point ahead on its line and steers toward it with a yaw-rate controller, holds a target
// speed per line segment from the corner radius and the tyres' grip, brakes in time for the next
// segment, changes between the course's alternative lines to pass slower cars and recovers a car
// that has lost its line. The driver's state lives in the car's record (CarDriverState); its
// set-up from the skill record is in car_driver.h.
#pragma once

#include <cstdint>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"
#include "game/dynamics/racing_lines.h"

namespace carAi {

// The race a driver's conductor link names; the conductor answers while its race runs. The
// race-state setters, which are called without a race, reach the lines through it.
using RaceQuery = const dynamics::CarRaceContext* (*)(dynamics::RaceLink conductor);
void setRaceQuery(RaceQuery query);
const dynamics::CarRaceContext* raceOf(const dynamics::CarDynamics& car);

// The target speed (m/s) of line point k from the corner's radius, bank and the tyres' grip.
float cornerSpeed(const dynamics::CarDynamics& car, const dynamics::CarRaceContext& race, int line, int point);

// Section tracking, targets and braking; returns the throttle factor.
float followLine(dynamics::CarDynamics& car, const dynamics::CarRaceContext& race);
// The head-up display's gear and braking hint.
void gearHint(dynamics::CarDynamics& car);
// followLine then gearHint: a player's car racing under its own controls.
void hintStep(dynamics::CarDynamics& car, const dynamics::CarRaceContext& race);
// The whole frame of a driven car.
void drive(dynamics::CarDynamics& car, const dynamics::CarRaceContext& race);
// No outputs; the steering eased to 0.
void idle(dynamics::CarDynamics& car);
// The grid and pit-box throttle with the clutch open; count: the frames left to hold.
void holdRevs(dynamics::CarDynamics& car, int count);
// The driver's outputs into the car.
void applyOutputs(dynamics::CarDynamics& car);

// The conductor's pair pass: clears the cells and the danger of a car, marks a car beside,
// ahead or behind it (offsets of the other car: f forward, l to the right; front and rear
// reaches and the mean width), and the closing on a car ahead (gap g, closing speed c).
void clearNeighbours(dynamics::CarDynamics& car);
void markNeighbour(dynamics::CarDynamics& car, float distance, float f, float l, float frontReach, float rearReach,
                   float width);
void markDanger(dynamics::CarDynamics& car, float gap, float closing);

// 1 when the course has the line or a fallback for it; at once: without a blend.
int changeLine(dynamics::CarDynamics& car, const dynamics::CarRaceContext& race, int line, bool atOnce);
// The start of a race on a line (-1: the nearest of the main and passing lines).
void chooseStartLine(dynamics::CarDynamics& car, const dynamics::CarRaceContext& race, int line);

// The cells of the neighbours array.
enum Cell : int { kAhead, kAheadLeft, kAheadRight, kLeft, kRight, kBehindLeft, kBehindRight, kBehind };

}  // namespace carAi
