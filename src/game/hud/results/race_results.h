// The result boards a race kind attaches to its race: they follow the cars crossing the finish
// line and the disqualifications, show the result screen once the player has finished, and
// post the race's end request when the player has seen it. Active only in a live race.
#pragma once

#include <cstdint>

#include "game/hud/menus/race_result_menu.h"
#include "game/race/object/race_basic.h"

class RaceEntryCar;

class RaceResultBase : public RaceController {
public:
    void start(RaceOrganization* organization, int mode) override;
    void stop() override { finish(); }
    // Each car that reached the finish (race event 5, left in the queue), in queue order.
    void tick(RaceOrganization* organization, RaceInput* input) override;
    void draw(FrameBuffer*, RaceOrganization*) override {}
    virtual void finish() {}
    virtual void carFinished(RaceOrganization*, int) {}
    virtual void playerFinished(RaceOrganization*) { finished = 1; }
    virtual bool isPlayerCar(int car) const { return car == playerCar; }

    int32_t finished = 0;
    int32_t playerCar = -1;
};

// The board of a race, a battle or a championship: the result screen of the cars' times.
class ResultArcade : public RaceResultBase {
public:
    static constexpr int kCars = 32;

    void start(RaceOrganization* organization, int mode) override;
    void finish() override;
    void tick(RaceOrganization* organization, RaceInput* input) override;
    void draw(FrameBuffer* frame, RaceOrganization* organization) override;
    void carFinished(RaceOrganization* organization, int car) override;
    void playerFinished(RaceOrganization* organization) override;
    // After the screen has played in: the countdown once every car is in, then the end
    // request on decide or when it runs out.
    virtual void endCheck(RaceOrganization* organization, bool decide);
    virtual void showCarValue(int bar, const RaceEntryCar& entry);
    // The cars still racing get their bars (name only; their values stay "Running...").
    void fillRunning(RaceOrganization* organization);

    RaceResultMenu screen;
    int32_t active = 0;
    uint8_t carDone[kCars] = {};
    uint8_t allFinished = 0;
    float countdown = 0.0f;
    int32_t timeLimited = 0;
    uint8_t disqualified[kCars] = {};
    int32_t disqualifiedCount = 0;

protected:
    // The bar's car name, highlighted when it is the player's car.
    void nameBar(int bar, const RaceEntryCar& entry);
};

// The board of a championship's race: the race's result, then the points each place earns, then
// the championship's totals; each page stays until decide or its countdown, the last ends the
// race.
class ResultChampionship : public ResultArcade {
public:
    void start(RaceOrganization* organization, int mode) override;
    void tick(RaceOrganization* organization, RaceInput* input) override;

    int32_t stage = 0;

private:
    // A page's wait: the countdown once every car is in, then the fade-out on decide or when it
    // runs out.
    void waitPage(bool decide, int next);
    void showPoints(RaceOrganization* organization);
    void showTotals(RaceOrganization* organization);
};

// The board of a race between two players on one machine: the first car to finish shows it,
// no bar is the player's, and the race ends 15 s after the screen has played in.
class Result2PBattle : public ResultArcade {
public:
    void start(RaceOrganization* organization, int mode) override;
    bool isPlayerCar(int) const override { return true; }
    void endCheck(RaceOrganization* organization, bool decide) override;
};

// The board of a linked battle: once all but two cars are in, the screen shows 20 s later
// even while the player is still racing, and the race ends 20 s after that or after the last
// car. Decide does not end it.
class ResultLinkBattle : public ResultArcade {
public:
    void start(RaceOrganization* organization, int mode) override;
    void tick(RaceOrganization* organization, RaceInput* input) override;
    void carFinished(RaceOrganization* organization, int car) override;
    void endCheck(RaceOrganization* organization, bool decide) override;

    float forceTimer = 0.0f;
    uint8_t nearEnd = 0;
};

// The board of a timed run (time trial, free run, machine test): 5 s after the player's finish
// it shows the rank the result takes in its record table with "NEW RECORD" or "RECORD TIME" (or
// nothing past the table), and the result itself; the race ends on decide or 10 s later.
class ResultImplementRecords : public RaceResultBase {
public:
    static constexpr int kNoRank = 12;

    void start(RaceOrganization* organization, int mode) override;
    void tick(RaceOrganization* organization, RaceInput* input) override;
    void draw(FrameBuffer* frame, RaceOrganization* organization) override;
    void playerFinished(RaceOrganization* organization) override;
    // The rank of the player's result in the run's table; kNoRank or more when it takes none.
    virtual int rankOfResult(RaceOrganization* organization) = 0;
    virtual void drawValue(RaceOrganization* organization);
    // The player entry's total time.
    virtual uint32_t playerValue(RaceOrganization* organization);
    virtual const char* titleText();

    int32_t active = 0;
    float delay = 0.0f;
    float countdown = 0.0f;
    int32_t recordRank = 0;
    uint8_t blink = 0;

protected:
    // A rank of a record table, -1 (none) as kNoRank.
    static int tableRank(int rank) { return rank < 0 ? kNoRank : rank; }
    // The label and the value in the result's row.
    static void drawRow(const char* label, float labelX, const char* value, float valueX);
};

class ResultTimeTrial : public ResultImplementRecords {
public:
    int rankOfResult(RaceOrganization* organization) override;

    int32_t course = 0;  // 0..9 of the time-trial tables
};

class ResultFreeRun : public ResultImplementRecords {
public:
    void start(RaceOrganization* organization, int mode) override;
    int rankOfResult(RaceOrganization* organization) override;
    // The player entry's best lap.
    uint32_t playerValue(RaceOrganization* organization) override;
    void setText(const char* courseName);

    char course[32] = {};
};

class ResultMachineTest : public ResultImplementRecords {
public:
    // 0 the 0-400 m, 1 the 0-1000 m, 2 the top speed (which also sets the top-speed flag).
    void setKind(int kind);
    // The wait after the player's finish before the board shows (a run the player ended early
    // shows it at once).
    void setTimer(float seconds) { delay = seconds; }
    int rankOfResult(RaceOrganization* organization) override;
    void drawValue(RaceOrganization* organization) override;
    const char* titleText() override;

    int32_t kind = 0;
    int32_t topSpeed = 0;

private:
    // The player car's highest speed of the run (m/s); 0 without one.
    float playerTopSpeed(RaceOrganization* organization) const;
};

// The decide button of a race's input this frame.
bool resultDecidePressed(const RaceInput* input);
