// A car's set-up at the race start: its condition and parameters, its driver, its place on the
// course at the start pose its start kind asks for, every running value reset, a rolling start's
// speed, gear and engine speed, its lap state, and the "[enhanced]" facts of the car in the log.
#pragma once

#include <cstdint>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"

namespace dynamics {

// What the conductor passes to the set-up.
struct CarSetupArgs {
    CarSpec* spec = nullptr;
    int32_t section = -1;  // the start position's course section; updated
    int driverKind = 0;    // 0 the player, 1 a computer car, 2 a recorded car
    int transmissionMode = 0;
    int contactKind = 0;
    int carIndex = 0;
    int startKind = 0;  // 0..8
    float position[3] = {};
    float heading = 0.0f;
    float lineDistance = 0.0f;
    int startSpeedKmh = 0;
    const CarCondition* condition = nullptr;
    int wheelMode = 0;
    int aidsAllowed = 1;
    int tractionAllowed = 1;
    int gridOrder = 0;
    // The race's computer-driver percentages by drive class: A speed, B braking, C corner, C2 km/h.
    int aiSkill[4][4] = {};
    const CarParamsRace* paramsRace = nullptr;
};

int carDynamicsSetup(CarDynamics& car, CarSetupArgs& args, const CarRaceContext& race);
void carPlaceOnCourse(CarDynamics& car, int32_t& section, float x, float y, float z, float heading,
                      const CarRaceContext& race);
void carResetRunState(CarDynamics& car);
void carTyreWearStart(CarDynamics& car, const TyreWearSettings& settings);
void carRollingStart(CarDynamics& car, float speed);
void carNoteSpeed(CarDynamics& car, float speed);
void carEnhancedLog(const CarDynamics& car);
void carSetDriverKind(CarDynamics& car, int kind);
void carSetTransmissionMode(CarDynamics& car, int mode);
void carSetWheelMode(CarDynamics& car, int value);
void carSetTimeScale(CarDynamics& car, float scale);
// The gear a speed calls for: reverse (0) for a negative speed, first for the CVT and the
// electric gearbox, the count for one gear or none, else the lowest gear whose limit
// ((upshift rpm - 500) in rad/s over the gear's ratio over the tyre radius, m/s) is above the
// speed, or the top gear.
int carGearForSpeed(const CarDynamics& car, float speed);
// The heading of the car's rotation rows: (0, 0, heading).
void carRotationFromHeading(float rotation[3][3], float heading);

// The race's tyre-wear rule bytes (all from the event's row).
struct TyreWearRules {
    uint8_t maxWear, maxGripDown, pitGripDown, initialWear, initialGripDown;
    uint8_t terminalWear, terminalGripDown, goodWear, goodGripDown;
};
// Zeroes the settings (tyre wear off), then fills them when enabled and the rules are consistent.
void tyreWearSettingsFromRules(TyreWearSettings& out, const TyreWearRules& rules, bool enabled);

}  // namespace dynamics
