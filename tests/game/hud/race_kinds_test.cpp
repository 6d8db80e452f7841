// The race kinds: each is made by the name it registers (which is also the name a stored race
// carries), the time trial starts with its retry pause in a race and with none in a replay,
// the record board of a lap that ranks, the lone player's end rules, the ghost button, the
// entries of a race against the clock, and a time trial's lap entered into the course's
// records, and a career race chosen on the career screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/race/arcade_race.h"
#include "game/database/name_code.h"
#include "game/menu/kzmode_checks.h"
#include "game/race/race_solitaire.h"
#include "game/save/game_status.h"
#include "race_display_fixture.h"
#include "race_pause_fixture.h"

namespace {

class RaceKinds : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_TIME_TRIAL", 3, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.wakeupThread = [](int) { return 0; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
        RaceMenuFiles::addPage("menu/US/pause3.pmb", pausePageDescription("pause_retry", true));
    }
    void TearDown() override {
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }
    // The time trial over the fixture's organisation, its cars stepped by the fixture's
    // conductor, its player reading the test's port.
    RaceTimeTrial& makeTimeTrial() {
        RaceTimeTrial& race = make<RaceTimeTrial>();
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.playerInput.port = &port_;
        return race;
    }
    // One tick with these pad buttons held, after a tick with none.
    void press(RaceTimeTrial& race, uint32_t raw) {
        for (uint32_t h : {0u, raw}) {
            port_.raw = h;
            race.playerInput.refresh();
            race.tick();
        }
    }

    RaceMenuFiles files_;
    ScriptedPort port_;
};

TEST_F(RaceKinds, EachKindIsMadeByItsRegisteredName) {
    const char* const names[] = {"RaceBasic", "RaceSinglePlayer", "RaceArcade", "RaceSolitaire", "RaceTimeTrial"};
    for (const char* name : names) {
        RaceBase* race = RaceBase::createKind(name, nullptr, 0);
        ASSERT_NE(race, nullptr) << name;
        EXPECT_STREQ(race->name(), name) << "what a stored race records";
        RaceBase::destroyKind(race, 1);
    }
    EXPECT_EQ(RaceBase::createKind("RaceTimeTrialX", nullptr, 0), nullptr);
    EXPECT_EQ(RaceBase::createKind("racetimetrial", nullptr, 0), nullptr);
    // Any kind fits a block of the largest kind's size, and is constructed into it.
    EXPECT_GE(RaceBase::kindMaxSize(), uint32_t(sizeof(RaceTimeTrial)));
    void* block = gameHeapMemalign(64, RaceBase::kindMaxSize());
    ASSERT_NE(block, nullptr);
    RaceBase* placed = RaceBase::createKind("RaceTimeTrial", block, 0);
    EXPECT_EQ(static_cast<void*>(placed), block);
    EXPECT_STREQ(placed->name(), "RaceTimeTrial");
    RaceBase::destroyKind(placed, 0);
    gameHeapFree(block);
}

TEST_F(RaceKinds, ATimeTrialIsOneTimedLapWithItsOwnDisplay) {
    RaceTimeTrial& race = make<RaceTimeTrial>();
    EXPECT_EQ(race.display, &race.timeTrialDisplay);
    EXPECT_EQ(race.timeTrialDisplay.playerInput, &race.playerInput);
    EXPECT_EQ(race.raceMode, globalRaceModeDatabase.find("RACE_MODE_TIME_TRIAL"));
    EXPECT_NE(race.raceMode, globalRaceModeDatabase.find("RACE_MODE_SINGLE"));
    ASSERT_EQ(race.conductor, &race.timeTrialConductor);
    EXPECT_EQ(race.conductor->lapCount(), 1);
    EXPECT_EQ(race.entryInput(256), &race.playerInput);
    EXPECT_EQ(race.entryInput(1), &race.ghostInput);
    EXPECT_EQ(race.raceInput(), &race.playerInput);
    EXPECT_EQ(race.ghostInput.ended, 1u) << "no ghost loaded";
}

