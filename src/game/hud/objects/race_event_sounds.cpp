#include "game/hud/objects/race_event_sounds.h"

#include "game/race/setup/race_organization.h"
#include "game/sound/effect_banks.h"

namespace {

RaceEventSoundState gSoundState;

void playGameEffect(int id) { kzqx_sound::playSoundEffect(id); }

HudSoundEffect gPlayEffect = playGameEffect;

// The race's own events this reads: the count-down began, the start, the replay recording ended.
constexpr int kEventCountdown = 2, kEventGo = 3, kEventReplayEnded = 22;

}  // namespace

RaceEventSoundState& raceEventSoundState() { return gSoundState; }

void setHudSoundEffect(HudSoundEffect play) { gPlayEffect = play ? play : playGameEffect; }

void hudPlaySoundEffect(int id) { gPlayEffect(id); }

void racePlayEventSounds(RaceOrganization& race) {
    RaceEventSoundState& s = gSoundState;
    // These events are held until taken: taking removes them, so each counts once.
    if (race.takeAndRemoveEvent(kEventCountdown, nullptr)) s.countdownRunning = 1;
    if (s.countdownRunning) {
        const int frames = race.countdownFrames;
        if (frames == 0) {
            s.countdownRunning = 0;
        } else if (frames < 240 && frames % 60 == 0) {
            hudPlaySoundEffect(kSoundCountdownBeep);
        }
    }
    if (race.takeAndRemoveEvent(kEventGo, nullptr)) {
        hudPlaySoundEffect(kSoundStart);
        s.startedThisTick = 1;
    } else {
        s.startedThisTick = 0;
    }
    s.replayEndedHistory = uint8_t(s.replayEndedHistory << 1);
    bool ended = false;
    while (race.takeAndRemoveEvent(kEventReplayEnded, nullptr)) ended = true;
    if (ended) s.replayEndedHistory |= 1;
}

void raceDiscardDisplayEvents(RaceOrganization& race) {
    // Lap times, checkpoints, general times, camera-mode changes, time gaps, lap gaps,
    // information and finished cars; the speed events stay until they expire.
    static constexpr int kTypes[] = {11, 12, 14, 21, 15, 16, 18, 5};
    for (int type : kTypes)
        while (race.takeAndRemoveEvent(type, nullptr)) {
        }
}
