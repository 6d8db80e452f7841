// The race kinds: each is made by the name it registers (which is also the name a stored race
// carries), the time trial starts with its retry pause in a race and with none in a replay,
// the record board of a lap that ranks, the lone player's end rules, the ghost button, the
// entries of a race against the clock, and a time trial's lap entered into the course's
// records, named on the demo name entry page, and a career race chosen on the career screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "console/link/link_bus.h"
#include "console/link/link_node.h"
#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/dynamics/car_dynamics.h"
#include "game/flow/game_object.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/screens/arcade_link.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/attract_demo.h"
#include "game/race/kinds/battle_runs.h"
#include "game/race/kinds/pod_race.h"
#include "game/race/kinds/race_arcade.h"
#include "game/race/kinds/race_single_player_kinds.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/kinds/race_solitaire_kinds.h"
#include "game/race/pause/replay_pause.h"
#include "game/race/setup/saved_race.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "kernel/game_heap.h"
#include "demo_name_entry.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"
#include "race_display_fixture.h"
#include "race_doubles.h"
#include "race_pause_fixture.h"

namespace {

class RaceKinds : public RaceDisplayFixture {
protected:
    // A product whose course list `list` holds course C001 alone, given to the save.
    static std::unique_ptr<ProductConfig> useCourseList(const char* list) {
        GcfConfig config;
        config.sections = {kGcfCourses};
        config.courses = {{list, "C001", 1, 0, 0, 3000}};
        const std::vector<uint8_t> image = gcf_write(config);
        std::unique_ptr<ProductConfig> product(ProductConfig::fromImage(image.data(), image.size(), false));
        if (product) setSaveProductConfig(product.get());
        return product;
    }

    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_TIME_TRIAL", 3, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_FREE_PRACTICE", 4, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_TIME_ATTACK", 5, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_LICENSE", 6, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_0_400", 7, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_MAX_SPEED_CHALLENGE", 8, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_LOGGER", 15, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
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
    const char* const names[] = {"RaceBasic",       "RaceSinglePlayer", "RaceArcade",       "RaceSolitaire",
                                 "RaceTimeTrial",   "RaceArcadeSingle", "RaceArcadeDemo",   "RacePOD",
                                 "RaceFreePractice", "RaceChampionship", "RaceFreeRun",     "RaceLicense",
                                 "RaceMachineTest", "RaceSplitBattle",  "RacePOD2P",        "RaceLinkBattle"};
    for (const char* name : names) {
        RaceBase* race = RaceBase::createKind(name, nullptr, 0);
        ASSERT_NE(race, nullptr) << name;
        EXPECT_STREQ(race->name(), name) << "what a stored race records";
        // Only the link battle races other consoles.
        EXPECT_EQ(race->isLinkBattle(), std::strcmp(name, "RaceLinkBattle") == 0 ? 1 : 0) << name;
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

// What each kind holds: its conductor, its display row, and the pause and board it attaches in
// a race and in a replay.
TEST_F(RaceKinds, EachKindHoldsItsConductorRowPauseAndBoard) {
    enum Pause { kNone, kPlain, kRetry };
    enum Board { kNoBoard, kArcadeBoard, kChampionshipBoard, kFreeRunBoard, kMachineTestBoard };
    struct Case {
        const char* name;
        const char* row;
        bool (*conductor)(DynamicsConductor*);
        Pause pause;
        Board board;
    };
    auto singlePlayer = [](DynamicsConductor* c) { return dynamic_cast<DynamicsConductorSinglePlayer*>(c) != nullptr; };
    auto freePractice = [](DynamicsConductor* c) { return dynamic_cast<DynamicsConductorFreePractice*>(c) != nullptr; };
    auto freeRun = [](DynamicsConductor* c) { return dynamic_cast<DynamicsConductorFreeRun*>(c) != nullptr; };
    auto licence = [](DynamicsConductor* c) { return dynamic_cast<DynamicsConductorLicense*>(c) != nullptr; };
    auto machineTest = [](DynamicsConductor* c) { return dynamic_cast<DynamicsConductorMachineTest*>(c) != nullptr; };
    const Case cases[] = {
        {"RaceArcadeSingle", "RACE_MODE_SINGLE", singlePlayer, kPlain, kArcadeBoard},
        {"RacePOD", "RACE_MODE_SINGLE", singlePlayer, kPlain, kArcadeBoard},
        {"RaceFreePractice", "RACE_MODE_FREE_PRACTICE", freePractice, kPlain, kNoBoard},
        {"RaceChampionship", "RACE_MODE_SINGLE", singlePlayer, kPlain, kChampionshipBoard},
        {"RaceFreeRun", "RACE_MODE_TIME_ATTACK", freeRun, kPlain, kFreeRunBoard},
        {"RaceLicense", "RACE_MODE_LICENSE", licence, kRetry, kNoBoard},
        {"RaceMachineTest", "RACE_MODE_0_400", machineTest, kRetry, kMachineTestBoard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int mode : {kRaceLive, kRaceReplay, kRaceDemo}) {
            RaceBase* made = RaceBase::createKind(c.name, nullptr, 0);
            ASSERT_NE(made, nullptr);
            auto& race = *static_cast<RaceBasic*>(made);
            EXPECT_TRUE(c.conductor(race.conductor));
            EXPECT_EQ(race.raceMode, globalRaceModeDatabase.find(c.row));
            EXPECT_NE(race.display, nullptr) << "each shows a display";
            race.organization = &organization_;
            race.conductor = &conductor_;
            race.start(mode);
            EXPECT_EQ(race.raceMode, globalRaceModeDatabase.find(c.row)) << "after the start";
            const bool replay = mode == kRaceReplay;
            if (replay) {
                // A replay pauses into its one-player replay menu, whose panel works on the
                // replay's cameras.
                auto* r = dynamic_cast<ReplayPause*>(race.pause);
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->option.twoPlayers, 0u);
                EXPECT_EQ(r->option.cameras, &race.cameraManager());
                EXPECT_EQ(r->option.organization, &organization_);
            } else if (c.pause == kNone) {
                EXPECT_EQ(race.pause, nullptr) << mode;
            } else if (c.pause == kRetry) {
                EXPECT_NE(dynamic_cast<RacePauseWithRetry*>(race.pause), nullptr) << mode;
            } else {
                EXPECT_NE(dynamic_cast<RacePause*>(race.pause), nullptr) << mode;
            }
            RaceController* board = race.controller;
            switch (replay ? kNoBoard : c.board) {
            case kNoBoard: EXPECT_EQ(board, nullptr) << mode; break;
            case kArcadeBoard:
                EXPECT_NE(dynamic_cast<ResultArcade*>(board), nullptr) << mode;
                EXPECT_EQ(dynamic_cast<ResultChampionship*>(board), nullptr) << mode;
                break;
            case kChampionshipBoard: EXPECT_NE(dynamic_cast<ResultChampionship*>(board), nullptr) << mode; break;
            case kFreeRunBoard: EXPECT_NE(dynamic_cast<ResultFreeRun*>(board), nullptr) << mode; break;
            case kMachineTestBoard: EXPECT_NE(dynamic_cast<ResultMachineTest*>(board), nullptr) << mode; break;
            }
            race.finish();
            RaceBase::destroyKind(made, 1);
        }
    }
}

TEST_F(RaceKinds, TheOwnDisplaysOfThePodRaceFreeRunAndLicenceTest) {
    RacePOD& pod = make<RacePOD>();
    EXPECT_EQ(pod.display, &pod.podDisplay);
    EXPECT_EQ(pod.podDisplay.playerInput, &pod.playerInput);
    RaceFreeRun& freeRun = make<RaceFreeRun>();
    EXPECT_EQ(freeRun.display, &freeRun.freeRunDisplay);
    RaceLicense& licence = make<RaceLicense>();
    EXPECT_EQ(licence.display, &licence.licenseDisplay);
    EXPECT_EQ(licence.licenseDisplay.playerInput, &licence.playerInput);
    // The licence test's start signal starts no race songs (event 20).
    licence.organization = &organization_;
    organization_.queue.clear();
    licence.startSignal();
    EXPECT_EQ(organization_.eventCount(3), 1);
    EXPECT_EQ(organization_.eventCount(20), 0);
    RaceArcadeSingle& single = make<RaceArcadeSingle>();
    single.organization = &organization_;
    organization_.queue.clear();
    single.startSignal();
    EXPECT_EQ(organization_.eventCount(20), 1) << "a race's signal starts the race songs";
}

TEST_F(RaceKinds, AMachineTestTakesItsRowFromTheCourseAtEachStart) {
    RaceMachineTest& race = make<RaceMachineTest>();
    race.organization = &organization_;
    race.conductor = &conductor_;
    const struct {
        const char* course;
        const char* row;
    } cases[] = {{"MMAX", "RACE_MODE_MAX_SPEED_CHALLENGE"}, {"M400", "RACE_MODE_0_400"}, {"MMAX", "RACE_MODE_MAX_SPEED_CHALLENGE"}};
    for (const auto& c : cases) {
        organization_.courseCode = nameToCode(c.course);
        race.start(kRaceLive);
        EXPECT_EQ(race.raceMode, globalRaceModeDatabase.find(c.row)) << c.course;
        race.finish();
    }
}

// Leave on the pause menu of a free run or a machine test: the run ends early with its result
// when it may, else the race is left.
TEST_F(RaceKinds, LeavingAFreeRunOrMachineTestFinishesItEarlyWhenItMay) {
    struct LeavePause : PauseBase {
        int handle(Control&, RaceOrganization*) override { return kPauseLeave; }
    };
    struct Case {
        bool machineTest;
        int mode, lap, testKind;
        float topSpeed;
        bool carFinished;
        int leaves;
        bool early;  // the last leave finished the run (else it left the race)
    } cases[] = {
        {false, kRaceLive, 1, 0, 0.0f, false, 1, false},  // still on its first lap
        {false, kRaceLive, 2, 0, 0.0f, false, 1, true},
        {false, kRaceLive, 3, 0, 0.0f, false, 2, false},  // once a start
        {false, kRaceDemo, 3, 0, 0.0f, false, 1, false},
        {true, kRaceLive, 1, 2, 5.0f, false, 1, true},
        {true, kRaceLive, 1, 0, 5.0f, false, 1, false},   // not the top-speed test
        {true, kRaceLive, 1, 1, 5.0f, false, 1, false},
        {true, kRaceLive, 1, 2, 1.0f, false, 1, false},   // has not moved
        {true, kRaceLive, 1, 2, 5.0f, true, 1, false},    // already finished
        {true, kRaceDemo, 1, 2, 5.0f, false, 1, false},
    };
    // The race state the player's car is handed (the free run's drive on, the test's slow-down).
    static int handedState;
    ConductorServices& services = conductorServices();
    const auto savedSetRaceState = services.setRaceState;
    services.setRaceState = [](dynamics::CarDynamics&, int kind) { return handedState = kind; };
    for (const Case& c : cases) {
        handedState = -1;
        SCOPED_TRACE(testing::Message() << c.machineTest << " mode " << c.mode << " lap " << c.lap << " kind " << c.testKind
                                        << " speed " << c.topSpeed << " finished " << c.carFinished);
        RaceSolitaire* race = nullptr;
        if (c.machineTest) {
            RaceMachineTest& test = make<RaceMachineTest>();
            test.testKind = c.testKind;
            race = &test;
        } else {
            race = &make<RaceFreeRun>();
        }
        race->organization = &organization_;
        race->conductor = &conductor_;
        dynamics::CarDynamics& car = conductor_.car(0);
        const dynamics::CarDynamics saved = car;
        organization_.entry(0)->dynamics = &car;
        race->start(c.mode);
        car.lap = c.lap;
        car.topSpeedReached = c.topSpeed;
        car.finished = c.carFinished ? 1 : 0;
        LeavePause leave;
        race->setPause(&leave);
        for (int i = 0; i < c.leaves; ++i) {
            organization_.queue.clear();
            handedState = -1;
            race->setPaused(1);
            race->pausedTick();
        }
        EXPECT_EQ(race->endCode, c.early ? 0 : 2);
        EXPECT_EQ(organization_.eventCount(5), c.early ? 1 : 0) << "the player's finish";
        intptr_t finishedCar = -1;
        if (c.early && organization_.takeAndRemoveEvent(5, &finishedCar)) {
            EXPECT_EQ(finishedCar, 0) << "the player's car";
        }
        if (c.early) {
            EXPECT_EQ(race->paused, 0) << "the run goes on to its result";
        }
        EXPECT_EQ(handedState, c.early ? (c.machineTest ? 3 : 4) : -1);
        if (c.machineTest && c.early) {
            // The top speed's board shows a tenth of a second after the run was ended, not 5 s.
            EXPECT_FLOAT_EQ(static_cast<RaceMachineTest*>(race)->resultBoard.delay, 0.1f);
        }
        race->setPause(nullptr);
        race->finish();
        organization_.entry(0)->dynamics = nullptr;
        car = saved;
    }
    services.setRaceState = savedSetRaceState;
}

// The record boards of the timed kinds follow the player's car, car 0: its finish shows the
// board after the board's delay (5 s; the free run's 0.1 s), and without decide the run's end is
// asked for when its countdown runs out (10 s; the free run's 15 s).
TEST_F(RaceKinds, ATimedRunEndsAfterThePlayersFinish) {
    constexpr int kEndRequestEvent = 1;
    const struct {
        const char* kind;
        double seconds;
    } cases[] = {{"RaceTimeTrial", 15.0}, {"RaceFreeRun", 15.1}, {"RaceMachineTest", 15.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        RaceBase* made = RaceBase::createKind(c.kind, nullptr, 0);
        ASSERT_NE(made, nullptr);
        auto& race = *static_cast<RaceSolitaire*>(made);
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.start(kRaceLive);
        auto* board = dynamic_cast<ResultImplementRecords*>(race.controller);
        ASSERT_NE(board, nullptr);
        organization_.queue.clear();
        organization_.postEvent(5, 0, 0);
        race.tick();
        EXPECT_EQ(board->finished, 1) << "the player's finish seen";
        int ticks = 1;
        while (organization_.eventCount(kEndRequestEvent) == 0 && ticks < 20 * 60) {
            race.tick();
            ++ticks;
        }
        EXPECT_NEAR(ticks, c.seconds * 60, 3) << "the run's end asked for";
        race.finish();
        RaceBase::destroyKind(made, 1);
    }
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

TEST_F(RaceKinds, ATimeTrialPausesWithItsRetryMenuAndItsReplayWithTheReplayMenu) {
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
        PauseBase* const expected = c.pause ? static_cast<PauseBase*>(&race.racePause) : &race.replayPause;
        EXPECT_EQ(race.pause, expected) << c.mode;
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
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, "AT05");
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
    std::vector<uint8_t> block(0x1000);
    for (const Case& c : cases) {
        RaceTimeTrial& race = makeTimeTrial();
        race.playerInput.manager.attachBlock(block.data(), uint32_t(block.size()));
        race.start(c.mode);
        organization_.queue.clear();
        race.playerInput.manager.recorder.ended = c.recordFull ? 1 : 0;
        race.playerInput.ended = c.controlsOut ? 1 : 0;
        race.tickBy(1.0f / 60.0f);
        EXPECT_EQ(organization_.eventCount(22), c.event22) << c.mode << c.recordFull << c.controlsOut;
        EXPECT_EQ(organization_.eventCount(1), c.event1) << c.mode << c.recordFull << c.controlsOut;
        intptr_t value = -1;
        if (c.event22) {
            for (int i = 0; i < organization_.queue.count(); ++i) {
                if (organization_.queue.at(i).type == 22) {
                    EXPECT_EQ(organization_.queue.at(i).framesToLive, 2) << "it lives two frames";
                }
            }
            ASSERT_TRUE(organization_.takeAndRemoveEvent(22, &value));
            EXPECT_EQ(value, 0) << "player 1";
        }
        race.playerInput.manager.recorder.ended = 0;
        race.playerInput.ended = 0;
        race.finish();
    }
    // A race without a recording block (outside the race memory) records nothing and fills nothing.
    RaceTimeTrial& race = makeTimeTrial();
    race.start(kRaceLive);
    organization_.queue.clear();
    race.playerInput.manager.recorder.ended = 1;
    race.tickBy(1.0f / 60.0f);
    EXPECT_EQ(organization_.eventCount(22), 0);
    race.finish();
}

// The data logger's run draws a panel for each track's car: the logger's row laid out over the
// whole screen, panel 0 on the left and panel 1 moved 560 pixels right, so each shows the row's
// left 80 units; outside a logger's run the race's own display alone.
TEST_F(RaceKinds, TheLoggersRunShowsEachTracksCarInItsOwnPanel) {
    addCars(1);
    conductor_.car(0).shownSpeed = 21.0f;
    conductor_.car(1).shownSpeed = 33.0f;
    FrameBuffer frame;
    frame.address = 0x1000 * 64;
    frame.width = 640;
    frame.height = 448;
    RaceMachineTest& race = make<RaceMachineTest>();
    race.organization = &organization_;
    race.conductor = &conductor_;
    // The position as the row places it (its shadow drawn first, 4 pixels off), moved with its panel.
    struct Case {
        int recording, cars;
        std::vector<std::string> texts;
    } cases[] = {{1, 2, {"1st at 44 34", "1st at 40 30", "2nd at 604 34", "2nd at 600 30"}},
                 {1, 1, {"1st at 44 34", "1st at 40 30"}},
                 {0, 2, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.recording) + " " + std::to_string(c.cars));
        organization_.recordingRun = c.recording;
        race.start(kRaceReplay);
        conductor_.count = c.cars;
        for (const RaceDisplay& panel : race.loggerPanels.views) {
            EXPECT_EQ(panel.startMode, 15) << "the logger's row";
            EXPECT_EQ(panel.startKind, 0);
        }
        race.tickBy(1.0f / 60.0f);
        for (int i = 0; i < 2; ++i) {
            const RaceDisplay& panel = race.loggerPanels.views[i];
            EXPECT_EQ(panel.shownCar, i < c.cars ? i : -1) << i;
            EXPECT_EQ(panel.followedCar, i < c.cars ? i : -1) << i;
            EXPECT_EQ(panel.liveInfoShown, 1) << i;
        }
        clearRuns();
        race.drawOverlay(&frame);
        std::vector<std::string> seen;
        for (const TextRun& r : runs()) seen.push_back(r.text + " at " + std::to_string(int(r.x)) + " " + std::to_string(int(r.y)));
        EXPECT_EQ(seen, c.texts);
        race.finish();
    }
    organization_.recordingRun = 0;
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

// A ghost recorded by a run: in a time trial the ghost option takes it at once, otherwise the next
// quick menu asks; in a free run only the question makes it pending. Answered yes after that
// menu, the run becomes the ghost entry.
TEST(RaceAgainstTheClock, ARecordedGhostIsTakenOrAskedForByTheGhostOption) {
    struct Case {
        bool freeRun, option, recorded;
        bool pending;
        int answer;
        bool asks;
    };
    const Case cases[] = {
        {false, true, false, false, 9, false}, {false, true, true, true, 1, false}, {false, false, true, true, 0, true},
        {true, true, true, false, 9, false},   {true, false, true, true, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.freeRun << c.option << c.recorded);
        raceDoubles().ghostOn = c.option;
        RaceOrganization o;
        o.saveGhost = c.recorded ? 1 : 0;
        QuickMenuContext board;
        board.reset();
        board.answer = 9;
        bool pending = false;
        const char* page = ghostAfterRace(o, board, pending, c.freeRun);
        EXPECT_EQ(pending, c.pending);
        EXPECT_EQ(board.answer, c.answer);
        EXPECT_STREQ(page, c.asks ? "ghost_dlg" : nullptr);
    }
    raceDoubles().ghostOn = true;
    // Answered: yes makes the run the ghost (a second entry beside the player's), no does not.
    for (int answer : {1, 0}) {
        RaceOrganization o;
        o.setEntries(new RaceEntryPS2());
        o.entries->add(new RaceEntryCar());
        QuickMenuContext board;
        board.reset();
        board.answer = answer;
        bool pending = true;
        ghostAfterMenu(o, board, pending, 0);
        EXPECT_FALSE(pending);
        EXPECT_EQ(board.answer, 0);
        EXPECT_EQ(o.entryCount(), answer ? 2 : 1) << answer;
    }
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

// A lap that ranks is named on the demo data's name entry page (its row of keys K Z 8 P C _ and
// END, the focus on K, start jumping to END): the name typed goes into the course's table at the
// lap's rank, the records below move down with their names, and the name is remembered for the
// next entry, which starts from it.
TEST_F(RaceKinds, ATimedLapThatRanksIsNamedOnTheDemoNameEntryPage) {
    std::string error;
    std::vector<pagebuild::LinkPage> links;
    ASSERT_TRUE(pagebuild::parseLinkScript(kDemoNameEntryMbl, &links, &error)) << error;
    RaceMenuFiles::files()["menu/name_entry.mbl"] = pagebuild::build(links);
    RaceMenuFiles::addPage("menu/US/name_entry1.pmb", kDemoNameEntryPmb);
    MenuPadScript pad{12};
    kzqx_menu::setMenuPadSource(&pad);
    // Each field ticks the screen the game object runner has been given (its text box reads cancel).
    kzqx_menu::setFieldWaiter([](int fields) {
        for (int i = 0; i < fields; ++i)
            if (GameObject* screen = requestedActiveObject()) screen->tick();
    });
    constexpr uint32_t kRight = 8, kStart = 0x10, kDecide = 0x40, kCancel = 0x80;
    kzqx_game::GameStatus status;
    status.reset();
    const uint32_t none = kNoRaceTime;
    struct Case {
        const char* remembered;
        std::vector<uint32_t> keys;  // before start and decide end the page
        uint32_t lap;
        int rank;
        const char* names[4];  // the table's first four names after it
    } cases[] = {
        // The walk's typing: K, two keys right Z, then 8.
        {"", {kDecide, kRight, kDecide, kRight, kDecide}, 65000, 1, {"FIRST", "KZ8", "SECOND", "THIRD"}},
        // The last name comes back and is kept as it is.
        {"KZ8", {}, 50000, 0, {"KZ8", "FIRST", "SECOND", "THIRD"}},
        // Cancel deletes the last character; three right is P; the fifth key is C.
        {"AB", {kCancel, kRight, kRight, kRight, kDecide, kRight, kDecide}, 90000, 3, {"FIRST", "SECOND", "THIRD", "APC"}},
        // A lap that takes no place opens no page and names nothing.
        {"KEPT", {kDecide}, none, -1, {"FIRST", "SECOND", "THIRD", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names[c.rank < 0 ? 0 : c.rank]);
        TimeTrialTable& table = *status.timeTrials.table(3);
        for (uint32_t& t : table.times) t = none;
        std::memset(table.names, 0, sizeof table.names);
        const char* const held[] = {"FIRST", "SECOND", "THIRD"};
        for (int r = 0; r < 3; ++r) {
            table.times[r] = 60000 + 10000u * r;
            std::snprintf(table.names[r], sizeof table.names[r], "%s", held[r]);
        }
        std::snprintf(status.menuState.entryName, sizeof status.menuState.entryName, "%s", c.remembered);
        pad.script.clear();
        pad.press(0, 60);  // the page's fade-in
        for (uint32_t k : c.keys) pad.press(k);
        pad.press(kStart);
        pad.press(kDecide);
        RaceMenuFiles::reads().clear();
        TimeTrialRace run;
        run.recordsStatus = &status;
        run.courseNumber = 3;
        run.organization = &organization_;
        organization_.entry(0)->bestLap = c.lap;
        EXPECT_EQ(run.recordBestLap(), c.rank);
        for (int r = 0; r < 4; ++r) EXPECT_STREQ(table.names[r], c.names[r]) << "rank " << r;
        if (c.rank >= 0) {
            EXPECT_STREQ(status.timeTrials.name(3, c.rank), c.names[c.rank]) << "the name the records show";
            EXPECT_STREQ(status.menuState.entryName, c.names[c.rank]) << "remembered";
            EXPECT_TRUE(pad.script.empty()) << "the page took every key";
        } else {
            EXPECT_TRUE(RaceMenuFiles::reads().empty()) << "no page read";
            EXPECT_STREQ(status.menuState.entryName, c.remembered);
        }
        run.organization = nullptr;
    }
    kzqx_menu::setFieldWaiter(nullptr);
    kzqx_menu::setMenuPadSource(nullptr);
}

TEST_F(RaceKinds, AFreeRunsBestLapGoesIntoItsCoursesTableWithItsCar) {
    // Only the courses of the product's free-run list keep records.
    const std::unique_ptr<ProductConfig> product = useCourseList("TIME_ATTACK");
    ASSERT_TRUE(product);
    kzqx_game::GameStatus status;
    status.reset();
    const uint32_t none = kNoRaceTime;
    const uint64_t car = nameToCode("car_b1");
    std::snprintf(status.menuState.entryName, sizeof status.menuState.entryName, "%s", "RACER");
    struct Case {
        uint32_t lap;
        int rank;
        uint32_t times[4];
    } cases[] = {
        {50000, 0, {50000, 60000, 70000, none}},
        {65000, 1, {60000, 65000, 70000, none}},
        {75000, 2, {60000, 70000, 75000, none}},
        {none, -1, {60000, 70000, none, none}},
        {0x400000, -1, {60000, 70000, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lap);
        FreeRunRace run;
        run.recordsStatus = &status;
        std::snprintf(run.courseName, sizeof run.courseName, "%s", "C001");
        RecordRankTable& table = *status.freeRuns.table("C001");
        table.clear(false);
        table.values[0] = 60000, table.values[1] = 70000;
        run.organization = &organization_;
        organization_.entry(0)->bestLap = c.lap;
        organization_.entry(0)->information.carCode = car;
        EXPECT_EQ(run.recordBestLap(), c.rank);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(table.values[i], c.times[i]) << "rank " << i;
        if (c.rank >= 0) {
            EXPECT_EQ(table.carCodes[c.rank], car);
            EXPECT_STREQ(table.names[c.rank], "RACER") << "the name entry's name (the last one given)";
        }
        // The board before the next run shows the table's three best.
        QuickMenuContext board;
        board.reset();
        run.fillRecords(board);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(board.rankRows[i].time, c.times[i]) << "row " << i;
        run.organization = nullptr;
    }
    setSaveProductConfig(nullptr);
}

TEST_F(RaceKinds, AFreeRunIsTheChosenCarAndTheGhostOnTheChosenCourse) {
    kzqx_game::GameStatus status;
    status.reset();
    // The career's free run shifts by hand unless the automatic-gear option is on, whatever the
    // choice; the arcade's takes the choice.
    struct Case {
        bool career;
        int manual, autoGear, gear;
    } cases[] = {{false, 1, 1, 1}, {false, 0, 0, 0}, {true, 0, 0, 1}, {true, 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.career << c.manual << c.autoGear);
        status.options.values[kOptAutoGear] = c.autoGear;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "C001", nullptr);
        chosen.manual1 = c.manual;
        FreeRunRace run;
        ASSERT_TRUE(run.prepare(chosen, &status, c.career));
        ASSERT_NE(run.race, nullptr);
        EXPECT_STREQ(run.race->name(), "RaceFreeRun");
        EXPECT_EQ(run.information.gearChoice(), c.gear);
        EXPECT_EQ(run.organization->entryCount(), 2) << "the player and the ghost";
        EXPECT_EQ(run.organization->courseCode, nameToCode("C001"));
        EXPECT_STREQ(run.race->resultBoard.course, "C001");
    }
    // Without a course, or without a car (none chosen, no garage car), there is no run.
    for (bool withCar : {true, false}) {
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice(withCar ? "car_b1" : nullptr, withCar ? nullptr : "C001", nullptr);
        FreeRunRace run;
        EXPECT_FALSE(run.prepare(chosen, &status, false)) << withCar;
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

// The arcade's pod race: a race of the pod kind made by its name; before each race an arcade
// car takes the options' assists and then the menu's assist mode, a garage car keeps its own;
// a race the player did not finish leaves six empty rows.
TEST_F(RaceKinds, APodRaceIsThePodKindWithTheMenusAssistsAndGear) {
    kzqx_game::GameStatus status;
    status.reset();
    status.options.values[kOptVibration1] = 1;
    struct Case {
        bool garage;
        int assist, tcs, asm_;
        int traction, aids;
    } cases[] = {
        {false, -1, 0, 1, 0, 1},  // the options' words stay
        {false, -1, 1, 0, 1, 0}, {false, 0, 0, 0, 1, 1}, {false, 1, 0, 0, 1, 0}, {false, 2, 1, 1, 0, 0},
        {false, 3, 1, 1, 0, 1},  {false, 7, 0, 0, 1, 1},  // any other mode: every assist
        {true, 0, 1, 1, 0, 0},                          // a garage car races as it is
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "garage " << k.garage << ", assist " << k.assist);
        status.options.values[kOptTcs] = k.tcs;
        status.options.values[kOptAsm] = k.asm_;
        kzqx_game::GarageCar& cell = status.menuState.car1Cell;
        cell.record.filled = 1;
        const uint64_t wagon = nameToCode("car_b1");
        for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(wagon >> (8 * i));
        status.menuState.car1 = &cell;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice(k.garage ? nullptr : "car_b1", "C001", nullptr);
        chosen.manual1 = 1;
        chosen.assist1 = k.assist;
        PodRace pod;
        ASSERT_TRUE(pod.prepare(chosen, &status));
        ASSERT_NE(pod.race, nullptr);
        EXPECT_STREQ(pod.race->name(), "RacePOD");
        EXPECT_EQ(pod.wear.cell, k.garage ? &cell : nullptr) << "only a garage car brings its wear";
        EXPECT_EQ(pod.race->display, &static_cast<RacePOD*>(pod.race)->podDisplay);
        RaceOrganization& o = *pod.organization;
        EXPECT_EQ(o.courseCode, nameToCode("C001"));
        o.setEntryTractionAllowed(0, 0);
        o.setEntryAidsAllowed(0, 0);
        o.setEntrySetupValue1(0, 0);
        o.setEntryVibration(0, 0);
        pod.entrySettings();
        const RaceEntryCar& player = *o.entry(0);
        EXPECT_EQ(player.tractionAllowed, k.traction);
        EXPECT_EQ(player.aidsAllowed, k.aids);
        EXPECT_EQ(player.setupValue1, 1) << "the menu's manual gear";
        EXPECT_EQ(player.vibration, 1);
    }

    // The end of a race the player did not finish, then of one won.
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "C001", nullptr);
    PodRace pod;
    ASSERT_TRUE(pod.prepare(chosen, &status));
    RaceOrganization& o = *pod.organization;
    ASSERT_GE(o.entryCount(), 2);
    DynamicsConductor& c = *pod.race->conductor;
    c.count = o.entryCount();
    for (int i = 0; i < c.count; ++i) {
        c.car(i).racePosition = uint8_t(i);
        o.entry(i)->dynamics = &c.car(i);
    }
    o.entry(0)->lapTimes.add(61000);
    pod.board.reset();
    for (QuickMenuRow& row : pod.board.listRows) row = QuickMenuRow{1, 3, 5, 1, 0};
    pod.afterRace();
    EXPECT_EQ(pod.board.replayAvailable, 0) << "no controls were recorded";
    for (const QuickMenuRow& row : pod.board.listRows) {
        EXPECT_EQ(row.carCode, 0u);
        EXPECT_EQ(row.points, 0);
        EXPECT_EQ(row.time, kNoRaceTime);
        EXPECT_EQ(row.highlight, 0);
    }
    c.car(0).finished = 1;
    pod.afterRace();
    EXPECT_EQ(pod.board.listRows[0].highlight, 1) << "the player's row first";
    EXPECT_EQ(pod.board.listRows[0].time, 61000u);
    EXPECT_EQ(pod.board.allRowCount, std::min(o.entryCount(), 32));
    for (int i = 0; i < c.count; ++i) o.entry(i)->dynamics = nullptr;

    // Without a course, or without a car (none chosen, no garage car), there is no race.
    status.menuState.car1 = nullptr;
    for (bool withCar : {true, false}) {
        kzqx_menu::ArcadeMenuResult none{};
        none.clear();
        none.car1Code = withCar ? "car_b1" : nullptr;
        none.courseCode = withCar ? nullptr : "C001";
        PodRace nothing;
        EXPECT_FALSE(nothing.prepare(none, &status)) << withCar;
        EXPECT_EQ(nothing.race, nullptr);
    }
}

// The arcade's single race: before each race an arcade car takes the options' assists and then
// the menu's assist mode, a garage car keeps its own and brings its wear; either takes the
// menu's gear and the options' steering mode and vibration.
TEST_F(RaceKinds, ASingleRacesPlayerTakesTheMenusAssistsGearSteeringAndVibration) {
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    const uint64_t wagon = nameToCode("car_b1");
    for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(wagon >> (8 * i));
    status.menuState.car1 = &cell;
    struct Case {
        bool garage;
        int assist, tcs, asm_, manual, steering, vibration;
        int traction, aids;
    } cases[] = {
        {false, -1, 0, 1, 1, 2, 1, 0, 1},  // the options' words stay
        {false, 1, 0, 0, 0, 0, 0, 1, 0},   // then the menu's assist mode
        {false, 2, 1, 1, 1, 1, 1, 0, 0},
        {true, 0, 1, 1, 0, 3, 1, 0, 0},    // a garage car races with its own assists
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "garage " << k.garage << ", assist " << k.assist);
        status.options.values[kOptTcs] = k.tcs;
        status.options.values[kOptAsm] = k.asm_;
        status.options.values[kOptSteerAssist1] = k.steering;
        status.options.values[kOptVibration1] = k.vibration;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice(k.garage ? nullptr : "car_b1", "C001", nullptr);
        chosen.manual1 = k.manual;
        chosen.assist1 = k.assist;
        ArcadeRace single;
        ASSERT_TRUE(single.prepare(chosen, &status));
        EXPECT_EQ(single.wear.cell, k.garage ? &cell : nullptr) << "only a garage car brings its wear";
        RaceOrganization& o = *single.organization;
        o.setEntryTractionAllowed(0, 0);
        o.setEntryAidsAllowed(0, 0);
        o.setEntrySetupValue1(9, 0);
        o.setEntryWheelMode(9, 0);
        o.setEntryVibration(9, 0);
        single.entrySettings();
        const RaceEntryCar& player = *o.entry(0);
        EXPECT_EQ(player.tractionAllowed, k.traction);
        EXPECT_EQ(player.aidsAllowed, k.aids);
        EXPECT_EQ(player.setupValue1, k.manual) << "the menu's gear";
        EXPECT_EQ(player.wheelMode, k.steering);
        EXPECT_EQ(player.vibration, k.vibration);
    }
}

// After a single race the player's place goes into the arcade results of the race's
// difficulty and course, better places only; a race the player did not finish records nothing
// and shows six empty rows.
TEST_F(RaceKinds, ASingleRacesPlaceGoesIntoTheArcadeResultsOfItsCourse) {
    const std::unique_ptr<ProductConfig> product = useCourseList("SINGLE_RACE");
    ASSERT_TRUE(product);
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "C001", "ANCT0001");
    ArcadeRace single;
    single.recordsStatus = &status;
    ASSERT_TRUE(single.prepare(chosen, &status));
    RaceOrganization& o = *single.organization;
    ASSERT_GE(o.entryCount(), 3);
    DynamicsConductor& c = *single.race->conductor;
    c.count = o.entryCount();
    for (int i = 0; i < c.count; ++i) o.entry(i)->dynamics = &c.car(i);
    const int none = status.arcade.result("ANCT0001", nameToCode("C001"));
    struct Case {
        bool finished;
        int position, place, stored;
    } cases[] = {
        {false, 0, -1, none},  // not finished: nothing
        {true, 2, 2, 2},       // third
        {true, 1, 1, 1},       // second: better
        {true, 2, 2, 1},       // third again: the second place stays
        {true, 0, 0, 0},       // the win
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "finished " << k.finished << ", position " << k.position);
        for (int i = 0; i < c.count; ++i) {
            // The player at k.position, the others in index order around it.
            const int pos = i == 0 ? k.position : (i - 1 < k.position ? i - 1 : i);
            c.car(i).racePosition = uint8_t(pos);
            c.car(i).finished = k.finished ? 1 : 0;
        }
        EXPECT_EQ(single.afterRace(), k.place);
        EXPECT_EQ(status.arcade.result("ANCT0001", nameToCode("C001")), k.stored);
        EXPECT_EQ(status.arcade.result("AHCT0001", nameToCode("C001")), none) << "another difficulty";
        QuickMenuContext board;
        single.fillQuickMenu(board);
        EXPECT_EQ(board.laps, -1) << "the board's lap count is the career's";
        if (k.finished) {
            EXPECT_EQ(board.listRows[k.position].highlight, 1) << "the player's row";
        } else {
            for (const QuickMenuRow& row : board.listRows) EXPECT_EQ(row.time, kNoRaceTime);
            for (const QuickMenuRow& row : board.listRows) EXPECT_EQ(row.carCode, 0u);
        }
    }
    for (int i = 0; i < c.count; ++i) o.entry(i)->dynamics = nullptr;
    setSaveProductConfig(nullptr);
}

// The arcade's two-player pod race: a race of the two-player pod kind made by its name with its
// split display; before each race each player's arcade car takes the options' assists and then
// that player's assist mode, and that player's gear, steering mode and vibration; a garage car
// keeps its assists.
// In the two-player battle each player's garage car starts every race worn as its own cell
// keeps it and its race's wear goes back into that cell, never the other player's; an arcade
// car brings none. What both garage cars drove goes into the status when the runner ends.
template <class TwoPlayerRace>
void expectEachPlayersWear(const char* what) {
    SCOPED_TRACE(what);
    const uint64_t wagon = nameToCode("car_b1");
    for (const bool arcadeFirst : {false, true}) {
        SCOPED_TRACE(arcadeFirst ? "player 1 in an arcade car" : "two garage cars");
        kzqx_game::GameStatus status;
        status.reset();
        kzqx_game::GarageCar* cells[2] = {&status.menuState.car1Cell, &status.menuState.car2Cell};
        const uint32_t startOdometer[2] = {4000, 9000};
        for (int p = 0; p < 2; ++p) {
            cells[p]->record.filled = 1;
            for (int i = 0; i < 8; ++i) cells[p]->record.equipment[i] = uint8_t(wagon >> (8 * i));
            dynamics::CarCondition c;
            c.odometer = startOdometer[p];
            c.engine = 0.25f * float(p + 1);
            std::memcpy(cells[p]->condition(), &c, sizeof c);
        }
        status.menuState.car1 = cells[0];
        status.menuState.car2 = cells[1];
        const int32_t distanceBefore = status.fixed.totalDistance;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice(arcadeFirst ? "car_b1" : nullptr, "C001", nullptr);
        {
            TwoPlayerRace race;
            ASSERT_TRUE(race.prepare(chosen, &status));
            RaceOrganization& o = *race.organization;
            ASSERT_GE(o.entryCount(), 2);
            for (int p = 0; p < 2; ++p) o.entry(p)->condition = nullptr;
            for (const GarageCarWear& w : race.wear) w.give(o);
            auto cars = std::make_unique<dynamics::CarDynamics[]>(2);
            for (int p = 0; p < 2; ++p) {
                const dynamics::CarCondition* start = o.entry(p)->condition;
                if (p == 0 && arcadeFirst) {
                    EXPECT_EQ(start, nullptr) << "an arcade car starts new";
                } else {
                    ASSERT_NE(start, nullptr) << p;
                    EXPECT_EQ(start->odometer, startOdometer[p]) << "player " << p + 1 << "'s own cell";
                }
                cars[size_t(p)].condition.odometer = startOdometer[p] + 100 * uint32_t(p + 1);
                cars[size_t(p)].condition.engine = 0.75f;
                o.entry(p)->dynamics = &cars[size_t(p)];
            }
            for (GarageCarWear& w : race.wear) w.take(o);
            for (int p = 0; p < 2; ++p) {
                dynamics::CarCondition kept;
                std::memcpy(&kept, cells[p]->condition(), sizeof kept);
                const bool raced = !(p == 0 && arcadeFirst);
                EXPECT_EQ(kept.odometer, raced ? startOdometer[p] + 100 * uint32_t(p + 1) : startOdometer[p]) << p;
                EXPECT_EQ(kept.engine, raced ? 0.75f : 0.25f) << p;
            }
            for (int p = 0; p < 2; ++p) o.entry(p)->dynamics = nullptr;
        }
        EXPECT_EQ(status.fixed.totalDistance - distanceBefore, arcadeFirst ? 200 : 300);
    }
}

TEST_F(RaceKinds, EachPlayersGarageCarBringsItsOwnWearInTheTwoPlayerBattle) {
    expectEachPlayersWear<SplitBattleRace>("two-player battle");
}

TEST_F(RaceKinds, ATwoPlayerPodRaceIsItsKindWithEachPlayersAssistsAndGear) {
    kzqx_game::GameStatus status;
    status.reset();
    status.options.values[kOptVibration1] = 1;
    status.options.values[kOptVibration2] = 0;
    status.options.values[kOptSteerAssist1] = 0;
    status.options.values[kOptSteerAssist2] = 2;
    const uint64_t wagon = nameToCode("car_b1");
    for (kzqx_game::GarageCar* cell : {&status.menuState.car1Cell, &status.menuState.car2Cell}) {
        cell->record.filled = 1;
        for (int i = 0; i < 8; ++i) cell->record.equipment[i] = uint8_t(wagon >> (8 * i));
    }
    status.menuState.car1 = &status.menuState.car1Cell;
    status.menuState.car2 = &status.menuState.car2Cell;
    struct Case {
        bool garage[2];
        int assist[2];
        int tcs, asm_;
        int traction[2], aids[2];
    } cases[] = {
        {{false, false}, {-1, -1}, 0, 1, {0, 0}, {1, 1}},  // the options' words, the same for both
        {{false, false}, {0, 2}, 0, 0, {1, 0}, {1, 0}},
        {{false, false}, {1, 3}, 1, 1, {1, 0}, {0, 1}},
        {{false, false}, {9, -1}, 0, 0, {1, 0}, {1, 0}},  // any other mode: every assist
        {{true, false}, {2, 2}, 1, 1, {1, 0}, {1, 0}},    // player 1's garage car races as it is
        {{false, true}, {2, 2}, 0, 0, {0, 1}, {0, 1}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "garage " << k.garage[0] << k.garage[1] << ", assists " << k.assist[0] << " "
                                        << k.assist[1]);
        status.options.values[kOptTcs] = k.tcs;
        status.options.values[kOptAsm] = k.asm_;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice(k.garage[0] ? nullptr : "car_b1", nullptr, nullptr);
        chosen.car2Code = k.garage[1] ? nullptr : "car_b1";
        chosen.courseCode = "C001";
        chosen.manual1 = 1;
        chosen.manual2 = 0;
        chosen.assist1 = k.assist[0];
        chosen.assist2 = k.assist[1];
        PodRace2P pod;
        ASSERT_TRUE(pod.prepare(chosen, &status));
        ASSERT_NE(pod.race, nullptr);
        EXPECT_STREQ(pod.race->name(), "RacePOD2P");
        auto* made = dynamic_cast<RacePOD2P*>(pod.race);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(pod.race->display, &made->pod2pDisplay);
        RaceOrganization& o = *pod.organization;
        EXPECT_EQ(o.courseCode, nameToCode("C001"));
        ASSERT_GE(o.entryCount(), 2);
        for (int i = 0; i < 2; ++i) {
            o.setEntryTractionAllowed(1, i);
            o.setEntryAidsAllowed(1, i);
            o.setEntrySetupValue1(7, i);
            o.setEntryVibration(7, i);
            o.setEntryWheelMode(7, i);
        }
        pod.entrySettings();
        const int gear[2] = {1, 0}, vibration[2] = {1, 0}, wheel[2] = {0, 2};
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            const RaceEntryCar& player = *o.entry(i);
            EXPECT_EQ(player.tractionAllowed, k.traction[i]);
            EXPECT_EQ(player.aidsAllowed, k.aids[i]);
            EXPECT_EQ(player.setupValue1, gear[i]) << "that player's gear";
            EXPECT_EQ(player.vibration, vibration[i]);
            EXPECT_EQ(player.wheelMode, wheel[i]);
        }
    }

