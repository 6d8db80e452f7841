// The licence prize: the model path of each prize kind and medal, a prize set twice looked up
// once and again after an unload, the medals' names. The data holds no prize models: a prize not
// found is logged once and nothing is drawn.
#include <gtest/gtest.h>

#include <string>

#include "game/hud/display/mini_prize.h"
#include "support/log_capture.h"

namespace {

TEST(MiniPrize, EachKindAndMedalNamesItsModelFile) {
    struct Case {
        int kind, medal;
        const char* path;
    } cases[] = {
        {0, 0, "race/gold.prm"},          {0, 1, "race/silver.prm"},          {0, 2, "race/bronze.prm"},
        {1, 0, "race/a_easy_gold.prm"},   {2, 1, "race/a_normal_silver.prm"}, {3, 2, "race/a_hard_bronze.prm"},
        {4, 0, "race/a_special_gold.prm"}, {5, 1, "race/k_easy_silver.prm"},  {6, 2, "race/k_normal_bronze.prm"},
        {7, 0, "race/k_hard_gold.prm"},   {8, 1, "race/k_special_silver.prm"}, {3, -1, "race/consolation.prm"},
        {0, 3, "race/consolation.prm"},
    };
    for (const Case& c : cases) {
        char path[64];
        MiniPrize::modelPath(MiniPrize::Prize{c.kind, c.medal}, path, sizeof path);
        EXPECT_STREQ(path, c.path) << c.kind << " " << c.medal;
    }
}

TEST(MiniPrize, APrizeIsLookedUpOnceUntilItIsUnloaded) {
    MiniPrize prize;
    EXPECT_EQ(prize.shown, (MiniPrize::Prize{-1, -1}));
    {
        LogCapture log;
        prize.setPrize(MiniPrize::Prize{-1, 0}, nullptr, 0, 0);
        EXPECT_EQ(prize.shown, (MiniPrize::Prize{-1, -1})) << "a negative kind loads nothing";
        EXPECT_EQ(log.text(), "");
    }
    LogCapture log;
    prize.setPrize(MiniPrize::Prize{5, 2}, nullptr, 0, 0);
    EXPECT_EQ(prize.shown, (MiniPrize::Prize{5, 2}));
    EXPECT_EQ(prize.model, nullptr);
    EXPECT_TRUE(log.contains("PC: prize model race/k_easy_bronze.prm is not in the data: the prize is not drawn")) << log.text();
    log.clear();
    prize.setPrize(MiniPrize::Prize{5, 2}, nullptr, 0, 0);
    EXPECT_EQ(log.text(), "") << "the prize shown is not loaded again";
    prize.unload();
    EXPECT_EQ(prize.shown, (MiniPrize::Prize{-1, -1}));
    prize.setPrize(MiniPrize::Prize{5, 2}, nullptr, 0, 0);
    EXPECT_EQ(prize.shown, (MiniPrize::Prize{5, 2})) << "after an unload the same prize loads again";
}

TEST(MiniPrize, TheMedalsNames) {
    const char* names[] = {"GOLD", "SILVER", "BRONZE", "NO PRIZE", "NO PRIZE"};
    for (int m = 0; m < 5; ++m) EXPECT_STREQ(prizeMedalName(m - (m == 4 ? 5 : 0)), names[m]) << m;
}

}  // namespace
