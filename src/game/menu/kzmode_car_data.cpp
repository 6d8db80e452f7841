/*
 * Reads what the career menus need of a garage car: a reader takes a code out of the car's saved
 * equipment, finds the row of that code in the loaded car database and picks one column from it.
 * The readers keep no state of their own and depend on the global database being loaded. The oil
 * and wash calls work the other way, copying the condition out of the saved record, changing it
 * and copying it back. fillCareerCarData puts these functions into the hooks a caller left empty.
 */
#include "game/menu/kzmode_car_data.h"

#include <cstring>

#include "game/database/car_database.h"
#include "game/database/car_names.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_condition.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

// The saved equipment: the car code, the colour code, then the part codes in the equipment's
// order (the engine fourth, the drive train fifth).
constexpr int kEquipmentCarCode = 0, kEquipmentColourCode = 8, kEquipmentEngine = 24 + 8 * 3,
              kEquipmentDriveTrain = 24 + 8 * 4;
// Columns of the rows read here.
constexpr int kCarRowSize = 264, kCarPrice = 236, kCarShopFlags = 240, kCarMakerName = 260;
constexpr int kEngineTable = 6, kEngineRowSize = 88, kEngineAspiration = 20;
constexpr int kDriveTrainTable = 13, kDriveTrainRowSize = 40, kDriveTrainType = 20;

// The row of a code in a table whose records are at least `size` bytes; none without the
// database or the row.
const uint8_t* rowOf(int table, uint64_t code, int size) {
    // A null car arrives here as code 0 through equipmentCode, so the readers need no null test of
    // their own.
    if (!globalCarDataBase.paramdb || !code) return nullptr;
    const uint8_t* t = globalCarDataBase.table(table);
    // The record size in the table's head is tested first, because the readers use fixed columns
    // that would lie past the end of a shorter row.
    if (!t || read_u16_le(t + 10) < size) return nullptr;
    return globalCarDataBase.findRow(table, code);
}

const uint8_t* carRow(const kzqx_game::GarageCar* car) { return rowOf(kTableCar, careerCarCode(car), kCarRowSize); }

const char* textOf(const uint8_t* row, int column) {
    if (!row || !globalCarDataBase.paramunistr) return nullptr;
    // The column holds a 16-bit number that the string table turns into the text, not the text
    // itself.
    return ParamStrings(globalCarDataBase.paramunistr).text(read_u16_le(row + column));
}

uint64_t equipmentCode(const kzqx_game::GarageCar* car, int at) {
    return car ? read_u64_le(car->record.equipment + at) : 0;
}

}  // namespace

uint64_t careerCarCode(const kzqx_game::GarageCar* car) { return equipmentCode(car, kEquipmentCarCode); }

const char* careerCarName1(const kzqx_game::GarageCar* car) { return carNamePart(careerCarCode(car), 1); }

const char* careerCarName2(const kzqx_game::GarageCar* car) { return carNamePart(careerCarCode(car), 2); }

const char* careerCarMakerName(const kzqx_game::GarageCar* car) { return textOf(carRow(car), kCarMakerName); }

int32_t careerCarPrice(const kzqx_game::GarageCar* car) {
    const uint8_t* row = carRow(car);
    // A missing row gives -1, which keeps it apart from a price of 0.
    if (!row) return -1;
    // Prices in the Japanese region count in hundreds; a price past the 32-bit range is none.
    int64_t price = int64_t(int32_t(read_u32_le(row + kCarPrice))) * (isJapan() ? 100 : 1);
    // In Japan a row value of 21474836 gives 2147483600 and fits, while 21474837 gives 2147483700
    // and becomes -1. The product is made in 64 bits so that this test sees the true value.
    return price > INT32_MAX || price < INT32_MIN ? -1 : int32_t(price);
}

