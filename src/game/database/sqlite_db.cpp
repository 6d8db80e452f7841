/*
 * Wraps the SQLite calls that the loaders and converters need. Reading goes from db_open(), which
 * works on a private copy of the file's bytes, through db_select_rows() to the column readers,
 * which accept loosely typed cells. Writing goes from db_create(), which leaves a transaction
 * open, through CREATE TABLE texts and bound record fields to db_finish(), which either commits or
 * deletes the file. Statements handed out belong to the caller and must be finalized before the
 * connection is closed.
 */
#include "game/database/sqlite_db.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/database/console_text.h"
#include "game/database/labels.h"

namespace {
// A null or empty path is ignored, and so is a failed removal: the file need not exist.
void remove_file(const char* path) {
    if (path && *path) std::remove(path);
}

int32_t read_s32(const uint8_t* p) { return int32_t(read_u32_le(p)); }

// Folds A to Z and compares other bytes exactly, as SQLite does for column names. The end is
// tested after equality, so a shorter string differs at its terminator and neither is read past
// its end.
bool same_ignoring_ascii_case(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = (*a >= 'A' && *a <= 'Z') ? char(*a - 'A' + 'a') : *a;
        char y = (*b >= 'A' && *b <= 'Z') ? char(*b - 'A' + 'a') : *b;
        if (x != y) return false;
        if (x == 0) return true;
    }
}
}  // namespace

