// The race's car model files: the names the car model index holds (none for a code it does not).
#include "game/carmodel/car_model_index.h"
#include "game/race/setup/race_services.h"

const char* car_model_file_name(uint64_t modelCode) { return carFileNameIfExists(modelCode); }
