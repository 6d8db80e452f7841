// A car's name for the region, read from its row in the car database's car table.
#pragma once

#include <cstdint>

// Part 1 or 2 of the name (one pair of columns for the US and continental Europe, one for Japan,
// one for the UK); null without the database, its texts or the car's row, or when the table's
// rows are shorter than the columns read.
const char* carNamePart(uint64_t carCode, int part);
// The first and second part of a car's name for the region.
inline const char* db_car_name(uint64_t carCode) { return carNamePart(carCode, 1); }
inline const char* db_car_name2(uint64_t carCode) { return carNamePart(carCode, 2); }
