// The product configuration's SQLite form: one table per section, plain column values that any
// SQLite tool can edit, read back leniently with warnings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "game/database/gcf_format.h"

struct sqlite3_stmt;

bool gcf_to_sqlite(const GcfConfig& config, const char* path, std::string& error);
bool gcf_store_file(const void* bytes, size_t size, const char* path, std::string& error);
bool gcf_from_sqlite(const void* bytes, size_t size, GcfConfig& config, GcfWarnings& warnings, std::string& error);

// The table statement of a section kind (empty for a kind outside the nine).
std::string gcf_table_sql(int32_t kind);