    // A player without a car (none chosen, no garage car), or no course: no race.
    status.menuState.car2 = nullptr;
    for (bool withCourse : {true, false}) {
        kzqx_menu::ArcadeMenuResult none{};
        none.clear();
        none.car1Code = "car_b1";
        none.courseCode = withCourse ? "C001" : nullptr;
        none.car2Code = withCourse ? nullptr : "car_b1";
        PodRace2P nothing;
        EXPECT_FALSE(nothing.prepare(none, &status)) << withCourse;
        EXPECT_EQ(nothing.race, nullptr);
    }
}

// A link battle's race takes this console's car from its own choice and each other racing
// console's from what the set-up exchange brought, with that console's vibration setting; a
// console that only watches races no car.
TEST_F(RaceKinds, ALinkBattleRacesEachConsolesExchangedCar) {
    kzqx_game::GameStatus status;
    status.reset();
    status.options.values[kOptVibration1] = 0;
    status.menuState.linkOptions[0].values[kOptVibration1] = 1;
    omk1394 node(0x20002, &link_empty_bus());
    node.busValid = 1;
    node.nodeCount = 3;
    for (int s = 0; s < 3; ++s) node.slots[s] = s;
    node.ownSlot = 1;
    node.set_kind(0, kLinkRacing);
    node.set_kind(1, kLinkRacing);
    node.set_kind(2, kLinkWatching);
    omk1394::setInstance(&node);
    kzqx_menu::LinkNodeCar (&cars)[kLinkNodes] = kzqx_menu::arcadeLinkState().cars;
    cars[0] = {nameToCode("car_b1"), 2, 1, 1};
    cars[2] = {nameToCode("car_b1"), 1, 0, 0};  // a watcher's choice: not raced
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "C001", nullptr);
    chosen.color1 = 3;
    chosen.manual1 = 0;
    chosen.tyre1 = 1;
    {
        LinkBattleRace link;
        ASSERT_TRUE(link.prepare(chosen, &status));
        const RaceBattlePlayer* p = link.information.players;
        EXPECT_EQ(p[0].carCode, nameToCode("car_b1"));
        EXPECT_EQ(p[0].colorIndex, 2);
        EXPECT_EQ(p[0].tyreChoice, 1);
        EXPECT_EQ(p[0].gearChoice, 1);
        EXPECT_EQ(p[0].vibration, 1) << "the other console's own setting";
        EXPECT_EQ(p[1].carCode, nameToCode("car_b1"));
        EXPECT_EQ(p[1].colorIndex, 3);
        EXPECT_EQ(p[1].tyreChoice, 1);
        EXPECT_EQ(p[1].gearChoice, 0);
        EXPECT_EQ(p[1].vibration, 0);
        EXPECT_EQ(p[2].carCode, 0u) << "the watching console";
    }
    omk1394::setInstance(nullptr);
    for (kzqx_menu::LinkNodeCar& car : cars) car = {};
}

}  // namespace

