// The race's car model codes and colour lists, read from the car and colour databases through
// the menus' car holder: the model of a car is its body part's, as the menus show it.
#include "game/database/colour_databases.h"
#include "game/menu/menu_car_data.h"
#include "game/race/race_services.h"

uint64_t car_model_code(uint64_t carCode) {
    kzqx_game::GarageCarRecord car{};
    return kzqx_menu::menuCarSetup(&car, carCode) ? kzqx_menu::menuCarModelCode(car) : 0;
}

int car_color_count(uint64_t modelCode) { return globalCarColorDatabase.colorCount(modelCode); }

uint32_t car_color_code(uint64_t modelCode, int n) {
    const int code = globalCarColorDatabase.colorCode(modelCode, n);
    return code < 0 ? 0u : uint32_t(code);
}

int car_color_index(uint64_t modelCode, uint32_t colorCode) {
    const int index = globalCarColorDatabase.colorIndex(modelCode, colorCode);
    return index < 0 ? 0 : index;
}
