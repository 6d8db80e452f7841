// An arcade single race from the menu's choice to its quick menu: a win shows the arcade trophy
// screen of the race's class between the race and its replay (no prize money; the trophy counted
// and its flag set), a second place shows none; the runner's end hands a place reached to the
// car-won screens.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/menu/framework/menu_view.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/arcade_race.h"
#include "game/save/game_status.h"
#include "demo_car_database.h"
#include "log_capture.h"
#include "page_builder/page_script.h"
#include "race_display_fixture.h"
#include "race_flow_frames.h"
#include "race_pause_fixture.h"
#include "scripted_menu_pad.h"

namespace {

// The rank display over the menus' buttons.
const char kRankLayer[] = "layer defaultLayer\nobject rank 220 330 200 40 3 class=rank_disp text=-\n";

class ArcadeRaceFlow : public RaceDisplayFixture {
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

    // The demo's class A race in the wagon: the throttle for two seconds, then out through the
    // pause menu with the player's car in at the place given (0 won); the prize screen's "OK"
    // once it takes the pad, then the quick menu's "exit". The menu link files read, in order.
    std::vector<std::string> raceARC_A1(kzqx_game::GameStatus& status, int playerPlace, ArcadeRace& run) {
        kzqx_menu::ArcadeMenuResult chosen{};
        chosen.clear();
        chosen.car1Code = "car_b1";
        chosen.courseCode = "a";
        chosen.raceId = "ARC_A1";
        run.recordsStatus = &status;
        if (!run.prepare(chosen, &status)) {
            ADD_FAILURE() << "the arcade race was not prepared";
            return {};
        }
        RaceArcade& race = *run.race;
        race.conductor = &conductor_;
        race.playerInput.port = &port_;
        std::vector<uint8_t> controls(0x8000, 0);
        race.playerInput.manager.attachBlock(controls.data(), uint32_t(controls.size()));
        const uint32_t leave[] = {kControlStart, kControlDown, kControlDecide, kControlLeft, kControlDecide};
        RaceFrames frames;
        frames.race = &race;
        frames.live = [&](int frame) -> uint32_t {
            if (frame < 120) return kControlDecide;
            const int n = (frame - 120) / 5;
            return (frame - 120) % 5 == 4 && n < 5 ? leave[n] : 0u;
        };
        frames.liveEnd = [&] {
            for (int i = 0; i < conductor_.count; ++i) {
                const int others = i == 0 ? playerPlace : i - 1 < playerPlace ? i - 1 : i;
                conductor_.car(i).racePosition = uint8_t(others);
            }
            conductor_.car(0).finished = 1;
        };
        gFrames = &frames;
        // The trophy screen takes the pad only after it has shown the trophy for 180 fields: its
        // "OK" comes well after; then the quick menu's "exit" (its first button).
        std::vector<uint32_t> script(playerPlace == 0 ? 300 : 0, 0u);
        if (playerPlace == 0) script.push_back(ScriptedMenuPad::kDecide);
        for (uint32_t p : {0u, 0u, uint32_t(ScriptedMenuPad::kDecide)}) script.push_back(p);
        pad_.play(script);
        RaceMenuFiles::reads().clear();
        run.run();
        modes_ = frames.modes;
        std::vector<std::string> pages;
        for (const std::string& r : RaceMenuFiles::reads())
            if (r.find(".mbl") != std::string::npos) pages.push_back(r);
        for (int i = 0; i < run.organization->entryCount(); ++i) run.organization->entry(i)->dynamics = nullptr;
        return pages;
    }

    RaceMenuFiles files_;
    ScriptedMenuPad pad_;
    ScriptedPort port_;
    std::vector<int> modes_;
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

}  // namespace
