/*
 * Checks how the rows of one race mode turn into places, visibility, labels and extra values for
 * the head-up display's objects. Each test writes a few rows, passes them through the fixture's
 * layOut, and reads the result from two sides: the display objects, which the layout reaches
 * through pointers in its input, and a result struct. The rows go into a small mode database built
 * for that one call. Objects and input settings carry over from call to call within a test, while
 * the result starts fresh, so the order of calls and the clearing loops between them matter.
 */
#include "game/hud/display/race_display_layout.h"

#include <gtest/gtest.h>

#include "game/hud/objects/race_display_object.h"
#include "race_mode_rows.h"
#include "widescreen_window.h"

namespace {

class HudLayoutRows : public ::testing::Test {
protected:
    // The window starts at 4:3, where side-moved anchors add no shift, so the expected x values
    // are the rows' own. The layout finds its objects only through these pointers, so they are set
    // before the first layOut.
    void SetUp() override {
        widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
        for (int i = 0; i < kHudSlots; ++i) in.objects[i] = &objects[i];
    }
    // Lays out mode 1 of the given rows for a view.
    void layOut(const std::vector<HudTestRow>& rows, int view = 0) {
        // The database lives only for this call, so whatever the tests read afterwards from out
        // must not point into it.
        HudTestModes modes({{"RACE_MODE_SINGLE", 1, rows}});
        // A failed ASSERT leaves only this helper, not the calling test; out then still holds the
        // previous layout.
        ASSERT_EQ(modes.db.selectModeById(1), 1);
        in.view = view;
        // Only the result is reset here. The objects keep their places and visible flags, so a
        // test that counts or expects hidden objects clears them itself before laying out again.
        out = HudLayoutResult{};
        hudLayoutRows(modes.db, in, out);
    }
    // Adds up the visible flags, which equals a count as long as each flag is 0 or 1. Set beside
    // expectPlace it shows that nothing else was placed.
    int visibleCount() const {
        int n = 0;
        for (const RaceDisplayObjectBase& o : objects) n += o.visible;
        return n;
    }
    // The checks do not stop at the first difference, so one wrong slot reports every field that
    // is off; the slot number tells cases of a table apart.
    void expectPlace(int slot, int x, int y, int w, int h, int ax, int ay) const {
        const RaceDisplayObjectBase& o = objects[slot];
        EXPECT_EQ(o.visible, 1) << "slot " << slot;
        EXPECT_EQ(o.x, x) << "slot " << slot;
        EXPECT_EQ(o.y, y) << "slot " << slot;
        EXPECT_EQ(o.width, w) << "slot " << slot;
        EXPECT_EQ(o.height, h) << "slot " << slot;
        EXPECT_EQ(o.alignX, ax) << "slot " << slot;
        EXPECT_EQ(o.alignY, ay) << "slot " << slot;
    }