sqlite3* db_open(const void* bytes, size_t count, std::string& error) {
    sqlite3* db = nullptr;
    // Each connection is used by the one thread that opened it: no lock around every call.
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        error = "SQLite does not start";
        sqlite3_close(db);
        return nullptr;
    }
    // SQLite's allocator must supply the buffer, because closing the connection frees it. Asking
    // for 0 bytes returns null, which would look like exhausted memory, hence at least 1.
    auto* copy = static_cast<unsigned char*>(sqlite3_malloc64(count ? count : 1));
    if (!copy) {
        sqlite3_close(db);
        error = "no memory for it";
        return nullptr;
    }
    if (count) std::memcpy(copy, bytes, count);
    // With FREEONCLOSE the copy belongs to SQLite from here on, even when this call fails, so the
    // error path must not free it.
    int rc = sqlite3_deserialize(db, "main", copy, sqlite3_int64(count), sqlite3_int64(count),
                                 SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    if (rc != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    char* message = nullptr;
    // Deserializing does not look at the content. This first query makes SQLite read the header
    // and schema, so bytes that are no database are refused here rather than at a later select.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

// Replaces any file at path and returns with a transaction open, to be ended by db_finish(). The
// user version set here is what db_load_shared_tables() reads back as the block version.
sqlite3* db_create(const char* path, int32_t applicationId, int32_t userVersion, std::string& error) {
    remove_file(path);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "the database could not be made";
        sqlite3_close(db);
        return nullptr;
    }
    // The journal mode has to be set before BEGIN, since it cannot change inside a transaction.
    // Without a journal nothing can be rolled back, which is why a failed write is undone by
    // deleting the file.
    std::string sql = "PRAGMA journal_mode = OFF; PRAGMA application_id = " + std::to_string(applicationId) +
                      "; PRAGMA user_version = " + std::to_string(userVersion) + "; BEGIN";
    if (!db_exec(db, sql.c_str(), error)) {
        sqlite3_close(db);
        remove_file(path);
        return nullptr;
    }
    return db;
}

// Ends what db_create() began. Only a commit and a close that both succeed keep the file; with
// commit false the result is false and error keeps the caller's earlier reason. A statement not
// yet finalized makes the close fail.
bool db_finish(sqlite3* db, const char* path, bool commit, std::string& error) {
    bool committed = commit && db_exec(db, "COMMIT", error);
    bool closed = sqlite3_close(db) == SQLITE_OK;
    if (committed && !closed) error = "the database could not be closed";
    if (committed && closed) return true;
    remove_file(path);
    return false;
}

bool db_exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // Copied before the message is freed; the connection's own error text serves when SQLite
    // supplied none.
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Gives the first column of the first row. A failed statement, no row and a NULL all read as 0, so
// a caller cannot tell them from a real 0.
int64_t db_query_integer(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    int64_t value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && statement &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

// Turns a"b into "a""b". When it returns false, quoted holds an unfinished piece that must not be
// used.
bool db_quote_identifier(const std::string& name, std::string& quoted) {
    quoted = "\"";
    for (char c : name) {
        // The cast keeps bytes of 0x80 and up, as in UTF-8 names, from turning negative and
        // counting as control characters.
        if (uint8_t(c) < 0x20 || c == 0x7F) return false;
        if (c == '"') quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return true;
}

// Prepares a select over a whole table, or returns null, for instance when the table does not
// exist. The table name is quoted, but columns goes into the SQL as it stands, so it must be SQL
// text such as "*".
sqlite3_stmt* db_select_rows(sqlite3* db, const std::string& table, const char* columns) {
    std::string quoted;
    if (!db_quote_identifier(table, quoted)) return nullptr;
    std::string sql = std::string("SELECT ") + columns + " FROM " + quoted;
    sqlite3_stmt* statement = nullptr;
    // Row order keeps row numbers in warnings and ties between rows repeatable. A WITHOUT ROWID
    // table has no such column and fails here; the second attempt then reads it unordered.
    if (sqlite3_prepare_v2(db, (sql + " ORDER BY rowid").c_str(), -1, &statement, nullptr) == SQLITE_OK && statement) {
        return statement;
    }
    sqlite3_finalize(statement);
    statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && statement) return statement;
    sqlite3_finalize(statement);
    return nullptr;
}

int32_t db_column_index(sqlite3_stmt* statement, const char* name) {
    int count = sqlite3_column_count(statement);
    for (int i = 0; i < count; ++i) {
        const char* column = sqlite3_column_name(statement, i);
        if (column && same_ignoring_ascii_case(column, name)) return i;
    }
    return -1;
}

std::string db_column_text(sqlite3_stmt* statement, int column) {
    // The text is fetched before its size, because this call may convert the cell and so change
    // its byte count. Using the size keeps embedded NUL bytes.
    const unsigned char* text = sqlite3_column_text(statement, column);
    int size = sqlite3_column_bytes(statement, column);
    if (!text) return {};
    return std::string(reinterpret_cast<const char*>(text), size_t(size));
}

// Reads a cell of any type as a whole number. NULL and empty text count as 0 and succeed; false
// means text, or a blob read as text, that is not entirely a number, and value is then 0.
bool db_column_integer(sqlite3_stmt* statement, int column, int64_t& value) {
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            value = sqlite3_column_int64(statement, column);
            return true;
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(statement, column);
            // Truncation toward zero, held inside the 64-bit range.
            if (d != d) {
                value = 0;
            } else if (d >= 9223372036854775807.0) {
                // As a double the constant is 2^63, the first value that does not fit, so the test
                // has to include equality before the plain cast below.
                value = INT64_MAX;
            } else if (d <= -9223372036854775808.0) {
                value = INT64_MIN;
            } else {
                value = int64_t(d);
            }
            return true;
        }
        case SQLITE_NULL:
            value = 0;
            return true;
        default: {
            std::string text = db_column_text(statement, column);
            value = 0;
            if (text.empty()) return true;
            if (text.find('\0') != std::string::npos) return false;
            errno = 0;
            char* end = nullptr;
            // Base 0 follows C notation: "0x1F" is 31 and "010" is 8. Leading blanks are accepted,
            // but anything left over behind the number fails the next test.
            long long parsed = std::strtoll(text.c_str(), &end, 0);
            if (end != text.c_str() + text.size()) return false;
            value = parsed;
            return true;
        }
    }
}

namespace {
// A comment runs to the line's end: a line break in it would end it and make the rest SQL.
bool comment_safe(const std::string& comment) { return comment.find_first_of("\r\n") == std::string::npos; }
}  // namespace

// Builds the statement with the comments inside it; SQLite stores that text with the table, so the
// descriptions travel in the file. Types are inserted unquoted.
std::string db_create_table(const std::string& table, const std::string& comment, const std::vector<DbColumn>& columns) {
    std::string quoted;
    if (!db_quote_identifier(table, quoted) || !comment_safe(comment)) return {};
    std::string sql = "CREATE TABLE " + quoted + " (  -- " + comment + "\n";
    for (size_t i = 0; i < columns.size(); ++i) {
        if (!db_quote_identifier(columns[i].name, quoted) || !comment_safe(columns[i].comment)) return {};
        std::string line = "    " + quoted + " " + columns[i].sqlType;
        if (i + 1 < columns.size()) line += ",";
        // The comma must stand before the comment, or it would be commented out. Padding to 40
        // characters lines the comments up: "Red" INTEGER with its indent and comma takes 18, so
        // 22 blanks follow; longer lines are left as they are.
        if (line.size() < 40) line.append(40 - line.size(), ' ');
        sql += line + "  -- " + columns[i].comment + "\n";
    }
    return sql + ")";
}

