// The database conversion run of one data folder: the console's parameter databases, shared
// tables and texts become SQLite files. Each new database is written as ".part", read back as
// the game reads it and compared with its sources; only then is it moved to its final name and
// are its sources deleted. Failures are reported as text and never stop the run.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "game/database/db_convert.h"

namespace databases {

std::wstring database_folder(const std::wstring& data_folder);
std::wstring text_folder(const std::wstring& data_folder);

// Returns true when nothing failed; each list given is replaced, the summary always.
bool convert_all(const std::wstring& data_folder, std::wstring& summary, std::vector<std::wstring>* written,
                 std::vector<std::wstring>* not_converted, std::vector<std::wstring>* updated);
bool needs_conversion(const std::wstring& data_folder);

// The suffixes v of paramdb<v>.db whose paramdb<v>.sqlite3 does not exist, in listing order.
std::vector<std::wstring> list_paramdb_variants(const std::wstring& database_folder);
bool common_needs_conversion(const std::wstring& database_folder);
bool realtime_needs_conversion(const std::wstring& data_folder);
// common.sqlite3 holds race display rows with only a code.
bool race_rows_need_naming(const std::wstring& database_folder);

bool write_paramdb(const std::wstring& database_folder, const std::wstring& variant, std::wstring& note,
                   std::wstring& error);
bool write_common(const std::wstring& database_folder, const LabelPairs& names, std::wstring& note, std::wstring& error);
// Names them on a copy of common.sqlite3 that replaces it only when the naming succeeded.
bool name_race_display_rows(const std::wstring& database_folder, int& count, std::wstring& error);
bool write_realtime(const std::wstring& data_folder, std::wstring& note, std::wstring& error);

// The check loads the new database as the game does and compares it with the sources; it
// returns false with the loader's error, its first warning or the first difference.
using DatabaseCheck = bool (*)(const std::vector<std::string>& sources, const std::string& database, std::string& error);
bool check_paramdb(const std::vector<std::string>& sources, const std::string& database, std::string& error);
bool check_common(const std::vector<std::string>& sources, const std::string& database, std::string& error);
bool check_realtime(const std::vector<std::string>& sources, const std::string& database, std::string& error);
bool check_and_replace(const std::wstring& temporary, const std::wstring& final_path, const std::vector<std::string>& sources,
                       DatabaseCheck check, std::wstring& error);

// Whole files below 256 MiB.
bool read_file(const std::wstring& path, std::string& bytes, std::wstring& error);
bool read_source(const std::wstring& folder, const std::wstring& name, std::string& bytes, std::wstring& error);
void delete_sources(const std::wstring& folder, const std::vector<std::wstring>& names, std::wstring& not_deleted);
std::wstring warnings_note(const std::vector<std::string>& warnings);

}  // namespace databases
