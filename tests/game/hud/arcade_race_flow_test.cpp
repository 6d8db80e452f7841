// The race runners from their quick menus. An arcade single race: a win shows the arcade trophy
// screen of the race's class between the race and its replay (no prize money; the trophy counted
// and its flag set), a second place shows none; the runner's end hands a place reached to the
// car-won screens. The races against the clock (time trial, free run, the career's machine test):
// the quick menu first, the run and its replay, a result that ranks named and stored in its table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "console/link/link_exchange.h"
#include "console/link/link_node.h"
#include "console/link/link_race.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "game/database/colour_databases.h"
#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/flow/game_object.h"
#include "game/hud/records/records_menu.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/battle_runs.h"
#include "game/race/kinds/career_runs.h"
#include "game/race/kinds/licence_test.h"
#include "game/race/kinds/pod_race.h"
#include "game/race/kinds/race_link_battle.h"
#include "game/save/game_status.h"
#include "console_images.h"
#include "demo_car_database.h"
#include "demo_name_entry.h"
#include "kernel_fixture.h"
#include "link_wire.h"
#include "log_capture.h"
#include "page_builder/page_script.h"
#include "race_display_fixture.h"
#include "race_flow_frames.h"
#include "race_pause_fixture.h"
#include "saved_product.h"
#include "scripted_menu_pad.h"

namespace {

// One colour for each model of the demo's cars, for one test: a car without a colour is no car.
struct DemoColours {
    DemoColours() {
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(names.data());
    }
    ~DemoColours() {
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
    }
    const std::string names = fixtures::string_file({"", "Silver"});
    const std::string colours = fixtures::carcolor({{nameToCode("car_a"), 4, {0x501}}, {nameToCode("car_b"), 4, {0x501}}},
                                                   {{0x501, 1, 1, 0x80C0C0C0u}});
};

// The rank display over the menus' buttons.
const char kRankLayer[] = "layer defaultLayer\nobject rank 220 330 200 40 3 class=rank_disp text=-\n";

class ArcadeRaceFlow : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_TIME_TRIAL", 3, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_TIME_ATTACK", 5, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_0_400", 7, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_MAX_SPEED_CHALLENGE", 8, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}},
                  {"RACE_MODE_2P_BATTLE", 2, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.sleepThread = runRaceFrames;
        h.wakeupThread = [](int) { return 0; };
        h.setActiveObject = [](GameObject* o) { gActive = o; };
        h.transitionStart = [](int, int) { gActive = nullptr; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
        addButtonMenu("menu/qm_arc_result.mbl", "menu/US/qm_arc_result1.pmb", "root", {"exit", "replay"}, true, kRankLayer);
        addButtonMenu("menu/arcade_mini.mbl", "menu/US/arcade_mini1.pmb", "arcade_mini", {"ok"}, false, kRankLayer);
        kzqx_menu::setFieldWaiter([](int) {});
        kzqx_menu::setMenuPadSource(&pad_);
    }
    void TearDown() override {
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
        gFrames = nullptr;
        gActive = nullptr;
        raceHostReset();
        RaceDisplayFixture::TearDown();
    }

    // The race as the test drives it: its cars from the fixture's conductor, `input` read from the
    // fixture's port and recording into a cleared block of controls for the replay.
    void drive(RaceBase& race, RaceInput& input) {
        race.conductor = &conductor_;
        input.port = &port_;
        std::fill(controls_.begin(), controls_.end(), uint8_t(0));
        input.manager.attachBlock(controls_.data(), uint32_t(controls_.size()));
    }
    std::vector<uint8_t> controls_ = std::vector<uint8_t>(0x8000, 0);

    // The throttle for two seconds, then out through the pause menu (Start, down to "exit",
    // decide, left to "yes", decide) with the player's car in at the place given (0 won), the
    // others behind and before it in entry order.
    void leaveThroughPause(RaceFrames& frames, RaceBase& race, int playerPlace) {
        frames.race = &race;
        frames.live = [](int frame) -> uint32_t {
            static const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
            if (frame < 120) return kControlDecide;
            const int n = (frame - 120) / 5;
            return (frame - 120) % 5 == 4 && n < 5 ? leave[n] : 0u;
        };
        frames.liveEnd = [this, playerPlace] {
            for (int i = 0; i < conductor_.count; ++i) {
                const int others = i == 0 ? playerPlace : i - 1 < playerPlace ? i - 1 : i;
                conductor_.car(i).racePosition = uint8_t(others);
            }
            conductor_.car(0).finished = 1;
        };
    }

    // The demo's class A race in the wagon: the throttle for two seconds, then out through the
    // pause menu with the player's car in at the place given (0 won); the prize screen's "OK"
    // once it takes the pad, then the quick menu's "exit". The menu link files read, in order.
    std::vector<std::string> raceARC_A1(kzqx_game::GameStatus& status, int playerPlace, ArcadeRace& run,
                                        const std::vector<uint32_t>& quickMenu = {0, 0, ScriptedMenuPad::kDecide},
                                        bool withRecords = true) {
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "a", "ARC_A1");
        if (!run.prepare(chosen, &status)) {
            ADD_FAILURE() << "the arcade race was not prepared";
            return {};
        }
        run.recordsStatus = withRecords ? &status : nullptr;
        RaceArcade& race = *run.race;
        drive(race, race.playerInput);
        RaceFrames frames;
        leaveThroughPause(frames, race, playerPlace);
        gFrames = &frames;
        // The trophy screen takes the pad only after it has shown the trophy for 180 fields: its
        // "OK" comes well after; then the quick menu's "exit" (its first button).
        std::vector<uint32_t> script(playerPlace == 0 ? 300 : 0, 0u);
        if (playerPlace == 0) script.push_back(ScriptedMenuPad::kDecide);
        script.insert(script.end(), quickMenu.begin(), quickMenu.end());
        pad_.play(script);
        RaceMenuFiles::reads().clear();
        run.run();
        modes_ = frames.modes;
        const std::vector<std::string> pages = linkFilesRead();
        for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
        return pages;
    }

    // A race against the clock from its quick menu: "start" there, the throttle for two seconds,
    // then the player's car crosses the line (the run ends by itself some seconds later) with
    // `lap` as its best lap; after it the same quick menu, whose page now offers "exit" alone.
    // The menu link files read, in order.
    template <class Run>
    std::vector<std::string> raceAgainstTheClock(Run& run, const char* linkFile, const char* pageFile, uint32_t lap,
                                                 bool nameEntry = false) {
        addButtonMenu(linkFile, pageFile, "root", {"start"}, true, kRankLayer);
        auto& race = *run.race;
        drive(race, race.playerInput);
        RaceFrames frames;
        frames.race = &race;
        frames.live = [&](int frame) -> uint32_t {
            if (frame == 120) run.organization->postEvent(5, 0, 0);
            return frame < 120 ? kControlDecide : 0u;
        };
        frames.liveEnd = [&] {
            conductor_.car(0).finished = 1;
            conductor_.car(0).bestLap = lap;
            conductor_.car(0).topSpeedReached = topSpeed_;
            addButtonMenu(linkFile, pageFile, "root", {"exit"}, true, kRankLayer);
        };
        gFrames = &frames;
        // The quick menu's button; the name entry page, when the lap ranks, after its fade-in:
        // start (to END), decide; the quick menu's button again.
        std::vector<uint32_t> script = {0, 0, ScriptedMenuPad::kDecide};
        if (nameEntry) {
            script.resize(script.size() + 40, 0u);
            for (uint32_t key : {kMenuStart, uint32_t(ScriptedMenuPad::kDecide)}) {
                script.resize(script.size() + 8, 0u);
                script.push_back(key);
            }
        }
        for (uint32_t p : {0u, 0u, uint32_t(ScriptedMenuPad::kDecide)}) script.push_back(p);
        pad_.play(script);
        RaceMenuFiles::reads().clear();
        if constexpr (std::is_same_v<decltype(run.run()), bool>) best_ = run.run();
        else run.run();
        modes_ = frames.modes;
        frameCount_ = frames.frame;
        const std::vector<std::string> pages = linkFilesRead();
        for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
        return pages;
    }

    // The menu link files read since the last clear, in order.
    static std::vector<std::string> linkFilesRead() {
        std::vector<std::string> pages;
        for (const std::string& r : RaceMenuFiles::reads())
            if (r.find(".mbl") != std::string::npos) pages.push_back(r);
        return pages;
    }
    // A two-player race on the fixture's conductor, player 2 on the port given, each race ended
    // after 130 frames on the throttle.
    void twoPlayerFrames(RaceSplitBattle& race, ScriptedPort& second, RaceFrames& frames) {
        race.conductor = &conductor_;
        race.players[0].port = &port_;
        race.players[1].port = &second;
        frames.race = &race;
        frames.live = [&race](int frame) -> uint32_t {
            if (frame % 130 == 129) race.endRequest = 1;
            return kControlDecide;
        };
    }
    // A runner over the frames given whose two quick menus each take their one button.
    template <class Run>
    void runTwoMenus(RaceFrames& frames, Run& run) {
        gFrames = &frames;
        pad_.play({0, 0, ScriptedMenuPad::kDecide, 0, 0, ScriptedMenuPad::kDecide});
        RaceMenuFiles::reads().clear();
        run.run();
    }

    // The demo data's name entry page; each field ticks the screen given to the object runner.
    void useNameEntry() {
        std::string error;
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoNameEntryMbl, &links, &error)) << error;
        RaceMenuFiles::files()["menu/name_entry.mbl"] = pagebuild::build(links);
        RaceMenuFiles::addPage("menu/US/name_entry1.pmb", kDemoNameEntryPmb);
        kzqx_menu::setFieldWaiter([](int fields) {
            for (int i = 0; i < fields; ++i)
                if (GameObject* screen = requestedActiveObject()) screen->tick();
        });
    }
    static constexpr uint32_t kMenuStart = 0x10, kMenuDown = 2;

    RaceMenuFiles files_;
    ScriptedMenuPad pad_;
    ScriptedPort port_;
    std::vector<int> modes_;
    int frameCount_ = 0;
    bool best_ = false;
    float topSpeed_ = 0;  // the top speed the player's car reached, m/s  // a time trial's answer: its lap took the course's first place
};

