/*
 * Holds one car's parts, settings and colour, and answers questions about them from the rows of
 * the parameter tables. A car or preset fills the part codes first; the resets then take each
 * setting's default from the fitted part's row, and the automatic gear ratios are worked out last
 * from both. Later part changes go through setPart, which repeats just the resets that belong to
 * that part. Getters look rows up afresh by code, so they follow the current parts, and a missing
 * row gives null, 0 or -1 instead of an error.
 */
#include "game/cars/car_equipments.h"

#include <cstddef>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/car_names.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"
#include "game/dynamics/car_spec_parts.h"

// getSpec hands both arrays to the dynamics code, and the save loops run over their field counts,
// so the sizes have to agree.
static_assert(sizeof(CarEquipments::parts) / sizeof(uint64_t) == dynamics::kCarPartSlots);
static_assert(sizeof(CarEquipments::settings) / sizeof(int32_t) == kCarSettingFields);
// The offsets are the ones readSave and writeSave use: 24 + 27 x 8 = 240, so the settings begin
// right after the last part code.
static_assert(offsetof(CarSaveEquipments, parts) == 24 && offsetof(CarSaveEquipments, settings) == 240);

namespace {

// The 27 part codes of a CAR row (from byte 8) and of a preset row (from byte 16) are in this
// order of part tables.
constexpr int kRowPartOrder[kCarPartFields] = {
    kCatBrake, kCatBrakeController, kCatSteer, kCatChassis, kCatLightweight, kCatRacingModify, kCatEngine,
    kCatPortPolish, kCatEngineBalance, kCatDisplacement, kCatComputer, kCatNaTune, kCatTurbineKit, kCatDrivetrain,
    kCatFlywheel, kCatClutch, kCatPropellerShaft, kCatLsd, kCatGear, kCatSuspension, kCatIntercooler, kCatMuffler,
    kCatFrontTire, kCatRearTire, kCatAscc, kCatTcsc, kCatWheel};
// Entry i of kRowPartOrder lies at the start plus 8 x i: the turbine kit, entry 12, is at byte 104
// of a CAR row and byte 112 of a preset row.
constexpr int kCarRowParts = 8, kPresetRowParts = 16;

// The part record field of each part table (-1: none).
constexpr int kFieldOfTable[30] = {
    kFieldBrake, kFieldBrakeController, kFieldSteer, kFieldChassis, kFieldLightweight, kFieldRacingModify,
    kFieldEngine, kFieldPortPolish, kFieldEngineBalance, kFieldDisplacement, kFieldComputer, kFieldNaTune,
    kFieldTurbine, kFieldDrivetrain, kFieldFlywheel, kFieldClutch, kFieldPropellerShaft, kFieldGear,
    kFieldSuspension, kFieldIntercooler, kFieldMuffler, kFieldLsd, kFieldTcsc, kFieldAscc, kFieldWheel, -1, -1, -1,
    kFieldFrontTire, kFieldRearTire};

// Columns read here.
namespace car {
// Byte offsets in a CAR row. The part codes end at 8 + 27 x 8 = 224, where these columns begin.
constexpr int Maker = 224, Brand = 226, ShortName = 232, Price = 236, ShopFlags = 240, CarType = 241,
              RegionLock = 247, MakerName = 260;
}
namespace engine {
constexpr int EngineType = 16, Cam = 18, Aspiration = 20, SoundNum = 22, Displacement = 56, MaxPower = 58,
              MaxPowerRpm = 60, MaxTorque = 62, MaxTorqueRpm = 64;
}
namespace chassis { constexpr int Length = 20, Height = 22, Wheelbase = 24; }
namespace racing { constexpr int ClFMin = 17, ClFMax = 18, ClFDefault = 19, Model = 24, Width = 54, ClRMin = 58; }
namespace gear {
// The orders differ: the final ratio is stored as default, max, min, but the top speed as default,
// min, max.
constexpr int Count = 17, RatioR = 18, FinalDefault = 34, FinalMax = 36, FinalMin = 38, Flag = 40, MaxSpeedDefault = 41,
              MaxSpeedMin = 42, MaxSpeedMax = 43;
}
namespace turbo { constexpr int Wastegate = 17, Settings = 18; }
namespace preset {
// Columns with an F have the rear value right behind the front one: one byte on for downforce,
// camber, toe and stabilizer, two for ride height and spring rate.
constexpr int Car = 8, LsdF = 232, LsdR = 235, MaxSpeed = 238, Dampers = 240, DownforceF = 248, CamberF = 250,
              ToeF = 252, StabilizerF = 254, RideHeightF = 256, SpringRateF = 260, Tcsc = 264, Ascc = 265,
              TorqueGain = 266, FinalGear = 268;
}
// In part rows the row's own code comes first, the code of the car it fits is at byte 8 and its
// kind at byte 16.
constexpr int kRowCar = 8, kRowKind = 16;

// The upper limit is applied last and wins when the limits cross: clampSigned(1, 5, 3) is 3, and a
// level count of 0 gives clampSigned(1, 2, 0) = 0.
int clampSigned(int lo, int value, int hi) {
    const int atLeast = value > lo ? value : lo;
    return atLeast < hi ? atLeast : hi;
}

// The catalogue's record size of each table: a row shorter than that is not read.
uint16_t recordSize(int table) {
    // Filled from the catalogue on the first call and kept. A table the catalogue lacks stays at
    // 0, which lets any row size pass the callers' check.
    static uint16_t sizes[kParamTableCount] = {};
    static bool filled = false;
    if (!filled) {
        for (const TableDescription& t : db_table_schemas())
            if (t.index < uint32_t(kParamTableCount)) sizes[t.index] = t.recordSize;
        filled = true;
    }
    return table >= 0 && table < kParamTableCount ? sizes[table] : 0;
}

// The position in the list is the index stored in the car rows, so entries must keep their order.
// This list also has tuners, which shifts the later names: mitsubishi is brand 25 but maker 24.
const char* const kBrandNames[] = {
    "acura", "alfaromeo", "astonmartin", "audi", "bmw", "chevrolet", "chrysler", "citroen", "daihatsu", "dodge",
    "fiat", "ford", "gillet", "honda", "infiniti", "jaguar", "lancia", "lexus", "lister", "lotus", "mazda",
    "mercedes", "mercury", "mg_mini", "mines", "mitsubishi", "mugen", "nismo", "nissan", "opel", "pagani", "panoz",
    "peugeot", "plymoth", "quillon", "renault", "rover", "ruf", "shelby", "spoon", "subaru", "suzuki", "tickford",
    "tommykaira", "toms", "toyota", "trd", "tvr", "vauxhall", "vector", "venturi", "volkswagen"};
const char* const kMakerNames[] = {
    "acura", "alfaromeo", "astonmartin", "audi", "bmw", "chevrolet", "chrysler", "citroen", "daihatsu", "dodge",
    "fiat", "ford", "gillet", "honda", "infiniti", "jaguar", "lancia", "lexus", "lister", "lotus", "mazda",
    "mercedes", "mercury", "mg_mini", "mitsubishi", "nissan", "opel", "pagani", "panoz", "peugeot", "plymoth",
    "quillon", "renault", "rover", "ruf", "shelby", "subaru", "suzuki", "tickford", "tommykaira", "toyota", "tvr",
    "vauxhall", "vector", "venturi", "volkswagen"};
constexpr int kBrandCount = int(sizeof kBrandNames / sizeof kBrandNames[0]);
constexpr int kMakerCount = int(sizeof kMakerNames / sizeof kMakerNames[0]);
// Catches a name added or dropped by accident, which would shift every name after it.
static_assert(kBrandCount == 52 && kMakerCount == 46);

// Logs an index past a name list once per index.
bool firstTimePast(uint8_t (&logged)[32], int index) {
    // One bit per index in 32 bytes, with 255 and everything above it sharing the last bit. Index
    // 52 is byte 6, mask 0x10.
    const int bit = index < 255 ? index : 255;
    const uint8_t mask = uint8_t(1u << (bit & 7));
    if (logged[bit >> 3] & mask) return false;
    logged[bit >> 3] |= mask;
    return true;
}

}  // namespace

