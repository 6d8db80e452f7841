// The lone player's other runs against the clock: the free run (laps without end beside the
// ghost of the best one, left early from the pause menu once past the first lap), the licence
// test (its own display, no race songs) and the machine test (0-400 m, 0-1000 m or top speed,
// whose display row follows the course at each start).
#pragma once

#include "game/race/kinds/race_solitaire.h"

class RaceFreeRun : public RaceSolitaire {
public:
    RaceFreeRun();
    ~RaceFreeRun() override;
    const char* name() const override { return "RaceFreeRun"; }
    // In a replay of a stored ghost played as the run, the frame records are reset.
    void start(int mode) override;
    // A ghost's recording holds one lap.
    void readGhostControls(const uint8_t* data, uint32_t size) override;
    // Flag 1: the record is the ghost; flag 0: its one lap is the run (the ghost is the run).
    bool loadRecord(int flag, const uint8_t* record, uint32_t size) override;
    // The first run plays the player's best lap.
    void ghostLoaded() override;

protected:
    // Once a start, in a race past the player's first lap: the run ends with its result.
    bool finishEarly() override;

private:
    RaceMenuHeapScope menuHeap_;

public:
    ResultFreeRun resultBoard;
    RacePause racePause;
    ReplayPause replayPause;
    RaceFreeRunDisplay freeRunDisplay;
    DynamicsConductorFreeRun freeRunConductor;
    int32_t earlyFinished = 0;
};

// A licence test's music: the race songs are not played (their request stops the music); every
// other source plays as in a race.
class RaceLicenseBGM : public RaceBGMPS2 {
public:
    void play(int source, int argument) override;
};

class RaceLicense : public RaceSolitaire {
public:
    RaceLicense();
    ~RaceLicense() override;
    const char* name() const override { return "RaceLicense"; }
    // The pause with retry in a race or demo; never a board.
    void start(int mode) override;
    // Only the start event: a licence test plays no race songs.
    void startSignal() override;

private:
    RaceMenuHeapScope menuHeap_;

public:
    RacePauseWithRetry racePause;
    ReplayPause replayPause;
    RaceLicenseDisplay licenseDisplay;
    DynamicsConductorLicense licenseConductor;
    RaceLicenseBGM licenseMusic;
};

class RaceMachineTest : public RaceSolitaire {
public:
    // The test kind whose run may be ended early from the pause menu.
    static constexpr int kTopSpeedTest = 2;

    RaceMachineTest();
    ~RaceMachineTest() override;
    const char* name() const override { return "RaceMachineTest"; }
    // The top-speed row on the course "MMAX", else the 0-400 m's.
    void start(int mode) override;

protected:
    // Once a start, in a top-speed test whose car has moved and not finished.
    bool finishEarly() override;

public:

    int32_t testKind = 0;

private:
    RaceMenuHeapScope menuHeap_;

public:
    ResultMachineTest resultBoard;
    RacePauseWithRetry racePause;
    ReplayPause replayPause;
    RaceDisplay raceDisplay;
    DynamicsConductorMachineTest machineTestConductor;
    int32_t earlyFinished = 0;
};
