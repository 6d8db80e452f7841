// The car multipliers and surface factors of a race: tyre wear, engine power and grip scaled for
// the players' cars and for the computer's, and per road surface the tyres' grip and the rolling
// resistance replaced. A race's values are read from the settings at its set-up (with the Car
// Decay challenge's power in place of the players' power), or from a saved race on replay, and
// kept per race organisation; a race with neutral values keeps no record.
#pragma once

#include <cstdint>

class RaceInformation;
class RaceOrganization;
struct SavedRaceOptions;

struct RaceCarMultipliers {
    uint16_t multiplier[3][2];  // kind (0 tyre wear, 1 power, 2 grip) x column (0 players, 1 computer); percent
    int16_t surface[16][2];     // by surface code: grip, resistance in hundredths; -1 the game's own
    uint16_t carDecayPower;     // the players' power under Car Decay, 1..9999 hundredths of a percent; 0 none

    RaceCarMultipliers();
    bool neutral() const;
};

// The settings' record (before Car Decay): six multipliers within their bounds and the twelve
// surface rows at their surface codes.
RaceCarMultipliers car_multipliers_settings_record();

// The settings' record with the Car Decay power (hundredths of a percent, 0 none) in place of the
// players' power.
RaceCarMultipliers car_multipliers_with_decay(RaceCarMultipliers record, int32_t carDecayPower);
// Keeps a race's record (none when neutral) and logs it with its source.
void car_multipliers_store(const RaceOrganization& organization, const RaceCarMultipliers& record, const char* source);
void car_multipliers_from_settings(RaceOrganization& organization, RaceInformation& information);
void car_multipliers_from_saved_race(RaceOrganization& organization, const SavedRaceOptions& saved);
void car_multipliers_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization);
void car_multipliers_forget(const RaceOrganization* organization);
// The record of a race; false (and a neutral record) when it keeps none.
bool car_multipliers_of_race(const RaceOrganization* organization, RaceCarMultipliers* out);

// A car's factor of a kind (0 tyre wear, 1 power, 2 grip); driver kind 2 is the computer's column.
float car_multiplier(const RaceOrganization* organization, int driverKind, int kind);
// The selected race's grip for a surface code in hundredths, -1 for the game's own.
void surfaces_select(const RaceOrganization* organization);
void surfaces_clear();
int surface_override(int code);
// The race's resistance factor for a surface code, or the game's value when the race keeps none.
float surface_factor(const RaceOrganization* organization, int code, float own);
