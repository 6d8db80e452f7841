// The link battle: up to eight consoles on the i.LINK bus, one car each, raced by the inputs the
// link brings from each node; consoles that only watch show the race, or a part of one picture
// spread over several screens. Pause and quit go to every console over the link, and the race
// waits while the link's exchange is suspended.
#pragma once

#include "game/hud/display/race_display.h"
#include "game/race/kinds/race_battle.h"
#include "game/race/pause/replay_pause.h"

// An input that reads its controller settings from its node's options in the game status.
class RaceLinkBattleNodeInput : public RaceInput {
public:
    ControllerConfig* config() override;
    int32_t node = 0;
};

// The console's own input: as a node's, and nothing on the port's extra read.
class RaceLinkBattleInput : public RaceLinkBattleNodeInput {
public:
    void refreshRemote() override {}
};

class RaceLinkBattle : public RaceBattleT<8> {
public:
    // The link states: running, paused here, waiting for the link to resume, link lost.
    enum LinkState { kLinkRunning = 0, kLinkPausedHere = 1, kLinkWaiting = 2, kLinkLost = 3 };
    static constexpr int kNodes = 8;
    static constexpr int kWaitTicks = 600;

    RaceLinkBattle();
    ~RaceLinkBattle() override;
    const char* name() const override { return "RaceLinkBattle"; }

    int isLinkBattle() const override { return 1; }
    RaceInput* raceInput() override { return raceInput_; }
    // Ids below 256 share the base's second input; 256 + i is node i's while its port is ready.
    RaceEntryInput* entryInput(int id) override;
    void start(int mode) override;
    int processEvents() override;
    void tickBy(float dt) override;
    // The link state machine runs in drawViews.
    void pausedTick() override {}
    void abort() override;
    void finish() override;
    void drawViews() override;

    // The view arrangement of link type `type` for a console p places past the racing nodes.
    static void viewArrangement(int type, int p, int32_t words[5], int* followedNode);
    // The link's waiting ticks, one counter for the program.
    static int32_t& waitCounter();

    static RaceLinkBattle* create() { return createRaceInGameMemory<RaceLinkBattle>(); }
    static void destroy(RaceLinkBattle* race) { destroyRaceInGameMemory(race); }

private:
    RaceMenuHeapScope menuHeap_;

    void useOwnInput();
    void drawLinkMessage(const char* text, int width, uint32_t textColour);

public:
    DynamicsConductorBattleMP battleConductor;
    RaceLinkBattleInput ownInput;
    RaceLinkBattleNodeInput nodeInputs[kNodes];
    ResultLinkBattle resultBoard;
    RacePause racePause;
    ReplayPause replayPause;
    RaceDisplay raceDisplay;
    int32_t linkType = 0;
    int32_t ownNode = -1;
    int32_t followedNode = 0;
    int32_t arrangement[5] = {};
    int32_t linkState = kLinkRunning;
    int32_t pauseValue = 0;
    int32_t pausePressed = 0;
    int32_t eventResult = 0;
    int32_t watcher = 0;

private:
    RaceInput* raceInput_ = &ownInput;
};
