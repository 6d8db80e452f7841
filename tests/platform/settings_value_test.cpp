/*
 * Checks how settings text becomes on/off flags, integers, decimals, colours and choice indexes.
 * Tables pair a text with its expected result, and the loops stream the text into the failure
 * message so a failing row can be found. The number readers accept a valid prefix and leave the
 * rest, while the on/off, colour and choice readers match the text as a whole. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "files/settings/settings_value.h"

// The default decides what unknown text means. With default off, only "on" in any letter case and
// "1" turn the setting on; with default on, only "off" and "0" turn it off. So "no" still reads as
// on when the default is on.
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
    // Out-of-range numbers clamp to the int limits instead of wrapping. The lowest int is written
    // as a subtraction because 2147483648 does not fit an int.
    struct Int {
        const char* text;
        int value;
    } ints[] = {{"42", 42}, {" -7x", -7}, {"+3", 3}, {"x", 0}, {"", 0}, {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1}};
    for (const Int& c : ints) EXPECT_EQ(value_leading_int(c.text), c.value) << c.text;

    // The read flag tells a real zero from no number: "1e-400" gives true and 0, "nan" gives false
    // and 0.
    struct Dec {
        const char* text;
        bool read;
        double value;
    } decs[] = {{"1.5x", true, 1.5}, {"-0.2", true, -0.2}, {".5", true, 0.5}, {"5.", true, 5}, {"5e3", true, 5000},
                {"2e", true, 2},     {"nan", false, 0},    {"inf", false, 0}, {"-", false, 0},
                {".", false, 0},     {"  7.46", true, 7.46},
                // Beyond the double range: no number, as "inf" is; below it, zero.
                {"1e400", false, 0}, {"-1e400", false, 0}, {"1e-400", true, 0}};
    for (const Dec& c : decs) {
        // Starting from -1 proves that a failed read also writes 0 to v.
        double v = -1;
        EXPECT_EQ(value_leading_decimal(c.text, v), c.read) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
    }
    const char* end = nullptr;
    double v = 0;
    EXPECT_TRUE(value_leading_decimal("21:9", v, &end));
    EXPECT_STREQ(end, ":9");
}

// Base 16 as the C library takes it; the values worked by hand (0x1.8p1 = 1.5 * 2).
TEST(SettingsValue, LeadingNumbersInBase16) {
    // The exponent after "p" is a power of two, so "0x1P-2ms" is 1 * 2^-2 = 0.25 with "ms" left
    // over. An exponent without digits stays unread.
    struct Hex {
        const char* text;
        bool read;
        double value;
        const char* rest;
    } cases[] = {{"0x10", true, 16, ""},          {"0X1a", true, 26, ""},           {" -0x8:1", true, -8, ":1"},
                 {"+0x.8", true, 0.5, ""},        {"0x1.8p1", true, 3, ""},         {"0x1P-2ms", true, 0.25, "ms"},
                 {"0x3p", true, 3, "p"},          {"0x3p+", true, 3, "p+"},         {"0xA.", true, 10, ""},
                 // No digit after the "0x": the 0 alone, as the C library reads it.
                 {"0x", true, 0, "x"},            {"0xg", true, 0, "xg"},           {"0x.p1", true, 0, "x.p1"},
                 // Seventeen digits: more than the mantissa holds, the value still in place.
                 {"0x10000000000000000", true, 18446744073709551616.0, ""},
                 {"0x0.00000000000000001", true, std::ldexp(1.0, -68), ""},
                 // Beyond the double range: no number, as for the decimal form.
                 {"0x1p99999", false, 0, nullptr}, {"-0x1p1024", false, 0, nullptr}, {"0x1p-99999", true, 0, ""},
                 {"x10", false, 0, nullptr}};
    for (const Hex& c : cases) {
        double v = -1;
        const char* end = nullptr;
        EXPECT_EQ(value_leading_decimal(c.text, v, &end), c.read) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        // Rows without a number carry a null rest, and the end pointer is not checked for them.
        if (c.rest) {
            EXPECT_STREQ(end, c.rest) << c.text;
        }
    }
}

TEST(SettingsValue, ColoursAreSixDigitsReadWhole) {
    // -1 can mean "no colour" because six hex digits reach 0xFFFFFF at most.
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
    // A fallback of -1 differs from every index, so this shows that a longer word does not match
    // "full".
    EXPECT_EQ(value_choice("fulll", list, 3, -1), -1);
    EXPECT_EQ(value_choice("", list, 3, 0), 0);
}
