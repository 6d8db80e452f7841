// The message texts of every language rebuilt from their SQLite form (text/realtime.sqlite3,
// table TEXTS) into the console's realtime.dat image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/database/table_loader.h"

bool db_load_texts(const void* bytes, size_t count, std::string& image, WarningList& warnings, std::string& error);
// names[k]; texts[block][k]. Names are unique.
std::string realtime_image_build(uint32_t version, const std::vector<std::string>& names,
                                 const std::vector<std::vector<std::string>>& texts);

// The texts image from text/realtime.sqlite3 (logged, with its warnings), or false when the
// console file is to be read instead. Stops the game when neither form can be had.
bool texts_database_load(std::string& image);
