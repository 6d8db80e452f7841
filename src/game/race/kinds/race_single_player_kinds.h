// The other races of one player among computer cars: the arcade race under its own name, the
// pod race with its own display, the free practice before an event (no board, the order by
// best lap) and a round of a championship with the championship's board.
#pragma once

#include "game/hud/display/race_examination_displays.h"
#include "game/race/kinds/race_arcade.h"

// Lists the arcade menu's own kind of the arcade race; the arcade race's unit initialiser calls it.
void enrollArcadeSingleKind();

class RaceArcadeSingle : public RaceArcade {
public:
    const char* name() const override { return "RaceArcadeSingle"; }
};

class RacePOD : public RaceArcade {
public:
    RacePOD();
    ~RacePOD() override;
    const char* name() const override { return "RacePOD"; }

    RacePODDisplay podDisplay;
};

class RaceFreePractice : public RaceSinglePlayer {
public:
    RaceFreePractice();
    const char* name() const override { return "RaceFreePractice"; }
    // The race pause in a race or demo (none in a replay), never a board.
    void start(int mode) override;

private:
    RaceMenuHeapScope menuHeap_;  // before the menus, which it outlives

public:
    RacePause racePause;
    ReplayPause replayPause;
    DynamicsConductorFreePractice freePracticeConductor;
};

class RaceChampionship : public RaceSinglePlayer {
public:
    RaceChampionship();
    const char* name() const override { return "RaceChampionship"; }
    // As the arcade race's, with the championship's board.
    void start(int mode) override;

private:
    RaceMenuHeapScope menuHeap_;

public:
    ResultChampionship resultBoard;
    RacePause racePause;
    ReplayPause replayPause;
    DynamicsConductorSinglePlayer singlePlayerConductor;
};
