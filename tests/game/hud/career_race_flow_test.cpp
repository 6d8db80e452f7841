// A career race from the career screen to its result and back: the event's button and the race
// button hand the game loop the career race; its event page shows the race behind it as a
// demonstration; "go race" runs it live (the player driving, leaving through the pause menu once
// the car is in), its replay plays by itself, the result page follows with the place counted,
// and "exit" leaves the runner.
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
#include "game/race/kinds/arcade_race.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "demo_car_database.h"
#include "log_capture.h"
#include "page_builder/page_script.h"
#include "race_display_fixture.h"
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
    RaceArcade** watched = nullptr;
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
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    const uint64_t wagon = nameToCode("car_b1");
    for (int i = 0; i < 8; ++i) cell.record.equipment[i] = uint8_t(wagon >> (8 * i));
    status.menuState.car1 = &cell;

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
    RaceArcade* watched = &race;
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
