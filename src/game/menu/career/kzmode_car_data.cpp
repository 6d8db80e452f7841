/*
 * Answers the career menu's questions about a garage car or a race, and makes the menu's changes
 * to a car. Most car readers unpack the car's saved record into a temporary CarInformation, ask it
 * one thing and drop it; the writers unpack, change and store back, so the record holds the state
 * from one call to the next. Oil, dirt and odometer take the same round trip through a
 * CarCondition copy. The race functions turn the race id into a code and select its row in a
 * RaceDataBase made for that call. fillCareerCarData puts nearly all of these into the
 * CareerSources hooks, through which the career pages' checks reach them.
 */
#include "game/menu/career/kzmode_car_data.h"

#include <cstdio>
#include <cstring>

#include "files/settings/settings.h"
#include "game/cars/car_information.h"
#include "game/cars/race_database.h"
#include "game/cars/regulation.h"
#include "game/database/car_database.h"
#include "game/database/car_names.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_condition.h"
#include "game/menu/car/menu_car_data.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

// The result is a separate object: changes made to it reach the garage car only through store().
CarInformation informationOf(const kzqx_game::GarageCar* car) { return carInformationOf(car->record); }
void store(kzqx_game::GarageCar* car, const CarInformation& information) { storeCarInformation(car->record, information); }

// Valid ids run from 0 to kPartIdCount - 1, so a negative "no part" value is turned away before it
// reaches the part lookups.
bool isPartId(int part) { return part >= 0 && part < kPartIdCount; }

}  // namespace

// The code is the first eight bytes of the equipment block, read as little-endian, so no
// CarInformation is needed. A null car gives 0, which the two name readers then pass on as the
// code.
uint64_t careerCarCode(const kzqx_game::GarageCar* car) { return car ? read_u64_le(car->record.equipment) : 0; }

const char* careerCarName1(const kzqx_game::GarageCar* car) { return carNamePart(careerCarCode(car), 1); }

const char* careerCarName2(const kzqx_game::GarageCar* car) { return carNamePart(careerCarCode(car), 2); }

const char* careerCarMakerName(const kzqx_game::GarageCar* car) {
    return car ? informationOf(car).getMakerDisplayName() : nullptr;
}

// -1 marks "no car", which keeps it apart from a price of 0.
int32_t careerCarPrice(const kzqx_game::GarageCar* car) { return car ? informationOf(car).getPrice() : -1; }

int careerCarShopFlags(const kzqx_game::GarageCar* car) { return car ? informationOf(car).getShopFlags() : 0; }

// The car's colour code finds a row in the colour database, and the answer is the 32-bit
// little-endian value at bytes 12 to 15 of that row. No car and no row both give 0.
uint32_t careerCarColour(const kzqx_game::GarageCar* car) {
    if (!car) return 0;
    const uint8_t* colour = globalCarColorDatabase.findColor(uint32_t(informationOf(car).colorCode));
    return colour ? read_u32_le(colour + 12) : 0;
}

const char* careerCarDriveTrain(const kzqx_game::GarageCar* car) {
    return car ? informationOf(car).getDriveTrainText() : nullptr;
}

const char* careerCarAspiration(const kzqx_game::GarageCar* car) {
    return car ? informationOf(car).getAspirationText() : nullptr;
}

bool careerOwnsPart(const kzqx_game::GarageCar* car, int part) { return car && informationOf(car).ownsPart(part); }

bool careerHasPart(const kzqx_game::GarageCar* car, int part) {
    return car && isPartId(part) && informationOf(car).hasPart(part);
}

// The condition groups as (car && isPartId(part)), so a missing car and a part id out of range
// both give -1 and never reach the database.
int32_t careerPartPrice(const kzqx_game::GarageCar* car, int part) {
    return car && isPartId(part) ? informationOf(car).getPartPrice(part) : -1;
}

void careerAddOwnedPart(kzqx_game::GarageCar* car, int part) {
    if (!car) return;
    CarInformation information = informationOf(car);
    information.addOwnedPart(part);
    // The part was added to a local copy; without this store the garage car would stay as it was.
    store(car, information);
}

void careerFitPart(kzqx_game::GarageCar* car, int part) {
    if (!car || !isPartId(part)) return;
    CarInformation information = informationOf(car);
    information.setPart(part);
    store(car, information);
}

// The wheel is given as a 64-bit code, not a part id, so it is written straight into the wheel
// field instead of going through setPart.
void careerSetWheelCode(kzqx_game::GarageCar* car, uint64_t code) {
    if (!car) return;
    CarInformation information = informationOf(car);
    information.parts[kFieldWheel] = code;
    store(car, information);
}

