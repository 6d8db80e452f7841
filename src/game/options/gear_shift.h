// The realistic gear shift: every shift between two forward gears of an eligible car (a stock
// gearbox type, not a hybrid) opens the clutch for a time set by the gearbox part, the gear and
// the engine's fall rate, then snaps it in over 100 ms; meanwhile the engine runs free at least
// at idle, with the throttle cut on upshifts and blipped by the computer on downshifts. The race's
// flags: bit 0 realistic shifts, bit 1 clutch mode, bit 2 H-shifter; carried by saved races.
#pragma once

#include <cstdint>

class RaceInformation;
class RaceOrganization;
struct SavedRaceOptions;

namespace dynamics {
struct CarDynamics;
}

constexpr int kGearShiftVersion = 5;

struct GearShiftState {
    int32_t phase = 0;  // 0 no shift, 1 clutch out, 2 snapping in
    float timeLeft = 0.0f;
    float clutchOutTime = 0.0f;
    int32_t fromGear = 0;
    int32_t toGear = 0;
    bool downshift = false;
    bool announced = false;
};

// The flags of the settings: 0, 1 realistic, 3 clutch, 7 clutch with the H-shifter.
int gear_shift_settings_flags();
void gear_shift_set(const RaceOrganization& organization, int flags, const char* source);
void gear_shift_replay_start(RaceOrganization& organization, const SavedRaceOptions& saved);
// Warns when a ghost (null: none) was saved with the other shifts than the race runs.
void gear_shift_ghost_check(const SavedRaceOptions* ghost, const RaceOrganization& organization);
void gear_shift_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization);
int gear_shift_flags_of(const RaceOrganization* organization);
// The flags of the race last started from the settings, for the players' input.
int gear_shift_players_flags();
void gear_shift_set_players_flags(int flags);
void gear_shift_forget_car(const dynamics::CarDynamics& car);

// The clutch-out time of a shift in seconds, by the gearbox part kind, the gear and the engine's
// fall rate (per second).
float gear_shift_clutch_time(int gearPartKind, int fromGear, bool downshift, float fallRate);

// The dynamics' points, for a car of the race (null: none).
void gear_shift_begin(const RaceOrganization* organization, dynamics::CarDynamics& car, int from, int to, bool already);
int gear_shift_step(const RaceOrganization* organization, dynamics::CarDynamics& car);
bool gear_shift_clutch(const RaceOrganization* organization, dynamics::CarDynamics& car, float engineTorque, float& out);
bool gear_shift_throttle(const RaceOrganization* organization, dynamics::CarDynamics& car);
