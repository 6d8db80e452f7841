// The labelled read-outs as text runs: their texts, faces, colours and places, on a 4:3 and a
// 16:9 screen.
#include <gtest/gtest.h>

#include "game/database/region_units.h"
#include "game/hud/objects/race_value_displays.h"
#include "hud_fixture.h"
#include "settings_fixture.h"

namespace {

const std::string kReadoutBlankTime = "\x7F'\x7F\x7F.\x7F\x7F\x7F";
constexpr float kReadoutWide = 16.0f / 9.0f * 240.0f - 320.0f;  // 106.67

}  // namespace

TEST_F(HudObjectTest, ATimeReadOutIsRightAlignedWithItsLabelBeforeIt) {
    settings_fixture f("hud_time");
    RaceTimeDisplay t;
    t.setRect(600, 40, 0, 0);
    t.setAlign(1, 0);
    t.setLabel("Best");
    t.value = 83456;
    t.draw();
    auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].text.c_str(), "1'23.456");
    EXPECT_STREQ(r[0].face.c_str(), "sw_16");
    EXPECT_EQ(r[0].x, 600.0f - 8 * 8.0f);  // right-aligned: eight characters of 8 end at 600
    EXPECT_EQ(r[0].y, 40.0f);
    EXPECT_EQ(r[0].colour, 0x801880D0u);
    // The time takes at least 90 and a gap of 10; the label (4 characters of 6) ends there.
    EXPECT_STREQ(r[1].text.c_str(), "Best");
    EXPECT_STREQ(r[1].face.c_str(), "sw_12");
    EXPECT_EQ(r[1].x, 600.0f - 100.0f - 24.0f);
    EXPECT_EQ(r[1].colour, 0x801880D0u);

    // The player's text colour, and no time.
    f.read_settings("[Hud]\nColorText=112233\n");
    clearRuns();
    t.value = -1;
    t.draw();
    r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(std::string(r[0].text), kReadoutBlankTime);
    EXPECT_EQ(r[0].colour, 0x80332211u);
    EXPECT_EQ(r[1].colour, 0x80332211u);
    f.read_settings("");

    // Anchored with the screen's side: out by the widescreen offset on a 16:9 screen.
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    for (int align : {5, 4, 1}) {
        clearRuns();
        t.setAlign(align, 0);
        t.draw();
        const float expected = align == 5 ? 600.0f + kReadoutWide : align == 4 ? 600.0f - kReadoutWide : 600.0f;
        EXPECT_NEAR(runs().at(0).x, expected - 8 * 8.0f, 1.0 / 16) << align;  // glyphs sit on sixteenths
    }
}

TEST_F(HudObjectTest, ATimeReadOutWithASignDrawsItBeforeTheLabel) {
    usePack({picture("00no_texture", 4, 4), picture("mark_1st", 24, 16)});
    RaceTimeDisplay t;
    t.setRect(600, 40, 0, 0);
    t.setAlign(0, 0);
    t.setLabel("Best");
    t.value = 83456;
    t.sign = hudPictureOrNull("mark_1st");
    ASSERT_NE(t.sign, nullptr);
    t.draw();
    auto s = strips();
    ASSERT_EQ(s.size(), 1u);
    // Right edge at 600 - 100, centred on the row's top.
    EXPECT_EQ(s[0].xy, (std::vector<float>{476, 32, 500, 32, 476, 48, 500, 48}));
    EXPECT_EQ(s[0].colour, 0x80FFFFFFu);
    EXPECT_EQ(runs().at(1).x, 600.0f - 124.0f - 24.0f);
    // The read-out's size moves the sign: its right edge to 600 - 100 + 20, centred on 40 + 10.
    t.setRect(600, 40, 20, 10);
    clearRuns();
    t.draw();
    s = strips();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].xy, (std::vector<float>{496, 42, 520, 42, 496, 58, 520, 58}));
    EXPECT_EQ(runs().at(1).x, 600.0f - 124.0f - 24.0f);
}

TEST_F(HudObjectTest, AReadOutWithoutALabelShowsOnlyItsValue) {
    RaceTimeDisplay t;
    t.setRect(600, 40, 0, 0);
    t.value = 83456;
    t.draw();
    for (const std::string& text : texts()) {
        if (text != "1'23.456") {
            EXPECT_EQ(text, "");
        }
    }
}

