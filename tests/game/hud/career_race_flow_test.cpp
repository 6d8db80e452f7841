// A career race from the career screen to its result and back: the event's button and the race
// button hand the game loop the career race; its event page shows the race behind it as a
// demonstration; "go race" runs it live (the player driving, leaving through the pause menu once
// the car is in), its replay plays by itself, the result page follows with the place counted,
// and "exit" leaves the runner. A free run from an event's or a championship round's page: a
// practice race of its own, whose best laps may set the grid.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/menu/career/kzmode_checks.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/cars/car_equipments.h"
#include "game/race/kinds/arcade_race.h"
#include "game/race/kinds/career_runs.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "demo_car_database.h"
#include "log_capture.h"
#include "page_builder/page_script.h"
#include "race_display_fixture.h"
#include "race_doubles.h"
#include "race_flow_frames.h"
#include "saved_product.h"
#include "race_pause_fixture.h"
#include "scripted_menu_pad.h"

namespace {

// The quick menus' panel behind their buttons.
const char kPanelLayer[] = "layer defaultLayer\nplain panel 140 60 360 330 0 colour=203060C0\n";

// The menu pad that also notes the mode of the race behind the menu at each read.
class WatchingPad : public ScriptedMenuPad {
public:
    kzqx_menu::PadFrame read(int channel) override {
        if (watched && *watched && channel == 20) behind.push_back((*watched)->mode);
        return ScriptedMenuPad::read(channel);
    }
    RaceBase** watched = nullptr;
    std::vector<int> behind;
};

class CareerRaceFlow : public RaceDisplayFixture {
protected:
    void SetUp() override {
        RaceDisplayFixture::SetUp();
        useModes({{"RACE_MODE_SINGLE", 1, {{1, 0, 127, 40, 30, 100, 0, 0, 0}}}});
        RaceHost& h = raceHost();
        h.loadCourse = [](RaceOrganization&) { return true; };
        h.currentThread = [] { return 3; };
        h.sleepThread = runRaceFrames;
        h.wakeupThread = [](int) { return 0; };
        h.setActiveObject = [](GameObject* o) { gActive = o; };
        h.transitionStart = [](int, int) { gActive = nullptr; };
        h.fieldWait = [](int) {};
        RaceMenuFiles::addPage("menu/US/pause1.pmb", pausePageDescription("pause_race", false));
        addButtonMenu("menu/qm_kz_event.mbl", "menu/US/qm_kz_event1.pmb", "root", {"go_race", "exit"}, true, kPanelLayer);
        addButtonMenu("menu/qm_kz_result.mbl", "menu/US/qm_kz_result1.pmb", "root", {"exit", "replay"}, true, kPanelLayer);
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

    RaceMenuFiles files_;
    WatchingPad pad_;
    ScriptedPort port_;
};

// What one career race left behind: the menu link files read in order and the race's place.
struct CareerRaceOutcome {
    std::vector<std::string> pages;
    std::vector<int> modes;
    std::vector<int> behind;
    int frames = 0;
    int32_t unranked = -1;
};

// The garage's wagon on the event "CDEM0001" from the career screen's two buttons to the runner's
// end: the throttle for two seconds, then out through the pause menu with the player's car in at
// the place given (0 won); decide on the event page, the prize screen when one comes, and the
// result page.
CareerRaceOutcome raceCDEM0001(kzqx_game::GameStatus& status, int playerPlace, WatchingPad& pad, ScriptedPort& port,
                               DynamicsConductor& conductor) {
    CareerRaceOutcome out;
    useCarCell(status, "car_b1");

    // The career screen: the event's button, then the race button.
    kzqx_menu::CareerContext career;
    career.sources.status = &status;
    EXPECT_TRUE(kzqx_menu::careerAction(&career, "set_race_code", "CDEM0001", 0));
    EXPECT_TRUE(kzqx_menu::careerAction(&career, "go_race", nullptr, 0));
    EXPECT_EQ(status.menuState.mode, 4) << "the game loop runs a career race";

    CareerRace run;
    if (!run.prepare(&status)) {
        ADD_FAILURE() << "the career race was not prepared";
        return out;
    }
    RaceArcade& race = *run.race;
    RaceOrganization& o = *run.organization;
    race.conductor = &conductor;
    race.playerInput.port = &port;
    // The player's controls are recorded for the replay.
    std::vector<uint8_t> controls(0x8000, 0);
    race.playerInput.manager.attachBlock(controls.data(), uint32_t(controls.size()));

    // Live: the throttle for two seconds; then Start, down to "exit", decide, left to "yes", decide.
    const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
    RaceFrames frames;
    frames.race = &race;
    frames.live = [&](int frame) -> uint32_t {
        if (frame < 120) return kControlDecide;
        const int n = (frame - 120) / 5;
        return (frame - 120) % 5 == 4 && n < 5 ? leave[n] : 0u;
    };
    frames.liveEnd = [&] {
        // The player at the place given, the others behind and before it in entry order.
        for (int i = 0; i < conductor.count; ++i) {
            const int others = i == 0 ? playerPlace : i - 1 < playerPlace ? i - 1 : i;
            conductor.car(i).racePosition = uint8_t(others);
        }
        conductor.car(0).finished = 1;
    };
    gFrames = &frames;
    RaceBase* watched = &race;
    pad.watched = &watched;
    // The event page: "go race" (first); the prize screen's "OK"; the result page: "exit" (first).
    pad.play({0, 0, ScriptedMenuPad::kDecide, 0, 0, ScriptedMenuPad::kDecide, 0, 0, ScriptedMenuPad::kDecide});
    RaceMenuFiles::reads().clear();
    run.run();

    out.modes = frames.modes;
    out.frames = frames.frame;
    out.behind = pad.behind;
    out.unranked = o.unranked;
    for (const std::string& r : RaceMenuFiles::reads())
        if (r.find(".mbl") != std::string::npos) out.pages.push_back(r);
    for (int i = 0; i < o.entryCount(); ++i) o.entry(i)->dynamics = nullptr;
    pad.watched = nullptr;
    return out;
}

TEST_F(CareerRaceFlow, ACareerRaceStartedOnTheCareerScreenRunsToItsResultAndBack) {
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    const int64_t credits = status.fixed.credits;
    const CareerRaceOutcome r = raceCDEM0001(status, 1, pad_, port_, conductor_);

    EXPECT_EQ(r.modes, (std::vector<int>{kRaceLive, kRaceReplay})) << "the race, then its replay by itself";
    EXPECT_GT(r.frames, 120);
    ASSERT_FALSE(r.behind.empty());
    EXPECT_EQ(r.behind.front(), kRaceDemo) << "the event page's race behind it is a demonstration";
    EXPECT_EQ(r.unranked, 0) << "the demonstration counted nothing and is over";
    // Second of fewer than six cars: no prize screen.
    EXPECT_EQ(r.pages, (std::vector<std::string>{"menu/qm_kz_event.mbl", "menu/qm_kz_result.mbl"}));
    EXPECT_EQ(status.fixed.credits, credits);
    EXPECT_EQ(status.fixed.totalRaces, 1);
    EXPECT_EQ(status.fixed.totalWins, 0) << "second place";
    for (const char* line : {"game: career race CDEM0001: place 2", "menus: quick menu answered 6", "menus: quick menu answered 1"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
}

// FREE RUN on the event page: a free practice of its own (the player driving, leaving through its
// pause menu), then the event page again over a race of the event made anew, its grid by the
// practice's best laps (each car behind every car with a better lap, one without a lap behind all
// that set one) when the player set one, else as it was; exit there leaves with no race run nor
// counted.
TEST_F(CareerRaceFlow, AFreeRunFromTheEventPageIsAPracticeThatMaySetTheGrid) {
    addButtonMenu("menu/qm_kz_event.mbl", "menu/US/qm_kz_event1.pmb", "root", {"go_race", "free_run", "exit"}, true,
                  kPanelLayer);
    const uint32_t none = kNoRaceTime;
    struct Case {
        std::vector<uint32_t> laps;  // each entry's best lap in the practice
        std::vector<int> grid;       // each entry's grid place after it; empty: as before
    } cases[] = {
        {{none, 50000, 60000, 70000, 80000, 90000}, {}},
        {{50000, 70000, 60000, none, 65000, 80000}, {0, 3, 1, 5, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.grid.empty() ? "no lap" : "laps");
        LogCapture log;
        kzqx_game::GameStatus status;
        status.reset();
        useCarCell(status, "car_b1");
        kzqx_menu::CareerContext career;
        career.sources.status = &status;
        ASSERT_TRUE(kzqx_menu::careerAction(&career, "set_race_code", "CDEM0001", 0));
        ASSERT_TRUE(kzqx_menu::careerAction(&career, "go_race", nullptr, 0));
        CareerRace run;
        ASSERT_TRUE(run.prepare(&status));
        RaceOrganization& o = *run.organization;
        ASSERT_EQ(o.entryCount(), int(c.laps.size()));
        std::vector<int> before;
        for (int i = 0; i < o.entryCount(); ++i) before.push_back(o.entry(i)->startNumber);
        run.race->conductor = &conductor_;
        run.race->playerInput.port = &port_;
        // The practice: the throttle for two seconds; then Start, down to "exit", decide, left to
        // "yes", decide; its cars' best laps as the case gives.
        const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
        RaceFrames frames;
        frames.race = run.race;
        frames.ownRacePort = &port_;
        frames.live = [&](int frame) -> uint32_t {
            if (frame < 120) return kControlDecide;
            const int n = (frame - 120) / 5;
            return (frame - 120) % 5 == 4 && n < 5 ? leave[n] : 0u;
        };
        frames.liveEnd = [&] {
            DynamicsConductor& practice = *frames.race->conductor;
            for (int i = 0; i < practice.count; ++i) practice.car(i).bestLap = c.laps[size_t(i)];
        };
        gFrames = &frames;
        // The event page: down to "free run", decide; after the practice: down twice to "exit".
        constexpr uint32_t kDown = 2;
        pad_.play({0, 0, kDown, 0, 0, ScriptedMenuPad::kDecide, 0, 0, kDown, 0, 0, kDown, 0, 0, ScriptedMenuPad::kDecide});
        RaceMenuFiles::reads().clear();
        run.run();

        EXPECT_EQ(frames.ownRaces, (std::vector<std::string>{"RaceFreePractice"})) << "one practice";
        EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive})) << "the practice alone ran, live";
        EXPECT_GT(frames.frame, 120);
        ASSERT_NE(run.race, nullptr) << "the event's race made again";
        EXPECT_EQ(run.race->organization, &o);
        std::vector<std::string> pages;
        for (const std::string& r : RaceMenuFiles::reads())
            if (r.find(".mbl") != std::string::npos) pages.push_back(r);
        EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_kz_event.mbl", "menu/qm_kz_event.mbl"}));
        std::vector<int> after;
        for (int i = 0; i < o.entryCount(); ++i) after.push_back(o.entry(i)->startNumber);
        EXPECT_EQ(after, c.grid.empty() ? before : c.grid);
        EXPECT_EQ(status.fixed.totalRaces, 0) << "a practice is no race";
        for (const char* line : {"menus: quick menu answered 5", "menus: quick menu answered 1"})
            EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
        EXPECT_FALSE(log.contains("game: career race CDEM0001: place")) << log.text();
        gFrames = nullptr;
    }
}

// A championship round's FREE RUN: a free practice of its own with the garage car, then the
// round's race made anew with the grid by the practice's best laps, the board's rows in that
// order with the entrants' cars.
TEST_F(CareerRaceFlow, AChampionshipsPracticeSetsTheRoundsGridByItsBestLaps) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    kzqx_game::GameStatus status;
    status.reset();
    CarEquipments car;
    car.setCar("car_a1");
    car.carCode = nameToCode("car_a1");
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    car.writeSave(cell.record.equipment);
    status.menuState.car1 = &cell;
    // The round's row: four cars, the computer cars drawn from a preset.
    RaceDoubles::Event event{nameToCode("ACHA0201"), {}};
    event.row.carCount = 4;
    event.row.opponents[0] = nameToCode("opp_car_a1");
    event.row.opponents[1] = nameToCode("-");
    for (int32_t& c : event.row.opponentColors) c = -1;
    raceDoubles().events.push_back(event);
    status.menuState.setRaceId("ACHA0201");
    status.menuState.mode = 2;
    ChampionshipRun run;
    ASSERT_TRUE(run.prepare(&status, false));
    RaceOrganization& o = *run.organization;
    ASSERT_EQ(o.entryCount(), 4);
    const uint32_t laps[] = {61000, 60000, kNoRaceTime, 59000};
    const std::vector<int> grid = {2, 1, 3, 0};
    const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
    RaceFrames frames;
    frames.race = run.race;
    frames.ownRacePort = &port_;
    frames.live = [&](int frame) -> uint32_t {
        if (frame < 60) return kControlDecide;
        const int n = (frame - 60) / 5;
        return (frame - 60) % 5 == 4 && n < 5 ? leave[n] : 0u;
    };
    frames.liveEnd = [&] {
        DynamicsConductor& practice = *frames.race->conductor;
        for (int i = 0; i < practice.count; ++i) practice.car(i).bestLap = laps[i];
    };
    gFrames = &frames;
    QuickMenuContext board;
    board.reset();
    run.practice(board);

