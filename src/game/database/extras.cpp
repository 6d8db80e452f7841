/*
 * Collects what an open SQLite database holds beyond the described tables. The known names are
 * built up first, one table description at a time; the read then walks the database's tables,
 * drops the known columns and keeps the others by row code. Table and column names are lower-cased
 * on both sides of the lookup, so their case does not matter.
 */
#include "game/database/extras.h"

#include <sqlite3.h>

#include "game/database/console_text.h"
#include "game/database/labels.h"
#include "game/database/sqlite_db.h"

void known_names_add(const TableDescription& table, KnownNames& known) {
    std::set<std::string>& columns = known[text_lower(table.name)];
    for (int c = 0; c < table.columnCount; ++c) {
        // Padding is not recorded as known, so a database column would not be hidden by a padding
        // entry's name.
        if (table.columns[c].type != ColumnType::Padding) columns.insert(text_lower(table.columns[c].name));
    }
}

namespace {
ExtraValue value_of(sqlite3_stmt* statement, int column) {
    ExtraValue v;
    switch (sqlite3_column_type(statement, column)) {
        case SQLITE_INTEGER:
            v.kind = 1;
            v.integer = sqlite3_column_int64(statement, column);
            // Numbers fill both fields, so a reader may take either one whatever the stored kind.
            v.real = double(v.integer);
            break;
        case SQLITE_FLOAT: {
            v.kind = 2;
            v.real = sqlite3_column_double(statement, column);
            int64_t truncated = 0;
            db_column_integer(statement, column, truncated);
            v.integer = truncated;
            break;
        }
        case SQLITE_TEXT:
            v.kind = 3;
            v.text = db_column_text(statement, column);
            break;
        case SQLITE_BLOB: {
            v.kind = 4;
            const void* blob = sqlite3_column_blob(statement, column);
            int size = sqlite3_column_bytes(statement, column);
            // SQLite gives a null pointer for a blob of no bytes; the value then keeps kind 4 with
            // an empty text.
            if (blob && size > 0) v.text.assign(static_cast<const char*>(blob), size_t(size));
            break;
        }
        default:
            break;
    }
    return v;
}
}  // namespace

void extras_read(sqlite3* db, const KnownNames& known, ExtrasList& extras) {
    extras.clear();
    std::vector<std::string> tables;
    sqlite3_stmt* list = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'", -1, &list,
                           nullptr) == SQLITE_OK && list) {
        while (sqlite3_step(list) == SQLITE_ROW) tables.push_back(db_column_text(list, 0));
    }
    // Also reached when the prepare failed, as finalizing a null statement does nothing.
    sqlite3_finalize(list);

    for (const std::string& name : tables) {
        auto knownTable = known.find(text_lower(name));
        // A name that cannot be quoted safely is not selected at all.
        sqlite3_stmt* statement = db_select_rows(db, name, "*");
        if (!statement) continue;
        bool labelKey = true;
        int key = db_column_index(statement, "Label");
        // A Label column is preferred as the row key, with Code as the second choice. A table with
        // neither is passed over, since its rows could not be keyed.
        if (key < 0) {
            labelKey = false;
            key = db_column_index(statement, "Code");
        }
        if (key < 0) {
            sqlite3_finalize(statement);
            continue;
        }
        ExtraTable table;
        table.name = name;
        std::vector<int> columns;
        int count = sqlite3_column_count(statement);
        for (int i = 0; i < count; ++i) {
            // Only the key itself is left out here: in a table with both Label and Code, Code is
            // treated like the other columns.
            if (i == key) continue;
            const char* column = sqlite3_column_name(statement, i);
            std::string columnName = column ? column : "";
            if (knownTable != known.end() && knownTable->second.count(text_lower(columnName))) continue;
            // Both lists grow together, so position n in a row's values belongs to name n in the
            // table's columns.
            columns.push_back(i);
            table.columns.push_back(columnName);
        }
        if (columns.empty()) {
            sqlite3_finalize(statement);
            continue;
        }
        while (sqlite3_step(statement) == SQLITE_ROW) {
            uint64_t code = 0;
            if (labelKey) {
                // A row whose label gives no code is skipped, not stored under 0.
                if (!label_to_code(db_column_text(statement, key), code)) continue;
            } else {
                code = uint64_t(sqlite3_column_int64(statement, key));
            }
            // The first row with a code wins; later duplicates are ignored.
            if (table.rows.count(code)) continue;
            std::vector<ExtraValue> values;
            values.reserve(columns.size());
            for (int i : columns) values.push_back(value_of(statement, i));
            table.rows.emplace(code, std::move(values));
        }
        sqlite3_finalize(statement);
        // A table with extra columns is kept even when it ended up with no rows.
        extras.push_back(std::move(table));
    }
}
