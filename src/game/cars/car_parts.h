// Part ids: the small numbers by which the game names every tuning and replacement part a car
// can carry (0..86, 88 none), their categories (the part tables of the car database) and kinds,
// their names and status texts, and the two name tables the menus address parts by.
#pragma once

#include <cstdint>

constexpr int kPartIdCount = 87;
constexpr int kPartNoName = 87;  // names no part
constexpr int kPartNone = 88;    // the car has no such part
constexpr int kPartAllTyres = 188;

// Part tables of the car database (their index in the catalogue).
enum PartCategory : int {
    kCatBrake = 0, kCatBrakeController = 1, kCatSteer = 2, kCatChassis = 3, kCatLightweight = 4,
    kCatRacingModify = 5, kCatEngine = 6, kCatPortPolish = 7, kCatEngineBalance = 8, kCatDisplacement = 9,
    kCatComputer = 10, kCatNaTune = 11, kCatTurbineKit = 12, kCatDrivetrain = 13, kCatFlywheel = 14,
    kCatClutch = 15, kCatPropellerShaft = 16, kCatGear = 17, kCatSuspension = 18, kCatIntercooler = 19,
    kCatMuffler = 20, kCatLsd = 21, kCatTcsc = 22, kCatAscc = 23, kCatWheel = 24, kCatTireSize = 25,
    kCatTireForceVol = 26, kCatTireCompound = 27, kCatFrontTire = 28, kCatRearTire = 29,
};

// The part ids of one category, by kind.
struct PartKinds {
    const int* ids;
    int count;
    int noRow;         // the id when the car has no row of the category
    const char* name;  // the category's name in the log
};
// The kinds table of a part category; null for a category without part ids.
const PartKinds* partKindsOf(int category);

// The category of a part id; -1 for 87, 88 and above (and below 0).
int partCategory(int id);
// The kind of a part id within its category (the tyre ids 66 and 77 give 12); -1 above 86.
int partKind(int id);
// The part id of a kind; a kind past the table gives the stock part, logged once per table
// and kind.
int partKindChecked(const PartKinds& kinds, unsigned kind);

// The current texts of a part's name and status; an id outside 0..86 gives the first entry of
// the parts' texts, except 88 (none), which gives the "nothing" text.
const char* partName(int id);
const char* partStatusName(int id);
// The text of the part's category; "error text" or "no text" for a category without one.
const char* partCategoryName(int id);
// The text of a parts message by its id ("PTEXT_NO_EQUIP"); "" when there is none.
const char* partText(const char* messageId);

// The part id of a parts-shop item or a settings name; 88 for a name not in the table.
int partIdByName(const char* name);
int settingPartIdByName(const char* name);