int careerCarShopFlags(const kzqx_game::GarageCar* car) {
    const uint8_t* row = carRow(car);
    // A car without a row looks the same here as a car whose flags are 0.
    return row ? row[kCarShopFlags] : 0;
}

uint32_t careerCarColour(const kzqx_game::GarageCar* car) {
    if (!car) return 0;
    // The colour code is read as 32 bits, unlike the 64-bit car and part codes.
    const uint8_t* colour = globalCarColorDatabase.findColor(read_u32_le(car->record.equipment + kEquipmentColourCode));
    return colour ? read_u32_le(colour + 12) : 0;
}

const char* careerCarDriveTrain(const kzqx_game::GarageCar* car) {
    static const char* const kTexts[] = {"FR", "FF", "4WD", "MR", "RR"};
    const uint8_t* row = rowOf(kDriveTrainTable, equipmentCode(car, kEquipmentDriveTrain), kDriveTrainRowSize);
    // The type byte is the index into kTexts, so 2 gives "4WD"; 5 or more would run past the five
    // texts. A new type needs both the table and this bound changed.
    if (!row || row[kDriveTrainType] >= 5) return nullptr;
    return kTexts[row[kDriveTrainType]];
}

const char* careerCarAspiration(const kzqx_game::GarageCar* car) {
    return textOf(rowOf(kEngineTable, equipmentCode(car, kEquipmentEngine), kEngineRowSize), kEngineAspiration);
}

namespace {

// The condition is kept as the save lays it out; it is worked on as the dynamics' record.
dynamics::CarCondition conditionOf(const kzqx_game::GarageCar* car) {
    dynamics::CarCondition c;
    // Copying avoids relying on the alignment of this spot in the saved record. The result is
    // detached from the car, so a change reaches the save only through storeCondition.
    std::memcpy(static_cast<void*>(&c), car->record.information + kzqx_game::kCarConditionOffset, sizeof c);
    return c;
}
void storeCondition(kzqx_game::GarageCar* car, const dynamics::CarCondition& c) {
    std::memcpy(car->record.information + kzqx_game::kCarConditionOffset, &c, sizeof c);
}
// Both copies move sizeof(CarCondition) bytes, so a condition that outgrows the saved block stops
// the build here instead of running over its end.
static_assert(kzqx_game::kCarConditionOffset + sizeof(dynamics::CarCondition) <= sizeof(kzqx_game::GarageCarRecord::information));

}  // namespace

uint32_t careerCarOdometerTenths(const kzqx_game::GarageCar* car) {
    return car ? conditionOf(car).odometerTenths(activeUnits.system) : 0;
}

void careerChangeOil(kzqx_game::GarageCar* car) {
    if (!car) return;
    dynamics::CarCondition c = conditionOf(car);
    c.changeOil();
    storeCondition(car, c);
}

void careerWashCar(kzqx_game::GarageCar* car) {
    if (!car) return;
    dynamics::CarCondition c = conditionOf(car);
    c.setDirt(0);
    storeCondition(car, c);
}

// Hooks that are already set stay as they are, so a caller's own functions must be in place before
// this call; calling it again changes nothing.
void fillCareerCarData(CareerSources* s) {
    if (!s) return;
    if (!s->carCode) s->carCode = careerCarCode;
    if (!s->carName1) s->carName1 = careerCarName1;
    if (!s->carName2) s->carName2 = careerCarName2;
    if (!s->carMakerName) s->carMakerName = careerCarMakerName;
    if (!s->carPrice) s->carPrice = careerCarPrice;
    if (!s->shopFlags) s->shopFlags = careerCarShopFlags;
    if (!s->carColour) s->carColour = careerCarColour;
    if (!s->carDriveTrain) s->carDriveTrain = careerCarDriveTrain;
    if (!s->carAspiration) s->carAspiration = careerCarAspiration;
    if (!s->changeOil) s->changeOil = careerChangeOil;
    if (!s->washCar) s->washCar = careerWashCar;
}

}  // namespace kzqx_menu