TEST_F(ArcadeRaceFlow, AWinShowsTheArcadeTrophyOfTheRacesClassBeforeTheReplay) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    const int64_t credits = status.fixed.credits;
    ArcadeRace run;
    const std::vector<std::string> pages = raceARC_A1(status, 0, run);
    EXPECT_EQ(pages, (std::vector<std::string>{"menu/arcade_mini.mbl", "menu/qm_arc_result.mbl"}));
    EXPECT_EQ(modes_, (std::vector<int>{kRaceLive, kRaceReplay})) << "the race, the trophy, then its replay";
    EXPECT_EQ(run.place, 0);
    // An arcade trophy carries no money: the credits stay; the trophy is counted and the first
    // arcade kind's win flag (bit 11 + 1) set.
    EXPECT_EQ(status.fixed.credits, credits);
    EXPECT_EQ(status.fixed.totalPrizeMoney, 0);
    EXPECT_EQ(status.fixed.trophyCount, 1);
    EXPECT_EQ(status.fixed.prizeScreenFlags, 0x1000u);
    EXPECT_TRUE(log.contains("menus: prize screen page arcade_mini")) << log.text();
    EXPECT_TRUE(log.contains("game: arcade race ARC_A1: place 1")) << log.text();
}

TEST_F(ArcadeRaceFlow, ASecondPlaceShowsNoTrophy) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    kzqx_game::GameStatus status;
    status.reset();
    ArcadeRace run;
    const std::vector<std::string> pages = raceARC_A1(status, 1, run);
    EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_arc_result.mbl"}));
    EXPECT_EQ(run.place, 1);
    EXPECT_EQ(status.fixed.trophyCount, 0);
    EXPECT_EQ(status.fixed.prizeScreenFlags, 0u);
}

