// A demo car's saved equipment record (464 bytes) in its stock form, made by the game's own car
// objects over the demo's parameter database, so that saved races carry the part codes and
// settings the demo disc's car tables hold.
#pragma once

#include <cstdint>
#include <vector>

namespace fixtures {

// Empty when the demo database has no such car.
std::vector<uint8_t> demo_car_equipment(const char* car);

}  // namespace fixtures
