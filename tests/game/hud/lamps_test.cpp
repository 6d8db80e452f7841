// The lamp row and the gear display as the symbol characters of their faces, with their
// colours through the ticks.
#include <gtest/gtest.h>

#include "game/hud/objects/race_gear_displays.h"
#include "hud_fixture.h"

TEST_F(HudObjectTest, TheLampsLightByStateAndBlink) {
    RaceIndicators lamps;
    lamps.setPosition(435, 430);
    lamps.lamps[0] = 1;
    lamps.lamps[1] = 2;  // blinking: lit while the blink byte is positive
    lamps.lamps[2] = 1;
    lamps.lamps[3] = 0;
    lamps.draw();
    auto r = runs();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(lamps.width, 56);  // "! \" # $": seven characters of 8
    const uint32_t off = 0x40000000u;
    EXPECT_EQ(texts(), (std::vector<std::string>{"!", "\"", "#", "$"}));
    EXPECT_EQ(r[0].colour, 0x802BCC49u);
    EXPECT_EQ(r[1].colour, off);
    EXPECT_EQ(r[2].colour, 0x800000F0u);
    EXPECT_EQ(r[3].colour, off);
    EXPECT_EQ(r[0].x, 435.0f - 28.0f);
    EXPECT_EQ(r[1].x, 435.0f - 28.0f + 16.0f);  // a lamp and a blank further
    EXPECT_EQ(r[0].y, 430.0f);  // height 0: centred on the row
    // 21 a tick: the low byte is positive for 6 ticks (126), then negative (147 is -109).
    std::string seen;
    for (int t = 0; t < 13; ++t) {
        lamps.update();
        clearRuns();
        lamps.draw();
        seen += runs()[1].colour == 0x8014B8FFu ? '#' : '-';
    }
    EXPECT_EQ(seen, "######------#");
}

TEST_F(HudObjectTest, TheGearShowsRInTheWarningColourAndItsHintAndLamp) {
    RaceGearDisplay gear;
    gear.setRect(320, 360, 73, 31);
    const struct {
        int gear;
        int bright;
        const char* shown;
        uint32_t colour;
    } cases[] = {{0, 1, "R", 0x800000F0u}, {-1, 1, "R", 0x800000F0u}, {3, 1, "3", 0x801880D0u}, {3, 0, "3", 0x400C4068u}};
    for (const auto& c : cases) {
        clearRuns();
        gear.gear = c.gear;
        gear.bright = uint8_t(c.bright);
        gear.draw();
        auto r = runs();
        ASSERT_EQ(r.size(), 4u) << c.gear;
        EXPECT_STREQ(r[1].text.c_str(), c.shown);
        EXPECT_EQ(r[1].colour, c.colour) << c.gear;
    }
    // The middle of the box, down half a cell: (320, 368); the digit a cell to the left.
    auto r = runs();
    // The shadow's "8\r1\r": both digits on one place, the returns drawing nothing.
    EXPECT_EQ(std::string(r[0].text), "81");
    ASSERT_EQ(r[0].glyphX.size(), 2u);
    EXPECT_EQ(r[0].glyphX[0], r[0].glyphX[1]);
    EXPECT_EQ(r[0].colour, 0x30000000u);
    EXPECT_EQ(r[0].x, 304.0f);
    EXPECT_EQ(r[0].y, 368.0f);
    EXPECT_EQ(std::string(r[2].text), " > H");
    EXPECT_EQ(r[2].x, 320.0f);
    EXPECT_STREQ(r[3].text.c_str(), ":");
    EXPECT_EQ(r[3].x, 320.0f - 24.0f);
    EXPECT_EQ(r[3].colour, 0x80000000u);  // unlit

    // A suggested gear and a blinking shift lamp.
    gear.bright = 1;
    gear.suggested = 2;
    gear.shiftLamp = 1;
    gear.hintBlink = 1;
    std::string lamp, hint;
    for (int t = 0; t < 8; ++t) {
        gear.update();
        clearRuns();
        gear.draw();
        r = runs();
        ASSERT_EQ(r.size(), 5u);
        EXPECT_STREQ(r[3].text.c_str(), " > B");
        lamp += r[4].colour == 0x800000FFu ? '#' : '-';
        hint += r[3].colour == 0x800000F0u ? '#' : '-';
    }
    // 42 a tick as a signed byte: 42, 84, 126, -88, -46, -4, 38, 80.
    EXPECT_EQ(lamp, "###---##");
    EXPECT_EQ(hint, "###---##");
    gear.shiftLamp = 0;
    gear.update();
    EXPECT_EQ(gear.lampPhase, 0);
}
