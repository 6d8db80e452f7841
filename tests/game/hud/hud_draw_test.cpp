// The shared drawing helpers: anchoring on 4:3 and wide screens, the read-out texts, ordinals,
// and the flat quads and strips as the graphics library records them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/database/message_tables.h"
#include "game/hud/objects/hud_draw.h"
#include "hud_fixture.h"
#include "widescreen_window.h"

TEST(HudAnchor, EachAnchorAt4By3AndOnAWideScreen) {
    struct Case {
        float ratio;
        int position, size, anchor, expected;
    };
    // At 16:9 the sides move out by 16/9 x 240 - 320 = 106.67 design units (106 as an integer).
    const Case cases[] = {
        {4.0f / 3.0f, 620, 40, 0, 620}, {4.0f / 3.0f, 620, 40, 1, 580}, {4.0f / 3.0f, 620, 40, 2, 600},
        {4.0f / 3.0f, 620, 40, 5, 580}, {4.0f / 3.0f, 20, 40, 4, 20},   {16.0f / 9.0f, 620, 40, 1, 580},
        {16.0f / 9.0f, 620, 40, 5, 686}, {16.0f / 9.0f, 20, 40, 4, -86}, {16.0f / 9.0f, 320, 41, 6, 300},
        {16.0f / 9.0f, 320, 41, 3, 300}, {16.0f / 9.0f, 320, -41, 2, 341},
    };
    for (const Case& c : cases) {
        widescreen_window::race(c.ratio, 7.0f / 3.0f);
        EXPECT_EQ(hudAnchor(c.position, c.size, c.anchor), c.expected)
            << c.ratio << " " << c.position << " " << c.size << " " << c.anchor;
    }
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    EXPECT_NEAR(hudAnchorf(620.0f, 40.0f, 5), 620.0f + 106.6667f - 40.0f, 0.001f);
    EXPECT_NEAR(hudAnchorf(20.0f, 40.0f, 4), 20.0f - 106.6667f, 0.001f);
    EXPECT_FLOAT_EQ(hudAnchorf(320.0f, 41.0f, 6), 299.5f);
    // A window wider than the HUD's widest ratio keeps the HUD at that ratio.
    widescreen_window::race(4.0f, 7.0f / 3.0f);
    EXPECT_NEAR(widescreen_x_offset(), 7.0f / 3.0f * 240.0f - 320.0f, 0.001f);
    widescreen_window::race(0.0f, 7.0f / 3.0f);
    EXPECT_EQ(widescreen_x_offset(), 0.0f);
}

TEST(HudTexts, TimesAndSpeedsInTheirReadOutForms) {
    const std::string blankTime = "\x7F'\x7F\x7F.\x7F\x7F\x7F";
    const struct {
        int32_t ms;
        std::string text;
    } times[] = {{0, "0'00.000"},        {83456, "1'23.456"},       {723000, "12'03.000"}, {3599999, "59'59.999"},
                 {6000000, "100'00.000"}, {59999999, "999'59.999"}, {2000000000, "999'59.999"},
                 {359999999, blankTime},  {-1, blankTime}};
    for (const auto& c : times) {
        char text[kHudTimeText];
        hudFormatTime(text, sizeof text, c.ms);
        EXPECT_EQ(std::string(text), c.text) << c.ms;
    }
    char cut[5];
    hudFormatTime(cut, sizeof cut, 723000);
    EXPECT_STREQ(cut, "12'0");  // bounded by the buffer

    const std::string blankSpeed = "\x7F\x7F\x7F.\x7F";
    const struct {
        float speed;
        std::string text;
    } speeds[] = {{0.0f, blankSpeed}, {-5.0f, blankSpeed}, {3.4028235e38f, blankSpeed},
                  {123.45f, "123.4"}, {1000.0f, "999.9"},   {0.04f, "0.0"}};
    for (const auto& c : speeds) {
        char text[kHudSpeedText];
        hudFormatSpeed(text, sizeof text, c.speed);
        EXPECT_EQ(std::string(text), c.text) << c.speed;
    }
}

namespace {

// The row of the HUD text table that holds the first ordinal, or -1.
int firstOrdinalRow() {
    const KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    for (int i = 0; i < table.count; ++i)
        if (std::strcmp(table.ids[i], "Rank1st") == 0) return i;
    return -1;
}

}  // namespace

TEST(HudTexts, OrdinalsFromTheTextTable) {
    hudOrdinalsLoad();
    const struct {
        int position;
        const char* text;
    } english[] = {{1, "1st"}, {2, "2nd"}, {3, "3rd"},    {12, "12th"}, {13, "13th"}, {21, "21st"},
                   {22, "22nd"}, {111, "111th"}, {112, "112th"}, {123, "123rd"}, {999, "999th"},
                   {0, ""}, {-1, ""}, {1000, ""}};
    for (const auto& c : english) EXPECT_STREQ(hudOrdinal(c.position), c.text) << c.position;

    // Four results stay valid together.
    const char* a = hudOrdinal(21);
    const char* b = hudOrdinal(22);
    const char* c3 = hudOrdinal(23);
    const char* d = hudOrdinal(24);
    EXPECT_STREQ(a, "21st");
    EXPECT_STREQ(b, "22nd");
    EXPECT_STREQ(c3, "23rd");
    EXPECT_STREQ(d, "24th");

    // A table whose first ordinal is not English takes the suffix of the fourth for all.
    KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    const int first = firstOrdinalRow();
    ASSERT_GE(first, 0);
    const char* saved[4];
    const char* other[4] = {"1er", "2e", "3e", "4e"};
    for (int i = 0; i < 4; ++i) {
        saved[i] = table.texts[first + i];
        table.texts[first + i] = other[i];
    }
    hudOrdinalsLoad();
    EXPECT_STREQ(hudOrdinal(1), "1er");
    EXPECT_STREQ(hudOrdinal(21), "21e");
    EXPECT_STREQ(hudOrdinal(13), "13e");
    for (int i = 0; i < 4; ++i) table.texts[first + i] = saved[i];
    hudOrdinalsLoad();
}