std::string db_schema_create_table(const TableDescription& table) {
    std::vector<DbColumn> columns;
    for (int i = 0; i < table.columnCount; ++i) {
        const ColumnDescription& c = table.columns[i];
        // Padding has no name and gets no column, so those record bytes are not in the database.
        if (c.type == ColumnType::Padding) continue;
        columns.push_back({c.name, db_sql_type(c.type), c.description ? c.description : ""});
    }
    return db_create_table(table.name, table.description, columns);
}

const char* db_sql_type(ColumnType type) {
    switch (type) {
        case ColumnType::F32:
            return "REAL";
        case ColumnType::Label:
        case ColumnType::Code:
        case ColumnType::Str:
        case ColumnType::Text:
            return "TEXT";
        default:
            return "INTEGER";
    }
}

// Binds one field of a raw record to a statement parameter, counted from 1, and returns SQLite's
// result code. The record must reach at least to the end of the field. Str and Text fields hold a
// 16-bit index into one of the two lists; a missing list or an index past its end binds NULL.
int db_bind_field(sqlite3_stmt* statement, int parameter, const ColumnDescription& column, const uint8_t* record,
                  const std::vector<std::string>* paramstr, const std::vector<std::string>* paramunistr,
                  const LabelMap* labels) {
    const uint8_t* field = record + column.offset;
    switch (column.type) {
        case ColumnType::U8:
            return sqlite3_bind_int64(statement, parameter, field[0]);
        case ColumnType::S8:
            return sqlite3_bind_int64(statement, parameter, int8_t(field[0]));
        case ColumnType::U16:
            return sqlite3_bind_int64(statement, parameter, read_u16_le(field));
        case ColumnType::S16:
            return sqlite3_bind_int64(statement, parameter, int16_t(read_u16_le(field)));
        case ColumnType::U32:
            return sqlite3_bind_int64(statement, parameter, read_u32_le(field));
        case ColumnType::S32:
            return sqlite3_bind_int64(statement, parameter, read_s32(field));
        case ColumnType::F32: {
            float f;
            uint32_t bits = read_u32_le(field);
            // The bits are copied instead of cast, and a double holds every float exactly, so the
            // value is not rounded.
            std::memcpy(&f, &bits, 4);
            return sqlite3_bind_double(statement, parameter, double(f));
        }
        case ColumnType::Str:
        case ColumnType::Text: {
            const std::vector<std::string>* list = column.type == ColumnType::Str ? paramstr : paramunistr;
            uint16_t index = read_u16_le(field);
            if (!list || index >= list->size()) return sqlite3_bind_null(statement, parameter);
            const std::string& bytes = (*list)[index];
            std::string text;
            if (console_to_text(bytes, column.type == ColumnType::Text, text)) {
                // TRANSIENT makes SQLite take its own copy, which it needs because text is gone
                // when this case ends.
                return sqlite3_bind_text64(statement, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            }
            // A string that does not convert is stored as its raw bytes, so that nothing is lost;
            // the blob type marks it for the reader.
            return sqlite3_bind_blob64(statement, parameter, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
        }
        case ColumnType::Label:
        case ColumnType::Code: {
            static const LabelMap empty;
            std::string text = code_to_label(read_u64_le(field), labels ? *labels : empty);
            if (text.empty()) return sqlite3_bind_null(statement, parameter);
            return sqlite3_bind_text64(statement, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        default:
            // Padding lands here: nothing is bound and the call still counts as a success.
            return SQLITE_OK;
    }
}

// Replaces one value by another within a single column, in all rows that hold it in any ASCII
// letter case. No matching row is still a success; error is written only on failure.
bool db_update_rows(sqlite3* db, std::string& error, const std::string& table, const std::string& column,
                    const std::string& key, const std::string& value) {
    std::string quotedTable, quotedColumn;
    if (!db_quote_identifier(table, quotedTable) || !db_quote_identifier(column, quotedColumn)) {
        error = table + ": a name with a control character";
        return false;
    }
    std::string sql = "UPDATE " + quotedTable + " SET " + quotedColumn + " = ?1 WHERE upper(" + quotedColumn + ") = ?2";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        error = table + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_text64(statement, 1, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    sqlite3_bind_text64(statement, 2, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    int rc = sqlite3_step(statement);
    // The message has to be taken before the statement is finalized.
    if (rc != SQLITE_DONE) error = table + ": " + sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    return rc == SQLITE_DONE;
}
