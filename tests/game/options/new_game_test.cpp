// A new game from the settings: its credits by StartingCredits, FillMoney and the region, the
// money and set-up reaching the status's own new-game reset through the installed hooks, and the
// arcade and licence unlocks.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "files/settings/settings.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/options/new_game.h"
#include "game/save/game_status.h"

namespace {

// The settings of a new game, put back at the end.
class NewGame : public ::testing::Test {
protected:
    void TearDown() override {
        settings_set_starting_credits(0);
        settings_set_fill_money(false);
        settings_set_unlock_arcade(false);
        settings_set_unlock_licenses(false);
        settings_set_fill_garage(false);
        regionSetting.value = 1;
        setSaveProductConfig(nullptr);
        kzqx_game::setGameStatusHooks({});
    }
};

TEST_F(NewGame, CreditsFollowTheSettingAndTheRegionsMoney) {
    const struct {
        int mode;  // 0 the game's own, 1 15000, 2 18000, 3 custom
        int custom;
        bool fillMoney;
        int region;  // 0 Japan
        int64_t initial, credits;
    } cases[] = {
        {0, 0, false, 1, 18000, 18000},
        {0, 0, false, 0, 1500000, 1500000},
        {1, 0, false, 0, 1500000, 1500000},
        {1, 0, false, 2, 18000, 15000},
        {2, 0, false, 0, 1500000, 1800000},
        {3, 20000, false, 1, 18000, 20000},
        {3, 999999999, false, 0, 1500000, 99999999900},
        {3, 0, false, 1, 18000, 0},
        {1, 0, true, 1, 18000, 100000000},
        {0, 0, true, 0, 1500000, 10000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.custom << " " << c.fillMoney << " " << c.region);
        settings_set_starting_credits_custom(c.custom);
        settings_set_starting_credits(c.mode);
        settings_set_fill_money(c.fillMoney);
        regionSetting.value = c.region;
        EXPECT_EQ(new_game_credits(c.initial), c.credits);
    }
}

TEST_F(NewGame, TheStatusResetTakesTheMoneyAndTheUnlocksOnceInstalled) {
    settings_set_starting_credits(1);
    settings_set_unlock_licenses(true);
    kzqx_game::GameStatus before;
    before.reset();
    EXPECT_EQ(before.fixed.credits, 0) << "no product configuration, nothing installed";
    new_game_install();
    kzqx_game::GameStatus status;
    status.reset();
    EXPECT_EQ(status.fixed.credits, 15000);
    EXPECT_EQ(status.licenses.result(3, 5), 2) << "the new game's licences unlocked";
}

TEST_F(NewGame, UnlocksRaiseTheArcadeLevelAndGiveBronzeWithoutLosingBetterResults) {
    GcfConfig gcf;
    gcf.sections = {kGcfCourses};
    gcf.courses = {{"SINGLE_RACE", "a", 1, 0, 3, 0}, {"POD_RACE", "b", 1, 0, 5, 0}, {"OTHER_LIST", "c", 1, 0, 9, 0}};
    const std::vector<uint8_t> image = gcf_write(gcf);
    std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    setSaveProductConfig(config.get());
    kzqx_game::GameStatus status;
    status.licenses.reset();
    status.fixed.arcadeLevel = 1;
    status.licenses.setResult(0, 0, 0);
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 1) << "both switches off";
    EXPECT_EQ(status.licenses.result(0, 1), -1);
    settings_set_unlock_arcade(true);
    settings_set_unlock_licenses(true);
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 5) << "the highest arcade category's, not another list's";
    EXPECT_EQ(status.licenses.result(0, 0), 0) << "a gold result kept";
    EXPECT_EQ(status.licenses.result(0, 1), 2);
    EXPECT_EQ(status.licenses.result(5, 7), 2);
    status.fixed.arcadeLevel = 7;
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 7) << "never lowered";
}

}  // namespace
