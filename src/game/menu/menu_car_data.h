// The menus' car holder over the car objects and the colour database: a car of a code with its
// stock parts (or an arcade preset's), its model code (the key of its colour list) and the
// figures its rows hold. Every read is checked against the table's record size; a car the
// database does not hold has no figures.
#pragma once

#include <cstdint>

#include "game/database/car_information.h"
#include "game/menu/menu_car_holder.h"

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
// An engine speed text as a number when it is a plain one ("6800" or "6800rpm"); 0 otherwise.
float menuEngineSpeed(const char* text);

}  // namespace kzqx_menu