namespace {

class DemoKinds : public RaceKinds {
protected:
    RaceArcadeDemo& makeDemo() {
        RaceArcadeDemo& race = make<RaceArcadeDemo>();
        race.organization = &organization_;
        race.conductor = &conductor_;
        race.playerInput.port = &port_;
        return race;
    }
};

TEST_F(DemoKinds, TheAttractDemoIsAnArcadeRaceWithItsDisplayHiddenAndNoLapsOfItsOwn) {
    RaceBase* made = RaceBase::createKind("RaceArcadeDemo", nullptr, 0);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name(), "RaceArcadeDemo");
    RaceBase::destroyKind(made, 1);
    // The demo runner's own: made in the game's memory and given all of it back.
    const uint32_t free = gameHeapFreeTotal();
    RaceArcadeDemo* own = RaceArcadeDemo::create();
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own->name(), "RaceArcadeDemo");
    EXPECT_LT(gameHeapFreeTotal(), free);
    RaceArcadeDemo::destroy(own);
    EXPECT_EQ(gameHeapFreeTotal(), free);
    RaceArcadeDemo& race = makeDemo();
    EXPECT_EQ(race.raceDisplay.shownByPlayer, 0);
    EXPECT_EQ(race.laps(), 0);
    race.start(kRaceDemo);
    EXPECT_EQ(race.racePause.timeout, 30 * 60) << "its pause menu gives up after 30 s";
    EXPECT_EQ(race.idleTicks, 1800);
    race.finish();
}