// A text of the head-up display's table is found by its id, from the first row to the last; an
// unknown or missing id gives the empty text.
TEST(HudTexts, EachIdGivesItsOwnRowsText) {
    KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    ASSERT_GT(table.count, 1);
    std::vector<const char*> saved(table.texts, table.texts + table.count);
    std::vector<std::string> marks;
    for (int i = 0; i < table.count; ++i) marks.push_back("row " + std::to_string(i));
    for (int i = 0; i < table.count; ++i) table.texts[i] = marks[size_t(i)].c_str();
    for (int i = 0; i < table.count; ++i) {
        int first = 0;  // the first row of that id
        while (std::strcmp(table.ids[first], table.ids[i]) != 0) ++first;
        EXPECT_STREQ(hudText(table.ids[i]), marks[size_t(first)].c_str()) << table.ids[i];
    }
    EXPECT_STREQ(hudText("NoSuchHudText"), "");
    EXPECT_STREQ(hudText(nullptr), "");
    for (int i = 0; i < table.count; ++i) table.texts[i] = saved[size_t(i)];
}

// Numbers past twelve take English endings only when the table's first ordinal ends in "st" (in
// either case); otherwise every one takes the ending of the fourth.
TEST(HudTexts, OnlyAnEnglishFirstOrdinalGivesEnglishEndings) {
    KZQXRealTimeText& table = KZQXMSGRACEDISPLAY::message;
    const int first = firstOrdinalRow();
    ASSERT_GE(first, 0);
    const char* saved[4];
    for (int i = 0; i < 4; ++i) saved[i] = table.texts[first + i];
    const struct {
        const char* ordinals[4];
        const char *at21, *at22, *at13;
    } cases[] = {
        {{"1ST", "2ND", "3RD", "4TH"}, "21ST", "22ND", "13TH"},
        {{"1St", "2Nd", "3Rd", "4Th"}, "21St", "22Nd", "13Th"},
        {{"1sa", "2sb", "3sc", "4sd"}, "21sd", "22sd", "13sd"},
        {{"1at", "2bt", "3ct", "4dt"}, "21dt", "22dt", "13dt"},
        {{"1.", "2.", "3.", "4."}, "21.", "22.", "13."},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 4; ++i) table.texts[first + i] = c.ordinals[i];
        hudOrdinalsLoad();
        EXPECT_STREQ(hudOrdinal(21), c.at21) << c.ordinals[0];
        EXPECT_STREQ(hudOrdinal(22), c.at22) << c.ordinals[0];
        EXPECT_STREQ(hudOrdinal(13), c.at13) << c.ordinals[0];
    }
    for (int i = 0; i < 4; ++i) table.texts[first + i] = saved[i];
    hudOrdinalsLoad();
}

TEST(HudTexts, CopiesAreBoundedAndEnded) {
    char out[8];
    std::memset(out, 'x', sizeof out);
    hudCopyText(out, "a long text", 8);
    EXPECT_STREQ(out, "a long ");
    hudCopyText(out, nullptr, 8);
    EXPECT_STREQ(out, "");
    hudCopyText(out, "abc", -1);
    EXPECT_STREQ(out, "abc");
}

// The display objects' fixture: recorded strips in the game's memory.
class HudDrawTest : public HudObjectTest {};

TEST_F(HudDrawTest, RectanglesCutBoxesAndBarsAreStripsInTheCurrentColour) {
    rvgColor(0x40000000u);
    hudFillRect(10, 20, 30, 40);
    hudDrawCutBox(100, 200, 50, 20, 3);
    hudDrawBar(0x802BCC49u, 0, 100, 10, 100, 0.75f, 0.25f);
    hudDrawBar(0x802BCC49u, 0, 100, 10, 100, -1.0f, 2.0f);
    auto s = strips();
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].xy, (std::vector<float>{10, 20, 40, 20, 10, 60, 40, 60}));
    EXPECT_FALSE(s[0].textured);
    EXPECT_EQ(s[0].colour, 0x40000000u);
    EXPECT_EQ(s[1].xy, (std::vector<float>{103, 200, 147, 200, 100, 203, 150, 203, 100, 217, 150, 217, 103, 220, 147, 220}));
    // Solid from the bottom (200) to the lower value (175), fading out at the higher (125).
    EXPECT_EQ(s[2].xy, (std::vector<float>{0, 200, 10, 200, 0, 175, 10, 175, 0, 125, 10, 125}));
    EXPECT_EQ(s[2].colours, (std::vector<uint32_t>{0x802BCC49u, 0x802BCC49u, 0x802BCC49u, 0x802BCC49u, 0, 0}));
    EXPECT_EQ(s[3].xy, (std::vector<float>{0, 200, 10, 200, 0, 200, 10, 200, 0, 100, 10, 100}));
}
