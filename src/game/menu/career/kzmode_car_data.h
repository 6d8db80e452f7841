// The career's car data as the car objects and the garage's own records give it: a garage
// car's code, its name for the region, maker, price, shop flags, colour, drive train and
// aspiration, its parts, and its condition (odometer, oil, dirt). Each reader answers "none" (null, -1 or 0) when the database is not loaded or has
// no row for the car.
#pragma once

#include <cstdint>

#include "game/menu/career/kzmode_checks.h"

namespace kzqx_menu {

// Fills every car hook of the sources that is not set yet with the database's reader.
void fillCareerCarData(CareerSources* sources);

uint64_t careerCarCode(const kzqx_game::GarageCar* car);
const char* careerCarName1(const kzqx_game::GarageCar* car);
const char* careerCarName2(const kzqx_game::GarageCar* car);
const char* careerCarMakerName(const kzqx_game::GarageCar* car);
int32_t careerCarPrice(const kzqx_game::GarageCar* car);
int careerCarShopFlags(const kzqx_game::GarageCar* car);
uint32_t careerCarColour(const kzqx_game::GarageCar* car);
const char* careerCarDriveTrain(const kzqx_game::GarageCar* car);
const char* careerCarAspiration(const kzqx_game::GarageCar* car);
// The car's parts: owned, held by the database for the car, priced, bought, fitted; the
// aftermarket wheel's code.
bool careerOwnsPart(const kzqx_game::GarageCar* car, int part);
bool careerHasPart(const kzqx_game::GarageCar* car, int part);
int32_t careerPartPrice(const kzqx_game::GarageCar* car, int part);
void careerAddOwnedPart(kzqx_game::GarageCar* car, int part);
void careerFitPart(kzqx_game::GarageCar* car, int part);
void careerSetWheelCode(kzqx_game::GarageCar* car, uint64_t code);
// A race's entry rules: the flags of the rules the car breaks (the player's licences from the
// game status), the allowed cars and their names.
uint32_t careerRegulation(const kzqx_game::GarageCar* car, const char* raceId);
// A race's entry rules and course file from the race database; false for an unknown race.
bool careerRaceRules(const char* raceId, EventRules* out);
int careerRegulatedCarCount(const char* raceId);
bool careerRegulatedCarName(const char* raceId, int i, const char** name1, const char** name2);
// The car's condition: the odometer in tenths of the distance unit in effect, fresh oil, a
// washed car.
uint32_t careerCarOdometerTenths(const kzqx_game::GarageCar* car);
void careerChangeOil(kzqx_game::GarageCar* car);
void careerWashCar(kzqx_game::GarageCar* car);
// The page items' readers (see CareerSources).
bool careerCarDetails(const kzqx_game::GarageCar* car, CareerCarDetails* out);
bool careerCarOfCode(const char* carCode, kzqx_game::GarageCar* out);
int32_t careerRacePrize(const char* raceId, int place);
uint32_t careerRaceTargetTime(const char* raceId, int medal);
int careerRaceLaunchSpeed(const char* raceId);
bool careerRaceLentCar(const char* raceId, const char** name1, const char** name2);
float careerCarOilLevel(const kzqx_game::GarageCar* car);

}  // namespace kzqx_menu
