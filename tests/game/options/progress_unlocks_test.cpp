// The debug settings' unlocks of the player's progress: UnlockArcade raises the arcade progress
// level to the highest course level of the arcade categories (never lowering it), UnlockLicenses
// gives every licence test the bronze unless it holds better; both on a loaded progress and on a
// new game's.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "files/settings/settings.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/options/new_game.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "game/services/flow_services.h"
#include "support/log_capture.h"

namespace {

// Course lists of three arcade categories and one that is none: the highest arcade level is the
// Pod race's 5 (a list of another name, at 9, is no arcade category).
std::unique_ptr<ProductConfig> productWithCourses() {
    GcfConfig gcf;
    gcf.sections = {kGcfCourses, kGcfServices};
    gcf.services = {{"initial", 10000}};
    gcf.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"SINGLE_RACE", "b", 0, 0, 3, 4000},
                   {"SINGLE_RACE", "c", 0, 0, 2, 5000}, {"TIME_ATTACK", "d", 1, 0, 1, 6000},
                   {"POD_RACE", "e", 0, 0, 5, 2000},    {"EXTRA_LIST", "f", 0, 0, 9, 2000}};
    const std::vector<uint8_t> image = gcf_write(gcf);
    return std::unique_ptr<ProductConfig>(ProductConfig::fromImage(image.data(), image.size(), false));
}

class ProgressUnlocks : public ::testing::Test {
protected:
    void SetUp() override {
        product_ = productWithCourses();
        ASSERT_TRUE(product_);
        setSaveProductConfig(product_.get());
    }
    void TearDown() override {
        settings_set_unlock_arcade(false);
        settings_set_unlock_licenses(false);
        setSaveProductConfig(nullptr);
    }
    std::unique_ptr<ProductConfig> product_;
};

TEST_F(ProgressUnlocks, UnlockArcadeRaisesTheLevelToTheHighestArcadeCourseLevelAndNeverLowersIt) {
    settings_set_unlock_arcade(true);
    const struct {
        int32_t before, after;
        bool logged;
    } cases[] = {{0, 5, true}, {4, 5, true}, {5, 5, false}, {7, 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        auto status = std::make_unique<kzqx_game::GameStatus>();
        status->fixed.arcadeLevel = c.before;
        LogCapture log;
        arcade_modes_unlock(status.get());
        EXPECT_EQ(status->fixed.arcadeLevel, c.after);
        const std::string line = "PC: the arcade courses unlocked: progress level " + std::to_string(c.before) + " -> 5";
        EXPECT_EQ(log.contains(line), c.logged) << log.text();
        // The licences are left alone.
        EXPECT_EQ(status->licenses.result(0, 0), -1);
    }
}

TEST_F(ProgressUnlocks, WithTheSettingOffOrNoProductNothingChanges) {
    auto status = std::make_unique<kzqx_game::GameStatus>();
    LogCapture log;
    arcade_modes_unlock(status.get());
    EXPECT_EQ(status->fixed.arcadeLevel, 0);
    settings_set_unlock_arcade(true);
    setSaveProductConfig(nullptr);
    if (!ProductConfig::instance()) {
        arcade_modes_unlock(status.get());
        EXPECT_EQ(status->fixed.arcadeLevel, 0);
    }
    arcade_modes_unlock(nullptr);  // no status: nothing
    EXPECT_FALSE(log.contains("unlocked")) << log.text();
}

TEST_F(ProgressUnlocks, UnlockLicensesGivesEveryTestTheBronzeUnlessItHoldsBetter) {
    settings_set_unlock_licenses(true);
    auto status = std::make_unique<kzqx_game::GameStatus>();
    status->licenses.setResult(0, 0, 0);  // gold
    status->licenses.setResult(2, 5, 1);  // silver
    status->licenses.setResult(5, 7, 2);  // bronze
    LogCapture log;
    arcade_modes_unlock(status.get());
    for (int licence = 0; licence < LicenseRecords::kLicences; ++licence) {
        for (int test = 0; test < LicenseRecords::kTests; ++test) {
            const int want = licence == 0 && test == 0 ? 0 : licence == 2 && test == 5 ? 1 : 2;
            EXPECT_EQ(status->licenses.result(licence, test), want) << licence << " " << test;
        }
    }
    EXPECT_TRUE(log.contains("PC: every licence unlocked")) << log.text();
    EXPECT_EQ(status->fixed.arcadeLevel, 0) << "the arcade is left alone";
}

// A new game's progress gets the unlocks too (the status's reset runs the new-game set-up on the
// game's own record).
TEST_F(ProgressUnlocks, ANewGameGetsTheUnlocks) {
    settings_set_unlock_arcade(true);
    settings_set_unlock_licenses(true);
    const kzqx_game::GameStatusHooks saved = kzqx_game::gameStatusHooks();
    kzqx_game::GameStatusHooks hooks = saved;
    hooks.newGameSetup = new_game_setup;
    kzqx_game::setGameStatusHooks(hooks);
    kzqx_game::GameStatus* const game = gameStatus;
    gameStatus = nullptr;
    {
        auto status = std::make_unique<kzqx_game::GameStatus>();
        EXPECT_EQ(status->fixed.arcadeLevel, 5);
        EXPECT_EQ(status->licenses.result(3, 4), 2);
    }
    gameStatus = game;
    kzqx_game::setGameStatusHooks(saved);
}

}  // namespace