uint32_t careerRegulation(const kzqx_game::GarageCar* car, const char* raceId) {
    if (!car || !raceId) return 0;
    // Stands in for the player's licences while there is no game status. It must be reset before
    // use and must live until the result is built, since licences may refer to it.
    LicenseRecords none;
    none.reset();
    LicenseRecords& licences = gameStatus ? gameStatus->licenses : none;
    return RegurationResult(nameToCode(raceId), informationOf(car), licences).bits();
}

int careerRegulatedCarCount(const char* raceId) {
    RaceDataBase race;
    return raceId && race.select(nameToCode(raceId)) ? race.getNumRegulatedCars() : 0;
}

// The name pointers are optional and are written only on success; a false return leaves the
// caller's values as they were.
bool careerRegulatedCarName(const char* raceId, int i, const char** name1, const char** name2) {
    RaceDataBase race;
    CarEquipments car;
    if (!raceId || !race.select(nameToCode(raceId)) || !car.setCar(race.getRegulatedCar(i))) return false;
    if (name1) *name1 = car.getName1();
    if (name2) *name2 = car.getName2();
    return true;
}

namespace {

// The condition is kept as the save lays it out; it is worked on as the dynamics' record.
dynamics::CarCondition conditionOf(const kzqx_game::GarageCar* car) {
    dynamics::CarCondition c;
    // Copied byte by byte because the save's bytes need not be aligned for a CarCondition. The
    // cast to void* marks the raw write over a class object as intended.
    std::memcpy(static_cast<void*>(&c), car->record.information + kzqx_game::kCarConditionOffset, sizeof c);
    return c;
}
// Writes the whole condition back, so c must come from conditionOf on the same car; otherwise the
// fields the caller did not mean to change are replaced too.
void storeCondition(kzqx_game::GarageCar* car, const dynamics::CarCondition& c) {
    std::memcpy(car->record.information + kzqx_game::kCarConditionOffset, &c, sizeof c);
}
// Both copies above rely on this: if CarCondition grows past the end of the information block, the
// build stops instead of the copy running over.
static_assert(kzqx_game::kCarConditionOffset + sizeof(dynamics::CarCondition) <= sizeof(kzqx_game::GarageCarRecord::information));

}  // namespace

// The tenths are of the unit system active at the time of the call, so the number for the same car
// changes with that setting.
uint32_t careerCarOdometerTenths(const kzqx_game::GarageCar* car) {
    return car ? conditionOf(car).odometerTenths(activeUnits.system) : 0;
}

float careerCarOilLevel(const kzqx_game::GarageCar* car) { return car ? conditionOf(car).oilLevel() : 0.0f; }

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

bool careerRaceRules(const char* raceId, EventRules* out) {
    RaceDataBase race;
    // A failed lookup has returned by now, so an unknown race leaves the caller's rules untouched.
    if (!raceId || !out || !race.select(nameToCode(raceId))) return false;
    *out = {};
    out->licence = race.getNeedLicense();
    out->tyre = race.getNeedTire();
    out->tuning = race.getNeedTuning();
    out->aspiration = race.getNeedAspiration();
    out->drivetrain = race.getNeedDrivetrain();
    // With no course file the name stays empty from the reset above; a name too long for the
    // buffer is cut and still terminated.
    if (const char* file = race.getCourseFilename()) std::snprintf(out->courseFile, sizeof out->courseFile, "%s", file);
    return true;
}

bool careerCarDetails(const kzqx_game::GarageCar* car, CareerCarDetails* out) {
    if (!car || !out) return false;
    const CarInformation information = informationOf(car);
    // A model code of 0 means that there is no car data to show, and out is not touched.
    if (!information.getModelCode()) return false;
    // Turns a missing text into an empty one, so that these fields are never null for the page
    // that prints them.
    auto text = [](const char* t) { return t ? t : ""; };
    *out = {};
    out->aspiration = text(information.getAspirationText());
    out->engineType1 = text(information.getEngineTypeText1());
    out->engineType2 = text(information.getEngineTypeText2());
    out->displacement = text(information.getDisplacementText());
    out->powerRpm = text(information.getMaxPowerRpmText());
    out->torqueRpm = text(information.getMaxTorqueRpmText());
    out->brandIndex = information.getBrandIndex();
    out->brand = information.getBrandName();
    // The brand goes the other way from the texts: an empty name becomes null, which leaves one
    // value to test for "no brand".
    if (out->brand && !out->brand[0]) out->brand = nullptr;
    out->width = information.getWidth();
    out->length = information.getLength();
    out->height = information.getHeight();
    out->wheelBase = information.getWheelBase();
    out->cataloguePower = information.getMaxPower();
    out->catalogueTorque = information.getMaxTorque();
    return true;
}

