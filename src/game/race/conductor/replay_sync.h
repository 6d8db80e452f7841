// The replay sync check: a diagnostic that keeps a compact state of every car at every tick of a
// live race and, when that same race's replay is played in the same run of the program, compares
// the replay with it tick by tick and logs the first differences ("PC: replay sync: ..."). A
// replay shows the race as it was only when every tick computes exactly the same numbers. A car
// whose entry was made again between the race and its replay (a ghost of the player's run put in
// its place) is another car: it is named and not compared.
#pragma once

#include <cstdint>

class DynamicsConductor;
class RaceOrganization;

// On when KZ8PC_REPLAY_SYNC is above 0, else as the Debug section's ReplaySync says; worked out
// once (the first answer is logged when it is on).
bool replay_sync_enabled();
// The conductor's initialize: a live race starts keeping, its replay starts comparing.
void replay_sync_start(const DynamicsConductor& conductor);
// The end of every full tick of the conductor.
void replay_sync_frame(const DynamicsConductor& conductor);
// The end of a race or a replay: its summary is logged then (else the next start logs it), and
// the kept race stays kept for its replays.
void replay_sync_end();

// A replay of the kept race written in this run (a save to a memory card): its bytes are kept, so
// that the same bytes played back later are known as the kept race though their organisation is
// new.
void replay_sync_saved(const RaceOrganization* organization, const uint8_t* replay, uint32_t size);
// A saved race about to be played back: the next replay's start compares it only when these are
// the bytes saved of the kept race, wherever its organisation lies.
void replay_sync_playing(const uint8_t* replay, uint32_t size);

// The check's state as the summary reads it (0 off, 1 keeping, 2 comparing).
struct ReplaySyncState {
    int state = 0;
    int framesKept = 0;
    int framesCompared = 0;
    int firstDifference = -1;
    int firstInputDifference = -1;
    int carsDifferent = 0;
    // Cars of the replay that are not the race's (their entry changed since), not compared.
    int carsLeftOut = 0;
};
ReplaySyncState replay_sync_state();
// Turns the check on or off for this process whatever the environment says, and forgets what
// was kept (the tests' way in; the game reads the environment and the settings).
void replay_sync_override(bool on);
// The size of one frame record for a number of cars.
constexpr uint32_t replay_sync_record_size(int cars) { return 16u + 100u * uint32_t(cars); }
