// The race of one player among computer cars, with its head-up display and the player's input
// (the first player's channel), recorded over car 0's control block: each tick the display plays the sounds of the race's start
// events, follows the car and the camera kind of the current view, and is updated; the display
// events are then removed.
#pragma once

#include "game/hud/display/race_display.h"
#include "game/race/object/race_basic.h"

class RaceSinglePlayer : public RaceBasic {
public:
    RaceSinglePlayer();
    ~RaceSinglePlayer() override;
    const char* name() const override { return "RaceSinglePlayer"; }
    void start(int mode) override;
    void tickBy(float dt) override;
    RaceInput* raceInput() override { return &playerInput; }
    // A replay holds the player's controls (one recorded input); the computer cars are driven
    // again as they were.
    void readReplayControls(const uint8_t* data, uint32_t size) override;
    void writeReplayControls(uint8_t* header) override;
    uint32_t replayControlsSize() override { return playerInput.manager.savedSize(); }
    // Id 256 is the player's input; every other id is the base's.
    RaceEntryInput* entryInput(int id) override { return id == 256 ? &playerInput : RaceBasic::entryInput(id); }

    // Its meters draw their rings from their own buffers: the race lives in the game's memory
    // (made by create, ended by destroy).
    static RaceSinglePlayer* create() { return createRaceInGameMemory<RaceSinglePlayer>(); }
    static void destroy(RaceSinglePlayer* race) { destroyRaceInGameMemory(race); }

    RaceDisplay raceDisplay;
    RaceInput playerInput;
};

// A lone player's race each tick after the base's: the sounds of the race's taken events, the
// display pointed at the car the current view follows, given its camera's view kind and
// updated, and the events the display does not show discarded.
void raceDisplayStep(RaceOrganization& organization, RaceDisplayBase* display, const CameraManager& cameras);
