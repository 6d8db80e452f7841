// The car settings screen's card actions run whole, as a race's quick menu runs them, over the
// demo disc's settings and memory-card pages, its car database and a card in a temporary saves
// folder: a setting saved on card 1, changed, then loaded back gives the saved values.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "demo_memorycard.h"
#include "demo_race_car.h"
#include "demo_setting.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_setting_fields.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car_settings/setting_serialize.h"
#include "game/menu/memcard/memcard_file.h"
#include "game/race/kinds/setting_run.h"
#include "memcard_game_pages_fixture.h"
#include "page_builder/page_script.h"

namespace fs = std::filesystem;
using namespace kzqx_menu;

namespace {

// The card screen makes the newest class of a name, and another test of this program registers a
// "SettingSerialize" of its own when it first runs: the game's routines are registered again,
// newest, before these tests run.
void useTheGamesSettingClass() {
    static const Serialize::ClassInfo again("SettingSerialize", SettingSerialize().classInfo()->routines);
}

class SettingCardTest : public MemcardGamePagesTest {
protected:
    void SetUp() override {
        MemcardGamePagesTest::SetUp();
        useTheGamesSettingClass();
        build("menu/setting.mbl", kDemoSettingMbl, nullptr);
        build(nullptr, nullptr, kDemoSettingPmb, "menu/US/setting1.pmb");
        build("menu/memorycard.mbl", kDemoMemorycardMbl, nullptr);
        build(nullptr, nullptr, kDemoMemorycardSavePmb, "menu/US/memorycard2.pmb");
        build(nullptr, nullptr, kDemoMemorycardFilesPmb, "menu/US/memorycard3.pmb");
        gameFiles()["menu/icon/ICON_setting.ico"] = patterned(700, 3);
        ASSERT_TRUE(car_.ride(running_)) << car_.database.error;
    }
    void build(const char* linkName, const char* linkText, const char* pageText, const char* pageName = nullptr) {
        std::string error;
        if (linkName) {
            std::vector<pagebuild::LinkPage> links;
            ASSERT_TRUE(pagebuild::parseLinkScript(linkText, &links, &error)) << error;
            gameFiles()[linkName] = pagebuild::build(links);
        }
        if (pageName) {
            pagebuild::PageBinary binary;
            ASSERT_TRUE(pagebuild::parsePageScript(pageText, &binary, &error)) << error;
            gameFiles()[pageName] = pagebuild::build(binary);
        }
    }
    int springRate(int side) const {
        return carInformationOf(running_.menuState.car1->record).settings[car_setting::frontSpringrate + side];
    }

    DemoRaceCar car_;
};

// The settings' pages fade in before they take a press: a press waits for some quiet frames.
constexpr uint32_t kQuiet = 0;
void add(std::vector<uint32_t>& script, std::initializer_list<uint32_t> presses) {
    for (uint32_t p : presses) {
        for (int i = 0; i < 8; ++i) script.push_back(kQuiet);
        script.push_back(p);
    }
}

TEST_F(SettingCardTest, ASettingSavedOnTheCardIsLoadedBackWithItsValues) {
    const uint64_t course = nameToCode("a");  // the demo course
    std::vector<uint32_t> script;
    // The front spring rate three steps up and kept, then SAVE (five down from the suspension).
    add(script, {kMcPadDecide, kMcPadDecide, kMcPadRight, kMcPadRight, kMcPadRight, kMcPadDown, kMcPadDown,
                 kMcPadDecide, kMcPadCancel, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDecide});
    // The card screen: the new file first on card 1, its menu, save, "yes", the completion's OK,
    // then out.
    add(script, {kMcPadDecide, kMcPadDecide, kMcPadDecide, kMcPadDecide, kMcPadCancel});
    // The settings again: the front spring rate two more steps up and kept, then LOAD.
    add(script, {kMcPadDecide, kMcPadDecide, kMcPadRight, kMcPadRight, kMcPadDown, kMcPadDown, kMcPadDecide,
                 kMcPadCancel, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDecide});
    // The card screen: the saved setting, its menu's load, "yes"; the screen ends by itself.
    add(script, {kMcPadDecide, kMcPadDecide, kMcPadDecide});
    // The settings a third time, on their root page alone: cancel leaves them.
    add(script, {kMcPadCancel});
    const int32_t result = runOnGameThread(script, [course] {
        return runSettingControl(uint32_t(course), uint32_t(course >> 32), nullptr);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(springRate(0), 43) << "the saved front spring rate, not the one changed after";
    EXPECT_EQ(springRate(1), 35);
    std::vector<fs::path> saved;
    for (const auto& d : fs::directory_iterator(card())) saved.push_back(d.path());
    ASSERT_EQ(saved.size(), 1u);
    const std::string name = saved[0].filename().string();
    ASSERT_GT(name.size(), prefix_.size());
    EXPECT_EQ(name.substr(0, prefix_.size()), prefix_);
    EXPECT_EQ(name[prefix_.size()], 'S') << "a setting's save: " << name;
}

TEST_F(SettingCardTest, OnlyACommitOrASuccessfulLoadChangesTheCar) {
    // A course code with both halves set: the card screen keeps a setting by its whole course.
    const uint64_t course = nameToCode("a") | 0x0000051200000000ull;
    auto runSettings = [&](std::vector<uint32_t> script) {
        return runOnGameThread(std::move(script), [course] {
            return runSettingControl(uint32_t(course), uint32_t(course >> 32), nullptr);
        });
    };
    const std::initializer_list<uint32_t> toSave = {kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDecide};
    const std::initializer_list<uint32_t> toLoad = {kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown, kMcPadDown,
                                                    kMcPadDecide};
    struct Case {
        const char* what;
        std::vector<uint32_t> card;  // the card screen's presses
        int32_t result;
    };
    std::vector<uint32_t> script;
    // SAVE with nothing committed: the car is as it was.
    add(script, toSave);
    add(script, {kMcPadDecide, kMcPadDecide, kMcPadDecide, kMcPadDecide, kMcPadCancel});
    add(script, {kMcPadCancel});
    EXPECT_EQ(runSettings(script), 0) << "a save alone";
    const Case cases[] = {
        {"a load left on the card screen", {kMcPadCancel}, 0},
        {"a load of the saved setting, the same values", {kMcPadDecide, kMcPadDecide, kMcPadDecide}, 1},
    };
    for (const Case& c : cases) {
        script.clear();
        add(script, toLoad);
        for (uint32_t p : c.card) add(script, {p});
        add(script, {kMcPadCancel});
        EXPECT_EQ(runSettings(script), c.result) << c.what;
        EXPECT_EQ(springRate(0), 40) << c.what;
    }
}

}  // namespace