TEST_F(DemoKinds, TheTimeLimitEndsTheDemoWithItsOwnCode) {
    RaceArcadeDemo& race = makeDemo();
    race.start(kRaceDemo);
    race.processEvents();
    EXPECT_EQ(race.endCode, 0);
    organization_.postEvent(7, 0, 2);
    race.processEvents();
    EXPECT_EQ(race.endCode, RaceArcadeDemo::kEndTimeLimit);
    EXPECT_EQ(organization_.eventCount(7), 0) << "taken";
    race.finish();
}

TEST_F(DemoKinds, ALiveDemoEndsWhenNobodyTouchesAnythingFor30Seconds) {
    // The counter is near its end; one tick with these buttons held, then one with none: the
    // race ends unless the held buttons counted as the player being there.
    struct Case {
        int mode;
        uint32_t held;
        int ends;
    } cases[] = {
        {kRaceLive, 0, 1},           {kRaceLive, 0x4, 1},       {kRaceLive, 0x8 | 0x4, 1}, {kRaceLive, 0x1, 0},
        {kRaceLive, kRaceThrottle, 0}, {kRaceReplay, 0, 0},     {kRaceDemo, 0, 0},
    };
    for (const Case& c : cases) {
        RaceArcadeDemo& race = makeDemo();
        race.start(c.mode);
        organization_.queue.clear();
        race.idleTicks = 2;
        race.playerInput.heldButtons = c.held;
        race.tickBy(1.0f / 60.0f);
        race.playerInput.heldButtons = 0;
        race.tickBy(1.0f / 60.0f);
        EXPECT_EQ(organization_.eventCount(1), c.ends) << c.mode << " " << c.held;
        race.finish();
    }
    // From the start, 1800 idle ticks end it and not one fewer.
    RaceArcadeDemo& race = makeDemo();
    race.start(kRaceLive);
    organization_.queue.clear();
    for (int t = 0; t < 1799; ++t) race.tickBy(1.0f / 60.0f);
    EXPECT_EQ(organization_.eventCount(1), 0);
    race.tickBy(1.0f / 60.0f);
    EXPECT_EQ(organization_.eventCount(1), 1);
    race.finish();
}

