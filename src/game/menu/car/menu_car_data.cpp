/*
 * Connects the garage's saved car records with the car objects that understand them. A record is
 * unpacked into a CarInformation, read or changed there, and packed back if it changed. Catalogue
 * figures come straight from that object, while power and weight for a car as equipped are worked
 * out by building a dynamics spec from its parts. installMenuCarData offers these functions to the
 * game status and the car holder, which call them through hooks.
 */
#include "game/menu/car/menu_car_data.h"

#include <cstring>

#include "game/cars/car_information.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_engine.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/menu/car/show_room_car.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

using kzqx_game::GarageCarRecord;

namespace {
// Byte offsets into the engine record, each of a 16-bit little-endian value.
constexpr int kMaxPower = 58, kMaxTorque = 62;  // ENGINE columns
}  // namespace

// Accepts digits alone or digits directly followed by "rpm": "7600" and "7600rpm" give 7600, while
// "7,600rpm", "7600 rpm", an empty text and null give 0.
float menuEngineSpeed(const char* text) {
    if (!text) return 0;
    uint32_t value = 0;
    int digits = 0;
    for (; text[digits] >= '0' && text[digits] <= '9'; ++digits) {
        // A seventh digit is refused, so the value is at most 999999: it cannot overflow 32 bits,
        // and a float holds it exactly.
        if (digits >= 6) return 0;  // beyond any engine's speed
        value = value * 10 + uint32_t(text[digits] - '0');
    }
    if (digits == 0) return 0;
    const char* rest = text + digits;
    // Any other text (a range, a separator of thousands, a region's own words) is shown as unknown.
    if (rest[0] && std::strcmp(rest, "rpm") != 0) return 0;
    return float(value);
}

// The save form is one block, but the garage record keeps it as two arrays, so they are joined
// with the equipment first. storeCarInformation splits the block at the same place, and the two
// must stay in step.
CarInformation carInformationOf(const GarageCarRecord& car) {
    uint8_t record[CarInformation::kSaveSize];
    std::memcpy(record, car.equipment, sizeof car.equipment);
    std::memcpy(record + sizeof car.equipment, car.information, sizeof car.information);
    CarInformation information;
    information.readSave(record);
    return information;
}
// Both copies rely on this sum: a smaller one would leave part of the block unset, a larger one
// would run past its end.
static_assert(sizeof(GarageCarRecord::equipment) + sizeof(GarageCarRecord::information) == CarInformation::kSaveSize);

// Writes only the two arrays; the record's other fields keep their values.
void storeCarInformation(GarageCarRecord& car, const CarInformation& information) {
    uint8_t record[CarInformation::kSaveSize];
    information.writeSave(record);
    std::memcpy(car.equipment, record, sizeof car.equipment);
    std::memcpy(car.information, record + sizeof car.equipment, sizeof car.information);
}

bool menuCarSetup(GarageCarRecord* car, uint64_t code) {
    if (!car) return false;
    CarInformation information;
    // A code that setCar refuses returns before the store, so the record is left untouched.
    if (!information.setCar(code)) return false;
    storeCarInformation(*car, information);
    return true;
}

uint64_t menuCarModelCode(const GarageCarRecord& car) { return carInformationOf(car).getModelCode(); }

namespace {

// The garage's calls on a saved car, each through the car objects.
template <class Change> void changeCar(GarageCarRecord* car, Change change) {
    // A null car is ignored. The change works on an unpacked copy and reaches the record only
    // through the store at the end.
    if (!car) return;
    CarInformation information = carInformationOf(*car);
    change(information);
    storeCarInformation(*car, information);
}

void carSetColorIndex(GarageCarRecord* car, int index) {
    changeCar(car, [index](CarInformation& c) { c.setColorIndex(index); });
}
void carSetColorCode(GarageCarRecord* car, uint32_t code) {
    // The hook's code is unsigned and the car object's is signed; carColorCode casts it back on
    // reading.
    changeCar(car, [code](CarInformation& c) { c.setColorCode(int32_t(code)); });
}
void carUseStockWheel(GarageCarRecord* car) {
    changeCar(car, [](CarInformation& c) { c.parts[kFieldWheel] = 0; });
}
int32_t carPrice(const GarageCarRecord& car) { return carInformationOf(car).getPrice(); }
const char* carShortName(const GarageCarRecord& car) { return carInformationOf(car).getShortName(); }
uint32_t carColorCode(const GarageCarRecord& car) { return uint32_t(carInformationOf(car).colorCode); }
bool carHasStockWheel(const GarageCarRecord& car) { return carInformationOf(car).hasStockWheel(); }
const char* carWheelName(const GarageCarRecord& car) { return carInformationOf(car).getWheelName(); }

}  // namespace

bool menuCarFigures(const GarageCarRecord& car, MenuCarFigures* out) {
    const CarInformation c = carInformationOf(car);
    // Checked before the output is cleared, so a failed call leaves the caller's figures as they
    // were.
    if (!out || !c.getCarRecord()) return false;
    *out = MenuCarFigures();
    out->length = c.getLength();
    out->height = c.getHeight();
    out->wheelBase = c.getWheelBase();
    out->width = c.getWidth();
    // Copies one byte less than the array holds, so a long text is cut and the cleared last byte
    // still ends it.
    if (const char* layout = c.getDriveTrainText()) std::strncpy(out->driveTrain, layout, sizeof out->driveTrain - 1);
    // A car without an engine record still succeeds, with its power and torque figures left at
    // their defaults.
    if (const uint8_t* engine = c.getEngineRecord()) {
        // Catalogue figures: power in PS, torque in hundredths of a kgf.m; their engine speeds
        // are texts, taken only when they are plain numbers.
        out->maxPower = float(read_u16_le(engine + kMaxPower));
        // A stored 2850 becomes 28.5.
        out->maxTorque = float(read_u16_le(engine + kMaxTorque)) / 100.0f;
        out->powerRpm = menuEngineSpeed(c.getMaxPowerRpmText());
        out->torqueRpm = menuEngineSpeed(c.getMaxTorqueRpmText());
    }
    return true;
}

