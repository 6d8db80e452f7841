// A car's name for the region, from its row in the car database's car table.
#include "game/database/car_names.h"
#include "game/race/race_services.h"

const char* CarEquipments::getName1() const { return carNamePart(carCode, 1); }

const char* CarEquipments::getName2() const { return carNamePart(carCode, 2); }