TEST_F(RaceKinds, ATimeTrialPausesWithItsRetryMenuExceptInAReplay) {
    struct Case {
        int mode;
        bool pause;
    } cases[] = {{kRaceLive, true}, {kRaceReplay, false}, {kRaceDemo, true}};
    for (const Case& c : cases) {
        // A stored time trial is made again by its name, then started.
        RaceBase* made = RaceBase::createKind("RaceTimeTrial", nullptr, 0);
        ASSERT_NE(made, nullptr);
        auto& race = *static_cast<RaceTimeTrial*>(made);
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.start(c.mode);
        EXPECT_EQ(race.pause, c.pause ? static_cast<PauseBase*>(&race.racePause) : nullptr) << c.mode;
        EXPECT_EQ(race.racePause.pauseMenu().hasRetry, 1);
        // The record board only where the lap can rank: not in a replay.
        EXPECT_EQ(race.controller, c.pause ? &race.resultBoard : nullptr) << c.mode;
        EXPECT_EQ(race.playerInput.playMode, c.mode);
        race.finish();
        RaceBase::destroyKind(made, 1);
    }
}

TEST_F(RaceKinds, ATimedLapThatRanksShowsItsPlaceInTheCoursesTable) {
    kzqx_game::GameStatus status;
    status.reset();
    // The time trial chosen for course "AT05" ranks its laps in that course's table, 4.
    {
        kzqx_menu::ArcadeMenuResult chosen{};
        chosen.clear();
        chosen.car1Code = "car_b1";
        chosen.raceId = "AT05";
        TimeTrialRace run;
        ASSERT_TRUE(run.prepare(chosen, &status));
        ASSERT_NE(run.race, nullptr);
        EXPECT_EQ(run.race->timeTrialKind, 4);
    }
    kzqx_game::GameStatus* const saved = gameStatus;
    gameStatus = &status;
    // Course 2's table: 1'20.000, 1'21.000, ... 1'31.000; course 0's is empty.
    for (int r = 0; r < 12; ++r) status.timeTrials.table(2)->times[r] = 80000 + 1000u * r;
    const struct {
        uint32_t lap;
        const char* ordinal;  // null: the lap takes no place
        const char* title;
    } cases[] = {{79000, "1st", "NEW RECORD"}, {82500, "4th", "RECORD TIME"}, {91500, nullptr, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lap);
        RaceTimeTrial& race = makeTimeTrial();
        race.timeTrialKind = 2;
        race.start(kRaceLive);
        organization_.queue.clear();
        organization_.entry(0)->lapTimes = RaceLapTime();
        organization_.entry(0)->lapTimes.add(c.lap);
        // The player's car crosses the line; its board shows 5 s later.
        organization_.postEvent(5, 0, 2);
        ASSERT_EQ(race.controller, &race.resultBoard);
        int ticks = 0;
        std::vector<std::string> seen;
        while (seen.empty() && ticks < 400) {
            race.tick();
            ++ticks;
            // The board's part of the race's overlay (the display draws beside it).
            clearRuns();
            race.controller->draw(nullptr, race.organization);
            seen = texts();
        }
        EXPECT_NEAR(ticks, 301, 2);
        std::vector<std::string> expected;
        if (c.ordinal) expected = {c.ordinal, c.ordinal, c.title};
        expected.insert(expected.end(), {"Lap", "Lap"});
        seen.resize(std::min(seen.size(), expected.size()));
        EXPECT_EQ(seen, expected);
        race.finish();
    }
    gameStatus = saved;
}

TEST_F(RaceKinds, TheLonePlayersRecordEndsTheRaceByMode) {
    // A race whose recording is full posts event 22 for player 1; a replay whose controls ran
    // out posts the race's end; a demo posts nothing.
    struct Case {
        int mode;
        bool recordFull, controlsOut;
        int event22, event1;
    } cases[] = {
        {kRaceLive, true, false, 1, 0},  {kRaceLive, false, true, 0, 0},   {kRaceLive, false, false, 0, 0},
        {kRaceReplay, false, true, 0, 1}, {kRaceReplay, true, false, 0, 0}, {kRaceDemo, true, true, 0, 0},
    };
    for (const Case& c : cases) {
        RaceTimeTrial& race = makeTimeTrial();
        race.start(c.mode);
        organization_.queue.clear();
        race.playerInput.manager.recorder.ended = c.recordFull ? 1 : 0;
        race.playerInput.ended = c.controlsOut ? 1 : 0;
        race.tickBy(1.0f / 60.0f);
        EXPECT_EQ(organization_.eventCount(22), c.event22) << c.mode << c.recordFull << c.controlsOut;
        EXPECT_EQ(organization_.eventCount(1), c.event1) << c.mode << c.recordFull << c.controlsOut;
        intptr_t value = -1;
        if (c.event22) {
            ASSERT_TRUE(organization_.takeAndRemoveEvent(22, &value));
            EXPECT_EQ(value, 0) << "player 1";
        }
        race.playerInput.manager.recorder.ended = 0;
        race.playerInput.ended = 0;
        race.finish();
    }
}