// Looks in the shared database. A table whose rows are shorter than the catalogue says is refused
// whole, so callers can read fixed columns without checking the row's length themselves.
const uint8_t* globalRow(int table, uint64_t code) {
    if (!globalCarDataBase.paramdb || read_u16_le(globalCarDataBase.table(table) + 10) < recordSize(table))
        return nullptr;
    return globalCarDataBase.findRow(table, code);
}

// Arcade and enemy rows both name their car at byte 8, so such a code is swapped for the car's own
// before the CAR table is searched. A code found in neither is taken as a car code already.
const uint8_t* carRowOfAnyCode(uint64_t code) {
    if (const uint8_t* p = globalRow(kTableArcadeCar, code)) code = read_u64_le(p + preset::Car);
    else if (const uint8_t* e = globalRow(kTableEnemyCars, code)) code = read_u64_le(e + preset::Car);
    return globalRow(kTableCar, code);
}

// Gives -1 for tables 25 to 27, which have no field in the part record, and for numbers outside
// the 30. Test for that before indexing parts with the result.
int carPartField(int category) { return category >= 0 && category < 30 ? kFieldOfTable[category] : -1; }

// An unknown brand gives null, unlike carMakerName, which gives an empty string; callers have to
// handle the two differently.
const char* carBrandName(int index) {
    static uint8_t logged[32] = {};
    if (index >= 0 && index < kBrandCount) return kBrandNames[index];
    if (firstTimePast(logged, index))
        gamePrintf("PC: car brand %d past the %d brand names: no name (no tuner logo)\n", index, kBrandCount);
    return nullptr;
}

const char* carMakerName(int index) {
    static uint8_t logged[32] = {};
    if (index >= 0 && index < kMakerCount) return kMakerNames[index];
    if (firstTimePast(logged, index)) gamePrintf("PC: car maker %d past the %d maker names: no name\n", index, kMakerCount);
    return "";
}

// --- construction, copy and save ---------------------------------------------------------------

CarEquipments::CarEquipments() { copy(globalCarDataBase); }

// The CarDataBase base starts from its default state and gets its contents through copy, while the
// saved fields are copied directly by their own base.
CarEquipments::CarEquipments(const CarEquipments& other) : CarDataBase(), CarSaveEquipments(other) {
    copy(other);
    presetFlag = other.presetFlag;
}

