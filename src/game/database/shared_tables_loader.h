// The shared database (database/common.sqlite3): the paint colours, the colours each car is
// offered in, and the race display's layouts, rebuilt into the console's images.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "game/database/extras.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_loader.h"

struct SharedImages {
    std::string carcolor;     // carcolor.db
    std::string colourNames;  // carcolor.sdb
    std::string raceModes;    // RACE_MODE table block
    std::string raceDetails;  // RACE_DETAIL table block
    ExtrasList extras;
};

// The columns of COLOR and CAR_COLOR, shared with the converter that creates them.
const std::vector<DbColumn>& color_columns();
const std::vector<DbColumn>& car_color_columns();

bool db_load_shared_tables(const void* bytes, size_t count, SharedImages& images, WarningList& warnings, std::string& error);
bool db_reload_shared_tables(sqlite3* db, SharedImages& images, std::string& error);

// A 64-byte aligned heap copy of kind 0 (the colour image, its names file at the next multiple
// of 64 behind it), 1 (race modes) or 2 (race details), or null. The first call loads the
// database for the whole run.
const uint8_t* shared_database_load_once(int kind, size_t* size = nullptr);
void shared_database_reset_for_test();