    // Clearing assigns a blank object over each element, so the addresses stay the same and the
    // pointers in the input remain valid.
    RaceDisplayObjectBase objects[kHudSlots];
    // Settings put here last until the test changes them; layOut overwrites only the view.
    HudLayoutInput in;
    HudLayoutResult out;
};

// The rectangle's four numbers and the two anchors all differ, so a swapped field would show. View
// 127 keeps the view kind out of the question.
TEST_F(HudLayoutRows, EachTypePlacesItsObjectAtTheRowsRectangleAndAnchors) {
    struct Case {
        uint16_t type, subType;
        int slot;
    };
    const Case cases[] = {
        {1, 0, kHudRank},           {2, 0, kHudLap},           {3, 64, kHudBackPanel},     {3, 65, kHudBackPanel},
        {4, 0, kHudBoostMeter},     {6, 0, kHudWarning},       {7, 0, kHudEventBoard},     {8, 0, kHudPlaceRecord1},
        {8, 2, kHudPlaceRecord3},   {9, 0, kHudMap},           {10, 0, kHudMirror},        {12, 0, kHudSteering},
        {13, 0, kHudAccelBrakeMonitor}, {13, 1, kHudBatteryGauge}, {14, 0, kHudOnboardTachometer},
        {15, 0, kHudRemoteTachometer}, {16, 0, kHudBattleTachometer}, {17, 0, kHudSpeedometer},
        {18, 0, kHudDigitalSpeed},  {19, 0, kHudGear},         {20, 0, kHudOdometer},      {21, 0, kHudTripMeter},
        {22, 0, kHudIndicators},    {23, 0, kHudCarName},      {24, 0, kHudReplayMode},    {25, 0, kHudEventBoard2},
        {26, 0, kHudTitle},         {26, 3, kHudModeMessage},
    };
    for (const Case& c : cases) {
        // Without this the object of the case before could still count as visible, and the count
        // of 1 below would fail.
        for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
        layOut({{c.type, c.subType, 127, 100, 50, 30, 20, 5, 1}});
        expectPlace(c.slot, 100, 50, 30, 20, 5, 1);
        EXPECT_EQ(visibleCount(), 1) << "type " << c.type << " subtype " << c.subType;
    }
}

TEST_F(HudLayoutRows, RowsThatPlaceNothing) {
    // Type 0 and past 26, a mirror other than 0, a place record past the third, the tyre display
    // of a race without wear, time displays of unknown kinds.
    layOut({{0, 0, 127, 1, 1, 1, 1, 0, 0},
            {27, 0, 127, 1, 1, 1, 1, 0, 0},
            {10, 1, 127, 1, 1, 1, 1, 0, 0},
            {8, 3, 127, 1, 1, 1, 1, 0, 0},
            {5, 0, 127, 1, 1, 1, 1, 0, 0},
            {11, 0, 127, 1, 1, 1, 1, 0, 0},
            {11, 15, 127, 1, 1, 1, 1, 0, 0}});
    EXPECT_EQ(visibleCount(), 0);
    // The same row type that placed nothing above is now placed, so the wear setting alone decides
    // it.
    in.tyresWear = 1;
    layOut({{5, 0, 127, 1, 2, 3, 4, 0, 0}});
    expectPlace(kHudTyreWear, 1, 2, 3, 4, 0, 0);
    // A mode whose first detail is (Null) places nothing.
    for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
    layOut({});
    EXPECT_EQ(visibleCount(), 0);
    EXPECT_EQ(out.rowsPlaced, 0);
}

// Several kinds share a slot and differ in the label: 3 and 6 both fill the best lap, while 7, 8,
// 9 and 13 all fill the record time.
TEST_F(HudLayoutRows, TimeDisplaysByTheirKindWithTheirLabels) {
    struct Case {
        uint16_t subType;
        int slot;
        const char* label;
    };
    // Labels by their ids in the display's text table (English "Total", "Best", "Last", "Lap",
    // "Record", "Record Lap", "Time", "Record", "Best", "Fastest", "Time").
    const Case cases[] = {
        {1, kHudLapTimes, nullptr},
        {2, kHudTotalTime, "TotalTimeLabel"},
        {3, kHudBestLap, "BestTimeLabel"},
        {4, kHudLastLap, "LastTimeLabel"},
        {5, kHudLapTime, "LapTimeLabel"},
        {6, kHudBestLap, "BestTimeLabel"},
        {7, kHudRecordTime, "RecordTimeLabel"},
        {8, kHudRecordTime, "RecordLapLabel"},
        {9, kHudRecordTime, nullptr},
        {10, kHudLapTime, "TimeLabel"},
        {11, kHudRecordSpeed, "RecordSpeedLabel"},
        {12, kHudTopSpeed, "SessionSpeedLabel"},
        {13, kHudRecordTime, "FastestTimeLabel"},
        {14, kHudTotalTime, "TrialTimeLabel"},
    };
    for (const Case& c : cases) {
        // Subtype 9 also shows the pole car's icon; cleared here, it cannot linger into subtype
        // 10, which expects it hidden.
        for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
        layOut({{11, c.subType, 127, 600, 40, 0, 0, 5, 0}});
        expectPlace(c.slot, 600, 40, 0, 0, 5, 0);
        if (c.label) {
            EXPECT_STREQ(out.labels[c.slot], c.label) << c.subType;
        } else {
            // A kind without a label leaves a null pointer, not an empty text, so code using the
            // labels has to allow for null.
            EXPECT_EQ(out.labels[c.slot], nullptr) << c.subType;
        }
        // The pole position's time brings the pole car's icon.
        EXPECT_EQ(objects[kHudPoleCarIcon].visible, c.subType == 9 ? 1 : 0) << c.subType;
    }
}

TEST_F(HudLayoutRows, RowsShowInTheirViewKindOr127InEvery) {
    const std::vector<HudTestRow> rows = {{2, 0, 0, 1, 1, 1, 1, 0, 0}, {6, 0, 1, 1, 1, 1, 1, 0, 0}, {7, 0, 127, 1, 1, 1, 1, 0, 0}};
    layOut(rows, 0);
    EXPECT_EQ(objects[kHudLap].visible, 1);
    EXPECT_EQ(objects[kHudWarning].visible, 0);
    EXPECT_EQ(objects[kHudEventBoard].visible, 1);
    for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
    layOut(rows, 1);
    EXPECT_EQ(objects[kHudLap].visible, 0);
    EXPECT_EQ(objects[kHudWarning].visible, 1);
    EXPECT_EQ(objects[kHudEventBoard].visible, 1);
}

TEST_F(HudLayoutRows, WhatARowSetsBesidesThePlace) {
    layOut({{1, 0, 127, 10, 10, 150, 0, 0, 0},
            {9, 0, 127, 10, 10, 80, 120, 0, 0},
            {18, 0, 127, 10, 10, 7, -3, 0, 0},
            {19, 1, 127, 10, 10, 0, 0, 0, 0},
            {3, 65, 127, 10, 10, 5, 5, 0, 0},
            {15, 0, 127, 10, 10, 5, 5, 0, 0}});
    // The sizes of these rows are percentages: width 150 gives a rank scale of 1.5, and the map's
    // 80 by 120 gives 0.8 and 1.2.
    EXPECT_FLOAT_EQ(out.rankScale, 1.5f);
    EXPECT_FLOAT_EQ(out.mapScaleX, 0.8f);
    EXPECT_FLOAT_EQ(out.mapScaleY, 1.2f);
    // The digital speed row's width and height serve as the unit's offset, which is why a negative
    // height is valid.
    EXPECT_EQ(out.unitDX, 7);
    EXPECT_EQ(out.unitDY, -3);
    EXPECT_EQ(out.lampDX, -4);
    EXPECT_EQ(out.lampDY, -12);
    EXPECT_EQ(out.panelKind, 65);
    EXPECT_EQ(out.currentTachometer, kHudRemoteTachometer);
    // With the gear row alone in a fresh result, the lamp's offset can come only from its subtype
    // 2.
    layOut({{19, 2, 127, 10, 10, 0, 0, 0, 0}});
    EXPECT_EQ(out.lampDX, -35);
    EXPECT_EQ(out.lampDY, 0);
}

TEST_F(HudLayoutRows, TheCarNameBesideItsSignFromTheRowsAnchoredCorner) {
    // With the sign on, one row places two objects. Both get anchors 0, 0 because the row's
    // anchors are already worked into their top left corners.
    in.carNameSign = 1;
    // Right-anchored at 600 with width 200: the left edge is 400; bottom-anchored at 100 with
    // height 30: the top is 70.
    layOut({{23, 0, 127, 600, 100, 200, 30, 1, 1}});
    expectPlace(kHudCarNameSign, 400, 70, 200, 30, 0, 0);
    // The name lies 60 right of the sign and 3 above it: 400 + 60 = 460 and 70 - 3 = 67.
    expectPlace(kHudCarName, 460, 67, 200, 30, 0, 0);
    EXPECT_EQ(out.carNameSignShown, 1);

    // On a 16:9 screen a side-moved anchor follows the side out by 16/9 x 240 - 320 = 106 (whole
    // units); a middle anchor never moves.
    widescreen_window::race(16.0f / 9.0f, 16.0f / 9.0f);
    layOut({{23, 0, 127, 600, 100, 200, 30, 5, 1}});
    // 600 + 106 - 200 = 506.
    expectPlace(kHudCarNameSign, 506, 70, 200, 30, 0, 0);
    // Anchor 4 moves out to the left: 40 - 106 = -66. The middle anchor takes half the height off:
    // 100 - 30 / 2 = 85.
    layOut({{23, 0, 127, 40, 100, 200, 30, 4, 2}});
    expectPlace(kHudCarNameSign, -66, 85, 200, 30, 0, 0);
    expectPlace(kHudCarName, -6, 82, 200, 30, 0, 0);
    // The window setting is not part of the fixture, so it is put back for whatever runs next.
    widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
}

// A type 3 row of subtype 0 or 1 stands for a whole set of meters. Its own rectangle of 1, 2, 3, 4
// appears in none of the expected places.
TEST_F(HudLayoutRows, MeterSetsFromTheGamesOwnTables) {
    layOut({{3, 0, 127, 1, 2, 3, 4, 0, 0}});
    EXPECT_EQ(out.currentTachometer, kHudOnboardTachometer);
    EXPECT_EQ(out.panelKind, 65);
    EXPECT_EQ(out.lampDX, -35);
    // The unit's offset is again the digital speed's width and height in the table below, -44 and
    // 20.
    EXPECT_EQ(out.unitDX, -44);
    EXPECT_EQ(out.unitDY, 20);
    // Every object of the on-board set at its place: X, Y, width, height, anchors.
    const HudFixedPlace onboard[] = {
        {kHudOnboardTachometer, 350, 436, 170, 110, 0, 1}, {kHudSpeedometer, 290, 436, 170, 110, 1, 1},
        {kHudDigitalSpeed, 350, 410, -44, 20, 1, 1},       {kHudBoostMeter, 530, 436, 72, 64, 0, 1},
        {kHudGear, 320, 360, 73, 31, 2, 2},                {kHudOdometer, 205, 428, 0, 0, 2, 2},
        {kHudTripMeter, 205, 370, 0, 0, 2, 2},             {kHudIndicators, 435, 430, 0, 0, 2, 2},
        {kHudBackPanel, 320, 360, 78, 31, 2, 2},           {kHudBatteryGauge, 615, 435, 30, 70, 5, 1},
    };
    for (const HudFixedPlace& p : onboard) expectPlace(p.slot, p.x, p.y, p.width, p.height, p.alignX, p.alignY);
    EXPECT_EQ(visibleCount(), 10);

    // The speedometer belongs to the on-board set only; left visible it would push the remote
    // set's count past 11.
    for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
    layOut({{3, 1, 127, 1, 2, 3, 4, 0, 0}});
    EXPECT_EQ(out.currentTachometer, kHudRemoteTachometer);
    EXPECT_EQ(out.panelKind, 64);
    EXPECT_EQ(out.lampDX, -4);
    EXPECT_EQ(out.lampDY, -12);
    EXPECT_EQ(out.unitDX, 5);
    const HudFixedPlace remote[] = {
        {kHudRemoteTachometer, 620, 320, 160, 140, 5, 2}, {kHudDigitalSpeed, 580, 385, 5, 0, 5, 2},
        {kHudBoostMeter, 475, 430, 72, 64, 5, 1},         {kHudGear, 620, 325, 150, 140, 5, 2},
        {kHudOdometer, 605, 424, 0, 0, 5, 2},             {kHudTripMeter, 525, 424, 0, 0, 5, 2},
        {kHudIndicators, 620, 415, 125, 10, 5, 2},        {kHudBackPanel, 620, 430, 136, 30, 5, 1},
        {kHudBatteryGauge, 620, 370, 28, 64, 5, 1},       {kHudAccelBrakeMonitor, 68, 435, 30, 100, 4, 1},
        {kHudSteering, 320, 420, 75, 68, 2, 2},
    };
    for (const HudFixedPlace& p : remote) expectPlace(p.slot, p.x, p.y, p.width, p.height, p.alignX, p.alignY);
    EXPECT_EQ(visibleCount(), 11);
}

TEST_F(HudLayoutRows, TheDigitalRowsReplaceTheMeterSetsAsTheSettingsChoose) {
    struct Case {
        int split, bits;
        bool digital;
    };
    // Bit 0: the split display is analog; bit 1: the single display is digital.
    const Case cases[] = {{0, 0, false}, {0, 2, true}, {0, 1, false}, {0, 3, true},
                          {1, 0, true},  {1, 1, false}, {1, 2, true}, {1, 3, false}};
    // The split setting picks which bit counts. Bits 3 gives digital on the single display through
    // bit 1, but analog on the split one through bit 0.
    for (const Case& c : cases) {
        for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
        in.splitLayout = c.split;
        in.settingsBits = c.bits;
        layOut({{3, 0, 127, 1, 2, 3, 4, 0, 0}});
        EXPECT_EQ(objects[kHudBattleTachometer].visible, c.digital ? 1 : 0) << c.split << " " << c.bits;
        EXPECT_EQ(objects[kHudOnboardTachometer].visible, c.digital ? 0 : 1) << c.split << " " << c.bits;
        if (c.digital) {
            expectPlace(kHudBackPanel, 610, 435, 128, 31, 5, 1);
            expectPlace(kHudDigitalSpeed, 440, 434, 3, 0, 5, 1);
            expectPlace(kHudBattleTachometer, 605, 432, 48, 25, 5, 1);
            expectPlace(kHudGear, 520, 419, 0, 0, 5, 2);
            expectPlace(kHudBatteryGauge, 620, 395, 28, 64, 5, 1);
            EXPECT_EQ(visibleCount(), 5);
            EXPECT_EQ(out.panelKind, 64);
            EXPECT_EQ(out.currentTachometer, kHudBattleTachometer);
            EXPECT_EQ(out.unitDX, 3);
            EXPECT_EQ(out.lampDX, -35);
        }
    }
    // A mode without a meter-set row shows no digital rows.
    for (RaceDisplayObjectBase& o : objects) o = RaceDisplayObjectBase();
    // This is the pair of settings that chose digital above, so only the absence of a type 3 row
    // keeps the count at the lap counter alone.
    in.settingsBits = 2;
    in.splitLayout = 0;
    layOut({{2, 0, 127, 1, 2, 3, 4, 0, 0}});
    EXPECT_EQ(visibleCount(), 1);
}

}  // namespace