CarEquipments& CarEquipments::operator=(const CarEquipments& other) {
    copy(other);
    static_cast<CarSaveEquipments&>(*this) = other;
    presetFlag = other.presetFlag;
    return *this;
}

// Reads fields byte by byte as little-endian values, so the source needs no alignment, but it must
// hold kSaveSize bytes. Bytes 18 to 23 are skipped. The returned pointer is just past the record,
// so records can be read in a row.
const uint8_t* CarEquipments::readSave(const uint8_t* source) {
    carCode = read_u64_le(source);
    colorCode = int32_t(read_u32_le(source + 8));
    colorIndex = int32_t(read_u32_le(source + 12));
    carType = read_u16_le(source + 16);
    for (int i = 0; i < kCarPartFields; ++i) parts[i] = read_u64_le(source + 24 + 8 * i);
    for (int i = 0; i < kCarSettingFields; ++i) settings[i] = int32_t(read_u32_le(source + 240 + 4 * i));
    return source + kSaveSize;
}

uint8_t* CarEquipments::writeSave(uint8_t* destination) const {
    // Writes the lowest byte first, matching read_u16_le and its relatives in readSave.
    auto put = [](uint8_t* at, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
    };
    // Clears the gap at bytes 18 to 23 and whatever follows the settings, so equal cars give equal
    // bytes.
    std::memset(destination, 0, kSaveSize);
    put(destination, carCode, 8);
    put(destination + 8, uint32_t(colorCode), 4);
    put(destination + 12, uint32_t(colorIndex), 4);
    put(destination + 16, carType, 2);
    for (int i = 0; i < kCarPartFields; ++i) put(destination + 24 + 8 * i, parts[i], 8);
    for (int i = 0; i < kCarSettingFields; ++i) put(destination + 240 + 4 * i, uint32_t(settings[i]), 4);
    return destination + kSaveSize;
}

// --- rows --------------------------------------------------------------------------------------

const uint8_t* CarEquipments::row(int category, uint64_t code) const {
    // The same gate as globalRow, but on this object's own tables. The category must be a valid
    // table number, as the table is reached before recordSize checks the range.
    if (!paramdb || read_u16_le(table(category) + 10) < recordSize(category)) return nullptr;
    return findRow(category, code);
}

// The column holds a 16-bit string number, looked up in paramunistr here and in paramstr by
// singleByteText. The two number their strings separately, so a column has to be read with the
// right one.
const char* CarEquipments::text(const uint8_t* r, int column) const {
    return r ? ParamStrings(paramunistr).text(read_u16_le(r + column)) : nullptr;
}

const char* CarEquipments::singleByteText(const uint8_t* r, int column) const {
    return r ? ParamStrings(paramstr).text(read_u16_le(r + column)) : nullptr;
}

int CarEquipments::partU16(int category, int column) const {
    const uint8_t* r = partRecord(category);
    return r ? read_u16_le(r + column) : 0;
}

int CarEquipments::chassisU16(int column) const {
    const uint8_t* r = getChassisRecord();
    return r ? read_u16_le(r + column) : 0;
}

const uint8_t* CarEquipments::getCarRecord() const { return row(kTableCar, carCode); }

const uint8_t* CarEquipments::getChassisRecord() const { return row(kCatChassis, parts[carPartField(kCatChassis)]); }

const uint8_t* CarEquipments::partRecord(int category) const {
    const int field = carPartField(category);
    // The field is tested first because -1 would index before the array. Code 0 means nothing is
    // fitted and is not searched for.
    if (field < 0 || parts[field] == 0) return nullptr;
    return row(category, parts[field]);
}

// --- part lookups -------------------------------------------------------------------------------

uint64_t CarEquipments::findPart(int category, int kind) const {
    // Scans the table for the first row made for this car with the wanted kind, so the result
    // depends on carCode being set. 0 means there is none.
    if (!paramdb || category < 0 || category >= kParamTableCount) return 0;
    const uint8_t* t = table(category);
    // The table header is 16 bytes, with the row count at byte 8 and the row size at byte 10. With
    // rows of 32 bytes, row 2 starts at 16 + 2 x 32 = 80.
    const int rows = read_u16_le(t + 8), size = read_u16_le(t + 10);
    // The kind is read at byte 16, so a row needs at least 17 bytes even where the catalogue gives
    // no size.
    if (size < recordSize(category) || size <= kRowKind) return 0;
    for (int i = 0; i < rows; ++i) {
        const uint8_t* r = t + 16 + size_t(i) * size;
        if (read_u64_le(r + kRowCar) == carCode && r[kRowKind] == kind) return read_u64_le(r);
    }
    return 0;
}

// A part id carries both its table and its kind within that table, which partCategory and partKind
// separate.
uint64_t CarEquipments::findPartCode(int id) const { return findPart(partCategory(id), partKind(id)); }

