/*
 * Turns the detail rows of the selected race mode into places, sizes, alignments and visibility
 * for the display's objects. hudLayoutRows filters the rows by view and hands them to hudPlaceRow,
 * which picks the object from the row's type and sometimes its sub-type. A meter-set row expands
 * into a fixed table, or is held back so that the digital rows can take its place after the loop.
 * Objects are moved at once through the input's pointers, while settings that only a typed object
 * understands collect in the result. When two rows reach the same object, the later one wins.
 */
#include "game/hud/display/race_display_layout.h"

#include "game/database/colour_databases.h"
#include "game/hud/objects/hud_draw.h"
#include "game/hud/objects/race_display_object.h"

// Shaped like database rows so that they pass through hudPlaceRow and pick up its side effects:
// the 3 and 0 of type 18 become the unit's offset, and the even value of type 19 picks the
// left-hand lamp offset.
const HudFixedRow kHudDigitalRows[5] = {
    {3, 64, 610, 435, 128, 31, 5, 1},   // the panel behind, cut corners
    {18, 0, 440, 434, 3, 0, 5, 1},      // digital speed, its unit 3 to the right
    {16, 0, 605, 432, 48, 25, 5, 1},    // bar tachometer
    {19, 0, 520, 419, 0, 0, 5, 2},      // gear, its lamp to the left
    {13, 1, 620, 395, 28, 64, 5, 1},    // battery gauge
};

// The digital speed's width and height, -44 and 20, repeat the unit offset that hudPlaceMeterSet
// reports for this set. The table's length is passed there as a plain 10.
const HudFixedPlace kHudOnboardSet[10] = {
    {kHudOnboardTachometer, 350, 436, 170, 110, 0, 1}, {kHudSpeedometer, 290, 436, 170, 110, 1, 1},
    {kHudDigitalSpeed, 350, 410, -44, 20, 1, 1},       {kHudBoostMeter, 530, 436, 72, 64, 0, 1},
    {kHudGear, 320, 360, 73, 31, 2, 2},                {kHudOdometer, 205, 428, 0, 0, 2, 2},
    {kHudTripMeter, 205, 370, 0, 0, 2, 2},             {kHudIndicators, 435, 430, 0, 0, 2, 2},
    {kHudBackPanel, 320, 360, 78, 31, 2, 2},           {kHudBatteryGauge, 615, 435, 30, 70, 5, 1},
};

// Unlike the on-board set this one has no speedometer, but it places the accelerator/brake and
// steering monitors.
const HudFixedPlace kHudRemoteSet[11] = {
    {kHudRemoteTachometer, 620, 320, 160, 140, 5, 2}, {kHudDigitalSpeed, 580, 385, 5, 0, 5, 2},
    {kHudBoostMeter, 475, 430, 72, 64, 5, 1},         {kHudGear, 620, 325, 150, 140, 5, 2},
    {kHudOdometer, 605, 424, 0, 0, 5, 2},             {kHudTripMeter, 525, 424, 0, 0, 5, 2},
    {kHudIndicators, 620, 415, 125, 10, 5, 2},        {kHudBackPanel, 620, 430, 136, 30, 5, 1},
    {kHudBatteryGauge, 620, 370, 28, 64, 5, 1},       {kHudAccelBrakeMonitor, 68, 435, 30, 100, 4, 1},
    {kHudSteering, 320, 420, 75, 68, 2, 2},
};