bool careerCarOfCode(const char* carCode, kzqx_game::GarageCar* out) {
    if (!carCode || !out) return false;
    CarInformation information;
    if (!information.setCar(nameToCode(carCode))) return false;
    // Clearing has to come after the lookup, so that an unknown code keeps the old contents, and
    // before the store, which it would otherwise wipe out.
    out->clear();
    store(out, information);
    return true;
}

int32_t careerRacePrize(const char* raceId, int place) {
    RaceDataBase race;
    return raceId && race.select(nameToCode(raceId)) ? race.getPrize(place) : 0;
}

uint32_t careerRaceTargetTime(const char* raceId, int medal) {
    RaceDataBase race;
    if (!raceId || !race.select(nameToCode(raceId))) return 0;
    // Medal 0 is gold and 1 is silver; any other number, 2 or 7 alike, gives the bronze time.
    return medal == 0 ? race.getGoldTime() : medal == 1 ? race.getSilverTime() : race.getBronzeTime();
}

int careerRaceLaunchSpeed(const char* raceId) {
    RaceDataBase race;
    return raceId && race.select(nameToCode(raceId)) ? race.getLaunchSpeed() : 0;
}

bool careerRaceLentCar(const char* raceId, const char** name1, const char** name2) {
    // The names come from the car database, not the car: a car of this call's database will do.
    RaceDataBase race;
    CarEquipments car;
    // The lent car is the one the race sets up for entry 0.
    if (!raceId || !race.select(nameToCode(raceId)) || !race.setupEntryCar(0, car)) return false;
    if (name1) *name1 = car.getName1();
    if (name2) *name2 = car.getName2();
    return true;
}

// Only empty hooks are filled, so a caller that wants its own reader sets it before this call, and
// a second call changes nothing.
void fillCareerCarData(CareerSources* s) {
    if (!s) return;
    if (!s->carCode) s->carCode = careerCarCode;
    if (!s->carName1) s->carName1 = careerCarName1;
    if (!s->carName2) s->carName2 = careerCarName2;
    if (!s->carMakerName) s->carMakerName = careerCarMakerName;
    if (!s->showCarCode) s->showCarCode = menuShowCarCode;
    if (!s->carPrice) s->carPrice = careerCarPrice;
    if (!s->shopFlags) s->shopFlags = careerCarShopFlags;
    // The hook holds the settings function, not its answer, so a changed setting counts from the
    // next check on.
    if (!s->buyNotForSale) s->buyNotForSale = settings_buy_not_for_sale;
    if (!s->unrestrictedWheels) s->unrestrictedWheels = settings_unrestricted_wheels;
    if (!s->carColour) s->carColour = careerCarColour;
    if (!s->carDriveTrain) s->carDriveTrain = careerCarDriveTrain;
    if (!s->carAspiration) s->carAspiration = careerCarAspiration;
    if (!s->changeOil) s->changeOil = careerChangeOil;
    if (!s->ownsPart) s->ownsPart = careerOwnsPart;
    if (!s->hasPart) s->hasPart = careerHasPart;
    if (!s->partPrice) s->partPrice = careerPartPrice;
    // The leading :: picks the global function, as the hook has the same name.
    if (!s->partIdByName) s->partIdByName = ::partIdByName;
    if (!s->addOwnedPart) s->addOwnedPart = careerAddOwnedPart;
    if (!s->fitPart) s->fitPart = careerFitPart;
    if (!s->setWheelCode) s->setWheelCode = careerSetWheelCode;
    if (!s->regulation) s->regulation = careerRegulation;
    if (!s->regulatedCarCount) s->regulatedCarCount = careerRegulatedCarCount;
    if (!s->regulatedCarName) s->regulatedCarName = careerRegulatedCarName;
    if (!s->washCar) s->washCar = careerWashCar;
    if (!s->raceRules) s->raceRules = careerRaceRules;
    if (!s->carDetails) s->carDetails = careerCarDetails;
    if (!s->carOfCode) s->carOfCode = careerCarOfCode;
    if (!s->racePrize) s->racePrize = careerRacePrize;
    if (!s->raceTargetTime) s->raceTargetTime = careerRaceTargetTime;
    if (!s->raceLaunchSpeed) s->raceLaunchSpeed = careerRaceLaunchSpeed;
    if (!s->raceLentCar) s->raceLentCar = careerRaceLentCar;
    if (!s->partName) s->partName = ::partName;
    if (!s->oilLevel) s->oilLevel = careerCarOilLevel;
}

}  // namespace kzqx_menu
