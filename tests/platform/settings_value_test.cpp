#include <gtest/gtest.h>

#include <cmath>

#include "platform/settings_value.h"

TEST(SettingsValue, OnOffWordsByTheirDefault) {
    struct Case {
        const char* text;
        bool default_off_reads, default_on_reads;
    } cases[] = {
        {"on", true, true},   {"ON", true, true},   {"On", true, true},  {"1", true, true},   {"true", false, true},
        {"yes", false, true}, {"2", false, true},   {"off", false, false}, {"OFF", false, false}, {"0", false, false},
        {"no", false, true},  {"", false, true},    {" on", false, true}, {"01", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(value_on_off(c.text, false), c.default_off_reads) << c.text;
        EXPECT_EQ(value_on_off(c.text, true), c.default_on_reads) << c.text;
    }
}

TEST(SettingsValue, LeadingNumbers) {
    struct Int {
        const char* text;
        int value;
    } ints[] = {{"42", 42}, {" -7x", -7}, {"+3", 3}, {"x", 0}, {"", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Int& c : ints) EXPECT_EQ(value_leading_int(c.text), c.value) << c.text;

    struct Dec {
        const char* text;
        bool read;
        double value;
    } decs[] = {{"1.5x", true, 1.5}, {"-0.2", true, -0.2}, {".5", true, 0.5}, {"5.", true, 5}, {"5e3", true, 5000},
                {"2e", true, 2},     {"nan", false, 0},    {"inf", false, 0}, {"0x10", true, 0}, {"-", false, 0},
                {".", false, 0},     {"  7.46", true, 7.46},
                // Beyond the double range: no number, as "inf" is; below it, zero.
                {"1e400", false, 0}, {"-1e400", false, 0}, {"1e-400", true, 0}};
    for (const Dec& c : decs) {
        double v = -1;
        EXPECT_EQ(value_leading_decimal(c.text, v), c.read) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    const char* end = nullptr;
    double v = 0;
    EXPECT_TRUE(value_leading_decimal("21:9", v, &end));
    EXPECT_STREQ(end, ":9");
}

TEST(SettingsValue, ColoursAreSixDigitsReadWhole) {
    struct Case {
        const char* text;
        int32_t colour;
    } cases[] = {{"D08018", 0xD08018}, {"d08018", 0xD08018}, {"0xFFFF", 0x00FFFF}, {"FFFFF", -1}, {"FFFFFFF", -1},
                 {"", -1},             {"GG0000", -1},       {"-FFFFF", -1},       {"000000", 0}, {"12345 ", -1},
                 // A signed or blank-led text is no colour, though a number reader takes it.
                 {"+12345", -1},       {" 12345", -1},       {"\t12345", -1},     {"-00001", -1}};
    for (const Case& c : cases) EXPECT_EQ(value_colour(c.text), c.colour) << c.text;
}

TEST(SettingsValue, ChoicesIgnoreLetterCase) {
    const char* const list[] = {"normal", "half", "full"};
    EXPECT_EQ(value_choice("HALF", list, 3, 0), 1);
    EXPECT_EQ(value_choice("Full", list, 3, -1), 2);
    EXPECT_EQ(value_choice("fulll", list, 3, -1), -1);
    EXPECT_EQ(value_choice("", list, 3, 0), 0);
}
