// Lap lists, split records, the best-time word, the displayed difference and the top speed.
#include <gtest/gtest.h>

#include <memory>

#include "game/race/setup/race_lap_time.h"

namespace {

TEST(RaceLapTimeTest, KeepsTheLastThousandLapsAndCountsAll) {
    auto laps = std::make_unique<RaceLapTime>();
    laps->reset(0);
    uint32_t total = 0;
    // One lap more than the list holds, so the oldest, 60000, drops out while its time stays in
    // the total.
    for (uint32_t k = 0; k < 1001; ++k) {
        laps->add(60000 + k);
        total += 60000 + k;
    }
    EXPECT_EQ(laps->droppedLaps(), 1);
    EXPECT_EQ(laps->storedLaps(), 1000);
    EXPECT_EQ(laps->lapsCounted(), 1001);
    // Lap numbers count from the start of the race, not from the oldest stored lap: the dropped
    // lap 0 reads 0, as does 1001, which is past the end.
    EXPECT_EQ(laps->lapAt(0), 0u);
    EXPECT_EQ(laps->lapAt(1), 60001u);
    EXPECT_EQ(laps->lapAt(1000), 61000u);
    EXPECT_EQ(laps->lapAt(1001), 0u);
    EXPECT_EQ(laps->totalTime(), total);
    // The best comes from stored laps alone, so it is 60001 although 60000 was driven; -1 and a
    // number past the end both take in the whole list.
    EXPECT_EQ(laps->bestUpTo(-1), 60001u);
    EXPECT_EQ(laps->bestUpTo(5000), 60001u);
}

TEST(RaceLapTimeTest, PlayedBackRaceOnlyCountsAndKeepsItsTimes) {
    auto laps = std::make_unique<RaceLapTime>();
    laps->reset(0);
    laps->add(70000);
    // Resetting with 1 zeroes the lap count but keeps the stored times, so the 50000 added next
    // raises the count to 1 and is itself discarded.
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
    // Entry 4 is the lap and decides the comparison; a win copies the checkpoint times too.
    EXPECT_TRUE(best.takeIfBetter(run));  // none always copies
    EXPECT_EQ(best.times[0], 20000u);
    run.times[4] = 61000;
    EXPECT_FALSE(best.takeIfBetter(run));  // not lower
    EXPECT_FALSE(best.improveLap(62000));
    EXPECT_TRUE(best.improveLap(60000));
    EXPECT_EQ(best.lap(), 60000u);

    uint32_t word = kNoRaceTime;
    // With no time held, even a value above the none mark counts as an improvement, yet the word
    // still reads none.
    EXPECT_TRUE(BestTimeWord::improve(word, 400000000));
    EXPECT_EQ(word, kNoRaceTime);
    EXPECT_TRUE(BestTimeWord::improve(word, 65000));
    EXPECT_FALSE(BestTimeWord::improve(word, 65000));
    EXPECT_EQ(word, 65000u);
}

TEST(RaceLapTimeTest, TimeDifferencesAndTopSpeed) {
    struct Case {
        uint32_t a, b;
        // A missing time on either side gives the none value instead of a subtraction; otherwise
        // the result is a minus b, negative when a is faster.
        int32_t diff;
    } cases[] = {{63000, kNoRaceTime, 359999999}, {kNoRaceTime, 1, 359999999}, {61000, 63000, -2000}, {63000, 61000, 2000}};
    for (const Case& c : cases) EXPECT_EQ(timeDiff(c.a, c.b), c.diff) << c.a << " " << c.b;

    TopSpeedRecord top;
    // The speed is capped before it is stored, so 999.0 afterwards does not beat 999.9.
    EXPECT_TRUE(top.update(1200.0f));
    EXPECT_EQ(top.speed, 999.9f);
    EXPECT_FALSE(top.update(999.0f));
}

}  // namespace

// Two split records' difference at a checkpoint or of their laps (a position out of range means
// the lap); a cleared record holds no time anywhere, so its differences are none.
TEST(RaceLapTimeTest, DifferencesOfSplitRecordsAndClearing) {
    LapSplitTimes a, b;
    // A zero on both sides is an ordinary time with difference 0; only the none mark at position 3
    // makes the difference none.
    const uint32_t at[5] = {20000, 41000, 0, 55000, 61000}, bt[5] = {21500, 40000, 0, kNoRaceTime, 63000};
    for (int i = 0; i < 5; ++i) a.times[i] = at[i], b.times[i] = bt[i];
    const struct {
        int position;
        int32_t diff;
    } cases[] = {{0, -1500}, {1, 1000}, {2, 0}, {3, 359999999}, {4, -2000}, {5, -2000}, {-1, -2000}, {99, -2000}};
    for (const auto& c : cases) EXPECT_EQ(timeDiff(a, b, c.position), c.diff) << c.position;
    a.clear();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.times[i], 359999999u) << i;
    EXPECT_EQ(timeDiff(a, b, 0), 359999999);
    EXPECT_TRUE(a.takeIfBetter(b)) << "a cleared record takes any lap";
}