TEST_F(DemoKinds, ASinglePlayersReplayCarriesThePlayersControlsAfterTheHeader) {
    std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(0x20000), std::vector<uint8_t>(0x20000)};
    RaceSinglePlayer& live = make<RaceSinglePlayer>();
    live.organization = &organization_;
    live.playerInput.manager.attachBlock(blocks[0].data(), uint32_t(blocks[0].size()));
    live.playerInput.manager.restart();
    std::vector<RaceControls> given;
    for (int f = 0; f < 120; ++f) {
        RaceControls r{};
        r.throttle = int16_t(f < 60 ? 4096 : 0);
        r.steer = int16_t((f % 17) * 100 - 800);
        r.shift = int8_t(f == 30 ? 1 : 0);
        given.push_back(r);
        live.playerInput.manager.recorder.record(r);
    }
    live.playerInput.manager.recorder.finish();
    std::vector<uint8_t> saved(live.replaySize(), 0xEE);
    live.writeReplay(saved.data());
    saved_race::View view;
    ASSERT_TRUE(saved_race::check(saved.data(), saved.size(), &view));
    EXPECT_EQ(view.size, saved.size());
    EXPECT_EQ(view.recordedInputs, 1u);
    EXPECT_STREQ(view.name, "RaceSinglePlayer");
    RaceSinglePlayer& replay = make<RaceSinglePlayer>();
    replay.organization = &organization_;
    replay.playerInput.manager.attachBlock(blocks[1].data(), uint32_t(blocks[1].size()));
    replay.readReplayControls(view.controls(), view.controlsSize());
    replay.playerInput.setPlayMode(kRaceReplay);
    replay.playerInput.manager.restart();
    // Of 120 recorded frames 119 play back, in order; then the playback has ended.
    for (int f = 0; f < 119; ++f) {
        RaceControls r;
        replay.playerInput.read(r);
        ASSERT_EQ(std::memcmp(&r, &given[size_t(f)], sizeof r), 0) << "frame " << f;
    }
    RaceControls r;
    replay.playerInput.read(r);
    EXPECT_EQ(replay.playerInput.ended, 1u);
    // A replay whose controls have run out ends the race.
    replay.start(kRaceReplay);
    replay.playerInput.ended = 1;
    organization_.queue.clear();
    replay.tickBy(1.0f / 60.0f);
    EXPECT_EQ(organization_.eventCount(1), 1);
    replay.finish();
}

