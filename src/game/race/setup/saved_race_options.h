// The 128-byte option area of a saved race: the edition's options that were in force when the
// race was recorded, so that a replay plays back under them. Each item is a tag word (or a mark
// byte) followed by its values and is present only when its option was in force; a reader trusts
// no value whose tag is absent and bounds every value it takes.
#pragma once

#include <cstdint>

class RaceOrganization;

struct SavedRaceOptions {
    bool scaled = false;
    int32_t scale[3] = {1000, 1000, 1000};  // x, y, z course scale in thousandths
    int32_t courseMode = 0;                // 1..4, 0 none
    int32_t laps = 0;                      // 0 the race's own
    int32_t minutes = 0;                   // 0 the race's own
    int32_t limiterVersion = 0;            // the realistic rev limiter's version, 0 the game's own
    int32_t shiftBits = 0;                 // bits 0-5 version, 6 clutch mode, 7 H-shifters; 0 off
    bool decayPower = false;               // multipliers[2] is the players' Car Decay power (x 0.01 %)
    // Tyre wear, power and grip in percent, players' and computer's cars.
    int32_t multipliers[6] = {100, 100, 100, 100, 100, 100};
    bool surfaces = false;
    int32_t surface[16][2];  // grip, resistance in hundredths by surface code; -1 the game's own
    uint64_t courseFile = 0;

    SavedRaceOptions();
    bool operator==(const SavedRaceOptions& other) const;
};

// Writes the items of the options in force into a zeroed 128-byte area.
void savedRaceOptionsWrite(uint8_t* area, const SavedRaceOptions& options);
// Reads the area's items within their bounds; an absent or refused item stays neutral.
void savedRaceOptionsRead(const uint8_t* area, SavedRaceOptions* out);
// The options in force for a race: the laps and minutes it was forced to, and what the gameplay
// options' writers add (inForce).
SavedRaceOptions savedRaceOptionsInForce(const RaceOrganization& organization);
// The gameplay options' side of saved races: their items of a race's area, and a replay's race
// taking its options from the area.
struct SavedRaceOptionHooks {
    void (*inForce)(SavedRaceOptions& options, const RaceOrganization& organization) = nullptr;
    void (*take)(RaceOrganization& organization, const SavedRaceOptions& options) = nullptr;
};
void savedRaceOptionsSetHooks(const SavedRaceOptionHooks& hooks);
const SavedRaceOptionHooks& savedRaceOptionHooks();
// Warns when a ghost was saved under another course scale.
void savedRaceOptionsCheckGhost(const SavedRaceOptions& ghost, const RaceOrganization& organization);
