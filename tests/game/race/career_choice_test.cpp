// The game loop enters its modes through the career screen: on the demo data's root page each
// button hands the loop its mode (the arcade first), the career button does nothing, and a
// root page left or left alone hands over nothing, so the loop plays its demos.
#include <string>
#include <vector>

#include "demo_career.h"
#include "game/menu/kzmode_screen.h"
#include "game/menu/menu_control.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kChoiceDecide = 0x40, kChoiceCancel = 0x80, kChoiceDown = 2;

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
    } rows[] = {{"arcade", 0, 1, 1},      {"career", 1, 0, 0},         {"replay_theater", 2, 1, 11},
                {"load_game", 3, 1, 26},  {"save_game", 4, 1, 25},     {"file_operation", 5, 1, 24},
                {"options", 6, 1, 9}};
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

TEST_F(CareerChoiceTest, LeavingTheRootPageHandsOverNothing) {
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.press(kChoiceCancel);
    EXPECT_EQ(runKzmodeScreen(services), 0);
    EXPECT_EQ(status.menuState.mode, 0);
}

}  // namespace
}  // namespace kzqx_menu