namespace {

// A slot without an object is skipped and not counted. Visibility is only switched on here, so an
// object shown by an earlier layout stays shown unless the caller clears it first.
void placeFromRow(int slot, const RaceDetailRow& row, const HudLayoutInput& in, HudLayoutResult& out) {
    RaceDisplayObjectBase* o = in.objects[slot];
    if (!o) return;
    o->setPosition(row.x, row.y);
    o->setSize(row.width, row.height);
    o->setAlign(row.alignX, row.alignY);
    o->visible = 1;
    ++out.rowsPlaced;
}

void placeTimeDisplay(const RaceDetailRow& row, const HudLayoutInput& in, HudLayoutResult& out) {
    struct TimeRow {
        int slot;
        const char* label;  // the label's id in the display's text table; null: the label stays
    };
    // Indexed by the row's sub-type. Several sub-types share one object under different labels: 7,
    // 8, 9 and 13 all place the record time, so a mode that uses two of them in one view keeps the
    // later place.
    static constexpr TimeRow kBySubType[15] = {
        {kHudSlots, nullptr},
        {kHudLapTimes, nullptr},
        {kHudTotalTime, "TotalTimeLabel"},     // "Total"
        {kHudBestLap, "BestTimeLabel"},        // "Best"
        {kHudLastLap, "LastTimeLabel"},        // "Last"
        {kHudLapTime, "LapTimeLabel"},         // "Lap"
        {kHudBestLap, "BestTimeLabel"},
        {kHudRecordTime, "RecordTimeLabel"},   // "Record"
        {kHudRecordTime, "RecordLapLabel"},    // "Record Lap"
        {kHudRecordTime, nullptr},             // the pole position's "PP" stays
        {kHudLapTime, "TimeLabel"},            // "Time"
        {kHudRecordSpeed, "RecordSpeedLabel"}, // "Record"
        {kHudTopSpeed, "SessionSpeedLabel"},   // "Best"
        {kHudRecordTime, "FastestTimeLabel"},  // "Fastest"
        {kHudTotalTime, "TrialTimeLabel"},     // "Time"
    };
    // The range test must come first, because the second test already indexes the 15-entry table.
    if (row.subType >= 15 || kBySubType[row.subType].slot == kHudSlots) return;
    const TimeRow& t = kBySubType[row.subType];
    placeFromRow(t.slot, row, in, out);
    if (t.label) out.labels[t.slot] = t.label;
    // The pole position's time carries the pole car's icon beside it.
    if (row.subType == 9) placeFromRow(kHudPoleCarIcon, row, in, out);
}

// Both objects first take the row's size and visibility, then are moved to the resolved anchor
// point with alignment 0, 0. The move has to follow placeFromRow, which would otherwise overwrite
// it. An anchor of 100, 50 puts the sign there and the name at 160, 47.
void placeCarNameSign(const RaceDetailRow& row, const HudLayoutInput& in, HudLayoutResult& out) {
    const int x = hudAnchor(row.x, row.width, row.alignX);
    const int y = hudAnchor(row.y, row.height, row.alignY);
    placeFromRow(kHudCarNameSign, row, in, out);
    placeFromRow(kHudCarName, row, in, out);
    if (RaceDisplayObjectBase* sign = in.objects[kHudCarNameSign]) {
        sign->setPosition(x, y);
        sign->setAlign(0, 0);
    }
    if (RaceDisplayObjectBase* name = in.objects[kHudCarName]) {
        name->setPosition(x + 60, y - 3);
        name->setAlign(0, 0);
    }
    out.carNameSignShown = 1;
}

void placeFixed(const HudFixedPlace* places, int n, const HudLayoutInput& in, HudLayoutResult& out) {
    for (int i = 0; i < n; ++i) {
        const HudFixedPlace& p = places[i];
        RaceDisplayObjectBase* o = in.objects[p.slot];
        if (!o) continue;
        o->setRect(p.x, p.y, p.width, p.height);
        o->setAlign(p.alignX, p.alignY);
        o->visible = 1;
        ++out.rowsPlaced;
    }
}

}  // namespace

// The two bits have opposite senses: a set bit 0 means analog, a set bit 1 means digital. With
// both clear, a split screen is digital and a single screen analog.
bool hudDigitalChosen(int splitLayout, int settingsBits) {
    return splitLayout ? (settingsBits & 1) == 0 : (settingsBits & 2) != 0;
}

// Any set other than 0 or 1 places nothing and leaves the result untouched.
void hudPlaceMeterSet(int set, const HudLayoutInput& in, HudLayoutResult& out) {
    if (set == 0) {
        out.currentTachometer = kHudOnboardTachometer;
        out.panelKind = 65;
        out.lampDX = -35, out.lampDY = 0, out.lampSet = 1;
        out.unitDX = -44, out.unitDY = 20, out.unitSet = 1;
        placeFixed(kHudOnboardSet, 10, in, out);
    } else if (set == 1) {
        out.currentTachometer = kHudRemoteTachometer;
        out.panelKind = 64;
        out.lampDX = -4, out.lampDY = -12, out.lampSet = 1;
        out.unitDX = 5, out.unitDY = 0, out.unitSet = 1;
        placeFixed(kHudRemoteSet, 11, in, out);
    }
}

