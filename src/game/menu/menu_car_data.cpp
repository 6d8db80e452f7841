#include "game/menu/menu_car_data.h"

#include <cstring>

#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_spec_parts.h"

namespace kzqx_menu {

namespace {

using kzqx_game::GarageCarRecord;

// The saved equipment: car code, colour code and index, car type, then the part codes.
constexpr int kCarCodeAt = 0, kColourCodeAt = 8, kColourIndexAt = 12, kCarTypeAt = 16, kPartsAt = 24;
// The CAR row lists its stock parts in its own column order from byte 8; the presets of the
// arcade list theirs in the same order from byte 16, after the car they stand for.
constexpr int kCarRowSize = 264, kCarParts = 8, kCarType = 241;
constexpr int kPresetTable = 35, kPresetRowSize = 232, kPresetCar = 8, kPresetParts = 16;
// The equipment's slot of each CAR part column, in column order.
constexpr int kSlotOfColumn[dynamics::kCarPartSlots] = {
    dynamics::kPartBrake,         dynamics::kPartBrakeController, dynamics::kPartSteer,
    dynamics::kPartChassis,       dynamics::kPartLightweight,     dynamics::kPartRacingModify,
    dynamics::kPartEngine,        dynamics::kPartPortPolish,      dynamics::kPartEngineBalance,
    dynamics::kPartDisplacement,  dynamics::kPartComputer,        dynamics::kPartNaTune,
    dynamics::kPartTurbine,       dynamics::kPartDrivetrain,      dynamics::kPartFlywheel,
    dynamics::kPartClutch,        dynamics::kPartPropellerShaft,  dynamics::kPartLsd,
    dynamics::kPartGear,          dynamics::kPartSuspension,      dynamics::kPartIntercooler,
    dynamics::kPartMuffler,       dynamics::kPartFrontTire,       dynamics::kPartRearTire,
    dynamics::kPartAscc,          dynamics::kPartTcsc,            dynamics::kPartWheel};
static_assert(kCarParts + 8 * dynamics::kCarPartSlots == 224);  // the Maker column follows
static_assert(kPresetParts + 8 * dynamics::kCarPartSlots == kPresetRowSize);
static_assert(kPartsAt + 8 * dynamics::kCarPartSlots <= int(sizeof(GarageCarRecord::equipment)));

constexpr int kChassisTable = 3, kChassisRowSize = 32, kChassisLength = 20, kChassisHeight = 22, kChassisWheelBase = 24;
constexpr int kBodyTable = 5, kBodyRowSize = 72, kBodyModel = 24, kBodyWidth = 54;
constexpr int kEngineTable = 6, kEngineRowSize = 88, kMaxPower = 58, kMaxPowerRpm = 60, kMaxTorque = 62,
              kMaxTorqueRpm = 64;
constexpr int kDriveTable = 13, kDriveRowSize = 40, kDriveType = 20;

// The row of a code in a table whose records hold at least `size` bytes; null without the
// database, the table or the row.
const uint8_t* rowOf(int table, uint64_t code, int size) {
    if (!globalCarDataBase.paramdb || !code) return nullptr;
    const uint8_t* t = globalCarDataBase.table(table);
    if (!t || read_u16_le(t + 10) < size) return nullptr;
    return globalCarDataBase.findRow(table, code);
}

uint64_t partOf(const GarageCarRecord& car, int slot) { return read_u64_le(car.equipment + kPartsAt + 8 * slot); }

const uint8_t* partRow(const GarageCarRecord& car, int slot, int table, int size) {
    return rowOf(table, partOf(car, slot), size);
}

void put(uint8_t* at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
}

}  // namespace

float menuEngineSpeed(const char* text) {
    if (!text) return 0;
    uint32_t value = 0;
    int digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        if (digits >= 6) return 0;  // beyond any engine's speed
        value = value * 10 + uint32_t(text[digits] - '0');
    }
    if (digits == 0) return 0;
    const char* rest = text + digits;
    // Any other text (a range, a separator of thousands, a region's own words) is shown as unknown.
    if (rest[0] && std::strcmp(rest, "rpm") != 0) return 0;
    return float(value);
}

