// The races of one player alone against the clock: RaceSolitaire, with the player's input and
// the ghost's (a recorded earlier run driven as a second car), and its time trial, RaceTimeTrial:
// one timed lap at a time, with the time trial's display and the pause menu that can run the
// lap again.
#pragma once

#include "game/hud/race_examination_displays.h"
#include "game/hud/race_results.h"
#include "game/race/dynamics_conductor.h"
#include "game/race/race_arcade.h"
#include "game/race/race_basic.h"
#include "game/race/race_pause.h"

class RaceSolitaire : public RaceBasic {
public:
    RaceSolitaire();
    ~RaceSolitaire() override;
    const char* name() const override { return "RaceSolitaire"; }
    // The base's start, then the player's input records in a race and plays back otherwise.
    void start(int mode) override;
    void tickBy(float dt) override;
    RaceInput* raceInput() override { return &playerInput; }
    // Id 256 is the player's input, 1 the ghost's; others the base's.
    RaceEntryInput* entryInput(int id) override;
    // A replay holds the player's controls (one recorded input) and only the player's car.
    void writeReplay(uint8_t* header) override;
    void readReplayControls(const uint8_t* data, uint32_t size) override;
    void writeReplayControls(uint8_t* header) override;
    uint32_t replayControlsSize() override { return playerInput.manager.savedSize(); }
    // A recorded run (the controls of a checked saved race) as the player's controls; false
    // (logged) when they are damaged.
    bool loadPlayerControls(const uint8_t* controls, uint32_t size);
    // record: a checked saved race of size bytes. Flag 0: its controls as the run to play;
    // flag 1: its car as the ghost, driven by its controls.
    bool loadRecord(int flag, const uint8_t* record, uint32_t size) override;

    static RaceSolitaire* create() { return createRaceInGameMemory<RaceSolitaire>(); }
    static void destroy(RaceSolitaire* race) { destroyRaceInGameMemory(race); }

    RaceInput playerInput;
    // Its controls end at once until a ghost is loaded.
    RaceInput ghostInput;
    // Whether the ghost is shown; the ghost button turns it over.
    int32_t ghostShown = 1;
};

class RaceTimeTrial : public RaceSolitaire {
public:
    RaceTimeTrial();
    ~RaceTimeTrial() override;
    const char* name() const override { return "RaceTimeTrial"; }
    // The record board takes the kind's table; in a race the retry pause menu and the record
    // board (in a replay neither).
    void start(int mode) override;

    static RaceTimeTrial* create() { return createRaceInGameMemory<RaceTimeTrial>(); }
    static void destroy(RaceTimeTrial* race) { destroyRaceInGameMemory(race); }

    // The course number of the time-trial tables the lap is ranked in.
    int32_t timeTrialKind = 0;

private:
    RaceMenuHeapScope menuHeap_;  // before the menus, which it outlives

public:
    ResultTimeTrial resultBoard;
    RacePauseWithRetry racePause;
    RaceTimeTrialDisplay timeTrialDisplay;
    DynamicsConductorTimeTrial timeTrialConductor;
};
