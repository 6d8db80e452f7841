// The races between players: the base of a battle of N players (a basic race that adds nothing)
// and the split-screen battle of two players on one screen, each with the top or left half, and
// its two-player pod race.
#pragma once

#include "game/hud/display/race_split_display.h"
#include "game/hud/results/race_results.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/object/race_basic.h"
#include "game/race/pause/race_pause.h"

template <int N>
class RaceBattleT : public RaceBasic {};

class RaceSplitBattle : public RaceBattleT<2> {
public:
    RaceSplitBattle();
    ~RaceSplitBattle() override;
    const char* name() const override { return "RaceSplitBattle"; }

    void start(int mode) override;
    void tickBy(float dt) override;
    // The displays keep running while paused.
    void pausedTick() override;
    void drawOverlay(FrameBuffer* frame) override;
    void draw(FrameBuffer* frame) override;
    RaceInput* raceInput() override { return &players[0]; }
    // Ids 256 and 257 are the players'; every other id is the base's.
    RaceEntryInput* entryInput(int id) override;
    // A replay holds player 1's controls, then player 2's.
    void readReplayControls(const uint8_t* data, uint32_t size) override;
    void writeReplayControls(uint8_t* header) override;
    uint32_t replayControlsSize() override { return players[0].manager.savedSize() + players[1].manager.savedSize(); }

    // The display of view `view` is the one the next calls reach.
    void selectView(int view);

    static RaceSplitBattle* create() { return createRaceInGameMemory<RaceSplitBattle>(); }
    static void destroy(RaceSplitBattle* race) { destroyRaceInGameMemory(race); }

private:
    RaceMenuHeapScope menuHeap_;  // before the menus, which it outlives

    // The sounds of the race's events, then each view's display pointed at its car and camera,
    // then updated; the events the displays do not show discarded.
    void updateViews();
    // One view's scene and overlay in its part of the frame.
    void drawView(FrameBuffer* frame, int view, int x, int y, int width, int height, float scale);

public:
    DynamicsConductorBattle2P battleConductor;
    RaceInput players[2];
    Result2PBattle resultBoard;
    RacePause racePause;
    ReplayPause replayPause{true};
    RaceSplitDisplay splitDisplay;
    int32_t currentView = 0;
    RacePOD2PDisplay* podDisplay = nullptr;  // the two-player pod race's

private:
    RaceInputCameraControl playerCameras_[2];
};

class RacePOD2P : public RaceSplitBattle {
public:
    RacePOD2P();
    ~RacePOD2P() override;
    const char* name() const override { return "RacePOD2P"; }

    RacePOD2PDisplay pod2pDisplay;
};
