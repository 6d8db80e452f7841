/*
 * Checks the texts written into a caller's buffer for numbers, lap times, dates and speeds, along
 * with name comparison, suffix cutting and block clearing. Dates and speeds depend on two globals,
 * the region and the unit system, which TextsRegion sets for one case and puts back when it goes
 * out of scope. An unset or zero value prints kBlankDigit in each digit place while the separators
 * stay. The speed test alone needs the truncating floating-point mode.
 */
#include "game/util/game_texts.h"

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>

#include "game/database/region_units.h"

using namespace gameutil;

namespace {

// Truncation decides the printed decimal of a speed, so the mode must be in force while the text
// is formatted.
class TextsFpMode {
public:
    TextsFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~TextsFpMode() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
};

// Restores the region and units the texts read.
struct TextsRegion {
    // The initialisers copy the globals before the body overwrites them; assigning first would
    // save the new values and lose the old ones.
    TextsRegion(int32_t region, int32_t system) : region_(regionSetting.value), system_(activeUnits.system) {
        regionSetting.value = region;
        activeUnits.system = system;
    }
    ~TextsRegion() {
        regionSetting.value = region_;
        activeUnits.system = system_;
    }
    int32_t region_, system_;
};

const std::string kBlank(1, kBlankDigit);

// One blank stands for one digit place, so expected texts are built from counts: blanks(2) + "/"
// is an empty two-digit field and its separator.
std::string blanks(int n) { return std::string(size_t(n), kBlankDigit); }

}  // namespace

// Groups are counted from the right and the sign is not a digit: 100000 gets no leading comma, and
// -123456 gets none after its minus.
TEST(GameTexts, NumbersAreGroupedByThousands) {
    const struct {
        int64_t value;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},
                 {1234567, "1,234,567"}, {100000, "100,000"}, {9876543210123LL, "9,876,543,210,123"},
                 {-1234, "-1,234"},  {-123456, "-123,456"}};
    for (const auto& c : cases) {
        char out[64];
        // Filling the buffer first exposes a missing terminator, since the text would then run on
        // into the x's.
        std::memset(out, 'x', sizeof out);
        formatNumber(out, c.value);
        EXPECT_STREQ(out, c.text) << c.value;
    }
}

// 3723004 ms is 1 h, 2 min and 3.004 s. Minutes are padded to two digits only once hours are
// shown. 359999999, one more than the longest time printed here, means unset and takes the layout
// used below an hour.
TEST(GameTexts, LapTimesInMinutesOrHoursAndTheUnsetTimeAsBlanks) {
    const struct {
        uint32_t ms;
        std::string text;
    } cases[] = {
        {3723004, "1:02'03.004"},  {59999, "0'59.999"},      {0, "0'00.000"},
        {3599999, "59'59.999"},    {3600000, "1:00'00.000"}, {359999998, "99:59'59.998"},
        {359999999, blanks(1) + "'" + blanks(2) + "." + blanks(3)},
    };
    for (const auto& c : cases) {
        char out[32];
        formatLapTime(out, c.ms);
        EXPECT_EQ(out, c.text) << c.ms;
    }
}

TEST(GameTexts, DatesFollowTheRegionsOrderAndBlankAnUnsetYear) {
    const struct {
        int32_t region;
        // A nonzero full prints a four-digit year. Both 1999 in full and -1 in short form count as
        // unset and blank the day and month too.
        int day, month, year, full;
        std::string text;
    } cases[] = {
        {0, 5, 7, 24, 0, "24/07/05"},
        {1, 5, 7, 24, 0, "05/07/24"},
        {4, 5, 7, 24, 0, "05/07/24"},
        {0, 5, 7, 2024, 1, "2024/07/05"},
        {2, 31, 12, 2001, 1, "31/12/2001"},
        {0, 5, 7, 1999, 1, blanks(4) + "/" + blanks(2) + "/" + blanks(2)},
        {1, 5, 7, 1999, 1, blanks(2) + "/" + blanks(2) + "/" + blanks(4)},
        {0, 5, 7, -1, 0, blanks(2) + "/" + blanks(2) + "/" + blanks(2)},
        {3, 5, 7, -1, 0, blanks(2) + "/" + blanks(2) + "/" + blanks(2)},
    };
    for (const auto& c : cases) {
        TextsRegion region(c.region, 0);
        char out[32];
        formatDate(out, c.day, c.month, c.year, c.full);
        EXPECT_EQ(out, c.text) << c.region << " " << c.year;
    }
}

