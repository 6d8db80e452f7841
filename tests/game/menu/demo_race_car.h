// The demo disc's car database and a car colour as the game's own for one test, and its first car
// as player 1's race car of a game status (the car the car settings screen edits). What was there
// before comes back at the end.
#pragma once

#include <string>

#include "console_images.h"
#include "demo_car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/menu/car/menu_car_data.h"
#include "game/save/game_status.h"

struct DemoRaceCar {
    DemoRaceCar()
        : colourNames(fixtures::string_file({"", "Silver"})),
          colours(fixtures::carcolor({{nameToCode("car_a"), 4, {0x501}}}, {{0x501, 1, 1, 0x80C0C0C0u}})) {
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames.data());
    }
    ~DemoRaceCar() {
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
    }
    DemoRaceCar(const DemoRaceCar&) = delete;
    DemoRaceCar& operator=(const DemoRaceCar&) = delete;

    // The demo's first car, stock, as the status's player 1 race car; false when it cannot be made.
    bool ride(kzqx_game::GameStatus& status) const {
        CarInformation car;
        if (!database.loaded || !car.setCar("car_a1")) return false;
        kzqx_game::GarageCar& cell = status.menuState.car1Cell;
        cell.record.filled = 1;
        kzqx_menu::storeCarInformation(cell.record, car);
        status.menuState.car1 = &cell;
        return true;
    }

    DemoCarDataBase database;
    std::string colourNames, colours;
};