// "records" on the arcade result menu opens the course's free-run records (here without the
// records screen's page file) and comes back to the menu; with no records kept nothing opens.
TEST_F(ArcadeRaceFlow, TheResultMenusRecordsOpenTheCoursesRecordsAndComeBack) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    addButtonMenu("menu/qm_arc_result.mbl", "menu/US/qm_arc_result1.pmb", "root", {"records", "exit"}, true, kRankLayer);
    for (bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "records kept" : "none kept");
        LogCapture log;
        kzqx_game::GameStatus status;
        status.reset();
        ArcadeRace run;
        // "records" (the first button); then down to "exit".
        raceARC_A1(status, 1, run, {0, 0, ScriptedMenuPad::kDecide, 0, 0, 0, kMenuDown, 0, 0, ScriptedMenuPad::kDecide}, kept);
        EXPECT_TRUE(log.contains("menus: quick menu answered 17")) << log.text();
        EXPECT_EQ(log.contains("menus: records: menu/records.mbl is missing"), kept) << log.text();
        EXPECT_EQ(log.contains("game: no records to show"), !kept) << log.text();
        EXPECT_TRUE(log.contains("menus: quick menu answered 1")) << log.text();
        EXPECT_EQ(modes_, (std::vector<int>{kRaceLive, kRaceReplay})) << "the race and its replay, nothing more";
    }
}

// A time trial's quick menu comes first; "start" runs the timed lap and its replay, and the
// menu comes back. A lap that ranks in the course's table is named on the name entry page and
// takes its place, the slower times moving down; a first place is the runner's answer (the
// car-won screen follows). A lap slower than the whole table opens no page and enters nothing.
TEST_F(ArcadeRaceFlow, ATimeTrialRunsItsLapBetweenItsMenusAndRanksIt) {
    struct Case {
        uint32_t lap;
        int rank;
        bool best;
        uint32_t times[3];  // the table's first three after the run
    } cases[] = {
        {95000, -1, false, {60000, 61000, 62000}},
        {60500, 1, false, {60000, 60500, 61000}},
        {59000, 0, true, {59000, 60000, 61000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lap);
        LogCapture log;
        useNameEntry();
        kzqx_game::GameStatus status;
        status.reset();
        std::snprintf(status.menuState.entryName, sizeof status.menuState.entryName, "%s", "KZ8");
        // Course 4's table (race "AT05"): twelve times from 1'00.000 up, one a second.
        uint32_t* const times = status.timeTrials.table(4)->times;
        for (int r = 0; r < 12; ++r) times[r] = 60000 + 1000u * r;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, "AT05");
        TimeTrialRace run;
        ASSERT_TRUE(run.prepare(chosen, &status));
        const std::vector<std::string> pages =
            raceAgainstTheClock(run, "menu/qm_arc_tt_ltd.mbl", "menu/US/qm_arc_tt_ltd1.pmb", c.lap, c.rank >= 0);
        std::vector<std::string> expected = {"menu/qm_arc_tt_ltd.mbl", "menu/qm_arc_tt_ltd.mbl"};
        if (c.rank >= 0) expected.insert(expected.begin() + 1, "menu/name_entry.mbl");
        EXPECT_EQ(pages, expected);
        EXPECT_EQ(modes_, (std::vector<int>{kRaceLive, kRaceReplay})) << "the lap, then its replay";
        // The finish ends the run some seconds after the line, not at once.
        EXPECT_GT(frameCount_, 120 + 10 * 60);
        EXPECT_EQ(best_, c.best);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(times[r], c.times[r]) << "rank " << r;
        if (c.rank >= 0) {
            EXPECT_STREQ(status.timeTrials.name(4, c.rank), "KZ8");
        }
        char line[64];
        std::snprintf(line, sizeof line, "game: time trial lap %u ms: rank %d", unsigned(c.lap), c.rank);
        EXPECT_TRUE(log.contains(line)) << log.text();
        EXPECT_TRUE(log.contains("menus: quick menu answered 6")) << log.text();
        EXPECT_TRUE(log.contains("menus: quick menu answered 1")) << log.text();
        kzqx_menu::setFieldWaiter([](int) {});
    }
}

// The time trial's demonstration from its quick menu: without the course's demo file on the
// disc nothing is raced, and the player's gear choice and the run's ranking stay as they were.
TEST_F(ArcadeRaceFlow, ATimeTrialsDemonstrationWithoutItsDemoFileRacesNothing) {
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, "AT05");
    TimeTrialRace run;
    ASSERT_TRUE(run.prepare(chosen, &status));
    addButtonMenu("menu/qm_arc_tt_ltd.mbl", "menu/US/qm_arc_tt_ltd1.pmb", "root", {"demo", "exit"}, true, kRankLayer);
    RaceOrganization& o = *run.organization;
    o.setEntrySetupValue1(1, 0);
    const int32_t unranked = o.unranked;
    RaceFrames frames;
    frames.race = run.race;
    frames.live = [](int) { return 0u; };
    gFrames = &frames;
    // "demo" (the first button); then down to "exit".
    pad_.play({0, 0, ScriptedMenuPad::kDecide, 0, 0, 0, kMenuDown, 0, 0, ScriptedMenuPad::kDecide});
    run.run();
    EXPECT_TRUE(log.contains("menus: quick menu answered 15")) << log.text();
    EXPECT_TRUE(log.contains("PC: demo file demo/AT05: missing")) << log.text();
    EXPECT_TRUE(log.contains("menus: quick menu answered 1")) << log.text();
    EXPECT_TRUE(frames.modes.empty()) << "no race ran";
    EXPECT_EQ(o.unranked, unranked);
    EXPECT_EQ(o.entry(0)->setupValue1, 1);
}