int demoCourseKind(const char* course) { return course[0] == 'W' ? 1 : course[0] == 'D' ? 2 : 0; }
// A race's course kind is its name's first letter's, as for courses; "R?" is an unknown race.
int demoRaceCourseKind(const char* race) { return race[0] == '?' ? -1 : demoCourseKind(race); }

TEST(AttractDemo, EachDemoStepsToTheNextEntryThePlayerMaySeeAndARaceOfItsCoursesKind) {
    const std::vector<AttractDemoEntry> list = {
        {"T1", "T-course", nullptr, 0, 0},  // 0
        {"W1", "W-course", nullptr, 0, 1},  // 1: after licence S only
        {"D1", "T-course", nullptr, 0, 0},  // 2: its race is on dirt, its course tarmac
        {"T2", "W-course", "CAR", 3, 0},    // 3
    };
    struct Case {
        int32_t index;
        bool licenceS;
        int32_t nextIndex, shown, entry;
    } cases[] = {
        {-1, false, 0, 0, 0},  // the first demo of the run is entry 0
        {0, false, 2, 2, 3},   // entry 1 is skipped; entry 2's race is not on tarmac: the next is
        {0, true, 1, 1, 1},    // with licence S entry 1 is shown
        {2, false, 3, 3, 1},   // entry 3 wants a wet race: entry 0 no, entry 1 yes (its race is)
        {3, false, 0, 0, 0},   // wraps
        {3, true, 0, 0, 0},
    };
    EXPECT_EQ(attractDemoIndex(), -1) << "the game's first demo is entry 0";
    for (const Case& c : cases) {
        int32_t index = c.index;
        const AttractDemoChoice choice = attractDemoChoose(list, index, c.licenceS, demoCourseKind, demoRaceCourseKind);
        EXPECT_EQ(index, c.nextIndex) << c.index << c.licenceS;
        EXPECT_EQ(choice.shown, c.shown) << c.index << c.licenceS;
        EXPECT_EQ(choice.entry, c.entry) << c.index << c.licenceS;
    }
    // No race of the kind anywhere: the last entry tried.
    const std::vector<AttractDemoEntry> none = {{"?1", "W-a", nullptr, 0, 0}, {"?2", "W-b", nullptr, 0, 0}, {"T3", "W-c", nullptr, 0, 0}};
    int32_t index = 0;
    AttractDemoChoice choice = attractDemoChoose(none, index, false, demoCourseKind, demoRaceCourseKind);
    EXPECT_EQ(choice.shown, 1);
    EXPECT_EQ(choice.entry, 0) << "tried 1, 2, 0";
    // Nothing that may be shown: no demo, the index as it was.
    const std::vector<AttractDemoEntry> locked = {{"T1", "T-a", nullptr, 0, 1}};
    index = -1;
    choice = attractDemoChoose(locked, index, false, demoCourseKind, demoRaceCourseKind);
    EXPECT_EQ(choice.entry, -1);
    EXPECT_EQ(index, -1);
    index = -1;
    EXPECT_EQ(attractDemoChoose({}, index, true, demoCourseKind, demoRaceCourseKind).entry, -1);
}

}  // namespace

