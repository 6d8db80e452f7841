// Writers of the SQLite forms of the console databases: the parameter database, the shared
// tables and the texts. Each writes one fresh file inside one transaction; a failure removes it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/database/console_formats.h"
#include "game/database/table_catalogue.h"
#include "game/database/table_loader.h"

struct sqlite3;

struct ParamdbSources {
    Bytes paramdb, paramstr, paramunistr;
    Bytes labelIndex, labelStrings;  // either may be empty
};

struct SharedSources {
    Bytes raceModes, raceDetails, carcolor, colourNames;  // racemode.db, racedetail.db, carcolor.db, carcolor.sdb
};

using LabelPairs = std::vector<std::pair<uint64_t, std::string>>;

// Records are positions within `base`. The string lists and the label map may be null.
bool db_write_table(sqlite3* db, const TableDescription& table, const uint8_t* base, const std::vector<size_t>& records,
                    const std::vector<std::string>* paramstr, const std::vector<std::string>* paramunistr,
                    const LabelMap& labels, std::string& error);

bool db_convert_paramdb(const ParamdbSources& files, const char* path, std::string& error, WarningList& warnings);
bool db_convert_shared_tables(const SharedSources& files, const LabelPairs& labels, const char* path, std::string& error,
                              WarningList& warnings);
bool db_convert_texts(Bytes file, const char* path, std::string& error);