    EXPECT_EQ(frames.ownRaces, (std::vector<std::string>{"RaceFreePractice"}));
    EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive}));
    ASSERT_NE(run.race, nullptr);
    EXPECT_STREQ(run.race->name(), "RaceChampionship") << "the round's race made again";
    EXPECT_EQ(run.race->organization, &o);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(o.entry(i)->startNumber, grid[size_t(i)]) << i;
        EXPECT_EQ(run.information.entrant(i).gridOrder, grid[size_t(i)]) << i;
        EXPECT_EQ(board.listRows[grid[size_t(i)]].carCode, run.information.entrant(i).car.carCode) << i;
        EXPECT_EQ(board.listRows[grid[size_t(i)]].highlight, i == 0 ? 1 : 0) << i;
    }
    EXPECT_EQ(status.fixed.totalRaces, 0) << "a practice is no round";
    gFrames = nullptr;
    raceDoubles().events.clear();
}

// A championship from its first round's page: "go race" runs the round live (the player driving,
// leaving through the pause menu once the car is in first), its replay plays by itself and the
// standings page follows with the round's points; "next session" makes the second round and
// shows its page, and "exit" there leaves the runner.
TEST_F(CareerRaceFlow, AChampionshipsRoundRunsFromItsPageToTheStandingsAndOnToTheNextRound) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    for (const char* id : {"ACHA0201", "ACHA0202"}) {
        RaceDoubles::Event event{nameToCode(id), {}};
        event.row.carCount = 4;
        event.row.opponents[0] = nameToCode("opp_car_a1");
        event.row.opponents[1] = nameToCode("-");
        for (int32_t& c : event.row.opponentColors) c = -1;
        raceDoubles().events.push_back(event);
    }
    GcfConfig gcf;
    gcf.sections = {kGcfEvents};
    gcf.events = {{"ACHA0200", 0}, {"ACHA0201", 0}, {"ACHA0202", 0}};
    SavedProduct product(gcf);
    ASSERT_TRUE(product);
    addButtonMenu("menu/qm_kz_event_champ.mbl", "menu/US/qm_kz_event_champ1.pmb", "root", {"go_race", "exit"}, true,
                  kPanelLayer);
    addButtonMenu("menu/qm_kz_result_champ.mbl", "menu/US/qm_kz_result_champ1.pmb", "root", {"next_session", "exit"},
                  true, kPanelLayer);
    // The trophy screen's page: its "OK" ends it.
    std::vector<pagebuild::LinkPage> parsed;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript("page kzmode_mini 1 110\nlink ok - 2\n", &parsed, &error)) << error;
    RaceMenuFiles::files()["menu/kzmode_mini.mbl"] = pagebuild::build(parsed);
    RaceMenuFiles::addPage("menu/US/kzmode_mini1.pmb",
                           "page kzmode_mini\nroot ok 220 40 200 28 10 colour=E0B040FF style=4 flags=200\n");
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    const int64_t credits = status.fixed.credits;
    useCarCell(status, "car_a1");
    status.menuState.setRaceId("ACHA0201");
    status.menuState.mode = 2;
    ChampionshipRun run;
    ASSERT_TRUE(run.prepare(&status, false));
    ASSERT_EQ(run.organization->entryCount(), 4);
    run.race->conductor = &conductor_;
    run.race->playerInput.port = &port_;
    std::vector<uint8_t> controls(0x8000, 0);
    run.race->playerInput.manager.attachBlock(controls.data(), uint32_t(controls.size()));
    DynamicsConductor& conductor = conductor_;
    const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
    RaceFrames frames;
    frames.race = run.race;
    frames.live = [&](int frame) -> uint32_t {
        if (frame < 120) return kControlDecide;
        const int n = (frame - 120) / 5;
        return (frame - 120) % 5 == 4 && n < 5 ? leave[n] : 0u;
    };
    frames.liveEnd = [&] {
        for (int i = 0; i < conductor.count; ++i) conductor.car(i).racePosition = uint8_t(i);
        conductor.car(0).finished = 1;
    };
    gFrames = &frames;
    RaceBase* watched = run.race;
    pad_.watched = &watched;
    // The round's page: "go race"; the trophy screen's "OK"; the standings: "next session"; the
    // next round's page: down to "exit".
    constexpr uint32_t kDown = 2, kDecide = ScriptedMenuPad::kDecide;
    pad_.play({0, 0, kDecide, 0, 0, kDecide, 0, 0, kDecide, 0, 0, kDown, 0, 0, kDecide});
    RaceMenuFiles::reads().clear();
    run.run();
    pad_.watched = nullptr;
    gFrames = nullptr;

    std::vector<std::string> pages;
    for (const std::string& r : RaceMenuFiles::reads())
        if (r.find(".mbl") != std::string::npos) pages.push_back(r);
    EXPECT_EQ(pages, (std::vector<std::string>{"menu/qm_kz_event_champ.mbl", "menu/kzmode_mini.mbl",
                                               "menu/qm_kz_result_champ.mbl", "menu/qm_kz_event_champ.mbl"}));
    EXPECT_EQ(frames.modes, (std::vector<int>{kRaceLive, kRaceReplay})) << "the round, then its replay by itself";
    ASSERT_FALSE(pad_.behind.empty());
    EXPECT_EQ(pad_.behind.front(), kRaceDemo) << "the round's page has the race behind it as a demonstration";
    // The round won: its ten points, its first prize (the race's Prize1 column of 50, in
    // hundreds) and trophy, a race and a win counted; the second round made, not run.
    EXPECT_EQ(run.information.entrant(0).points, 10);
    EXPECT_EQ(status.fixed.credits - credits, 5000);
    EXPECT_EQ(status.fixed.trophyCount, 1);
    EXPECT_EQ(status.fixed.totalRaces, 1);
    EXPECT_EQ(status.fixed.totalWins, 1);
    EXPECT_EQ(status.events.result("ACHA0201"), 0);
    EXPECT_STREQ(run.information.raceId(), "ACHA0202");
    EXPECT_FALSE(run.over);
    for (const char* line : {"menus: quick menu answered 6", "menus: quick menu answered 7", "menus: quick menu answered 1"})
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.text();
    for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
    raceDoubles().events.clear();
}