namespace {

TEST_F(RaceKinds, ATimeTrialsReplayStoresOnlyThePlayersCarAndControls) {
    addCars(1);  // the player and the ghost
    std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(0x8000), std::vector<uint8_t>(0x8000)};
    RaceTimeTrial& live = makeTimeTrial();
    live.playerInput.manager.attachBlock(blocks[0].data(), uint32_t(blocks[0].size()));
    live.playerInput.manager.restart();
    RaceControls given{};
    given.throttle = 4096;
    for (int f = 0; f < 10; ++f) live.playerInput.manager.recorder.record(given);
    live.playerInput.manager.recorder.finish();
    std::vector<uint8_t> saved(live.replaySize(), 0xEE);
    live.writeReplay(saved.data());
    saved_race::View view;
    ASSERT_TRUE(saved_race::check(saved.data(), saved.size(), &view));
    EXPECT_EQ(view.cars, 1) << "the ghost is not stored";
    EXPECT_EQ(view.recordedInputs, 1u);
    EXPECT_STREQ(view.name, "RaceTimeTrial");
    RaceTimeTrial& replay = makeTimeTrial();
    replay.playerInput.manager.attachBlock(blocks[1].data(), uint32_t(blocks[1].size()));
    replay.ghostInput.ended = 0;
    replay.readReplayControls(view.controls(), view.controlsSize());
    EXPECT_EQ(replay.ghostInput.ended, 1u) << "no ghost in a replay";
    replay.playerInput.setPlayMode(kRaceReplay);
    replay.playerInput.manager.restart();
    RaceControls r;
    replay.playerInput.read(r);
    EXPECT_EQ(r.throttle, 4096);
    // A replay played to its end and then asked for again (the quick menu's replay after the one
    // that plays by itself) plays again rather than ending at its first tick.
    replay.start(kRaceReplay);
    for (int f = 0; f < 12 && !replay.playerInput.ended; ++f) replay.playerInput.read(r);
    ASSERT_EQ(replay.playerInput.ended, 1u);
    replay.finish();
    organization_.queue.clear();
    replay.start(kRaceReplay);
    replay.tickBy(1.0f / 60.0f);
    EXPECT_EQ(organization_.eventCount(1), 0) << "the second replay ended at once";
    replay.finish();
}

}  // namespace
