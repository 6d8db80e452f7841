// Values the SQLite form holds beyond the console records: whole tables the catalogue does not
// describe and columns added to its tables, kept by row code for the edition's own code.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/database/table_catalogue.h"

struct sqlite3;

// Lower-cased table name to the lower-cased names of its known columns.
using KnownNames = std::map<std::string, std::set<std::string>>;

struct ExtraValue {
    uint8_t kind = 0;  // 1 INTEGER, 2 FLOAT, 3 TEXT, 4 BLOB, 0 NULL
    int64_t integer = 0;
    double real = 0;
    std::string text;
};

struct ExtraTable {
    std::string name;
    std::vector<std::string> columns;
    std::unordered_map<uint64_t, std::vector<ExtraValue>> rows;
};

using ExtrasList = std::vector<ExtraTable>;

void known_names_add(const TableDescription& table, KnownNames& known);
void extras_read(sqlite3* db, const KnownNames& known, ExtrasList& extras);