// The licence test's quick menu plays the test's race behind it, counting nothing, and "exit"
// leaves the test with its ranking as it was.
TEST_F(ArcadeRaceFlow, ALicenceTestsQuickMenuPlaysItsRaceBehindAndExitLeaves) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    status.menuState.setRaceId("L0B0008");
    LicenceTestRun run;
    ASSERT_TRUE(run.prepare(&status));
    addButtonMenu("menu/qm_kz_license.mbl", "menu/US/qm_kz_license1.pmb", "root", {"exit"}, true, kRankLayer);
    RaceOrganization& o = *run.organization;
    const int32_t unranked = o.unranked;
    static RaceBase* watched;
    static RaceOrganization* watchedOrganization;
    static int behind;
    static int32_t unrankedBehind;
    watched = run.race;
    watchedOrganization = &o;
    behind = -1;
    unrankedBehind = -1;
    RaceFrames frames;
    frames.race = run.race;
    frames.live = [](int) { return 0u; };
    gFrames = &frames;
    pad_.play({0, 0, 0, 0, ScriptedMenuPad::kDecide});
    // Each field of the menu: what the race behind it is doing.
    kzqx_menu::setFieldWaiter([](int) {
        if (behind < 0 && watched->mode == kRaceReplay) {
            behind = watched->mode;
            unrankedBehind = watchedOrganization->unranked;
        }
    });
    run.run();
    kzqx_menu::setFieldWaiter([](int) {});
    EXPECT_TRUE(log.contains("menus: quick menu answered 1")) << log.text();
    EXPECT_EQ(behind, kRaceReplay) << "the race behind the menu is played back";
    EXPECT_EQ(unrankedBehind, 1) << "and counts nothing";
    EXPECT_EQ(o.unranked, unranked);
    EXPECT_TRUE(frames.modes.empty()) << "no run of its own";
}

// A free run's quick menu comes first too; a best lap that ranks in the course's table is named
// on the name entry page (the name last given comes back) and stored with the car at its rank,
// the slower records moving down; a lap that ranks nowhere opens no page.
TEST_F(ArcadeRaceFlow, AFreeRunsRankingLapIsNamedAndStoredWithItsCarBetweenItsMenus) {
    // Only the courses of the product's free-run list keep records.
    GcfConfig config;
    config.sections = {kGcfCourses};
    config.courses = {{"TIME_ATTACK", "C001", 1, 0, 0, 3000}};
    SavedProduct product(config);
    ASSERT_TRUE(product);
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    const uint32_t none = kNoRaceTime;
    struct Case {
        uint32_t lap;
        int rank;
        uint32_t times[4];  // the table's first four after the run
    } cases[] = {
        {65000, 1, {60000, 65000, 70000, none}},
        {50000, 0, {50000, 60000, 70000, none}},
        {0x400000, -1, {60000, 70000, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lap);
        LogCapture log;
        useNameEntry();
        kzqx_game::GameStatus status;
        status.reset();
        std::snprintf(status.menuState.entryName, sizeof status.menuState.entryName, "%s", "KZ8");
        RecordRankTable& table = *status.freeRuns.table("C001");
        table.clear(false);
        table.values[0] = 60000, table.values[1] = 70000;
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "C001", nullptr);
        FreeRunRace run;
        ASSERT_TRUE(run.prepare(chosen, &status, false));
        const std::vector<std::string> pages =
            raceAgainstTheClock(run, "menu/qm_arc_tt_free.mbl", "menu/US/qm_arc_tt_free1.pmb", c.lap, c.rank >= 0);
        std::vector<std::string> expected = {"menu/qm_arc_tt_free.mbl", "menu/qm_arc_tt_free.mbl"};
        if (c.rank >= 0) expected.insert(expected.begin() + 1, "menu/name_entry.mbl");
        EXPECT_EQ(pages, expected);
        EXPECT_EQ(modes_, (std::vector<int>{kRaceLive, kRaceReplay})) << "the run, then its replay";
        for (int i = 0; i < 4; ++i) EXPECT_EQ(table.values[i], c.times[i]) << "rank " << i;
        if (c.rank >= 0) {
            EXPECT_STREQ(table.names[c.rank], "KZ8");
            EXPECT_EQ(table.carCodes[c.rank], nameToCode("car_b1"));
        }
        char line[64];
        std::snprintf(line, sizeof line, "game: free run best lap %u ms: rank %d", unsigned(c.lap), c.rank);
        EXPECT_EQ(log.contains(line), c.rank >= 0) << log.text();
        kzqx_menu::setFieldWaiter([](int) {});
    }
}

