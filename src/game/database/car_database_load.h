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

// At most 40 warnings under the label, then how many were left out.
void database_warnings_log(const char* label, const std::vector<std::string>& warnings);

// Whether the console form of a database (a name under the data folder) is there to fall back on.
bool console_form_exists(const char* name);

// A zeroed, 64-byte aligned copy in game memory of one block, or of two with the second at the
// next multiple of 64 behind the first; its size rounded up to 64 goes to `size`. Null when there
// is no memory for it.
uint8_t* database_block_copy(const std::string& first, const std::string* second, size_t* size);

// Tests only: forget the load so that the next call loads again.
void car_database_reset_for_test();