uint64_t CarEquipments::getStockPartCode(int category) const {
    // The CAR row lists codes for these four as well, but they are not offered as stock parts, so
    // partCode gives 0 for them when findPartCode finds nothing.
    if (category == kCatSteer || category == kCatChassis || category == kCatEngine || category == kCatDrivetrain)
        return 0;
    const uint8_t* r = getCarRecord();
    if (!r) return 0;
    for (int i = 0; i < kCarPartFields; ++i)
        if (kRowPartOrder[i] == category) return read_u64_le(r + kCarRowParts + 8 * i);
    return 0;
}

// Prefers the row made for this car with the id's kind and falls back to the code in the CAR row.
uint64_t CarEquipments::partCode(int id) const {
    const uint64_t code = findPartCode(id);
    return code ? code : getStockPartCode(partCategory(id));
}

int CarEquipments::getPart(int category) const {
    // Tables without a list of kinds have no part ids to report.
    const PartKinds* kinds = partKindsOf(category);
    if (!kinds) return kPartNone;
    // This asks about the car's stock turbine, not the fitted one, so a turbo kit on a car without
    // a stock turbo still reports no intercooler.
    if (category == kCatIntercooler && !isTurbo()) return kPartNone;
    if (category == kCatPropellerShaft) {
        const int layout = getDriveTrain();
        // Layouts 1, 3 and 4 are FF, MR and RR, which have no propeller shaft. An unknown layout,
        // -1, is treated like FR and 4WD.
        if (layout == 1 || layout == 3 || layout == 4) return kPartNone;
    }
    const uint8_t* r = partRecord(category);
    return r ? partKindChecked(*kinds, r[kRowKind]) : kinds->noRow;
}

const char* CarEquipments::getPartName(int category) const {
    const int id = getPart(category);
    if ((category == kCatIntercooler || category == kCatPropellerShaft) && id == kPartNone)
        return partText("PTEXT_NO_EQUIP");
    // Id 78 is what countParts takes as no turbine upgrade. On a car without a stock turbo it is
    // shown as nothing fitted instead of by its status name.
    if (category == kCatTurbineKit && id == 78 && !isTurbo()) return partText("PTEXT_NOTHING");
    return partStatusName(id);
}

int CarEquipments::getFronttireKind() const {
    const uint8_t* r = getFronttireRecord();
    return r ? r[kRowKind] : -1;
}

int CarEquipments::getReartireKind() const {
    const uint8_t* r = getReartireRecord();
    return r ? r[kRowKind] : -1;
}

// Tells whether the car came with a turbo, whatever is fitted now; hasTurbo asks the same of the
// fitted turbine. A non-zero wastegate byte marks a turbo in both.
bool CarEquipments::isTurbo() const {
    const uint8_t* r = row(kCatTurbineKit, getStockPartCode(kCatTurbineKit));
    return r && r[turbo::Wastegate] != 0;
}

bool CarEquipments::hasTurbo() const {
    const uint8_t* r = getTurbineRecord();
    return r && r[turbo::Wastegate] != 0;
}

// Compares the fitted codes with those in the CAR row. Without that row there is nothing to
// compare with and the answer is false.
bool CarEquipments::isStock() const {
    const uint8_t* r = getCarRecord();
    if (!r) return false;
    for (int i = 0; i < kCarPartFields; ++i) {
        const int category = kRowPartOrder[i];
        // Tyres and wheels may be changed and the car still counts as stock.
        if (category == kCatFrontTire || category == kCatRearTire || category == kCatWheel) continue;
        if (parts[carPartField(category)] != read_u64_le(r + kCarRowParts + 8 * i)) return false;
    }
    return true;
}

int CarEquipments::countParts() const {
    const int layout = getDriveTrain();
    // The same layout rule as in getPart.
    const bool shaft = layout != 1 && layout != 3 && layout != 4;
    const struct {
        // none is the part id that means no upgrade in that category; any other id counts as a
        // part. The counted flag leaves out the shaft and intercooler on cars where getPart
        // reports kPartNone for them, as that would differ from none.
        int category, none;
        bool counted;
    } checks[] = {{kCatBrake, 0, true},          {kCatBrakeController, 2, true}, {kCatDrivetrain, 85, true},
                  {kCatGear, 19, true},          {kCatSuspension, 50, true},     {kCatLsd, 30, true},
                  {kCatLightweight, 26, true},   {kCatRacingModify, 48, true},   {kCatPortPolish, 44, true},
                  {kCatEngineBalance, 13, true}, {kCatDisplacement, 10, true},   {kCatComputer, 8, true},
                  {kCatNaTune, 40, true},        {kCatTurbineKit, 78, true},     {kCatFlywheel, 15, true},
                  {kCatClutch, 4, true},         {kCatPropellerShaft, 46, shaft}, {kCatMuffler, 36, true},
                  {kCatIntercooler, 23, isTurbo()}, {kCatAscc, 83, true},       {kCatTcsc, 54, true}};
    int count = 0;
    for (const auto& c : checks)
        if (c.counted && getPart(c.category) != c.none) ++count;
    return count;
}

// Without a CAR row isStock is false, so such a car is reported as tuned.
bool CarEquipments::isTuned() const { return !isStock() || countParts() > 0; }

bool CarEquipments::fitTyres(int kind) {
    // Both codes are looked up before either is stored, so a kind the car has on one axle only
    // leaves the fitted tyres unchanged.
    const uint64_t front = findPart(kCatFrontTire, kind), rear = findPart(kCatRearTire, kind);
    if (!front || !rear) return false;
    parts[kFieldFrontTire] = front;
    parts[kFieldRearTire] = rear;
    return true;
}