// A machine test from the career: the garage car runs the test of the menu state's race id
// between two of the test's quick menus; a 0-400 m or 0-1000 m time ranks in its own table (the
// faster the better), a top speed, as m/s x 1000, in the third (the higher the better), each
// named on the name entry page and stored with the car.
TEST_F(ArcadeRaceFlow, AMachineTestRanksItsTimeOrTopSpeedInItsOwnTable) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const struct {
        const char* raceId;
        const char* page;
        int table;
        uint32_t lap;
        float topSpeed;
        uint32_t held[2];  // the table's first two before the run
        int rank;
        uint32_t after[3];  // its first three after it
    } cases[] = {
        {"M400", "qm_kz_mt_400", 0, 14500, 60.0f, {14000, 15000}, 1, {14000, 14500, 15000}},
        {"M1000", "qm_kz_mt_1000", 1, 25000, 70.0f, {26000, 27000}, 0, {25000, 26000, 27000}},
        {"MMAX", "qm_kz_mt_max", 2, 90000, 80.5f, {90000, 70000}, 1, {90000, 80500, 70000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raceId);
        LogCapture log;
        useNameEntry();
        kzqx_game::GameStatus status;
        status.reset();
        std::snprintf(status.menuState.entryName, sizeof status.menuState.entryName, "%s", "KZ8");
        const uint64_t wagon = useCarCell(status, "car_b1");
        std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", c.raceId);
        RecordRankTable& table = *status.machineTests.table(c.table);
        table.clear(c.table == 2);
        table.values[0] = c.held[0], table.values[1] = c.held[1];
        MachineTestRun run;
        ASSERT_TRUE(run.prepare(&status));
        topSpeed_ = c.topSpeed;
        const std::string linkFile = std::string("menu/") + c.page + ".mbl";
        const std::string pageFile = std::string("menu/US/") + c.page + "1.pmb";
        const std::vector<std::string> pages = raceAgainstTheClock(run, linkFile.c_str(), pageFile.c_str(), c.lap, true);
        EXPECT_EQ(pages, (std::vector<std::string>{linkFile, "menu/name_entry.mbl", linkFile}));
        EXPECT_EQ(modes_, (std::vector<int>{kRaceLive, kRaceReplay})) << "the test, then its replay";
        for (int i = 0; i < 3; ++i) EXPECT_EQ(table.values[i], c.after[i]) << "rank " << i;
        EXPECT_STREQ(table.names[c.rank], "KZ8");
        EXPECT_EQ(table.carCodes[c.rank], wagon);
        char line[64];
        std::snprintf(line, sizeof line, "game: machine test %d: %u: rank %d", c.table, unsigned(c.after[c.rank]), c.rank);
        EXPECT_TRUE(log.contains(line)) << log.text();
        kzqx_menu::setFieldWaiter([](int) {});
    }
}

// The machine test's quick menu before the run: RECORDS opens the records screen (here without
// its page, which it says), not the car's settings; EXIT then leaves with nothing run.
TEST_F(ArcadeRaceFlow, AMachineTestsRecordsButtonOpensTheRecordsScreen) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    useCarCell(status, "car_b1");
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "M400");
    MachineTestRun run;
    ASSERT_TRUE(run.prepare(&status));
    addButtonMenu("menu/qm_kz_mt_400.mbl", "menu/US/qm_kz_mt_4001.pmb", "root", {"records", "exit"}, true, kRankLayer);
    run.race->conductor = &conductor_;
    run.race->playerInput.port = &port_;
    RaceFrames frames;
    frames.race = run.race;
    frames.live = [](int) -> uint32_t { return 0u; };
    gFrames = &frames;
    // RECORDS (first), decide; back on the quick menu, down to EXIT, decide.
    pad_.play({0, 0, ScriptedMenuPad::kDecide, 0, 0, 0, kMenuDown, 0, 0, ScriptedMenuPad::kDecide});
    RaceMenuFiles::reads().clear();
    run.run();
    EXPECT_TRUE(frames.modes.empty()) << "no test was run";
    EXPECT_TRUE(log.contains("menus: records: menu/records.mbl is missing")) << log.text();
    EXPECT_EQ(linkFilesRead(),
              (std::vector<std::string>{"menu/qm_kz_mt_400.mbl", "menu/records.mbl", "menu/qm_kz_mt_400.mbl"}))
        << "the quick menu, the records screen's page looked for, the quick menu again";
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
    gFrames = nullptr;
}

// The records screen over the machine test's 0-400 m board, its page served: while it runs its
// page lists the board's twelve ranks, the first with the time the board holds as a lap time;
// cancel leaves it for the quick menu again.
TEST_F(ArcadeRaceFlow, TheRecordsScreenListsTheMachineTestsBoardUntilCancelLeavesIt) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    kzqx_game::GameStatus status;
    status.reset();
    const uint64_t car = useCarCell(status, "car_b1");
    ASSERT_EQ(machineTestRecord(status, 0, 14250, car, 0.0f), 0);
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "M400");
    MachineTestRun run;
    ASSERT_TRUE(run.prepare(&status));
    addButtonMenu("menu/qm_kz_mt_400.mbl", "menu/US/qm_kz_mt_4001.pmb", "root", {"records", "exit"}, true, kRankLayer);
    // The records page: the rank button template, the list box and the columns it fills.
    RaceMenuFiles::addPage("menu/US/records1.pmb",
                           "page records_free_tt\n"
                           "root rank_button 100 300 440 28 10 colour=4070C0FF\n"
                           "layer defaultLayer\n"
                           "object menu_records 100 40 440 360 5\n"
                           "layer hidden\n"
                           "plain record_rank 110 380 30 20 11 text=-\n"
                           "plain record_name 150 382 120 16 11 text=-\n"
                           "plain record_data 280 380 100 20 11 text=-\n");
    std::vector<pagebuild::LinkPage> links;
    std::string error;
    // A rank's button opens its panel; cancel leaves the page, which has no return page.
    ASSERT_TRUE(pagebuild::parseLinkScript("page records_free_tt 1 110\nlink rank_button select_panel_normal 1\n", &links,
                                           &error))
        << error;
    RaceMenuFiles::files()["menu/records.mbl"] = pagebuild::build(links);
    run.race->conductor = &conductor_;
    run.race->playerInput.port = &port_;
    RaceFrames frames;
    frames.race = run.race;
    frames.live = [](int) -> uint32_t { return 0u; };
    gFrames = &frames;
    // The records screen stepped field by field as the object runner would, and what its page
    // lists noted.
    static int ranksListed;
    static std::string firstRecord;
    ranksListed = -1;
    firstRecord.clear();
    kzqx_menu::setFieldWaiter([](int fields) {
        auto* screen = dynamic_cast<kzqx_menu::RenderBase*>(requestedActiveObject());
        if (!screen) return;
        kzqx_menu::RecordsButtonList* list = nullptr;
        std::vector<kzqx_menu::Object*> open{&screen->root};
        while (!open.empty() && !list) {
            kzqx_menu::Object* o = open.back();
            open.pop_back();
            for (kzqx_menu::Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
            list = dynamic_cast<kzqx_menu::RecordsButtonList*>(o);
        }
        if (!list || !list->arg) return;
        ranksListed = list->count();
        kzqx_menu::RecordsRow row;
        kzqx_menu::recordsRow(*list->arg, 0, row);
        firstRecord = row.record;
        for (int i = 0; i < fields; ++i) screen->tick();
    });
    // RECORDS (first), decide; on the records page, once it has faded in, cancel; back on the
    // quick menu, down to EXIT, decide.
    std::vector<uint32_t> script = {0, 0, ScriptedMenuPad::kDecide};
    script.resize(script.size() + 60, 0);
    for (uint32_t press : {ScriptedMenuPad::kCancel, 0u, 0u, 0u, kMenuDown, 0u, 0u, ScriptedMenuPad::kDecide})
        script.push_back(press);
    pad_.play(script);
    LogCapture log;
    RaceMenuFiles::reads().clear();
    run.run();
    kzqx_menu::setFieldWaiter([](int) {});
    EXPECT_TRUE(frames.modes.empty()) << "no test was run";
    EXPECT_EQ(linkFilesRead(),
              (std::vector<std::string>{"menu/qm_kz_mt_400.mbl", "menu/records.mbl", "menu/qm_kz_mt_400.mbl"}))
        << log.text();
    EXPECT_EQ(ranksListed, 12);
    EXPECT_EQ(firstRecord, "0'14.250");
    EXPECT_TRUE(log.contains("menus: quick menu answered 1")) << log.text();
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
    gFrames = nullptr;
}

