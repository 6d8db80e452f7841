// Comparisons of console images read from the console files with those rebuilt from a new
// SQLite database: a converted database is trusted only when they are equal. Each reports the
// first difference in words a person can act on.
#pragma once

#include <string>
#include <vector>

#include "game/database/console_formats.h"
#include "game/database/paramdb_loader.h"
#include "game/database/shared_tables_loader.h"

// The four string lists may be null (no string columns).
bool table_compare(const TableDescription& table, Bytes first, const TableBlock& a, Bytes second, const TableBlock& b,
                   const std::vector<std::string>* strA, const std::vector<std::string>* textA,
                   const std::vector<std::string>* strB, const std::vector<std::string>* textB, std::string& error);
bool paramdb_compare(const ParamdbImages& first, const ParamdbImages& second, std::string& error);
bool shared_compare(const SharedImages& first, const SharedImages& second, std::string& error);
bool texts_compare(const std::string& first, const std::string& second, std::string& error);
