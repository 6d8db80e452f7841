// The prize screens' pieces a player sees: the place and credit texts, the championship trophy
// drawn by weight, the licence and trophy model names, and a prize model's fade-in on its page.
#include <gtest/gtest.h>

#include <string>

#include "game/menu/prize_screens.h"
#include "game/menu/trophy_screens.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

TEST(PrizeTexts, PlacesAndCredits) {
    struct Case {
        int place;
        const char* text;
    } cases[] = {{0, "1st"}, {1, "2nd"}, {2, "3rd"}, {3, "4th"}, {5, "6th"}, {9, "6th"},
                 {-1, "Next, let's do your best."}};
    char text[64];
    for (const Case& c : cases) {
        prizePlaceText(c.place, text, int(sizeof text));
        EXPECT_STREQ(text, c.text) << c.place;
    }
    prizeCreditsText(1234567, text, int(sizeof text));
    EXPECT_STREQ(text, "Cr. 1,234,567");
    prizeCreditsText(0, text, int(sizeof text));
    EXPECT_STREQ(text, "Cr. 0");
}

TEST(TrophyChoice, ByTheTableWeightsRaisedWithCompletion) {
    // Completion 0: the weights 400, 350, 250, 450, 2, 160, 1, 500, 25, 120 over their sum, 2258.
    struct Case {
        int index;
        float completion, r;
        int trophy;
    } cases[] = {
        {3, 0, 0.99f, 3},                      // an index 0..9 is taken as it is
        {-1, 0, 0, 0},
        {-1, 0, 400.0f / 2258, 0},
        {-1, 0, 401.0f / 2258, 1},
        {-1, 0, 1612.5f / 2258, 6},            // the rarest: one 2258th
        {-1, 0, 1613.5f / 2258, 7},
        {-1, 0, 0.9999f, 9},
        {12, 0, 1451.0f / 2258, 4},            // 1450 .. 1452
        // Completion 0.99: each weight gains 165.333 x 0.99^3 = 160.42, the total 3862.2.
        {-1, 0.99f, 2650.0f / 3862.2f, 6},     // trophy 6 spans 2574.5 .. 2735.9
        {-1, 0.99f, 2570.0f / 3862.2f, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseTrophy(c.index, c.completion, c.r), c.trophy) << c.index << " " << c.completion << " " << c.r;
}

TEST(PrizeModels, LicenceAndTrophyFiles) {
    char path[32];
    const char* licences[] = {"menu/lic_b.prm", "menu/lic_a.prm", "menu/lic_ib.prm", "menu/lic_ia.prm",
                              "menu/lic_s.prm", "menu/lic_d.prm", "menu/lic_b.prm"};
    for (int l = 0; l <= 6; ++l) {
        licenceModelPath(l, path, int(sizeof path));
        EXPECT_STREQ(path, licences[l]) << l;
    }
    trophyModelPath(7, path, int(sizeof path));
    EXPECT_STREQ(path, "menu/champ_07.prm");
}

class TrophyItemTest : public MenuTest {};

TEST_F(TrophyItemTest, InvisibleUntilItsDelayThenFadesInOverItsFadeTime) {
    TrophyItem item(ItemRecord{}, nullptr, nullptr, 1.0f, 2.0f);
    EXPECT_EQ(item.startFrame, 60);
    EXPECT_EQ(item.endFrame, 180);
    for (int frame = 0; frame < 200; ++frame) {
        if (frame <= 60) {
            EXPECT_EQ(item.modelAlpha, 0.0f) << frame;
        }
        if (frame > 61 && frame <= 180) {
            EXPECT_GT(item.modelAlpha, 0.0f) << frame;
            EXPECT_LT(item.modelAlpha, 1.0f) << frame;
        }
        if (frame > 181) {
            EXPECT_EQ(item.modelAlpha, 1.0f) << frame;
        }
        item.update();
    }
}

}  // namespace
}  // namespace kzqx_menu