// Kinds 0 to 12 form the first set and 13 to 24 the second. Both axles must be in the same set;
// mixed tyres belong to neither, and a missing tyre row, -1, fails both tests.
bool CarEquipments::hasSecondSetTyres() const {
    const int f = getFronttireKind(), r = getReartireKind();
    return f >= 13 && f <= 24 && r >= 13 && r <= 24;
}

bool CarEquipments::hasFirstSetTyres() const {
    const int f = getFronttireKind(), r = getReartireKind();
    return f >= 0 && f < 13 && r >= 0 && r < 13;
}

bool CarEquipments::fitSecondSetTyres() {
    if (hasSecondSetTyres()) return true;
    // The front tyre alone decides the new kind and both axles get it: front kind 3 becomes 16 on
    // both. Kind 12 has no partner, as 12 + 13 is past 24.
    const int k = getFronttireKind();
    return k >= 0 && k <= 11 && fitTyres(k + 13);
}

bool CarEquipments::fitFirstSetTyres() {
    if (hasFirstSetTyres()) return true;
    // The reverse step: kind 24 becomes 11. With front 14 and rear 3 the car is in neither set,
    // and both axles end up with kind 1.
    const int k = getFronttireKind();
    return k >= 13 && k <= 24 && fitTyres(k - 13);
}

// --- cars, presets and parts --------------------------------------------------------------------

bool CarEquipments::setCar(const char* name) { return name && setCar(nameToCode(name)); }

bool CarEquipments::setCar(uint64_t code) {
    // Preset codes are tried first, and a preset brings its own car, parts and settings. Only when
    // there is no such preset is the code looked up as a plain car.
    if (loadPreset(code)) return true;
    const uint8_t* r = row(kTableCar, code);
    if (!r) return false;
    for (int i = 0; i < kCarPartFields; ++i)
        parts[carPartField(kRowPartOrder[i])] = read_u64_le(r + kCarRowParts + 8 * i);
    // Needs the parts in place, because getModelCode finds the colours' model through the racing
    // modification row. A car without colour 0 is refused here.
    if (!setColorIndex(0)) return false;
    // The defaults come from the rows of the parts just stored, and gear_auto_ratios then needs
    // those settings, so this order has to stay.
    resetSettings();
    gear_auto_ratios();
    carCode = code;
    carType = r[car::CarType];
    return true;
}

bool CarEquipments::loadPreset(const char* name) { return name && loadPreset(nameToCode(name)); }

bool CarEquipments::loadPreset(uint64_t code) {
    const uint8_t* r = row(kTableArcadeCar, code);
    if (!r) return false;
    setPreset(r);
    // Has to follow setPreset, whose resets would otherwise replace the preset's own values with
    // the parts' defaults.
    loadPresetSettings(r);
    return true;
}

// Stores the preset's parts and car and sets the part defaults. The row must not be null;
// loadPreset has checked it.
bool CarEquipments::setPreset(const uint8_t* r) {
    for (int i = 0; i < kCarPartFields; ++i)
        parts[carPartField(kRowPartOrder[i])] = read_u64_le(r + kPresetRowParts + 8 * i);
    resetSettings();
    carCode = read_u64_le(r + preset::Car);
    gear_auto_ratios();
    return true;
}

// Takes the values as they stand in the preset row, without clamping them to the limits of the
// fitted parts as the resets do.
void CarEquipments::loadPresetSettings(const uint8_t* r) {
    carType = 3;
    settings[car_setting::finalGearRatio] = read_u16_le(r + preset::FinalGear);
    settings[car_setting::maxSpeed] = r[preset::MaxSpeed];
    for (int side = 0; side < 2; ++side) {
        // Front and rear settings are neighbours, so side picks the setting as well as the byte:
        // the front values are at bytes 232 to 234, the rear at 235 to 237.
        settings[car_setting::frontLSDparam + side] = r[preset::LsdF + 3 * side];
        settings[car_setting::frontLSDparam2 + side] = r[preset::LsdF + 3 * side + 1];
        settings[car_setting::frontLSDparam3 + side] = r[preset::LsdF + 3 * side + 2];
        settings[car_setting::clF + side] = r[preset::DownforceF + side];
        settings[car_setting::frontCamber + side] = r[preset::CamberF + side];
        settings[car_setting::frontToe + side] = r[preset::ToeF + side];
        settings[car_setting::frontStabilizer + side] = r[preset::StabilizerF + side];
        settings[car_setting::frontRideheight + side] = read_u16_le(r + preset::RideHeightF + 2 * side);
        settings[car_setting::frontSpringrate + side] = read_u16_le(r + preset::SpringRateF + 2 * side);
    }
    // Bytes 240 to 247 go into eight settings in a row, starting at the front damper's first one.
    for (int i = 0; i < 8; ++i) settings[car_setting::frontDamperF1B + i] = r[preset::Dampers + i];
    settings[car_setting::settingTCSC] = r[preset::Tcsc];
    settings[car_setting::settingASCC] = r[preset::Ascc];
    settings[car_setting::torqueGain] = read_u16_le(r + preset::TorqueGain);
}

