// The menus' car holder over the car objects and the colour database: a car of a code with its
// stock parts (or an arcade preset's), its model code (the key of its colour list) and the
// figures its rows hold. Every read is checked against the table's record size; a car the
// database does not hold has no figures.
#pragma once

#include <cstdint>

#include "game/cars/car_information.h"
#include "game/menu/car/menu_car_holder.h"

class ShowRoomCar;

namespace kzqx_menu {

// Sets the holder's car hooks that are not set yet, the game status's shown car (the holder) and
// the holder's figure source.
void installMenuCarData();

// A garage car's saved record as the car objects' owned car, and back.
CarInformation carInformationOf(const kzqx_game::GarageCarRecord& car);
void storeCarInformation(kzqx_game::GarageCarRecord& car, const CarInformation& information);

bool menuCarSetup(kzqx_game::GarageCarRecord* car, uint64_t code);
uint64_t menuCarModelCode(const kzqx_game::GarageCarRecord& car);
bool menuCarFigures(const kzqx_game::GarageCarRecord& car, MenuCarFigures* out);
// The show-room car of a saved car with a condition (null: a new car's): its maximum power as
// built in PS with the rpm of it, and its weight in kg; false when its rows make no build sheet.
bool showRoomCarFigures(const kzqx_game::GarageCarRecord& car, const uint8_t* condition, float* ps, float* rpm,
                        float* weight);
// The game status's power of a garage car: whole units of the power unit in effect.
bool menuCarPower(const kzqx_game::GarageCarRecord& car, const uint8_t* condition, float* maxPower, float* rpm);
// The player-1 race car's weight in kg per whole unit of the language's power unit; -1 without
// the car or its figures.
float menuCar1PowerRatio();
// The menus' one show-room car, built by the car holder's set-up hook for the car it shows.
ShowRoomCar& menuShowRoomCar();
void menuShowRoomSetup(const kzqx_game::GarageCarRecord& car, const uint8_t* condition);
// The menus' car holder shows a car of the code as new.
void menuShowCarCode(const char* code);
// An engine speed text as a number when it is a plain one ("6800" or "6800rpm"); 0 otherwise.
float menuEngineSpeed(const char* text);

}  // namespace kzqx_menu
