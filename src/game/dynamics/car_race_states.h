// Race states: a car driven by its own driver or, in a state, by the computer driver on the
// player's behalf (into and out of the pit, after the finish or a disqualification, stopped); the
// head-up display's message code; and stage 9, the driving aids: the understeer and slide
// measures, traction control and the brake aids.
#pragma once

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

// Each returns 1 when the computer driver took the line change its state asks for, else 0 and
// the state is left as it was.
int carStartAutoDrive(CarDynamics& car);
int carClearRaceState(CarDynamics& car);
int carEnterPitLane(CarDynamics& car);
int carEnterPitBox(CarDynamics& car);
int carLeavePitBox(CarDynamics& car);
int carDisqualifyDrive(CarDynamics& car);
int carFinishDrive(CarDynamics& car);
int carFinishPitDrive(CarDynamics& car);
int carStopDrive(CarDynamics& car);

// The computer driver's frame of a computer car, a player's car handed to it or a player's car
// under a race state: the grid and pit-box revs, the stopped car's idle, the clutch, the drive.
void carAiDriveFrame(CarDynamics& car, const CarRaceContext& race);

// The hold time of a message code in frames: 120, 255 (until replaced) or 0.
int carMessageHold(int code);
void carSetMessage(CarDynamics& car, int code);
void carMessageTick(CarDynamics& car);

// Stage 9.
void carApplyControls(CarDynamics& car, const CarRaceContext& race);
void carSlideMeasures(CarDynamics& car);
void carTractionControl(CarDynamics& car, const TcsParams& aids);
void carBrakeAids(CarDynamics& car, const TcsParams& aids, bool allowed, bool dirtCourse);
// Piecewise linear over falling x values: at or below the last x the last y; a y of 0 or less
// met on the way gives 0.
float tableInterpDesc(const float* x, const float* y, int count, float at);

}  // namespace dynamics
