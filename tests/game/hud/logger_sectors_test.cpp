// The data logger's sectors: their starts along the race from the course's section boundaries
// (a boundary behind the previous start is on the next lap), how many the screens show from the
// two tracks' passed records, their times, and the records a run passes as it goes.
#include <gtest/gtest.h>

#include "game/hud/logger/logger_sectors.h"

namespace {

// Boundaries 300, 700, then 100 and 500 on the second lap of a 1000 m course.
TEST(LoggerSectorsTest, StartsFollowTheRaceOverLaps) {
    LoggerSectors s;
    const float boundaries[] = {300, 700, 100, 500};
    s.setStarts(boundaries, 4, 1000);
    EXPECT_EQ(s.countMinus1, 4);
    const float expected[] = {0, 300, 700, 1100, 1500};
    for (int k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(s.starts[k], expected[k]) << k;
    EXPECT_FLOAT_EQ(s.span, 2000) << "one lap added and the course's length";
    // A boundary equal to the previous start is not beyond it either.
    const float same[] = {0};
    s.setStarts(same, 1, 800);
    EXPECT_FLOAT_EQ(s.starts[1], 800);
    EXPECT_FLOAT_EQ(s.span, 1600);
    // A course without sections is one sector.
    s.setStarts(nullptr, 0, 900);
    EXPECT_EQ(s.countMinus1, 0);
    EXPECT_EQ(s.count(), 1);
    EXPECT_FLOAT_EQ(s.span, 900);
}

TEST(LoggerSectorsTest, CountIsTheFewerLeadingPassedRecordsOfTheTracks) {
    struct Case {
        const char* what;
        int passedA, passedB;  // leading passed records
        int gapA;              // a passed record after an unpassed one (-1 none)
        int count;
    };
    const Case cases[] = {
        {"neither passed any: all of the course's", 0, 0, -1, 5},
        {"track B empty: track A's", 3, 0, -1, 3},
        {"only track B", 0, 2, -1, 2},
        {"both: the fewer", 4, 2, -1, 2},
        {"all passed", 5, 5, -1, 5},
        {"only leading records count", 1, 0, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoggerSectors s;
        s.countMinus1 = 4;
        for (int k = 0; k < c.passedA; ++k) s.records[0][k].passed = 1;
        for (int k = 0; k < c.passedB; ++k) s.records[1][k].passed = 1;
        if (c.gapA >= 0) s.records[0][c.gapA].passed = 1;
        EXPECT_EQ(s.count(), c.count);
    }
}

// A run crossing the starts of a three-sector lap (0, 400, 700 of 1000 m): each end passed with
// the run's time there, the last when it finishes; the times are the differences.
TEST(LoggerSectorsTest, ARunPassesItsSectorEndsWithItsTimes) {
    LoggerSectors s;
    const float boundaries[] = {400, 700};
    s.setStarts(boundaries, 2, 1000);
    s.clearRecords();
    struct Step {
        float distance;
        uint32_t ms;
        bool finished;
        bool passes;
    };
    const Step steps[] = {{10, 500, false, false},    {399.9f, 20000, false, false}, {400.5f, 20040, false, true},
                          {650, 32000, false, false}, {1200, 50000, false, true},    {1000, 51000, true, true},
                          {1000, 52000, true, false}};
    for (const Step& st : steps) EXPECT_EQ(s.pass(0, st.distance, st.ms, st.finished), st.passes) << st.distance;
    EXPECT_EQ(s.count(), 3);
    EXPECT_EQ(s.time(0, 0), 20040u);
    EXPECT_EQ(s.time(0, 1), 50000u - 20040u);
    EXPECT_EQ(s.time(0, 2), 1000u);
    EXPECT_EQ(s.total(0), 51000u);
    EXPECT_EQ(s.total(1), 0u) << "track B passed nothing";
    // Where distances lie, and each sector's end (the last one's the recorded distance).
    EXPECT_EQ(s.sectorAt(0), 0);
    EXPECT_EQ(s.sectorAt(399), 0);
    EXPECT_EQ(s.sectorAt(400), 1);
    EXPECT_EQ(s.sectorAt(999), 2);
    EXPECT_FLOAT_EQ(s.end(0, 990), 400);
    EXPECT_FLOAT_EQ(s.end(2, 990), 990);
    // No track beyond A and B.
    EXPECT_FALSE(s.pass(2, 2000, 1, true));
    EXPECT_EQ(s.total(2), 0u);
    EXPECT_EQ(s.time(2, 0), 0u);
    s.clearRecords();
    EXPECT_EQ(s.total(0), 0u);
}

}  // namespace