// A pod race: the race and its replay at once, then the result's quick menu; "try again" races
// and replays again. The board shows the cars in race order with the player's row marked, or six
// empty rows when the player did not finish; an arcade car's settings are locked, and ghosts and
// the demonstration are never offered.
TEST_F(ArcadeRaceFlow, APodRaceRacesAndReplaysAtOnceAndAgainFromItsQuickMenu) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    for (bool finished : {true, false}) {
        SCOPED_TRACE(finished ? "second place" : "not finished");
        addButtonMenu("menu/qm_arc_result.mbl", "menu/US/qm_arc_result1.pmb", "root", {"try_again"}, true, kRankLayer);
        kzqx_game::GameStatus status;
        status.reset();
        kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "a", "ARC_A1");
        PodRace run;
        ASSERT_TRUE(run.prepare(chosen, &status));
        RaceArcade& race = *run.race;
        drive(race, race.playerInput);
        RaceFrames frames;
        leaveThroughPause(frames, race, 1);
        // The race ends soon after the start (how it ends is the race's own business).
        frames.live = [&race](int frame) -> uint32_t {
            if (frame % 130 == 129) race.endRequest = 1;
            return kControlDecide;
        };
        int races = 0;
        const std::function<void()> placed = frames.liveEnd;
        frames.liveEnd = [&] {
            if (finished) placed();
            conductor_.car(0).bestLap = 61000;
            conductor_.car(1).bestLap = 59000;
            // After the second race the result's menu leaves.
            if (++races == 2) addButtonMenu("menu/qm_arc_result.mbl", "menu/US/qm_arc_result1.pmb", "root", {"exit"}, true, kRankLayer);
        };
        runTwoMenus(frames, run);
        const std::vector<std::string> pages = linkFilesRead();
        EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_arc_result.mbl", "menu/qm_arc_result.mbl"}));
        EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive, kRaceReplay, kRaceLive, kRaceReplay}));
        const QuickMenuContext& board = run.board;
        EXPECT_EQ(board.settingLocked, 1) << "an arcade car";
        EXPECT_EQ(board.ghostLoadLocked, 1);
        EXPECT_EQ(board.demoLocked, 1);
        EXPECT_EQ(board.replayAvailable, 1);
        EXPECT_EQ(board.bestTime, 61000u) << "the player's best lap, not another car's";
        for (int row = 0; row < QuickMenuContext::kListRows; ++row) {
            if (finished && row < conductor_.count) {
                EXPECT_EQ(board.listRows[row].highlight, row == 1 ? 1 : 0) << "row " << row;
                if (row == 1) {
                    EXPECT_EQ(board.listRows[row].carCode, nameToCode("car_b1"));
                }
            } else {
                EXPECT_EQ(board.listRows[row].time, kNoRaceTime) << "row " << row;
                EXPECT_EQ(board.listRows[row].carCode, 0u) << "row " << row;
            }
        }
        for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
    }
}