bool menuCarSetup(GarageCarRecord* car, uint64_t code) {
    if (!car) return false;
    // A preset of the arcade list is looked up first; it names the car its parts belong to.
    const uint8_t* parts = nullptr;
    uint64_t carCode = code;
    if (const uint8_t* preset = rowOf(kPresetTable, code, kPresetRowSize)) {
        carCode = read_u64_le(preset + kPresetCar);
        parts = preset + kPresetParts;
    }
    const uint8_t* row = rowOf(kTableCar, carCode, kCarRowSize);
    if (!row) return false;
    if (!parts) parts = row + kCarParts;
    std::memset(car->equipment, 0, sizeof car->equipment);
    std::memset(car->information, 0, sizeof car->information);
    put(car->equipment + kCarCodeAt, carCode, 8);
    put(car->equipment + kCarTypeAt, row[kCarType], 2);
    for (int column = 0; column < dynamics::kCarPartSlots; ++column)
        put(car->equipment + kPartsAt + 8 * kSlotOfColumn[column], read_u64_le(parts + 8 * column), 8);
    // Colour 0 of the model's list; none (code 0) when the model has no colours.
    const int colour = globalCarColorDatabase.colorCode(menuCarModelCode(*car), 0);
    put(car->equipment + kColourCodeAt, colour == -1 ? 0u : uint32_t(colour), 4);
    put(car->equipment + kColourIndexAt, 0, 4);
    return true;
}

uint64_t menuCarModelCode(const GarageCarRecord& car) {
    const uint8_t* body = partRow(car, dynamics::kPartRacingModify, kBodyTable, kBodyRowSize);
    return body ? read_u64_le(body + kBodyModel) : 0;
}

bool menuCarFigures(const GarageCarRecord& car, MenuCarFigures* out) {
    if (!out || !rowOf(kTableCar, read_u64_le(car.equipment + kCarCodeAt), kCarRowSize)) return false;
    *out = MenuCarFigures();
    if (const uint8_t* chassis = partRow(car, dynamics::kPartChassis, kChassisTable, kChassisRowSize)) {
        out->length = read_u16_le(chassis + kChassisLength);
        out->height = read_u16_le(chassis + kChassisHeight);
        out->wheelBase = read_u16_le(chassis + kChassisWheelBase);
    }
    if (const uint8_t* body = partRow(car, dynamics::kPartRacingModify, kBodyTable, kBodyRowSize))
        out->width = read_u16_le(body + kBodyWidth);
    if (const uint8_t* drive = partRow(car, dynamics::kPartDrivetrain, kDriveTable, kDriveRowSize)) {
        static const char* const kLayouts[] = {"FR", "FF", "4WD", "MR", "RR"};
        if (drive[kDriveType] < 5) std::strncpy(out->driveTrain, kLayouts[drive[kDriveType]], sizeof out->driveTrain - 1);
    }
    if (const uint8_t* engine = partRow(car, dynamics::kPartEngine, kEngineTable, kEngineRowSize)) {
        // Catalogue figures: power in PS, torque in hundredths of a kgf.m; their engine speeds
        // are texts, taken only when they are plain numbers.
        out->maxPower = float(read_u16_le(engine + kMaxPower));
        out->maxTorque = float(read_u16_le(engine + kMaxTorque)) / 100.0f;
        if (globalCarDataBase.paramunistr) {
            ParamStrings texts(globalCarDataBase.paramunistr);
            out->powerRpm = menuEngineSpeed(texts.text(read_u16_le(engine + kMaxPowerRpm)));
            out->torqueRpm = menuEngineSpeed(texts.text(read_u16_le(engine + kMaxTorqueRpm)));
        }
    }
    return true;
}

void installMenuCarData() {
    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    if (!hooks.carSetup) hooks.carSetup = menuCarSetup;
    if (!hooks.carModelCode) hooks.carModelCode = menuCarModelCode;
    hooks.menuCarShown = MenuCarHolder::show;
    kzqx_game::setGameStatusHooks(hooks);
    MenuCarHolder::setFigureSource(menuCarFigures);
}

}  // namespace kzqx_menu
