// The text formatters: grouped numbers, lap times with and without hours, speeds in the active
// unit, dates in the region's order, and the blank-digit forms of empty values.
#include <gtest/gtest.h>

#include <string>

#include "game/database/display_format.h"
#include "region_scope.h"

namespace {

// Each '#' of the shape becomes the byte 0x7F, the blank digit the formatters write; separators
// and units stay as they are.
std::string blanks(const char* shape) {
    std::string s(shape);
    for (char& c : s)
        if (c == '#') c = '\x7F';
    return s;
}

TEST(DisplayFormat, NumbersAndLapTimes) {
    struct NumberCase {
        int64_t value;
        const char* text;
    };
    for (const NumberCase& c : {NumberCase{1234567, "1,234,567"}, NumberCase{999, "999"}, NumberCase{1000, "1,000"},
                                NumberCase{0, "0"}, NumberCase{123456789012, "123,456,789,012"}}) {
        char text[64];
        formatNumber(text, sizeof text, c.value);
        EXPECT_STREQ(text, c.text) << c.value;
    }
    struct TimeCase {
        uint32_t ms;
        std::string text;
    };
    // 3723004 ms is 1 h, 2 min, 3 s and 4 ms. The hour appears only from 3600000 ms on, where the
    // minutes gain a second digit. 359999999 ms, one below 100 hours, already gives the blank
    // form, which has no hour.
    const TimeCase times[] = {
        {3723004, "1:02'03.004"},
        {59999, "0'59.999"},
        {3599999, "59'59.999"},
        {3600000, "1:00'00.000"},
        {359999999, blanks("#'##.###")},
    };
    for (const TimeCase& c : times) {
        char text[64];
        formatLapTime(text, sizeof text, c.ms);
        EXPECT_EQ(std::string(text), c.text) << c.ms;
    }
}

TEST(DisplayFormat, SpeedsInTheActiveUnit) {
    // The unit is a global, so it is put back at the end. The checks between are EXPECTs, which do
    // not return early and skip that.
    const UnitSettings saved = activeUnits;
    struct Case {
        int32_t system;
        float mps;
        std::string text;
    };
    // Tenths are cut, not rounded: 27.8 m/s is 100.08 km/h and shows as 100.0. Zero and negative
    // speeds give blank digits but keep the active unit.
    const Case cases[] = {
        {0, 50.0f, "180.0km/h"},
        {0, 27.8f, "100.0km/h"},
        {1, 44.704f, "100.0mph"},  // 160.934 km/h times the mile factor 0.62139, cut to a tenth
        {0, 0.0f, blanks("###.#km/h")},
        {1, -3.0f, blanks("###.#mph")},
    };
    for (const Case& c : cases) {
        activeUnits.system = c.system;
        char text[64];
        formatSpeed(text, sizeof text, c.mps);
        EXPECT_EQ(std::string(text), c.text) << c.mps;
    }
    activeUnits = saved;
}

TEST(DisplayFormat, DatesInTheRegionsOrder) {
    struct Case {
        int32_t region;
        int day, month, year;
        bool fullYear;
        std::string text;
    };
    // Region 0 puts the year first; 1 and 2 put the day first. A blank date keeps its region's
    // order and its year width, four or two digits. The full year 1999 is blank, while the short
    // year 5 is written as 05.
    const Case cases[] = {
        {1, 14, 12, 2026, true, "14/12/2026"},
        {0, 14, 12, 2026, true, "2026/12/14"},
        {2, 3, 4, 5, false, "03/04/05"},
        {1, 1, 1, 1999, true, blanks("##/##/####")},
        {0, 1, 1, 0, true, blanks("####/##/##")},
        {2, 1, 1, -1, false, blanks("##/##/##")},
    };
    for (const Case& c : cases) {
        RegionScope region(c.region);
        char text[64];
        formatDate(text, sizeof text, c.day, c.month, c.year, c.fullYear);
        EXPECT_EQ(std::string(text), c.text) << c.region << " " << c.year;
    }
}

}  // namespace
