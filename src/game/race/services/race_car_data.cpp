// The race's car model codes and colour lists, from the car objects and the colour database:
// the model of a car is its body part's.
#include "game/database/colour_databases.h"
#include "game/race/setup/race_services.h"

uint64_t car_model_code(uint64_t carCode) {
    CarEquipments car;
    return car.setCar(carCode) ? car.getModelCode() : 0;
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