TEST_F(RaceKinds, TheGhostButtonTurnsTheGhostOverAndBack) {
    RaceTimeTrial& race = makeTimeTrial();
    race.start(kRaceLive);
    ASSERT_EQ(race.ghostShown, 1);
    press(race, kPadStart);
    EXPECT_EQ(race.ghostShown, 1) << "another button";
    press(race, kPadSelect);
    EXPECT_EQ(race.ghostShown, 0);
    port_.raw = kPadSelect;
    race.playerInput.refresh();
    race.tick();
    EXPECT_EQ(race.ghostShown, 0) << "held, not pressed again";
    press(race, kPadSelect);
    EXPECT_EQ(race.ghostShown, 1);
    race.finish();
}

TEST(RaceAgainstTheClock, ThePlayerDrivesTheFirstEntryAndTheGhostAnyOther) {
    RaceSolitaireInformation alone;
    RaceFreeRunInformation withGhost;
    EXPECT_EQ(alone.entryCount(), 1);
    EXPECT_EQ(withGhost.entryCount(), 2);
    EXPECT_FALSE(alone.usesGridCarCount()) << "the settings' car count does not apply";
    struct Case {
        bool choices;
        int index, inputId, setup1, setup2;
    } cases[] = {{true, 0, 256, 1, 1}, {true, 1, 1, 1, 1}, {false, 0, 256, 7, 9}};
    for (const Case& c : cases) {
        RaceSolitaireInformation information;
        if (c.choices) information.setCar(0);
        information.setGearChoice(1);
        information.setTyreChoice(1);
        RaceEntryCar entry;
        entry.index = c.index;
        entry.startNumber = 5;
        entry.setupValue1 = 7;
        entry.setupValue2 = 9;
        information.onEntryAdded(entry);
        EXPECT_EQ(entry.information.inputId, c.inputId) << c.index;
        EXPECT_EQ(entry.setupValue1, c.setup1) << c.index << c.choices;
        EXPECT_EQ(entry.setupValue2, c.setup2) << c.index << c.choices;
        EXPECT_EQ(entry.startNumber, 0);
    }
    // Among computer cars only the first entry is the player's: the others are left to the
    // opponents drawn for them.
    RaceArcadeInformation arcade;
    arcade.setCar(0);
    for (int index : {0, 1}) {
        RaceEntryCar entry;
        entry.index = index;
        entry.setupValue1 = 7;
        arcade.onEntryAdded(entry);
        EXPECT_EQ(entry.information.inputId, index == 0 ? 256 : 0) << index;
        EXPECT_EQ(entry.setupValue1, index == 0 ? 0 : 7) << index;
    }
}

TEST_F(RaceKinds, ATimedLapGoesIntoTheCoursesRecords) {
    kzqx_game::GameStatus status;
    status.reset();
    // Course 3's table: three times, the rest empty.
    const uint32_t none = kNoRaceTime;
    struct Case {
        uint32_t lap;
        int rank;
        uint32_t times[4];  // the table's first four times after it
    } cases[] = {
        {50000, 0, {50000, 60000, 70000, 80000}},
        {65000, 1, {60000, 65000, 70000, 80000}},
        {90000, 3, {60000, 70000, 80000, 90000}},
        {none, -1, {60000, 70000, 80000, none}},
        {0x3fffff, 3, {60000, 70000, 80000, 0x3fffff}},
        {0x400000, -1, {60000, 70000, 80000, none}},
    };
    for (const Case& c : cases) {
        TimeTrialTable& table = *status.timeTrials.table(3);
        for (uint32_t& t : table.times) t = none;
        table.times[0] = 60000, table.times[1] = 70000, table.times[2] = 80000;
        TimeTrialRace run;
        run.recordsStatus = &status;
        run.courseNumber = 3;
        run.organization = &organization_;
        organization_.entry(0)->bestLap = c.lap;
        EXPECT_EQ(run.recordBestLap(), c.rank) << c.lap;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(table.times[i], c.times[i]) << c.lap << " rank " << i;
        run.organization = nullptr;
    }
}