// The split-screen battle: the race and its replay at once, then the two players' quick menu;
// "try again" races and replays again. Before each race every player's entry takes that player's
// gear choice, vibration and steering mode, and the two assist flags of that player's assist mode
// (mode 1: traction control without the driving aids; mode 3: the aids without traction control).
TEST_F(ArcadeRaceFlow, ASplitScreenBattleSetsUpEachPlayerBeforeEveryRace) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    addButtonMenu("menu/qm_arc_2p_result.mbl", "menu/US/qm_arc_2p_result1.pmb", "root", {"try_again"}, true, kRankLayer);
    kzqx_game::GameStatus status;
    status.reset();
    status.options.values[kOptVibration1] = 1;
    status.options.values[kOptVibration2] = 0;
    status.options.values[kOptSteerAssist1] = 0;
    status.options.values[kOptSteerAssist2] = 2;
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, nullptr);
    chosen.car2Code = "car_a1";
    chosen.courseCode = "a";
    chosen.manual1 = 1;
    chosen.manual2 = 0;
    chosen.assist1 = 1;
    chosen.assist2 = 3;
    SplitBattleRace run;
    ASSERT_TRUE(run.prepare(chosen, &status));
    RaceSplitBattle& race = *run.race;
    ScriptedPort second;
    RaceFrames frames;
    twoPlayerFrames(race, second, frames);
    int races = 0;
    struct Entry {
        int32_t gear, vibration, wheel, traction, aids;
    };
    std::vector<Entry> seen;
    frames.liveEnd = [&] {
        for (int i = 0; i < 2; ++i) {
            const RaceEntryCar& e = *run.organization->entry(i);
            seen.push_back({e.setupValue1, e.vibration, e.wheelMode, e.tractionAllowed, e.aidsAllowed});
            // What the next race's set-up must put right again.
            run.organization->setEntrySetupValue1(7, i);
            run.organization->setEntryAidsAllowed(5, i);
        }
        if (++races == 2) addButtonMenu("menu/qm_arc_2p_result.mbl", "menu/US/qm_arc_2p_result1.pmb", "root", {"exit"}, true, kRankLayer);
    };
    runTwoMenus(frames, run);
    const std::vector<std::string> pages = linkFilesRead();
    EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_arc_2p_result.mbl", "menu/qm_arc_2p_result.mbl"}));
    EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive, kRaceReplay, kRaceLive, kRaceReplay}));
    ASSERT_EQ(seen.size(), 4u);
    const Entry expected[2] = {{1, 1, 0, 1, 0}, {0, 0, 2, 0, 1}};
    for (size_t k = 0; k < seen.size(); ++k) {
        const Entry& want = expected[k % 2];
        SCOPED_TRACE(testing::Message() << "race " << k / 2 + 1 << ", player " << k % 2 + 1);
        EXPECT_EQ(seen[k].gear, want.gear);
        EXPECT_EQ(seen[k].vibration, want.vibration);
        EXPECT_EQ(seen[k].wheel, want.wheel);
        EXPECT_EQ(seen[k].traction, want.traction);
        EXPECT_EQ(seen[k].aids, want.aids);
    }
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
}

// The link battle's runner: one live run of the race, then back to the arcade menu (no replay,
// no quick menu). On the PC's empty bus the race opens no exchange and never ends by itself: the
// frames end it here.
TEST_F(ArcadeRaceFlow, ALinkBattleRunsOneLiveRaceAndGoesBack) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "a", "ALNK0001");
    LinkBattleRace run;
    ASSERT_TRUE(run.prepare(chosen, &status));
    RaceLinkBattle& race = *run.race;
    drive(race, race.ownInput);
    RaceFrames frames;
    frames.race = &race;
    frames.live = [&race](int frame) -> uint32_t {
        if (frame == 129) race.endRequest = 1;
        return kControlDecide;
    };
    gFrames = &frames;
    RaceMenuFiles::reads().clear();
    run.run();
    EXPECT_EQ(frames.modes, std::vector<int>{kRaceLive});
    EXPECT_EQ(frames.frame, 130);
    EXPECT_TRUE(linkFilesRead().empty()) << "no quick menu";
    EXPECT_EQ(linkExchangeSuspended(), 0);
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
}

// The console kernel for a test of the race flow: the race runs on a game thread beside the link
// exchange's thread.
class RaceKernel : public KernelTest {
public:
    void TestBody() override {}
};

// The frame's packet to the exchange and the other consoles' packets from it, as the game's boot
// wires them.
const LinkCalls kWireLinkCalls{
    linkOwnNode, [] { return omk1394::instance() && omk1394::instance()->busValid ? 1 : 0; },
    [](int node) { return node >= 0 && omk1394::instance() && node < omk1394::instance()->nodeCount ? 1 : 0; },
    link_exchange_poll, link_exchange_received};

// Over the test wire with another racing console: each frame of the race waits for its controls
// exchanged with the other console, and the race ends by itself when the other console's player
// quits (his quit comes with his next record); the runner goes back with the exchange closed.
TEST_F(ArcadeRaceFlow, ALinkBattleOverTheWireEndsWhenTheOtherConsoleQuits) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    LinkWire wire;
    omk1394 node(0x20002, wire.side(0));
    ASSERT_EQ(node.read_bus(), 1);
    node.set_kind(0, kLinkRacing);
    node.set_kind(1, kLinkRacing);
    omk1394::setInstance(&node);
    link_set_bus(wire.side(0));
    control_set_link(&kWireLinkCalls);
    portTable.steering[0].pad = &portTable.pads[0];
    portTable.steering[0].wheel = &portTable.wheels[0];
    kzqx_menu::arcadeLinkState().cars[0] = {nameToCode("car_a1"), 0, 0, 0};
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", "a", "ALNK0001");
    RaceKernel kernel;
    kernel.SetUp();
    {
        LinkBattleRace run;
        ASSERT_TRUE(run.prepare(chosen, &status));
        RaceLinkBattle& race = *run.race;
        EXPECT_EQ(race.ownNode, 1);
        drive(race, race.ownInput);
        // Each frame also draws the race's views, as the game's display does.
        RaceFrames frames;
        frames.race = &race;
        int draws = 0;
        frames.live = [&](int) -> uint32_t {
            race.drawViews();
            ++draws;
            return kControlDecide;
        };
        gFrames = &frames;
        // The other console: its first transfer, then a record a frame; its player quits with
        // the 60th.
        constexpr int kQuitWith = 60;
        LinkExchange other;
        other.bus = wire.side(1);
        std::thread console([&] {
            other.reset(0, 2);
            for (int step = 0; step <= kQuitWith; ++step) {
                if (step == kQuitWith) other.pendingEnd = kLinkEndAbort;
                other.step();
            }
        });
        LogCapture log;
        kernel.run([&] { run.run(); });
        console.join();
        EXPECT_EQ(frames.modes, std::vector<int>{kRaceLive});
        // A frame a record: the race ends a frame or two after the quit came with the 60th.
        EXPECT_GE(frames.frame, kQuitWith);
        EXPECT_LE(frames.frame, kQuitWith + 5) << "the race ended by itself with the other's quit";
        EXPECT_EQ(draws, frames.frame);
        EXPECT_TRUE(log.contains("game: race ended")) << log.text();
        EXPECT_EQ(link_exchange_running(), 0) << "the exchange closed with the race";
        EXPECT_EQ(linkQuitReceived(), 0);
        EXPECT_EQ(other.state, 0) << "its own quit comes back cleared";
        for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
    }
    kernel.TearDown();
    control_set_link(nullptr);
    portTable.steering[0].pad = nullptr;
    portTable.steering[0].wheel = nullptr;
    kzqx_menu::arcadeLinkState().cars[0] = {};
    link_set_bus(nullptr);
    omk1394::setInstance(nullptr);
}

