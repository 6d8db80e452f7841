// The career screen over made-up pages: a race chosen on an event page hands its mode over and
// the screen opens again on the event page; the root page left alone ends the screen with 0;
// "go_top" brings the root page back on its second button; the home save comes back home.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/screens/kzmode_screen.h"
#include "game/menu/screens/menu_control.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kCareerDecide = 0x40, kCareerCancel = 0x80, kCareerDown = 2;

int g_careerCardOperation = -1;

class KzmodeScreenTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        kzqx_game::setGameStatusHooks(hooks);
        status.reset();
        services.sources.status = &status;
        services.idleSeconds = 1;
        g_careerCardOperation = -1;
        services.cardOperation = [](int operation, void*) {
            g_careerCardOperation = operation;
            return 1;
        };
        setMenuPadSource(&pad);

        auto page = [](const std::string& name, std::vector<std::string> items) {
            pagebuild::Page p;
            p.name = name;
            float bottom = 400;
            for (const std::string& item : items) {
                p.root.push_back(makeItem(item, 100, bottom, 200, 20));
                bottom -= 30;
            }
            p.layers = {{"defaultLayer", {makeItem(name + "_bg", 0, 0, 640, 448)}, {}}};
            return p;
        };
        pagebuild::PageBinary bin;
        bin.pages = {page("root", {"r_arcade", "r_top2", "r_map", "r_3", "r_4", "r_5", "r_6"}),
                     page("map", {"m_home"}),
                     page("hm/hm", {"h_save", "h_top"}),
                     page("r/beginner/gsunday_e", {"RBS00001", "RBS00002", "RBS00003"}),
                     page("r/beginner/gsunday_e_entry", {"start"}),
                     page("00cmn/ride_car", {"ok"})};
        // Pages are looked up by halves: in name order.
        std::sort(bin.pages.begin(), bin.pages.end(),
                  [](const pagebuild::Page& a, const pagebuild::Page& b) { return a.name < b.name; });
        files()["menu/US/kz_mode1.pmb"] = pagebuild::build(bin);
        auto link = [](const std::string& item, const std::string& callback, const std::string& target, uint16_t kind) {
            pagebuild::Link l = makeLink(item, target, kind);
            l.callback = callback;
            return l;
        };
        // Cancel goes back on every page (flag 0x100); none has a page to go back to.
        std::vector<pagebuild::LinkPage> links = {
            {"root", 1, 0x100, "", "", "",
             {link("r_arcade", "go_arcade_menu", "", 2), link("r_top2", "", "hm/hm", 0),
              link("r_map", "go_sitemap", "", 2), link("r_3", "", "", 3), link("r_4", "", "", 3),
              link("r_5", "", "", 3), link("r_6", "", "", 3)}},
            {"map", 1, 0x100, "", "", "", {link("m_home", "", "hm/hm", 0)}},
            {"hm/hm", 1, 0x100, "", "", "",
             {link("h_save", "go_save_in_home", "", 2), link("h_top", "go_top", "", 2)}},
            {"r/beginner/gsunday_e", 1, 0x100, "", "", "",
             {link("RBS00001", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0),
              link("RBS00002", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0),
              link("RBS00003", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0)}},
            {"r/beginner/gsunday_e_entry", 1, 0x100, "", "", "", {link("start", "go_race", "", 2)}},
            {"00cmn/ride_car", 1, 0x100, "", "", "", {link("ok", "", "", 3)}},
        };
        std::sort(links.begin(), links.end(),
                  [](const pagebuild::LinkPage& a, const pagebuild::LinkPage& b) { return a.name < b.name; });
        files()["menu/kz_mode.mbl"] = pagebuild::build(links);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        kzqx_game::setGameStatusHooks({});
        MenuTest::TearDown();
    }
    void rideACar() {
        status.addNewCar(5, 0);
        status.setCurrentCar(0);
    }

    MenuPadScript pad{12};
    kzqx_game::GameStatus status;
    KzmodeServices services;
};