TEST_F(RaceKinds, ACareerEventChosenOnTheCareerScreenRacesTheGarageCarFromTheBack) {
    kzqx_game::GameStatus status;
    status.reset();
    // The player's garage car.
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    const uint64_t wagon = nameToCode("car_b1");
    for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(wagon >> (8 * i));
    status.menuState.car1 = &cell;
    // The event's button, then the race button: the game loop is handed the career race.
    kzqx_menu::CareerContext career;
    career.sources.status = &status;
    ASSERT_TRUE(kzqx_menu::careerAction(&career, "set_race_code", "AEBT0001", 0));
    ASSERT_TRUE(kzqx_menu::careerAction(&career, "go_race", nullptr, 0));
    EXPECT_EQ(status.menuState.mode, 4) << "a career race";
    EXPECT_STREQ(status.menuState.raceId, "AEBT0001");

    CareerRace race;
    ASSERT_TRUE(race.prepare(&status));
    ASSERT_NE(race.race, nullptr);
    EXPECT_STREQ(race.race->name(), "RaceArcade");
    RaceOrganization& o = *race.organization;
    ASSERT_GE(o.entryCount(), 2);
    const RaceEntryCar& player = *o.entry(0);
    // (Without the car database the car is made of its code alone: its code is not checked.)
    EXPECT_EQ(player.information.inputId, 256) << "the player's input";
    EXPECT_EQ(player.startNumber, o.entryCount() - 1) << "the player starts last";

    // The player shifts by hand unless the automatic gearbox is chosen in the options.
    for (int automatic : {1, 0}) {
        status.options.values[kOptAutoGear] = automatic;
        race.entrySettings();
        EXPECT_EQ(o.entry(0)->setupValue1, 1 - automatic) << "automatic " << automatic;
    }

    // The race's end: the player's car second, then not finished.
    DynamicsConductor& c = *race.race->conductor;
    c.count = o.entryCount();
    for (int i = 0; i < c.count; ++i) {
        c.car(i).racePosition = uint8_t(i == 0 ? 1 : i == 1 ? 0 : i);
        o.entry(i)->dynamics = &c.car(i);
    }
    struct Case {
        bool finished;
        int place, firstRowPlayer, wins;
    } cases[] = {{true, 1, 0, 0}, {false, -1, 0, 0}};
    // The player's lap is timed; the leader's car has no time.
    o.entry(0)->lapTimes.add(61000);
    for (const Case& k : cases) {
        c.car(0).finished = k.finished ? 1 : 0;
        QuickMenuContext board;
        board.reset();
        EXPECT_EQ(race.afterRace(board), k.place) << k.finished;
        EXPECT_EQ(board.listRows[0].highlight, k.firstRowPlayer);
        EXPECT_EQ(board.listRows[1].highlight, k.finished ? 1 : 0) << "the player's row";
        EXPECT_EQ(board.allRowCount, k.finished ? std::min(o.entryCount(), 32) : 0);
        EXPECT_EQ(board.listRows[0].time, kNoRaceTime) << "a car without a time shows none";
        EXPECT_EQ(board.listRows[1].time, k.finished ? 61000u : kNoRaceTime);
        EXPECT_EQ(status.fixed.totalWins, k.wins);
    }
    c.car(0).racePosition = 0;
    c.car(1).racePosition = 1;
    c.car(0).finished = 1;
    QuickMenuContext board;
    board.reset();
    EXPECT_EQ(race.afterRace(board), 0);
    EXPECT_EQ(status.fixed.totalWins, 1) << "a win counts";
    for (int i = 0; i < c.count; ++i) o.entry(i)->dynamics = nullptr;
}

}  // namespace
