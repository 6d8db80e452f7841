// Small SQLite databases for tests, made from SQL text, and a parameter database of realistic
// size with every table of the catalogue.
#pragma once

#include <string>

namespace fixtures {

// The bytes of a database made by running the SQL (empty on an SQL error, with the message).
std::string sqlite_from_sql(const std::string& sql, std::string* error = nullptr);
bool sqlite_file_from_sql(const std::string& path, const std::string& sql, std::string* error = nullptr);
// An SQL literal for raw bytes, X'..', such as EUC-JP text stored as a BLOB.
std::string sql_blob(const std::string& bytes);
// All 36 tables, rows spread over them (at least one each), with labels, codes between rows,
// numbers in range, single-byte and Japanese texts.
std::string paramdb_sql(int totalRows);
// The same with the demo's arcade cars ("car_a1", "car_a2" of the model "car_a", "car_b1" of
// "car_b"), each with a chassis, body, engine and drive train of its own, and the two cars only
// the computer drives, in the normal level's class B race ("car_c1", a front-wheel-drive hatch of
// "car_a", and "cien_dmv_02", a winged four-wheel-drive GT of "car_w").
std::string paramdb_demo_sql(int totalRows);

}  // namespace fixtures
