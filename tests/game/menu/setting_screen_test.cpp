// The car settings screen over the demo disc's pages and car database, played by a pad script:
// a slider moved and kept with "OK" writes player 1's race car, cancel leaves it as it was, and
// a page of adjustments the car cannot make is dimmed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console_images.h"
#include "demo_car_database.h"
#include "demo_setting.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/screens/setting_screen.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kDown = 2, kRight = 8, kDecide = 64, kCancel = 128;

class SettingScreenTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        ASSERT_TRUE(demo_.loaded) << demo_.error;
        std::string error;
        pagebuild::PageBinary binary;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoSettingPmb, &binary, &error)) << error;
        files()["menu/US/setting1.pmb"] = pagebuild::build(binary);
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoSettingMbl, &links, &error)) << error;
        files()["menu/setting.mbl"] = pagebuild::build(links);
        colourNames_ = fixtures::string_file({"", "Silver"});
        colours_ = fixtures::carcolor({{nameToCode("car_a"), 4, {0x501}}}, {{0x501, 1, 1, 0x80C0C0C0u}});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
        saved_ = gameStatus;
        status_.reset();
        gameStatus = &status_;
        CarInformation car;
        ASSERT_TRUE(car.setCar("car_a1"));
        kzqx_game::GarageCar& cell = status_.menuState.car1Cell;
        cell.record.filled = 1;
        storeCarInformation(cell.record, car);
        status_.menuState.car1 = &cell;
        setMenuPadSource(&pad_);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        gameStatus = saved_;
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
        MenuTest::TearDown();
    }
    int32_t run(std::initializer_list<uint32_t> presses) {
        for (uint32_t p : presses) pad_.press(p);
        SettingControl control;
        const int32_t changed = control.run(0);
        requested_ = control.requestedAction;
        return changed;
    }
    int springRate(int side) const {
        return carInformationOf(status_.menuState.car1->record).settings[car_setting::frontSpringrate + side];
    }

    DemoCarDataBase demo_;
    kzqx_game::GameStatus status_;
    kzqx_game::GameStatus* saved_ = nullptr;
    MenuPadScript pad_{14};
    std::string colours_, colourNames_;
    int32_t requested_ = -1;
};

TEST_F(SettingScreenTest, ASliderKeptWithOkWritesTheRaceCar) {
    // Suspension, spring rate, the front slider three steps up, down to OK, then back out twice.
    const int32_t changed = run({kDecide, kDecide, kRight, kRight, kRight, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(requested_, 0);
    EXPECT_EQ(springRate(0), 43);
    EXPECT_EQ(springRate(1), 35);
    EXPECT_EQ(std::count(sound.effects.begin(), sound.effects.end(), 8), 3) << "each slider step";
}

TEST_F(SettingScreenTest, LeavingTheSlidersWithCancelKeepsTheCar) {
    const int32_t changed = run({kDecide, kDecide, kRight, kRight, kCancel, kCancel, kCancel});
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(springRate(0), 40);
}

TEST_F(SettingScreenTest, WithoutARaceCarTheScreenRunsAndWritesNothing) {
    status_.menuState.car1 = nullptr;
    const int32_t changed = run({kDecide, kDecide, kRight, kDown, kDown, kDecide, kCancel, kCancel});
    EXPECT_EQ(changed, 0) << "without a race car nothing is written";
    EXPECT_GE(std::count(sound.effects.begin(), sound.effects.end(), 4), 1) << "a dimmed button or a stuck slider";
}

}  // namespace
}  // namespace kzqx_menu
