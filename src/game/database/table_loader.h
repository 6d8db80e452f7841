// One SQLite table into the records of one console table block, repairing whatever it holds,
// and the builders that lay blocks and string files out as the console's files do.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/database/table_catalogue.h"

struct sqlite3;

using WarningList = std::vector<std::string>;

// Strings of one string file being built; index 0 is always the empty string.
struct StringPool {
    std::vector<std::string> strings{std::string()};
    std::unordered_map<std::string, uint32_t> index{{std::string(), 0}};
};
// Only the low 16 bits of an index are kept in a record.
uint16_t pool_index(StringPool& pool, const std::string& bytes);

// The table's records, each of its record size, end to end in the order of their codes.
std::string db_load_table(sqlite3* db, const TableDescription& table, StringPool* strPool, StringPool* textPool,
                          WarningList& warnings, bool& found);
// Records of recordSize bytes each, end to end; a part record at the end is left out.
std::string table_block_build(uint16_t recordSize, uint16_t version, uint16_t id, const std::string& records);
std::string string_block_build(const std::vector<std::string>& strings, uint16_t marker, bool paddedLengths);

// A database text quoted in a warning is cut to this many bytes, so that no value can make a
// warning or a log line without bound.
constexpr size_t kWarningQuoteLimit = 120;
// The longest string whose length field fits 16 bits also padded (bytes + 1, rounded up to even):
// longer strings are cut with a warning when read, and cut by the string-file builder.
constexpr size_t kStringBytesLimit = 65533;
std::string warning_quote(const std::string& text);
