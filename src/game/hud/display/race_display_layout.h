// The placement of a head-up display from its race mode's RACE_DETAIL rows: which objects a
// mode shows in a view, where and how anchored, and the few settings a row gives an object
// besides its place (a panel's kind, a scale, the unit's and the shift lamp's offsets, a
// label). It moves and shows the objects through their common base; what else a row sets is
// handed back for the display to apply to its typed objects.
#pragma once

#include <cstdint>

class RaceDisplayObjectBase;
class RaceModeDatabase;
struct RaceDetailRow;

// The placeable objects of a display, by what they show.
enum HudSlot : int {
    kHudRank,
    kHudLap,
    kHudLapTimes,
    kHudTotalTime,
    kHudBestLap,
    kHudRecordTime,
    kHudLastLap,
    kHudLapTime,
    kHudPlaceRecord1,
    kHudPlaceRecord2,
    kHudPlaceRecord3,
    kHudRecordSpeed,
    kHudTopSpeed,
    kHudEventBoard,
    kHudEventBoard2,
    kHudWarning,
    kHudCarName,
    kHudReplayMode,
    kHudOnboardTachometer,
    kHudRemoteTachometer,
    kHudBattleTachometer,
    kHudSpeedometer,
    kHudBoostMeter,
    kHudOdometer,
    kHudTripMeter,
    kHudIndicators,
    kHudDigitalSpeed,
    kHudGear,
    kHudBackPanel,
    kHudAccelBrakeMonitor,
    kHudSteering,
    kHudTyreWear,
    kHudTitle,
    kHudModeMessage,
    kHudMirror,
    kHudPoleCarIcon,
    kHudGapCarIcon,
    kHudMap,
    kHudBatteryGauge,
    kHudCarNameSign,
    kHudSlots
};

// What the layout reads besides the rows.
struct HudLayoutInput {
    RaceDisplayObjectBase* objects[kHudSlots] = {};
    int view = 0;             // the view kind laid out: 0 the bumper camera, 1 any other
    int splitLayout = 0;      // a split-screen mode (7 or 8) is laid out
    int settingsBits = 0;     // bit 0 the split display is analog, bit 1 the single display digital
    int tyresWear = 0;        // the race wears its tyres: the tyre display may be placed
    int carNameSign = 0;      // the pack has the car name's sign picture
};

// What the rows set besides places; -1 (or kHudSlots) where nothing was set.
struct HudLayoutResult {
    int currentTachometer = kHudSlots;
    int panelKind = -1;
    int unitDX = 0, unitDY = 0, unitSet = 0;
    int lampDX = 0, lampDY = 0, lampSet = 0;
    float rankScale = -1.0f;
    float mapScaleX = -1.0f, mapScaleY = -1.0f;
    // A label per time or speed display placed, by its id in the display's text table (null:
    // left as it is).
    const char* labels[kHudSlots] = {};
    // The car name was placed beside its sign: the sign shows its picture.
    int carNameSignShown = 0;
    int digitalChosen = 0;
    int rowsPlaced = 0;
};

// The five rows placed in place of the meter-set rows when the digital display is chosen, and
// the two meter sets' own tables, as (slot, x, y, width, height, alignX, alignY).
struct HudFixedPlace {
    int slot;
    int16_t x, y, width, height;
    uint8_t alignX, alignY;
};
struct HudFixedRow {
    uint16_t type, value;
    int16_t x, y, width, height;
    uint8_t alignX, alignY;
};
extern const HudFixedRow kHudDigitalRows[5];
extern const HudFixedPlace kHudOnboardSet[10];
extern const HudFixedPlace kHudRemoteSet[11];

// Whether the digital display replaces the meter sets.
bool hudDigitalChosen(int splitLayout, int settingsBits);

// Lays out the selected mode of the database for the input's view: every row whose Mode is 127
// or the view places its object. The caller has selected the mode and cleared the placement.
void hudLayoutRows(RaceModeDatabase& modes, const HudLayoutInput& in, HudLayoutResult& out);
// One row's placement (also the digital table's rows).
void hudPlaceRow(const RaceDetailRow& row, const HudLayoutInput& in, HudLayoutResult& out);
// Places a meter set (0 on-board, 1 remote) from the game's own tables.
void hudPlaceMeterSet(int set, const HudLayoutInput& in, HudLayoutResult& out);
