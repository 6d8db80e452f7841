// The career's car data as the car database and the garage's own records give it: a garage
// car's code, its name for the region, maker, price, shop flags, colour, drive train and
// aspiration, and its condition (odometer, oil, dirt). Each reader answers "none" (null, -1 or 0) when the database is not loaded or has
// no row for the car.
#pragma once

#include <cstdint>

#include "game/menu/kzmode_checks.h"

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
// The car's condition: the odometer in tenths of the distance unit in effect, fresh oil, a
// washed car.
uint32_t careerCarOdometerTenths(const kzqx_game::GarageCar* car);
void careerChangeOil(kzqx_game::GarageCar* car);
void careerWashCar(kzqx_game::GarageCar* car);

}  // namespace kzqx_menu