void hudPlaceRow(const RaceDetailRow& row, const HudLayoutInput& in, HudLayoutResult& out) {
    switch (row.type) {
    case 1:
        placeFromRow(kHudRank, row, in, out);
        // The width doubles as a percentage: 150 gives a scale of 1.5.
        out.rankScale = float(row.width) * 0.01f;
        break;
    case 2: placeFromRow(kHudLap, row, in, out); break;
    case 3:
        // Panels are tested before the digital choice, so they are placed under either display.
        // The digital table's own first row, type 3 with value 64, depends on this order.
        if (row.subType >= 64) {
            placeFromRow(kHudBackPanel, row, in, out);
            out.panelKind = row.subType;
        } else if (out.digitalChosen) {
            // Only the on-board and remote sets give way to the digital rows.
            if (row.subType <= 1) out.digitalChosen = 2;
        } else {
            hudPlaceMeterSet(row.subType, in, out);
        }
        break;
    case 4: placeFromRow(kHudBoostMeter, row, in, out); break;
    case 5:
        if (in.tyresWear) placeFromRow(kHudTyreWear, row, in, out);
        break;
    case 6: placeFromRow(kHudWarning, row, in, out); break;
    case 7: placeFromRow(kHudEventBoard, row, in, out); break;
    case 8:
        // The three place records must stay adjacent in HudSlot, since sub-type 2 reaches the
        // third by addition.
        if (row.subType <= 2) placeFromRow(kHudPlaceRecord1 + row.subType, row, in, out);
        break;
    case 9:
        placeFromRow(kHudMap, row, in, out);
        out.mapScaleX = float(row.width) * 0.01f;
        out.mapScaleY = float(row.height) * 0.01f;
        break;
    case 10:
        if (row.subType == 0) placeFromRow(kHudMirror, row, in, out);
        break;
    case 11: placeTimeDisplay(row, in, out); break;
    case 12: placeFromRow(kHudSteering, row, in, out); break;
    case 13: placeFromRow(row.subType == 1 ? kHudBatteryGauge : kHudAccelBrakeMonitor, row, in, out); break;
    case 14:
    case 15:
    case 16: {
        const int slot = row.type == 14 ? kHudOnboardTachometer : row.type == 15 ? kHudRemoteTachometer : kHudBattleTachometer;
        placeFromRow(slot, row, in, out);
        out.currentTachometer = slot;
        break;
    }
    case 17: placeFromRow(kHudSpeedometer, row, in, out); break;
    case 18:
        placeFromRow(kHudDigitalSpeed, row, in, out);
        // For this type the row's width and height carry the unit's offset from the number.
        out.unitDX = row.width, out.unitDY = row.height, out.unitSet = 1;
        break;
    case 19:
        placeFromRow(kHudGear, row, in, out);
        // Odd sub-types get the remote set's lamp offset, even ones the on-board set's.
        if (row.subType & 1) {
            out.lampDX = -4, out.lampDY = -12;
        } else {
            out.lampDX = -35, out.lampDY = 0;
        }
        out.lampSet = 1;
        break;
    case 20: placeFromRow(kHudOdometer, row, in, out); break;
    case 21: placeFromRow(kHudTripMeter, row, in, out); break;
    case 22: placeFromRow(kHudIndicators, row, in, out); break;
    case 23:
        if (in.carNameSign) {
            placeCarNameSign(row, in, out);
        } else {
            placeFromRow(kHudCarName, row, in, out);
        }
        break;
    case 24: placeFromRow(kHudReplayMode, row, in, out); break;
    case 25: placeFromRow(kHudEventBoard2, row, in, out); break;
    case 26: placeFromRow(row.subType == 0 ? kHudTitle : kHudModeMessage, row, in, out); break;
    default: break;  // 0 and anything past 26 place nothing
    }
}

void hudLayoutRows(RaceModeDatabase& modes, const HudLayoutInput& in, HudLayoutResult& out) {
    // 1: the digital table is chosen; 2: a meter-set row asked for it.
    out.digitalChosen = hudDigitalChosen(in.splitLayout, in.settingsBits) ? 1 : 0;
    for (int i = 0; i < modes.detailCount(); ++i) {
        RaceDetailRow row;
        // A row that cannot be selected or read is passed over, and the loop goes on with the
        // next.
        if (!modes.selectDetail(i) || !modes.detailRow(row)) continue;
        if (row.mode != 127 && row.mode != in.view) continue;
        hudPlaceRow(row, in, out);
    }
    // If the digital display is chosen but no on-board or remote row matched the view, the value
    // is still 1 and the table stays unused.
    if (out.digitalChosen == 2) {
        for (const HudFixedRow& f : kHudDigitalRows) {
            RaceDetailRow row;
            row.type = f.type;
            row.subType = f.value;
            row.x = f.x, row.y = f.y, row.width = f.width, row.height = f.height;
            row.alignX = f.alignX, row.alignY = f.alignY;
            hudPlaceRow(row, in, out);
        }
    }
}
