// The demo card's game save, written by its builder into a card folder and loaded as the card
// screen loads a game: licence B's first seven tests passed with their medals and best times,
// the eighth not run, the licence not yet earned; the controls are the console's defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "demo_card.h"
#include "game/save/game_status.h"
#include "save_fixture.h"

namespace {

using kzqx_game::GameStatus;

TEST(DemoCard, ItsGameSaveHasLicenceBsFirstSevenTestsPassedAndTheLicenceNotYetEarned) {
    SaveConfigScope scope(sampleConfig());
    const std::filesystem::path card = std::filesystem::temp_directory_path() / "kz8_demo_card_test";
    std::error_code error;
    std::filesystem::remove_all(card, error);
    ASSERT_TRUE(fixtures::write_demo_card(card.string() + "/"));
    // One save folder, holding the data file of the same name.
    std::vector<uint8_t> file;
    {
        std::ifstream in(card / "BASCUS-40611GAMEDATA" / "BASCUS-40611GAMEDATA", std::ios::binary);
        file.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::filesystem::remove_all(card, error);
    ASSERT_FALSE(file.empty());

    GameStatus s;
    ASSERT_NE(s.loadChecked(file.data(), nullptr, file.size()), nullptr);
    // Medals of the seven tests (0 gold, 1 silver, 2 bronze), their times inside the demo's target
    // times (1'30, 1'40, 1'50 for gold, silver, bronze).
    const struct {
        int result;
        uint32_t time;
    } runs[7] = {{0, 88000}, {1, 97500}, {2, 106000}, {0, 89250}, {1, 99000}, {2, 109900}, {1, 95000}};
    const uint32_t limits[3] = {90000, 100000, 110000};
    for (int t = 0; t < 7; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(s.licenses.result(0, t), runs[t].result);
        EXPECT_EQ(s.licenses.test(0, t)->times[0], runs[t].time);
        EXPECT_LE(s.licenses.test(0, t)->times[0], limits[runs[t].result]);
        EXPECT_EQ(s.licenses.test(0, t)->times[1], kNoTime);
    }
    EXPECT_EQ(s.licenses.result(0, 7), -1) << "the eighth test is the player's";
    EXPECT_TRUE(s.licenses.isCleared(0, true));
    EXPECT_FALSE(s.licenses.isCleared(0, false));
    EXPECT_FALSE(s.licenses.isAllGold(0));
    EXPECT_EQ(s.licenses.highestCleared(), -1);
    for (int l = 1; l < 6; ++l) {
        for (int t = 0; t < 8; ++t) EXPECT_EQ(s.licenses.result(l, t), -1) << l << "/" << t;
    }
    // The controls the player drives with: a new game's.
    GameStatus fresh;
    for (int type = 0; type < 4; ++type) {
        for (int player = 0; player < 2; ++player) {
            for (int action = 0; action < 10; ++action) {
                EXPECT_EQ(s.options.controller.buttonId(type, player, action),
                          fresh.options.controller.buttonId(type, player, action))
                    << type << "/" << player << "/" << action;
            }
        }
    }
    EXPECT_EQ(*s.options.controller.calibration(3, 1, 5), 180);
    EXPECT_EQ(s.carCount(), 0);
    EXPECT_EQ(s.fixed.credits, 20000);
}

}  // namespace