// A player who chose no car races the garage car of that player's cell; a chosen car wins over
// the cell.
TEST_F(ArcadeRaceFlow, ASplitScreenPlayerWithoutAChosenCarRacesTheGarageCar) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GarageCar& cell = status.menuState.car2Cell;
    cell.record.filled = 1;
    const uint64_t coupe = nameToCode("car_a1");
    for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(coupe >> (8 * i));
    status.menuState.car1 = &cell;
    status.menuState.car2 = &cell;
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, nullptr);
    chosen.car2Code = nullptr;
    chosen.courseCode = "a";
    SplitBattleRace run;
    ASSERT_TRUE(run.prepare(chosen, &status));
    EXPECT_EQ(run.organization->entry(0)->information.carCode, nameToCode("car_b1"));
    EXPECT_EQ(run.organization->entry(1)->information.carCode, coupe);
    EXPECT_EQ(run.wear[0].cell, nullptr) << "a chosen car brings no garage wear";
    EXPECT_EQ(run.wear[1].cell, &cell);
}

// A career event needs a garage car and a race: without either the runner makes no race and
// says which was missing.
TEST_F(ArcadeRaceFlow, ACareerRaceWithoutACarOrARaceIsNotMade) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const struct {
        bool car;
        const char* raceId;
        const char* line;
    } cases[] = {{false, "CDEM0001", "PC: career race: no car chosen"}, {true, "", "PC: career race: no race chosen"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        LogCapture log;
        kzqx_game::GameStatus status;
        status.reset();
        kzqx_game::GarageCar& cell = status.menuState.car1Cell;
        cell.record.filled = c.car ? 1 : 0;
        const uint64_t wagon = nameToCode("car_b1");
        for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(wagon >> (8 * i));
        status.menuState.car1 = &cell;
        status.menuState.setRaceId(c.raceId);
        CareerRace run;
        EXPECT_FALSE(run.prepare(&status));
        EXPECT_EQ(run.race, nullptr);
        EXPECT_EQ(run.organization, nullptr);
        EXPECT_TRUE(log.contains(c.line)) << log.text();
    }
}

// The two-player pod race: the race and its replay at once, then the two players' quick menu;
// "try again" races and replays again. Its board lists both players' cars in race order with no
// row marked as the player's, whether or not anybody finished. A garage car races as it is: its
// cell's condition is neither given to the race nor taken back.
TEST_F(ArcadeRaceFlow, ATwoPlayerPodRaceListsBothCarsUnmarkedAfterEachRace) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    DemoColours colours;
    addButtonMenu("menu/qm_arc_2p_result.mbl", "menu/US/qm_arc_2p_result1.pmb", "root", {"try_again"}, true, kRankLayer);
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_menu::ArcadeMenuResult chosen = arcadeChoice("car_b1", nullptr, nullptr);
    chosen.car2Code = nullptr;
    chosen.courseCode = "a";
    kzqx_game::GarageCar& garage = status.menuState.car2Cell;
    garage.record.filled = 1;
    const uint64_t garageCode = nameToCode("car_a1");
    for (int i = 0; i < 8; ++i) garage.record.equipment[i] = uint8_t(garageCode >> (8 * i));
    dynamics::CarCondition kept;
    kept.odometer = 4000;
    kept.engine = 0.25f;
    std::memcpy(garage.condition(), &kept, sizeof kept);
    status.menuState.car2 = &garage;
    PodRace2P run;
    ASSERT_TRUE(run.prepare(chosen, &status));
    RaceSplitBattle& race = *run.race;
    ScriptedPort second;
    RaceFrames frames;
    twoPlayerFrames(race, second, frames);
    int races = 0;
    frames.liveEnd = [&] {
        EXPECT_EQ(run.organization->entry(1)->condition, nullptr) << "no condition given to the race";
        // Player 2 ahead of player 1, worn by the race.
        conductor_.car(0).racePosition = 1;
        conductor_.car(1).racePosition = 0;
        conductor_.car(1).condition.odometer = 4500;
        conductor_.car(1).condition.engine = 0.75f;
        if (++races == 2) addButtonMenu("menu/qm_arc_2p_result.mbl", "menu/US/qm_arc_2p_result1.pmb", "root", {"exit"}, true, kRankLayer);
    };
    runTwoMenus(frames, run);
    const std::vector<std::string> pages = linkFilesRead();
    EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_arc_2p_result.mbl", "menu/qm_arc_2p_result.mbl"}));
    EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive, kRaceReplay, kRaceLive, kRaceReplay}));
    const QuickMenuContext& board = run.board;
    EXPECT_EQ(board.listRows[0].carCode, nameToCode("car_a1")) << "player 2 first";
    EXPECT_EQ(board.listRows[1].carCode, nameToCode("car_b1"));
    for (int row = 0; row < 2; ++row) EXPECT_EQ(board.listRows[row].highlight, 0) << "row " << row;
    EXPECT_EQ(board.allRowCount, 2);
    dynamics::CarCondition after;
    std::memcpy(&after, garage.condition(), sizeof after);
    EXPECT_EQ(after.odometer, 4000u) << "the garage car's cell keeps its condition";
    EXPECT_EQ(after.engine, 0.25f);
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
}

}  // namespace