TEST_F(HudObjectTest, ASpeedReadOutShowsTheUnitThenTheSpeedThenTheLabel) {
    ASSERT_EQ(activeUnits.system, 0);  // metric
    RaceSpeedDisplay s;
    s.setRect(600, 60, 0, 0);
    s.setAlign(0, 0);
    s.setLabel("Record");
    s.value = 50.0f;  // m/s
    s.draw();
    auto r = runs();
    ASSERT_EQ(r.size(), 3u);
    // Right-aligned: the unit (four characters of 6) ends at 600, the speed (five of 8) before it.
    EXPECT_STREQ(r[0].text.c_str(), "km/h");
    EXPECT_EQ(r[0].x, 600.0f - 4 * 6.0f);
    EXPECT_STREQ(r[1].text.c_str(), "180.0");
    EXPECT_STREQ(r[1].face.c_str(), "sw_16");
    EXPECT_EQ(r[1].x, 600.0f - 24.0f - 5 * 8.0f);
    EXPECT_STREQ(r[2].text.c_str(), "Record");
    EXPECT_EQ(r[2].x, 600.0f - 100.0f - 36.0f);
    clearRuns();
    s.value = -1.0f;
    s.draw();
    EXPECT_EQ(std::string(runs().at(1).text), "\x7F\x7F\x7F.\x7F");
    // Anchored by its right edge the read-out is no wider than nothing: the unit still ends at 600.
    s.setAlign(1, 0);
    clearRuns();
    s.draw();
    EXPECT_EQ(runs().at(0).x, 600.0f - 4 * 6.0f);
}

TEST_F(HudObjectTest, TheLapCounterShowsLapOfLapsCappedAt9999) {
    RaceLapDisplay lap;
    EXPECT_EQ(lap.alignX, 1);
    EXPECT_EQ(lap.alignY, 0);
    lap.setPosition(620, 20);
    const struct {
        int lap, laps;
        std::vector<std::string> texts;
    } cases[] = {{3, 5, {"3/5", "Lap"}},    {1, 5, {"1/5", "Lap"}}, {1, 0, {"1", "Lap"}},
                 {10000, 0, {"9999", "Lap"}}, {0, 5, {}},             {-2, 5, {}}};
    for (const auto& c : cases) {
        clearRuns();
        lap.lap = c.lap;
        lap.laps = c.laps;
        lap.draw();
        EXPECT_EQ(texts(), c.texts) << c.lap;
    }
    // Moved with the screen's right side whatever its anchors.
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    clearRuns();
    lap.lap = 3;
    lap.laps = 5;
    lap.draw();
    auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].face.c_str(), "sw_20");
    EXPECT_NEAR(r[0].x, 620.0f + kReadoutWide - 30.0f, 1.0 / 16);  // three characters of 10
    EXPECT_NEAR(r[1].x, 620.0f + kReadoutWide - (30.0f + 10.0f + 24.0f), 1.0 / 16);
}

TEST_F(HudObjectTest, ThePositionIsAnOrdinalWithItsShadow) {
    RaceRankDisplay rank;
    rank.setPosition(40, 30);
    rank.position = 21;
    rank.scale = 1.5f;
    rank.draw();
    auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].text.c_str(), "21st");
    EXPECT_EQ(r[0].colour, 0x60000000u);
    EXPECT_EQ(r[0].x, 44.0f);
    EXPECT_EQ(r[0].y, 34.0f);
    EXPECT_EQ(r[0].sizeX, 1.5f);
    EXPECT_STREQ(r[0].face.c_str(), "rank");
    EXPECT_EQ(r[1].colour, 0x801880D0u);
    EXPECT_EQ(r[1].x, 40.0f);
    EXPECT_EQ(FontDict::charSizeX(), 1.0f);
}

