// Lap lists, split records, the best-time word, the displayed difference and the top speed.
#include <gtest/gtest.h>

#include <memory>

#include "game/race/setup/race_lap_time.h"

namespace {

TEST(RaceLapTimeTest, KeepsTheLastThousandLapsAndCountsAll) {
    auto laps = std::make_unique<RaceLapTime>();
    laps->reset(0);
    uint32_t total = 0;
    for (uint32_t k = 0; k < 1001; ++k) {
        laps->add(60000 + k);
        total += 60000 + k;
    }
    EXPECT_EQ(laps->droppedLaps(), 1);
    EXPECT_EQ(laps->storedLaps(), 1000);
    EXPECT_EQ(laps->lapsCounted(), 1001);
    EXPECT_EQ(laps->lapAt(0), 0u);
    EXPECT_EQ(laps->lapAt(1), 60001u);
    EXPECT_EQ(laps->lapAt(1000), 61000u);
    EXPECT_EQ(laps->lapAt(1001), 0u);
    EXPECT_EQ(laps->totalTime(), total);
    EXPECT_EQ(laps->bestUpTo(-1), 60001u);
    EXPECT_EQ(laps->bestUpTo(5000), 60001u);
}

TEST(RaceLapTimeTest, PlayedBackRaceOnlyCountsAndKeepsItsTimes) {
    auto laps = std::make_unique<RaceLapTime>();
    laps->reset(0);
    laps->add(70000);
    laps->reset(1);
    laps->add(50000);
    EXPECT_EQ(laps->lapsCounted(), 1);
    EXPECT_EQ(laps->storedLaps(), 1);
    EXPECT_EQ(laps->lapAt(0), 70000u);
    EXPECT_EQ(laps->totalTime(), 70000u);
    RaceLapTime empty;
    EXPECT_EQ(empty.bestUpTo(0), 0xFFFFFFFFu);
}

TEST(RaceLapTimeTest, SplitRecordsAndBestTimeWord) {
    LapSplitTimes best, run;
    run.times[0] = 20000;
    run.times[4] = 61000;
    EXPECT_TRUE(best.takeIfBetter(run));  // none always copies
    EXPECT_EQ(best.times[0], 20000u);
    run.times[4] = 61000;
    EXPECT_FALSE(best.takeIfBetter(run));  // not lower
    EXPECT_FALSE(best.improveLap(62000));
    EXPECT_TRUE(best.improveLap(60000));
    EXPECT_EQ(best.lap(), 60000u);

    uint32_t word = kNoRaceTime;
    EXPECT_TRUE(BestTimeWord::improve(word, 400000000));
    EXPECT_EQ(word, kNoRaceTime);
    EXPECT_TRUE(BestTimeWord::improve(word, 65000));
    EXPECT_FALSE(BestTimeWord::improve(word, 65000));
    EXPECT_EQ(word, 65000u);
}

TEST(RaceLapTimeTest, TimeDifferencesAndTopSpeed) {
    struct Case {
        uint32_t a, b;
        int32_t diff;
    } cases[] = {{63000, kNoRaceTime, 359999999}, {kNoRaceTime, 1, 359999999}, {61000, 63000, -2000}, {63000, 61000, 2000}};
    for (const Case& c : cases) EXPECT_EQ(timeDiff(c.a, c.b), c.diff) << c.a << " " << c.b;

    TopSpeedRecord top;
    EXPECT_TRUE(top.update(1200.0f));
    EXPECT_EQ(top.speed, 999.9f);
    EXPECT_FALSE(top.update(999.0f));
}

}  // namespace
