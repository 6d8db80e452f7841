// Writers of the SQLite forms of the console databases: the parameter database, the shared
// tables and the texts. Each writes one fresh file inside one transaction; a failure removes it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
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

// The label text of each code, made once per code: a conversion asks for the same codes in
// its survey, its row order and its rows, and rebuilding a short label is costly.
class LabelTexts {
public:
    explicit LabelTexts(const LabelMap& labels) : labels_(labels) {}
    const std::string& text(uint64_t code);

private:
    const LabelMap& labels_;
    std::unordered_map<uint64_t, std::string> texts_;
};

// Records are positions within `base`. The string lists may be null.
bool db_write_table(sqlite3* db, const TableDescription& table, const uint8_t* base, const std::vector<size_t>& records,
                    const std::vector<std::string>* paramstr, const std::vector<std::string>* paramunistr,
                    LabelTexts& labels, std::string& error);

bool db_convert_paramdb(const ParamdbSources& files, const char* path, std::string& error, WarningList& warnings);
bool db_convert_shared_tables(const SharedSources& files, const LabelPairs& labels, const char* path, std::string& error,
                              WarningList& warnings);
bool db_convert_texts(Bytes file, const char* path, std::string& error);