void CarEquipments::setPart(int id) {
    // Falls back to the stock code when the car has no row for this id, so asking for an upgrade
    // the car lacks refits the stock part where there is one.
    const uint64_t code = partCode(id);
    const int category = partCategory(id);
    switch (category) {
    case kCatBrake: case kCatLightweight: case kCatPortPolish: case kCatEngineBalance: case kCatDisplacement:
    case kCatComputer: case kCatFlywheel: case kCatClutch: case kCatPropellerShaft: case kCatIntercooler:
    case kCatMuffler: case kCatFrontTire: case kCatRearTire:
        // These parts have no settings of their own, so storing the code is enough.
        parts[carPartField(category)] = code;
        break;
    // From here on the code is stored before the reset, because the reset reads the row of the
    // fitted part.
    case kCatBrakeController: parts[kFieldBrakeController] = code; resetBrakeController(); break;
    case kCatRacingModify: parts[kFieldRacingModify] = code; resetRacingModify(); break;
    case kCatDrivetrain: parts[kFieldDrivetrain] = code; resetDrivetrain(); break;
    case kCatSuspension: parts[kFieldSuspension] = code; resetSuspension(); break;
    case kCatLsd: parts[kFieldLsd] = code; resetLsd(); break;
    case kCatTcsc: parts[kFieldTcsc] = code; resetTcsc(); break;
    case kCatAscc: parts[kFieldAscc] = code; resetAscc(); break;
    case kCatGear:
        parts[kFieldGear] = code;
        resetGear();
        // resetGear has just put back the gearbox's own ratios and default top speed, and the
        // automatic ratios are computed from that speed.
        gear_auto_ratios();
        break;
    case kCatNaTune:
        // Natural tuning and a turbine kit exclude each other: fitting one returns the other to
        // stock. The boost settings are reloaded from the turbine now in place.
        parts[kFieldTurbine] = getStockPartCode(kCatTurbineKit);
        resetTurbineKit();
        parts[kFieldNaTune] = code;
        break;
    case kCatTurbineKit:
        parts[kFieldTurbine] = code;
        parts[kFieldNaTune] = getStockPartCode(kCatNaTune);
        resetTurbineKit();
        break;
    // Steering, chassis, engine and wheel ids change nothing here.
    default: break;
    }
}

// --- setting resets -----------------------------------------------------------------------------

void CarEquipments::resetSettings() {
    // Each reset works from the part fitted now and leaves its settings untouched when that part
    // has no row, so values from an earlier part can remain.
    resetGear();
    resetDrivetrain();
    resetBrakeController();
    resetRacingModify();
    resetTurbineKit();
    resetSuspension();
    resetLsd();
    resetAscc();
    resetTcsc();
}

void CarEquipments::resetGear() {
    const uint8_t* r = getGearRecord();
    if (!r) return;
    // Eight 16-bit ratios from byte 18 to 33, with reverse first.
    for (int i = 0; i < 8; ++i) settings[car_setting::gearRatio + i] = read_u16_le(r + gear::RatioR + 2 * i);
    // gearAutoFinal gets the same starting value as the final ratio. With min 2500, default 4100
    // and max 4000 both become 4000.
    settings[car_setting::finalGearRatio] = settings[car_setting::gearAutoFinal] = clampSigned(
        read_u16_le(r + gear::FinalMin), read_u16_le(r + gear::FinalDefault), read_u16_le(r + gear::FinalMax));
    settings[car_setting::maxSpeed] = clampSigned(r[gear::MaxSpeedMin], r[gear::MaxSpeedDefault], r[gear::MaxSpeedMax]);
}

void CarEquipments::resetDrivetrain() {
    // The row holds min, max, default at bytes 17, 18, 19, while clampSigned takes the default in
    // the middle.
    if (const uint8_t* r = getDrivetrainRecord()) settings[car_setting::param4WD] = clampSigned(r[17], r[19], r[18]);
}

void CarEquipments::resetBrakeController() {
    const uint8_t* r = getBrakecontrollerRecord();
    if (!r) return;
    // Both sides start from the front default.
    settings[car_setting::frontABS] = clampSigned(1, r[20], r[17]);
    // Bytes 17 and 21 are the front and rear level counts. With default 5, 8 front levels and 4
    // rear levels, the front starts at 5 and the rear at 4.
    settings[car_setting::rearABS] = clampSigned(1, r[20], r[21]);
}

void CarEquipments::resetRacingModify() {
    const uint8_t* r = getRacingModifyRecord();
    if (!r) return;
    settings[car_setting::clF] = clampSigned(r[racing::ClFMin], r[racing::ClFDefault], r[racing::ClFMax]);
    // The rear limits lie apart from the front ones but in the same order: min, max and default at
    // bytes 58, 59 and 60.
    settings[car_setting::clR] = clampSigned(r[racing::ClRMin], r[racing::ClRMin + 2], r[racing::ClRMin + 1]);
}

void CarEquipments::resetTurbineKit() {
    const uint8_t* r = getTurbineRecord();
    if (!r) return;
    // Six bytes from 18 to 23 are copied unclamped, as no limits are read for them.
    for (int i = 0; i < 6; ++i) settings[car_setting::Boost1 + i] = r[turbo::Settings + i];
}

