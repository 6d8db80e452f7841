// The races of one player alone against the clock: RaceSolitaire, with the player's input and
// the ghost's (a recorded earlier run driven as a second car), and its time trial, RaceTimeTrial:
// one timed lap at a time, with the time trial's display and the pause menu that can run the
// lap again.
#pragma once

#include "game/hud/display/race_examination_displays.h"
#include "game/hud/display/race_split_display.h"
#include "game/hud/results/race_results.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/kinds/replay_memory_pool.h"
#include "game/race/object/race_basic.h"
#include "game/race/pause/race_pause.h"

class RaceSolitaire : public RaceBasic {
public:
    // The replay memory of a race object: two control buffers for the run inputs.
    static constexpr uint32_t kReplayMemorySize = ReplayMemoryPool::kBlockSize;

    RaceSolitaire();
    ~RaceSolitaire() override;
    const char* name() const override { return "RaceSolitaire"; }
    void initialise() override;
    // The run inputs take the race's play mode and the ghost's plays back; the pool's spare word
    // is the course's count of key-1 road sections.
    void prepareRunInputs();
    // The replay memory, the base's start; in a race the lap records restart.
    void start(int mode) override;
    void tickBy(float dt) override;
    // In a recording run the two logger panels, one a track, over the left and right of the
    // screen; otherwise the base's overlay.
    void drawOverlay(FrameBuffer* frame) override;
    // In a race the lap records' recorders are finished.
    void finish() override;
    RaceInput* raceInput() override { return &playerInput; }
    // Id 256 is the run's input (the player's, or the first run's when the ghost is the run), 1
    // the ghost's (the second run's then); others the base's.
    RaceEntryInput* entryInput(int id) override;
    // A replay holds the player's controls (one recorded input) and only the player's car.
    void writeReplay(uint8_t* header) override;
    void readReplayControls(const uint8_t* data, uint32_t size) override;
    void writeReplayControls(uint8_t* header) override;
    uint32_t replayControlsSize() override { return playerInput.manager.savedSize(); }
    // A ghost holds only the player's car, with the car the ghost was recorded with.
    void writeGhost(uint8_t* header) override;
    void readGhostControls(const uint8_t* data, uint32_t size) override;
    void writeGhostControls(uint8_t* header) override;
    uint32_t ghostControlsSize() override { return firstRunInput.manager.savedSize(); }
    // A recorded run (the controls of a checked saved race) as the player's controls; false
    // (logged) when they are damaged.
    bool loadPlayerControls(const uint8_t* controls, uint32_t size);
    // record: a checked saved race of size bytes. Flag 0: its controls as the run to play;
    // flag 1: its car as the ghost, driven by its controls.
    bool loadRecord(int flag, const uint8_t* record, uint32_t size) override;
    // Once per race object: the replay memory from the game heap, carved into the pool, whose
    // control buffers the two run inputs record into.
    void allocateReplayMemory();
    // The pool's frame records are cleared.
    virtual void resetRecordFrames();
    // After a ghost was loaded: the player's lap record is the first run's, and the ghost's car
    // is kept for a ghost saved later.
    virtual void ghostLoaded();

    static RaceSolitaire* create() { return createRaceInGameMemory<RaceSolitaire>(); }
    static void destroy(RaceSolitaire* race) { destroyRaceInGameMemory(race); }

    // The input of the run played (the player's unless the ghost is the run) and the ghost's.
    RaceInput& runInputInUse() { return ghostIsRun ? firstRunInput : playerInput; }
    RaceInput& ghostInputInUse() { return ghostIsRun ? secondRunInput : ghostInput; }

    // The car a ghost was recorded with, as a ghost's car record stores it.
    struct GhostCar {
        uint8_t savedCar[464];
        uint8_t condition[32];
        uint8_t setupValue1, wheelMode, aidsAllowed, tractionAllowed;
    };

    RaceInput playerInput;
    // Plays car 1's recording block; its controls end at once until a ghost is loaded.
    RaceInput ghostInput;
    // The two recorded runs (the replay memory's control buffers); ended until loaded.
    RaceInput firstRunInput;
    RaceInput secondRunInput;
    // The player's lap records over car 1's block: the best lap (entry 2) and the current one.
    AutomobileControlRecord::Manager bestLapRecord;
    AutomobileControlRecord::Manager currentLapRecord;
    // The data logger's panels: a head-up display for each track, laid out from the logger's row.
    RaceSplitDisplay loggerPanels;
    ReplayMemoryPool replayPool;
    // The panel being updated or drawn.
    int32_t loggerPanel = 0;
    // Whether the ghost is shown; the ghost button turns it over.
    int32_t ghostShown = 1;
    // A free run's replay of a stored ghost plays the ghost as the run.
    int32_t ghostIsRun = 0;
    // The game-heap block the pool was carved from (kept for the race object's life).
    uint8_t* replayBlock = nullptr;
    uint32_t replayBlockSize = 0;
    uint8_t ghostGearChoice = 0;
    // Seconds a tick when the data logger plays the race at its own speed; 0 otherwise.
    float raceTimeStep = 0.0f;
    GhostCar ghostCar{};
    int32_t ghostCarValid = 0;

protected:
    // The ghost's car from the race's first entry.
    void keepGhostCar();

private:
    // Each panel pointed at its track's car (none when the race has no such car) and shown,
    // then both stepped a tick.
    void updateLoggerPanels();
};
static_assert(sizeof(RaceSolitaire::GhostCar) == 500);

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
    ReplayPause replayPause;
    RaceTimeTrialDisplay timeTrialDisplay;
    DynamicsConductorTimeTrial timeTrialConductor;
};