TEST_F(HudObjectTest, TheLapTimesKeepTheLastEightAndShowTheLastRows) {
    RaceLapTimesDisplay times;
    times.setPosition(600, 100);
    times.setAlign(0, 0);
    times.add(1000);
    times.draw();
    // One time and two empty rows, laps 1 to 3, rows 0.8 of a 16-pixel cell apart.
    EXPECT_EQ(texts(), (std::vector<std::string>{"0'01.000", kReadoutBlankTime, kReadoutBlankTime, "1", "2", "3"}));
    auto r = runs();
    EXPECT_NEAR(r[2].y, 100.0f + 2.0f * 12.8f, 1.0 / 8);  // a sixteenth of a field line
    EXPECT_EQ(r[3].x, 600.0f - 100.0f - 6.0f);  // the lap number right-aligned
    for (int lap = 2; lap <= 9; ++lap) times.add(lap * 1000);
    EXPECT_EQ(times.stored, 8);
    EXPECT_EQ(times.lapsDone, 9);
    EXPECT_EQ(times.times[0], 2000);
    clearRuns();
    times.draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"0'07.000", "0'08.000", "0'09.000", "7", "8", "9"}));
    times.clear();
    clearRuns();
    times.draw();
    EXPECT_EQ(texts().at(0), kReadoutBlankTime);
    // Four laps in three rows: laps 2 to 4, each number on its time's row.
    for (int lap = 1; lap <= 4; ++lap) times.add(lap * 1000);
    clearRuns();
    times.draw();
    EXPECT_EQ(texts(), (std::vector<std::string>{"0'02.000", "0'03.000", "0'04.000", "2", "3", "4"}));
    r = runs();
    ASSERT_EQ(r.size(), 6u);
    for (int row = 0; row < 3; ++row) EXPECT_EQ(r[3 + row].y, r[row].y) << row;
}

TEST_F(HudObjectTest, OdometersArePaddedAndNeverCut) {
    RaceOdometer odo;
    odo.setPosition(205, 428);
    odo.setAlign(0, 0);
    const struct {
        int digits, value;
        const char* text;
    } cases[] = {{6, 1234567, "1234567"}, {6, 42, "000042"}, {4, 42, "0042"},     {4, 0, "0000"},
                 {9, 42, "000000042"},    {10, 42, "000000042"}, {12, 7, "000000007"}, {0, 42, "42"},
                 {-3, 5, "5"}};
    for (const auto& c : cases) {
        clearRuns();
        odo.setDigits(c.digits);
        odo.value = c.value;
        odo.draw();
        ASSERT_EQ(runs().size(), 1u);
        EXPECT_STREQ(runs()[0].text.c_str(), c.text);
        EXPECT_STREQ(runs()[0].face.c_str(), "odo");
        EXPECT_EQ(runs()[0].colour, 0x80C0C062u);
    }
    // Centred by the width measured after the digits changed.
    clearRuns();
    odo.setAlign(2, 2);
    odo.setDigits(6);
    odo.draw();
    EXPECT_EQ(runs().at(0).x, 205.0f - 24.0f);  // six characters of 8, halved
    // A new odometer shows six digits.
    RaceOdometer fresh;
    fresh.setPosition(205, 428);
    fresh.setAlign(0, 0);
    fresh.value = 42;
    clearRuns();
    fresh.draw();
    EXPECT_STREQ(runs().at(0).text.c_str(), "000042");
}

TEST_F(HudObjectTest, TheDigitalSpeedIsThreeDigitsWithItsUnit) {
    RaceDigitalSpeedmeter d;
    d.setPosition(440, 434);
    d.setAlign(5, 1);
    d.unitDX = 3;
    d.unitDY = 0;
    d.value = -87;
    widescreen_window::race(16.0f / 9.0f, 7.0f / 3.0f);
    d.draw();
    EXPECT_EQ(d.value, 87);
    auto r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_STREQ(r[0].text.c_str(), " 87");
    EXPECT_STREQ(r[0].face.c_str(), "speed");
    EXPECT_EQ(r[0].x, 440.0f + 106.0f - 3 * 8.0f);  // right-aligned at the integer anchor
    EXPECT_STREQ(r[1].text.c_str(), "km/h");
    EXPECT_EQ(r[1].x, 440.0f + 106.0f + 3.0f - 4 * 6.0f);  // the unit right-aligned there
    // The unit moves down by its own offset too.
    d.unitDY = 5;
    clearRuns();
    d.draw();
    r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[1].y - r[0].y, 5.0f);
}