TEST_F(CareerRaceFlow, ACareerRaceWonRecordsItsWinAndPaysItsPrizeThroughTheTrophyScreen) {
    // The race's prizes from the demo's car database, its event in the product's events.
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    GcfConfig config;
    config.sections = {kGcfEvents};
    config.events = {{"CDEM0001", 0}};
    SavedProduct product(config);
    ASSERT_TRUE(product);
    // The career trophy screen's page: its "OK" ends it (no counter item, so it takes the pad at once).
    std::vector<pagebuild::LinkPage> parsed;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript("page kzmode_mini 1 110\nlink ok - 2\n", &parsed, &error)) << error;
    RaceMenuFiles::files()["menu/kzmode_mini.mbl"] = pagebuild::build(parsed);
    RaceMenuFiles::addPage("menu/US/kzmode_mini1.pmb",
                           "page kzmode_mini\nroot ok 220 40 200 28 10 colour=E0B040FF style=4 flags=200\n"
                           "layer defaultLayer\nobject rank 220 330 200 40 3 class=rank_disp text=-\n");
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    const int64_t credits = status.fixed.credits;
    const CareerRaceOutcome r = raceCDEM0001(status, 0, pad_, port_, conductor_);

    // The event page, the prize screen, then the result page after the replay.
    EXPECT_EQ(r.pages, (std::vector<std::string>{"menu/qm_kz_event.mbl", "menu/kzmode_mini.mbl", "menu/qm_kz_result.mbl"}));
    EXPECT_EQ(r.modes, (std::vector<int>{kRaceLive, kRaceReplay}));
    // The race's first prize (its Prize1 column of 50, in hundreds) into the credits and the
    // prize total; the career's first prize kind's trophy for a win (bit 0).
    EXPECT_EQ(status.fixed.credits - credits, 5000);
    EXPECT_EQ(status.fixed.totalPrizeMoney, 5000);
    EXPECT_EQ(status.fixed.trophyCount, 1);
    EXPECT_EQ(status.fixed.prizeScreenFlags, 0x1u);
    EXPECT_EQ(status.fixed.totalRaces, 1);
    EXPECT_EQ(status.fixed.totalWins, 1);
    EXPECT_EQ(status.events.result("CDEM0001"), 0) << "the win recorded";
    EXPECT_TRUE(log.contains("menus: prize screen page kzmode_mini")) << log.text();
    EXPECT_TRUE(log.contains("game: career race CDEM0001: place 1")) << log.text();
}

}  // namespace
