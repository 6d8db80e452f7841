// The one way this code reaches SQLite: databases opened read-only from a memory copy,
// database files written inside one transaction, lenient column reads, the SQL texts the
// converters and loaders emit, and record fields bound as statement parameters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/database/console_formats.h"
#include "game/database/table_catalogue.h"

struct sqlite3;
struct sqlite3_stmt;

sqlite3* db_open(const void* bytes, size_t count, std::string& error);
sqlite3* db_create(const char* path, int32_t applicationId, int32_t userVersion, std::string& error);
bool db_finish(sqlite3* db, const char* path, bool commit, std::string& error);
bool db_exec(sqlite3* db, const char* sql, std::string& error);
int64_t db_query_integer(sqlite3* db, const char* sql);

// Names read from a database file go into statements only through here: embedded double quotes
// are doubled; false for a name with a control character, which no statement may carry.
bool db_quote_identifier(const std::string& name, std::string& quoted);

sqlite3_stmt* db_select_rows(sqlite3* db, const std::string& table, const char* columns);
int32_t db_column_index(sqlite3_stmt* statement, const char* name);
std::string db_column_text(sqlite3_stmt* statement, int column);
bool db_column_integer(sqlite3_stmt* statement, int column, int64_t& value);

struct DbColumn {
    std::string name;
    std::string sqlType;
    std::string comment;
};
// Empty when a name cannot be quoted (a control character) or a comment holds a line break.
std::string db_create_table(const std::string& table, const std::string& comment, const std::vector<DbColumn>& columns);
std::string db_schema_create_table(const TableDescription& table);
const char* db_sql_type(ColumnType type);

// Strings of the two string files (either may be absent) and the label map for codes.
int db_bind_field(sqlite3_stmt* statement, int parameter, const ColumnDescription& column, const uint8_t* record,
                  const std::vector<std::string>* paramstr, const std::vector<std::string>* paramunistr,
                  const LabelMap* labels);
// The key is compared with upper() of the stored value, so it is given in upper case.
bool db_update_rows(sqlite3* db, std::string& error, const std::string& table, const std::string& column,
                    const std::string& key, const std::string& value);
