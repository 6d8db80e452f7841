// A car's short name and region lock by its code alone, apart so that tests of the race can
// put doubles in their place.
#include "game/cars/car_equipments.h"
#include "game/database/console_formats.h"
#include "game/database/region_units.h"

const char* db_car_short_name(uint64_t code) {
    const uint8_t* row = carRowOfAnyCode(code);
    return row ? ParamStrings(globalCarDataBase.paramstr).text(read_u16_le(row + 232)) : nullptr;
}

bool db_car_is_locked(uint64_t code) {
    const uint8_t* row = carRowOfAnyCode(code);
    return !row || region_lock_check(row[247]);
}