// Computes figures for the car as equipped, unlike the catalogue values of menuCarFigures. A null
// condition means none is applied, and each output may be null; on failure none is written. A
// condition that is given must hold a whole CarCondition.
bool showRoomCarFigures(const GarageCarRecord& car, const uint8_t* condition, float* ps, float* rpm, float* weight) {
    const CarInformation c = carInformationOf(car);
    dynamics::CarPartsSpecSource source(c, c.carCode, c.parts, c.settings);
    dynamics::CarSpec spec{};
    dynamics::carSpecFromEquipment(spec, source, false, 0, false, nullptr, 0);
    // The spec starts zeroed, so a marker other than 9 means that the build did not complete and
    // its numbers must not be used.
    if (spec.marker != 9) return false;
    dynamics::CarCondition state;
    if (condition) std::memcpy(static_cast<void*>(&state), condition, sizeof state);
    dynamics::GearChart chart{};
    dynamics::CarEngineFigures figures{};
    dynamics::carFiguresAndChart(spec, chart, figures, condition ? &state : nullptr);
    if (ps) *ps = figures.maxPower;
    if (rpm) *rpm = float(figures.maxPowerRpm);
    if (weight) *weight = float(spec.weight);
    return true;
}

namespace {

// A power figure as a whole number of a unit; a figure past any engine's counts as none.
float wholePower(const UnitSettings& units, float ps) {
    const float v = units.powerFromPs(ps);
    // The range is tested before the cast because converting a float that does not fit an int is
    // undefined; a NaN fails the test too and gives 0. The fraction is dropped: 276.9 becomes 276.
    return v > -1.0e6f && v < 1.0e6f ? float(int(v)) : 0.0f;
}

}  // namespace

// Only the power is converted to the active units and made whole; the engine speed is passed on as
// computed.
bool menuCarPower(const GarageCarRecord& car, const uint8_t* condition, float* maxPower, float* rpm) {
    float ps = 0;
    if (!showRoomCarFigures(car, condition, &ps, rpm, nullptr)) return false;
    if (maxPower) *maxPower = wholePower(activeUnits, ps);
    return true;
}

// Weight per unit of power, so 1200 with a power of 300 gives 4. It uses the region's units, not
// the active ones that menuCarPower uses. The result is -1 without a game status, a first car or
// figures, and also when the power truncates to 0, which avoids a division by zero.
float menuCar1PowerRatio() {
    const kzqx_game::GarageCar* car = gameStatus ? gameStatus->menuState.car1 : nullptr;
    float ps = 0, weight = 0;
    // The car's condition is stored inside its information bytes, so it is passed as a pointer
    // into the same record.
    if (!car || !showRoomCarFigures(car->record, car->record.information + kzqx_game::kCarConditionOffset, &ps, nullptr, &weight))
        return -1.0f;
    const float power = wholePower(regionUnits, ps);
    return power > 0 ? weight / power : -1.0f;
}

// One car shared by all callers, built on the first call.
ShowRoomCar& menuShowRoomCar() {
    static ShowRoomCar car;
    return car;
}

void menuShowRoomSetup(const GarageCarRecord& car, const uint8_t* condition) {
    dynamics::CarCondition state;
    if (condition) std::memcpy(static_cast<void*>(&state), condition, sizeof state);
    // The condition is a local copy, so the pointer is valid only during this call.
    menuShowRoomCar().SetupShowRoomCar(carInformationOf(car), condition ? &state : nullptr);
}

void menuShowCarCode(const char* code) {
    if (MenuCarHolder* holder = MenuCarHolder::instance()) holder->setCarByCode(code);
}

// Works on a copy of the current hooks, which takes effect only when it is set again at the end.
// Hooks that are already filled are kept, so an earlier installer wins; menuCarShown alone is
// replaced regardless.
void installMenuCarData() {
    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    if (!hooks.carSetup) hooks.carSetup = menuCarSetup;
    if (!hooks.carModelCode) hooks.carModelCode = menuCarModelCode;
    if (!hooks.carSetColorIndex) hooks.carSetColorIndex = carSetColorIndex;
    if (!hooks.carSetColorCode) hooks.carSetColorCode = carSetColorCode;
    if (!hooks.carUseStockWheel) hooks.carUseStockWheel = carUseStockWheel;
    if (!hooks.carPrice) hooks.carPrice = carPrice;
    if (!hooks.carShortName) hooks.carShortName = carShortName;
    if (!hooks.carColorCode) hooks.carColorCode = carColorCode;
    if (!hooks.carHasStockWheel) hooks.carHasStockWheel = carHasStockWheel;
    if (!hooks.carWheelName) hooks.carWheelName = carWheelName;
    if (!hooks.carPower) hooks.carPower = menuCarPower;
    hooks.menuCarShown = MenuCarHolder::show;
    kzqx_game::setGameStatusHooks(hooks);
    MenuCarHolder::setFigureSource(menuCarFigures);
    MenuCarHolder::setShowRoomSetup(menuShowRoomSetup);
}

}  // namespace kzqx_menu