void CarEquipments::resetSuspension() {
    const uint8_t* r = getSuspensionRecord();
    if (!r) return;
    for (int side = 0; side < 2; ++side) {
        const int c = 3 * side;  // camber F 17..19, R 20..22 (min, max, default)
        // Toe has a default only, at byte 25 in front and 28 at the rear, and is not clamped.
        settings[car_setting::frontToe + side] = r[25 + c];
        settings[car_setting::frontCamber + side] = clampSigned(r[17 + c], r[19 + c], r[18 + c]);
        // Ride heights are 16-bit, so each side takes 6 bytes: min, max, default at 80, 82, 84 in
        // front and at 86, 88, 90 at the rear.
        const int h = 80 + 6 * side;
        settings[car_setting::frontRideheight + side] =
            clampSigned(read_u16_le(r + h), read_u16_le(r + h + 4), read_u16_le(r + h + 2));
        // Spring rates are single bytes here, in the order min, max, default: 33 to 35 in front
        // and 36 to 38 at the rear.
        settings[car_setting::frontSpringrate + side] = clampSigned(r[33 + c], r[35 + c], r[34 + c]);
        settings[car_setting::frontLeverRatio + side] = r[39 + side];
        // Damper groups: bound then rebound, each a level count and two stages of min, max, default.
        const int bound = 43 + 14 * side, rebound = 50 + 14 * side;
        // A group is 7 bytes, the level count and then two stages of three, so a side takes 14:
        // front bound at 43 and rebound at 50, rear at 57 and 64.
        int* dampers = settings + (side ? car_setting::rearDamperF1B : car_setting::frontDamperF1B);
        // The stage defaults are at +3 and +6 in a group and are held between 1 and the level
        // count; the stages' own min and max are not used here.
        dampers[0] = clampSigned(1, r[bound + 3], r[bound]);
        dampers[1] = clampSigned(1, r[bound + 6], r[bound]);
        dampers[2] = clampSigned(1, r[rebound + 3], r[rebound]);
        dampers[3] = clampSigned(1, r[rebound + 6], r[rebound]);
        const int s = 71 + 4 * side;  // levels, min, max, default
        // Only the default and the level count are used: bytes 74 and 71 in front, 78 and 75 at
        // the rear.
        settings[car_setting::frontStabilizer + side] = clampSigned(1, r[s + 3], r[s]);
    }
}

void CarEquipments::resetLsd() {
    const uint8_t* r = getLSDRecord();
    if (!r) return;
    // Per side and value: default, min, max.
    for (int side = 0; side < 2; ++side) {
        // The front triples start at bytes 18, 21 and 24, the rear ones at 28, 31 and 34. The
        // default comes first in each, unlike in the suspension row.
        const int at = 18 + 10 * side;
        settings[car_setting::frontLSDparam + side] = clampSigned(r[at + 1], r[at], r[at + 2]);
        settings[car_setting::frontLSDparam2 + side] = clampSigned(r[at + 4], r[at + 3], r[at + 5]);
        settings[car_setting::frontLSDparam3 + side] = clampSigned(r[at + 7], r[at + 6], r[at + 8]);
    }
}

void CarEquipments::resetAscc() {
    const uint8_t* r = getAsccRecord();
    if (!r) return;
    settings[car_setting::settingASCC] = clampSigned(1, r[18], r[17]);
    // For these three values the default lies three bytes after its level count: 27 and 24, 33 and
    // 30, 38 and 35.
    settings[car_setting::asccParam] = clampSigned(1, r[27], r[24]);
    settings[car_setting::asccParam + 1] = clampSigned(1, r[33], r[30]);
    settings[car_setting::asccParam + 2] = clampSigned(1, r[38], r[35]);
}

void CarEquipments::resetTcsc() {
    // Here the default comes before the level count, the reverse of the ASCC row.
    if (const uint8_t* r = getTCSCRecord()) settings[car_setting::settingTCSC] = clampSigned(1, r[17], r[18]);
}

// Replaces the gear ratios with ones computed for the chosen top speed, using a spec built from
// the current parts and settings. Call it after both are in place.
void CarEquipments::gear_auto_ratios() {
    const uint8_t* r = getGearRecord();
    // A gearbox whose flag is 0 keeps the ratios resetGear took from its row, as does a car whose
    // spec cannot be built.
    if (!r || r[gear::Flag] == 0) return;
    dynamics::CarSpec spec{};
    if (!getSpec(spec)) return;
    int16_t ratios[8] = {};
    // The setting counts in tens, so a maxSpeed of 18 asks for 180.
    dynamics::gearRatiosForTopSpeed(spec, settings[car_setting::maxSpeed] * 10, ratios, true);
    for (int i = 0; i < 8; ++i) settings[car_setting::gearRatio + i] = ratios[i];
}

bool CarEquipments::getSpec(dynamics::CarSpec& spec) const {
    dynamics::CarPartRows rows;
    // Both steps must succeed: the rows are gathered from this object's tables, then turned into
    // the spec. On false the spec should not be used.
    return dynamics::carPartRowsFromDatabase(*this, parts, settings, rows) && dynamics::carSpecFromParts(spec, rows);
}

