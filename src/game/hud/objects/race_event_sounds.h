// What a race does with its events each tick around its head-up display: the count-down beeps
// and the start sound from the race's own events, the history of the replay-recording-ended
// event that the display reads to show its message once, and the removal of the display
// events once the display has read them.
#pragma once

#include <cstdint>

class RaceOrganization;

struct RaceEventSoundState {
    int32_t countdownRunning = 0;
    int32_t startedThisTick = 0;
    // Bit 0: the replay-recording-ended event came this tick; older ticks shifted up. A race that
    // sets it to 3 keeps the display's message from showing.
    uint8_t replayEndedHistory = 0;
};
RaceEventSoundState& raceEventSoundState();

// The sound effects the display plays: 20 the count-down beep, 21 the start.
constexpr int kSoundCountdownBeep = 20, kSoundStart = 21;
// Where the display's sound effects go (the game's effects by default; a test puts its own).
using HudSoundEffect = void (*)(int id);
void setHudSoundEffect(HudSoundEffect play);
void hudPlaySoundEffect(int id);

// Each tick of a race with a display, before the display events are discarded.
void racePlayEventSounds(RaceOrganization& race);
// Removes every held display event the display has read this tick (the speed events stay).
void raceDiscardDisplayEvents(RaceOrganization& race);
