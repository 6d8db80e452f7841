// The game loop enters its modes through the career screen: on the demo data's root page each
// button hands the loop its mode (the arcade first), the career button opens the race-class page
// whose event hands over a career race, and a root page left or left alone hands over nothing,
// so the loop plays its demos.
#include <string>
#include <vector>

#include "demo_career.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/menu/screens/menu_control.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"
#include "support/log_capture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kChoiceDecide = 0x40, kChoiceCancel = 0x80, kChoiceDown = 2, kChoiceUp = 1;

class CareerChoiceTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::PageBinary binary;
        std::vector<pagebuild::LinkPage> links;
        std::string error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerPmb, &binary, &error)) << error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoCareerMbl, &links, &error)) << error;
        files()["menu/kz_mode.mbl"] = pagebuild::build(links);
        files()["menu/US/kz_mode1.pmb"] = pagebuild::build(binary);
        pagebuild::PageBinary classPages;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerClassPmb, &classPages, &error)) << error;
        files()["menu/US/kz_mode2.pmb"] = pagebuild::build(classPages);
        status.reset();
        services.sources.status = &status;
        services.idleSeconds = 1;
        setMenuPadSource(&pad);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        MenuTest::TearDown();
    }

    MenuPadScript pad{20};
    kzqx_game::GameStatus status;
    KzmodeServices services;
};

TEST_F(CareerChoiceTest, EachRootButtonHandsTheGameLoopItsMode) {
    // The modes the career's actions write, as the game loop reads them; 0 with nothing chosen.
    struct Row {
        const char* button;
        int downs;
        int result;
        int mode;
    } rows[] = {{"arcade", 0, 1, 1},      {"replay_theater", 2, 1, 11}, {"load_game", 3, 1, 26},
                {"save_game", 4, 1, 25},  {"file_operation", 5, 1, 24}, {"options", 6, 1, 9},
                {"demonstration", 7, 1, 12}, {"data_logger", 8, 1, 13}};
    for (const Row& r : rows) {
        status.menuState.setReturnPage("root", 0);
        status.menuState.mode = 0;
        pad.script.clear();
        for (int i = 0; i < r.downs; ++i) pad.press(kChoiceDown);
        pad.press(kChoiceDecide);
        EXPECT_EQ(runKzmodeScreen(services), r.result) << r.button;
        EXPECT_EQ(status.menuState.mode, r.mode) << r.button;
        EXPECT_STREQ(status.menuState.returnPage, "root") << r.button;
    }
}

// The career button opens the race class: back from it and back from the root hands over nothing.
TEST_F(CareerChoiceTest, TheCareerButtonOpensTheRaceClassAndBackLeavesIt) {
    LogCapture log;
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.press(kChoiceDown);
    pad.press(kChoiceDecide);
    pad.press(kChoiceCancel);
    pad.press(kChoiceCancel);
    EXPECT_EQ(runKzmodeScreen(services), 0);
    EXPECT_EQ(status.menuState.mode, 0);
    EXPECT_TRUE(log.contains("menus: career page r/beginner/gdemo_e\n")) << log.text();
}

// The event's entry page: "start" hands the loop a career race of the event with a car, and
// reopens on the entry page after it; without a car it is refused and nothing is handed over.
TEST_F(CareerChoiceTest, TheEventsStartHandsOverItsCareerRaceOnlyWithACar) {
    for (const bool withCar : {true, false}) {
        status.reset();
        if (withCar) {
            kzqx_game::GarageCar& bought = status.menuState.car1Cell;
            bought.record.filled = 1;
            bought.record.equipment[0] = 7;
            ASSERT_NE(status.addCarCopy(&bought), nullptr);
            status.setCurrentCar(0);
        }
        status.menuState.setReturnPage("root", 0);
        status.menuState.mode = 0;
        pad.script.clear();
        // Career, the event (the first button), "start".
        pad.press(kChoiceDown);
        pad.press(kChoiceDecide);
        pad.press(kChoiceDecide);
        pad.press(kChoiceDecide);
        if (!withCar) {
            // The refusal over the entry page, its "OK", then back three pages and off the root.
            for (int i = 0; i < 4; ++i) pad.press(kChoiceCancel);
            pad.press(kChoiceDecide);
            for (int i = 0; i < 3; ++i) pad.press(kChoiceCancel);
        }
        LogCapture log;
        const int result = runKzmodeScreen(services);
        EXPECT_EQ(result, withCar ? 1 : 0) << withCar;
        EXPECT_EQ(status.menuState.mode, withCar ? 4 : 0) << withCar;
        EXPECT_EQ(log.contains("menus: career page 00cmn/ride_car"), !withCar) << log.text();
        if (withCar) {
            EXPECT_STREQ(status.menuState.raceId, "CDEM0001");
            // Reached from the root page, the page is kept as it stands (only a screen entered on
            // another page cuts "_entry").
            EXPECT_STREQ(status.menuState.returnPage, "r/beginner/gdemo_e_entry");
        }
    }
}

// The class page's second button, the dealer: bought and ridden, the class page comes back with
// the car current (the purchase's prices and cars are the career actions' own).
TEST_F(CareerChoiceTest, TheDealerLeadsBackToTheClassPage) {
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.press(kChoiceDown);
    pad.press(kChoiceDecide);
    pad.press(kChoiceDown);
    pad.press(kChoiceDecide);
    // Back from the dealer, up from the dealer's button: the event's entry page, then back out.
    pad.press(kChoiceCancel);
    pad.press(kChoiceUp);
    pad.press(kChoiceDecide);
    for (int i = 0; i < 3; ++i) pad.press(kChoiceCancel);
    EXPECT_EQ(runKzmodeScreen(services), 0);
    EXPECT_EQ(status.menuState.mode, 0);
}

TEST_F(CareerChoiceTest, BackFromTheArcadeTheRootStartsOnTheArcadeAgain) {
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.press(kChoiceDecide);
    ASSERT_EQ(runKzmodeScreen(services), 1);
    ASSERT_EQ(status.menuState.mode, 1);
    // The game loop ran the arcade; its mode is still set when the career screen opens again.
    pad.press(kChoiceDecide);
    EXPECT_EQ(runKzmodeScreen(services), 1);
    EXPECT_EQ(status.menuState.mode, 1);
}

TEST_F(CareerChoiceTest, BackFromTheOptionsTheDataLoggerIsTheLastButton) {
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    for (int i = 0; i < 6; ++i) pad.press(kChoiceDown);
    pad.press(kChoiceDecide);
    ASSERT_EQ(runKzmodeScreen(services), 1);
    ASSERT_EQ(status.menuState.mode, 9);
    // Down past the end from where the screen opens again: the focus stops on the last button,
    // the logger's mode.
    for (int i = 0; i < 9; ++i) pad.press(kChoiceDown);
    pad.press(kChoiceDecide);
    EXPECT_EQ(runKzmodeScreen(services), 1);
    EXPECT_EQ(status.menuState.mode, 13);
}

TEST_F(CareerChoiceTest, LeavingTheRootPageHandsOverNothing) {
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.press(kChoiceCancel);
    EXPECT_EQ(runKzmodeScreen(services), 0);
    EXPECT_EQ(status.menuState.mode, 0);
}

}  // namespace
}  // namespace kzqx_menu