TEST(GameTexts, SpeedsInTheChosenUnitWithOneTruncatedDecimal) {
    TextsFpMode fp;
    // The expected texts are worked out in double precision from the single-precision factors
    // (3.6 is stored a little below 3.6), truncated as the console truncates.
    const struct {
        // With 3.6 stored slightly low, 27.5 m/s comes to just under 99 and prints 98.9. Zero and
        // negative speeds print blanks before the unit.
        int32_t system;
        float mps;
        std::string text;
    } cases[] = {
        {0, 10.0f, "35.9km/h"},  {0, 27.5f, "98.9km/h"},   {0, 0.5f, "1.7km/h"},
        {1, 10.0f, "22.3mph"},   {0, 0.0f, blanks(3) + "." + blanks(1) + "km/h"},
        {1, -3.0f, blanks(3) + "." + blanks(1) + "mph"},
    };
    for (const auto& c : cases) {
        TextsRegion units(1, c.system);
        char out[32];
        formatSpeed(out, c.mps);
        EXPECT_EQ(out, c.text) << c.mps;
    }
}

TEST(GameTexts, TextTestsAndTheCutAtTheLastUnderscore) {
    // The return value is the index of the cut, so 0 means an underscore at the very start and -1
    // means none was found, in which case the text is copied whole.
    const struct {
        const char* text;
        const char* kept;
        int at;
    } cuts[] = {{"car_body_01", "car_body", 8}, {"plain", "plain", -1}, {"_x", "", 0}, {"x_", "x", 1}};
    for (const auto& c : cuts) {
        char out[32];
        EXPECT_EQ(stripLastUnderscore(out, c.text), c.at) << c.text;
        EXPECT_STREQ(out, c.kept);
    }
    // The same text at two addresses shows that names are compared by content and not by pointer.
    const char* same = "name";
    char copy[] = "name";
    const struct {
        const char *a, *b;
        // The first argument is the prefix or suffix and the second the text searched. An empty
        // one matches, one longer than the text does not, and null on either side gives 0.
        int equal, starts, ends;  // namesEqual(a, b), textStartsWith(a, b), textEndsWith(a, b)
    } tests[] = {
        {same, same, 1, 1, 1},       {same, copy, 1, 1, 1},      {"", "x", 0, 1, 1},
        {"ab", "abc", 0, 1, 0},      {"abc", "ab", 0, 0, 0},     {"b", "abc", 0, 0, 0},
        {".png", "a.png", 0, 0, 1},  {"xa.png", "a.png", 0, 0, 0}, {"pn", "a.png", 0, 0, 0},
        {nullptr, "a", 0, 0, 0},     {"a", nullptr, 0, 0, 0},
    };
    for (const auto& t : tests) {
        // Streaming a null char pointer is undefined, so the failure message substitutes a word
        // for it.
        EXPECT_EQ(namesEqual(t.a, t.b), t.equal) << (t.a ? t.a : "null") << " " << (t.b ? t.b : "null");
        EXPECT_EQ(textStartsWith(t.a, t.b), t.starts) << (t.a ? t.a : "null") << " " << (t.b ? t.b : "null");
        EXPECT_EQ(textEndsWith(t.a, t.b), t.ends) << (t.a ? t.a : "null") << " " << (t.b ? t.b : "null");
    }
}

TEST(GameTexts, ClearingABlockTouchesOnlyItsBytes) {
    // A size of 0 or below must leave the block alone. Sizes 3 and 6 are not whole words, and the
    // largest, 8, still leaves four bytes that would show an overrun.
    for (int32_t size : {0, 3, 6, 8, -4}) {
        uint8_t block[12];
        std::memset(block, 0xAB, sizeof block);
        clearBlock(block, size);
        for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], i < size ? 0 : 0xAB) << size << " " << i;
    }
}
