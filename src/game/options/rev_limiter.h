// The realistic rev limiter: instead of the game's latch (no fuel from the redline until the revs
// are 500 rpm down), each time the revs reach the redline the fuel is cut for a short, rpm-bound
// time, ending once the revs are 500 rpm down and 30 ms have passed; in gear no fuel is given at
// or past the redline. Within a step it works out the share of the step the engine is fuelled.
// Chosen per race from the settings, carried by saved races.
#pragma once

#include <cstdint>

class RaceInformation;
class RaceOrganization;
struct SavedRaceOptions;

namespace dynamics {
struct CarDynamics;
}

constexpr int kRevLimiterVersion = 5;

struct RevLimiterState {
    float cutLeft = 0.0f;
    float cutElapsed = 0.0f;
    float floor = 0.0f;
    int32_t previousRpm = 0;
    float previousFuel = 1.0f;
    int32_t fullFuelRise = 0;
    int32_t zeroFuelRise = 0;
    bool hasPrevious = false;
    bool fullRiseMeasured = false;
    int32_t linesLeft = 0;
};

void rev_limiter_from_settings(RaceOrganization& organization, RaceInformation& information);
// Sets a race's limiter (logged with its source when realistic).
void rev_limiter_set(const RaceOrganization& organization, bool realistic, const char* source);
void rev_limiter_from_saved_race(RaceOrganization& organization, const SavedRaceOptions& saved);
// Warns when a ghost (null: none) was saved with the other limiter than the race runs.
void rev_limiter_check_ghost(const SavedRaceOptions* ghost, const RaceOrganization& organization);
void rev_limiter_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization);
bool rev_limiter_realistic(const RaceOrganization* organization);
void rev_limiter_forget_car(const dynamics::CarDynamics& car);

// One engine step of a car with its state: the share 0..1 of the step the engine is fuelled. rpm
// is the engine's (the larger of it and the wheels' in gear); linkOpen the clutch link is open;
// dragRpmRate the free engine's fall in rpm per second (positive).
float rev_limiter_simulate(RevLimiterState& s, float dt, int rpm, int redline, bool linkOpen, float dragRpmRate);
// The engine step of a car of the race: true with the fuel share in pair[0] when the race is
// realistic.
bool rev_limiter_step(const RaceOrganization* organization, dynamics::CarDynamics& car, float pair[2]);
