// The arcade's race of one player: a single-player race that pauses with the race pause menu.
#pragma once

#include "game/race/object/car_icon_maker.h"

#include "game/hud/results/race_results.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/pause/race_pause.h"
#include "game/race/pause/replay_pause.h"
#include "game/race/single/race_single_player.h"

// The race menus' heap is the menus' heap while a race object lives: its menus' objects come
// from it. Without a race system's block they come from the game heap.
class RaceMenuHeapScope {
public:
    RaceMenuHeapScope();
    ~RaceMenuHeapScope();
    RaceMenuHeapScope(const RaceMenuHeapScope&) = delete;
    RaceMenuHeapScope& operator=(const RaceMenuHeapScope&) = delete;

private:
    bool pushed_ = false;
};

class RaceArcade : public RaceSinglePlayer {
public:
    RaceArcade() { conductor = &singlePlayerConductor; }
    const char* name() const override { return "RaceArcade"; }
    // The race pause becomes the pause controller and the result board follows the finish (the
    // player's car is entry 0), except in a replay (whose own pause is not built: a replay does
    // not pause, and it has no board).
    void start(int mode) override;
    // The icons of the race's cars, made before each start.
    void afterStart() override;

    // In the game's memory like every race (made by create, ended by destroy).
    static RaceArcade* create() { return createRaceInGameMemory<RaceArcade>(); }
    static void destroy(RaceArcade* race) { destroyRaceInGameMemory(race); }

private:
    RaceMenuHeapScope menuHeap_;  // before the menus, which it outlives

public:
    RacePause racePause;
    ReplayPause replayPause;
    ResultArcade resultBoard;
    DynamicsConductorSinglePlayer singlePlayerConductor;
    CarIconBuffer carIcons[CarIconMaker::kMaxIcons];
};

// The attract demo's race (and the career race's preview): the arcade race with its display
// hidden, no laps of its own, the pause menu timing out after 30 s, ended by the time limit
// (end code 5) or, in a race driven live, by 30 s without the player touching anything.
class RaceArcadeDemo : public RaceArcade {
public:
    RaceArcadeDemo();
    const char* name() const override { return "RaceArcadeDemo"; }
    void start(int mode) override;
    int processEvents() override;
    void tickBy(float dt) override;
    int laps() override { return 0; }

    static RaceArcadeDemo* create() { return createRaceInGameMemory<RaceArcadeDemo>(); }
    static void destroy(RaceArcadeDemo* race) { destroyRaceInGameMemory(race); }

    static constexpr int kIdleTicks = 1800;
    static constexpr int kEndTimeLimit = 5;
    int32_t idleTicks = kIdleTicks;
};