TEST_F(KzmodeScreenTest, ARaceChosenOnAnEventPageHandsItsModeOverAndComesBackThere) {
    rideACar();
    status.menuState.setReturnPage("r/beginner/gsunday_e", 0);
    status.menuState.mode = 0;
    int day = status.fixed.day;
    pad.press(kCareerDown, 20);
    pad.press(kCareerDown);
    pad.press(kCareerDecide);  // the third event
    pad.press(kCareerDecide, 40);  // its start button
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 1);
    EXPECT_EQ(status.menuState.mode, 3);
    EXPECT_STREQ(status.menuState.raceId, "RBS00003");
    EXPECT_EQ(status.menuState.eventMode, 3);
    EXPECT_EQ(status.fixed.day, day + 1);
    EXPECT_STREQ(status.menuState.returnPage, "r/beginner/gsunday_e");
}

TEST_F(KzmodeScreenTest, WithoutACarTheStartButtonShowsTheRideCarPageInstead) {
    status.carList.clear();
    status.fixed.currentCarIndex = -1;
    status.menuState.setReturnPage("r/beginner/gsunday_e_entry", 0);
    status.menuState.mode = 0;
    pad.press(kCareerDecide, 20);
    pad.press(kCareerCancel, 40);  // the message page over the entry page, then the page itself
    pad.press(kCareerCancel, 40);
    KzmodeControl control(services);
    control.run();
    EXPECT_EQ(status.menuState.mode, 0);  // no race was handed over
    EXPECT_STREQ(status.menuState.raceId, "");
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());  // the refusal
}

TEST_F(KzmodeScreenTest, TheRootPageLeftAloneEndsTheScreenWithNothingChosen) {
    struct Row {
        int modeOnEntry;
        int rootFocus;
    } rows[] = {{1, 0}, {11, 2}, {26, 3}, {25, 4}, {24, 5}, {9, 6}, {3, 0}};
    for (const Row& r : rows) {
        status.menuState.setReturnPage("root", 0);
        status.menuState.mode = r.modeOnEntry;
        KzmodeControl control(services);
        EXPECT_EQ(control.run(), 0) << r.modeOnEntry;
        EXPECT_EQ(control.context.rootFocus, r.rootFocus) << r.modeOnEntry;
        EXPECT_EQ(status.menuState.mode, 0);
        EXPECT_STREQ(status.menuState.returnPage, "root");
    }
}

TEST_F(KzmodeScreenTest, GoTopReturnsToTheRootOnItsSecondButtonAndTheMapFollowsTheSitemap) {
    status.menuState.setReturnPage("hm/hm", 0);
    status.menuState.mode = 9;
    pad.press(kCareerDown, 20);
    pad.press(kCareerDecide);  // "go_top"
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 0);  // then the root page times out
    EXPECT_EQ(control.context.rootFocus, 1);

    // From the root page: the site map, then home, then back out.
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.script.clear();
    pad.press(kCareerDown, 10);
    pad.press(kCareerDown);
    pad.press(kCareerDecide);  // "go_sitemap"
    pad.press(kCareerDecide, 40);  // the map's one button: home
    pad.press(kCareerCancel, 40);
    KzmodeControl again(services);
    again.run();
    EXPECT_STREQ(status.menuState.returnPage, "hm/hm");
}

TEST_F(KzmodeScreenTest, TheHomeSaveRunsTheCardAndComesBackHome) {
    status.menuState.setReturnPage("hm/hm", 0);
    status.menuState.mode = 0;
    pad.press(kCareerDecide, 20);  // "go_save_in_home"
    pad.press(kCareerCancel, 60);  // home again; leaving it ends the screen
    // A pass that did not start on the root page answers 1; the mode says nothing was chosen.
    EXPECT_EQ(runKzmodeScreen(services), 1);
    EXPECT_EQ(g_careerCardOperation, 25);
    EXPECT_EQ(status.menuState.mode, 0);
}

TEST_F(KzmodeScreenTest, APageOrLinkFileTheDataLacksEndsThePassInsteadOfWaiting) {
    status.menuState.setReturnPage("r/pro/gone", 0);
    status.menuState.mode = 0;
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 1);
    EXPECT_EQ(status.menuState.mode, 0);

    files().erase("menu/kz_mode.mbl");
    status.menuState.setReturnPage("root", 0);
    KzmodeControl without(services);
    EXPECT_EQ(without.run(), 0);
}

}  // namespace
}  // namespace kzqx_menu
