// The start-up side of the car database: the SQLite form is read once, rebuilt into the
// console images and handed out as copies; when it fails the console files are read instead.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "game/database/extras.h"

#include "game/database/data_set.h"

// The SQLite form of the data set's parameter database; empty when it has none.
const char* car_database_sqlite_path();

// A 64-byte aligned heap copy of image kind 0 (paramdb), 1 (paramstr) or 2 (paramunistr), or
// null. The first call loads the database for the whole run.
const uint8_t* car_database_load_once(int kind, size_t* size = nullptr);

// The extra columns and tables of the loaded parameter database.
const ExtrasList& car_database_extras();

// At most 40 warnings under the area's name, then how many were left out.
void database_warnings_print(const char* area, const std::vector<std::string>& warnings);

// Tests only: forget the load so that the next call loads again.
void car_database_reset_for_test();