// --- colours ------------------------------------------------------------------------------------

bool CarEquipments::setColorIndex(int32_t index) {
    colorIndex = index;
    // The index is kept even when the model has no such colour; the code is then -1 and the result
    // false.
    colorCode = globalCarColorDatabase.colorCode(getModelCode(), index);
    return colorCode != -1;
}

int32_t CarEquipments::setColorCode(int32_t code) {
    colorCode = code;
    // -1 means no colour and leaves colorIndex at its earlier value.
    if (code == -1) return -1;
    colorIndex = globalCarColorDatabase.colorIndex(getModelCode(), uint32_t(code));
    return colorIndex;
}

// --- record texts and figures -------------------------------------------------------------------

const char* CarEquipments::getName1() const { return carNamePart(carCode, 1); }
const char* CarEquipments::getName2() const { return carNamePart(carCode, 2); }
const char* CarEquipments::getShortName() const { return singleByteText(getCarRecord(), car::ShortName); }
int CarEquipments::getShopFlags() const {
    const uint8_t* r = getCarRecord();
    return r ? r[car::ShopFlags] : 0;
}
int CarEquipments::getMakerIndex() const {
    const uint8_t* r = getCarRecord();
    return r ? read_u16_le(r + car::Maker) : 0;
}
int CarEquipments::getBrandIndex() const {
    const uint8_t* r = getCarRecord();
    return r ? read_u16_le(r + car::Brand) : 0;
}
const char* CarEquipments::getMakerName() const { return carMakerName(getMakerIndex()); }
const char* CarEquipments::getBrandName() const { return carBrandName(getBrandIndex()); }
const char* CarEquipments::getMakerDisplayName() const { return text(getCarRecord(), car::MakerName); }
// The body model comes from the racing modification row, so changing that part can change the
// model and with it the colours to choose from. 0 means no row.
uint64_t CarEquipments::getModelCode() const {
    const uint8_t* r = getRacingModifyRecord();
    return r ? read_u64_le(r + racing::Model) : 0;
}
bool CarEquipments::isRacingModified() const {
    const uint8_t* r = getRacingModifyRecord();
    // Kind 0 is the unmodified body, which has a row as well, so finding a row is not enough.
    return r && r[kRowKind] != 0;
}
int CarEquipments::getWidth() const { return partU16(kCatRacingModify, racing::Width); }
int CarEquipments::getLength() const { return chassisU16(chassis::Length); }
int CarEquipments::getHeight() const { return chassisU16(chassis::Height); }
int CarEquipments::getWheelBase() const { return chassisU16(chassis::Wheelbase); }
int CarEquipments::getDriveTrain() const {
    const uint8_t* r = getDrivetrainRecord();
    // -1 marks a missing row, because 0 is a real layout, FR.
    return r ? r[20] : -1;
}
const char* CarEquipments::getDriveTrainText() const {
    // In the order of the layout byte; the layouts 1, 3 and 4 tested in getPart and countParts are
    // FF, MR and RR here.
    static const char* const kTexts[] = {"FR", "FF", "4WD", "MR", "RR"};
    const int layout = getDriveTrain();
    return layout >= 0 && layout < 5 ? kTexts[layout] : nullptr;
}
int CarEquipments::getGearNum() const {
    const uint8_t* r = getGearRecord();
    return r ? r[gear::Count] : 0;
}
const char* CarEquipments::getAspirationText() const { return text(getEngineRecord(), engine::Aspiration); }
const char* CarEquipments::getEngineTypeText1() const { return text(getEngineRecord(), engine::EngineType); }
const char* CarEquipments::getEngineTypeText2() const { return text(getEngineRecord(), engine::Cam); }
const char* CarEquipments::getDisplacementText() const {
    return singleByteText(getEngineRecord(), engine::Displacement);
}
const char* CarEquipments::getMaxPowerRpmText() const { return text(getEngineRecord(), engine::MaxPowerRpm); }
const char* CarEquipments::getMaxTorqueRpmText() const { return text(getEngineRecord(), engine::MaxTorqueRpm); }
int CarEquipments::getMaxPower() const {
    const uint8_t* r = getEngineRecord();
    // The stored figure is in PS and is converted to the active units; the cast drops the fraction
    // instead of rounding.
    return r ? int(activeUnits.powerFromPs(float(read_u16_le(r + engine::MaxPower)))) : 0;
}
int CarEquipments::getMaxTorque() const {
    const uint8_t* r = getEngineRecord();
    return r ? int(activeUnits.torqueFromKgfm(float(read_u16_le(r + engine::MaxTorque)))) : 0;
}
int CarEquipments::getEngineSoundCode() const {
    const uint8_t* r = getEngineRecord();
    return r ? read_u16_le(r + engine::SoundNum) : 0;
}
int CarEquipments::getExhaustSoundKind() const {
    const uint8_t* r = getMufflerRecord();
    // A turbo shifts the muffler kind by 4: kind 2 gives 2 without one and 6 with one. It is the
    // fitted turbine that counts, so a turbo kit changes the sound.
    return (r ? r[kRowKind] : 0) + (hasTurbo() ? 4 : 0);
}
const char* CarEquipments::getWheelName() const { return singleByteText(getWheelRecord(), 12); }
