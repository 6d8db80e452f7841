/*
 * Finds readable labels for race mode and race detail rows known only by a numeric code, and
 * writes them into binary images or an SQLite file. race_display_names works out the renames from
 * the two record blocks, and name_race_display_rows applies them to images in memory.
 * db_name_race_display_rows loads images from the database, gets renames from the same function,
 * updates the rows and passes both tables to db_upgrade_table within one transaction, then
 * compares a fresh load with the relabelled first one. Throughout, a label beginning with # stands
 * for a code without a known name.
 */
#include "game/database/race_display_names.h"

#include <sqlite3.h>

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "game/database/console_text.h"
#include "game/database/db_compare.h"
#include "game/database/name_code.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_loader.h"

namespace {
// Byte offsets into a record, whose first eight bytes are its code. The 32 detail codes of a mode
// take eight bytes each from 16 on, so the last starts at 264 and ends at 272.
constexpr size_t kModeId = 8;
constexpr size_t kModeDetails = 16;
constexpr int kModeDetailCount = 32;
constexpr size_t kDetailType = 8;
constexpr size_t kDetailSubType = 10;
constexpr size_t kDetailMode = 24;

Bytes name_bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

bool starts_with(const std::string& text, const char* head) { return text.rfind(head, 0) == 0; }

// Only blocks with the catalogue's record sizes are read: every field offset below lies in them.
bool read_blocks(Bytes modeFile, Bytes detailFile, TableBlock& modes, TableBlock& details) {
    const std::vector<TableDescription>& tables = db_mode_table_schemas();
    return table_block_read(modeFile, modes) && modes.recordSize == tables[0].recordSize &&
           table_block_read(detailFile, details) && details.recordSize == tables[1].recordSize;
}

std::string view_suffix(int16_t mode) {
    if (mode == 0) return "_BUMPER";
    if (mode == 1) return "_CHASE";
    if (mode == 127) return {};
    return "_VIEW" + std::to_string(mode);
}
}  // namespace

void race_display_names(Bytes modeFile, const TableBlock& modes, Bytes detailFile, const TableBlock& details,
                        const LabelMap& labels, std::vector<Rename>& modeRenames, std::vector<Rename>& detailRenames) {
    // Labels and codes already in use are gathered before any name is made, because unique_label
    // is given them for each new name.
    std::set<std::string> texts;
    std::set<uint64_t> modeCodes, detailCodes;
    for (size_t at : modes.records) {
        uint64_t code = read_u64_le(modeFile.data() + at);
        modeCodes.insert(code);
        std::string label = code_to_label(code, labels);
        if (!starts_with(label, "#")) texts.insert(label);
    }
    std::unordered_map<uint64_t, const uint8_t*> detailRecords;  // the first record of each code
    std::vector<uint64_t> detailOrder;
    for (size_t at : details.records) {
        const uint8_t* record = detailFile.data() + at;
        uint64_t code = read_u64_le(record);
        detailCodes.insert(code);
        std::string label = code_to_label(code, labels);
        if (!starts_with(label, "#")) texts.insert(label);
        if (detailRecords.emplace(code, record).second) detailOrder.push_back(code);
    }

    std::vector<const uint8_t*> byId;
    for (size_t at : modes.records) byId.push_back(modeFile.data() + at);
    // Stable, so modes with the same id keep their file order and the same input gives the same
    // names.
    std::stable_sort(byId.begin(), byId.end(), [](const uint8_t* a, const uint8_t* b) { return a[kModeId] < b[kModeId]; });

    std::unordered_map<uint64_t, std::string> modeNames;
    for (const uint8_t* mode : byId) {
        uint64_t code = read_u64_le(mode);
        if (modeNames.count(code)) continue;
        std::string name = code_to_label(code, labels);
        if (starts_with(name, "#")) {
            // A nameless mode of id 5 asks for RACE_MODE_ID5. The result also goes into modeNames,
            // from which the names of its details are built.
            name = unique_label(texts, modeCodes, "RACE_MODE_ID" + std::to_string(mode[kModeId]));
            modeRenames.push_back({code, name});
        }
        modeNames.emplace(code, name);
    }

    const uint64_t nullCode = label_code(std::string("(Null)"));
    std::unordered_map<uint64_t, std::string> listers;
    std::vector<uint64_t> listing;
    for (const uint8_t* mode : byId) {
        const std::string& name = modeNames[read_u64_le(mode)];
        const std::string prefix = "RACE_MODE_";
        // RACE_MODE_ID5 is shortened to ID5; a name without the prefix, or with nothing after it,
        // is used whole.
        std::string shortName = starts_with(name, prefix.c_str()) && name.size() > prefix.size() ? name.substr(prefix.size()) : name;
        for (int slot = 0; slot < kModeDetailCount; ++slot) {
            uint64_t code = read_u64_le(mode + kModeDetails + 8 * size_t(slot));
            // The code of (Null) ends the list, so the slots after it are not read.
            if (code == nullCode) break;
            // The first mode by id that lists a detail lends it its name; later modes sharing the
            // detail change nothing.
            if (listers.emplace(code, shortName).second) listing.push_back(code);
        }
    }
    std::vector<uint64_t> unlisted;
    for (uint64_t code : detailOrder) {
        if (!listers.count(code)) unlisted.push_back(code);
    }
    // Details that no mode lists come last, sorted by code, so their naming does not hang on the
    // order of the records.
    std::sort(unlisted.begin(), unlisted.end());
    listing.insert(listing.end(), unlisted.begin(), unlisted.end());

    std::unordered_set<uint64_t> handled;
    for (uint64_t code : listing) {
        auto record = detailRecords.find(code);
        if (record == detailRecords.end() || handled.count(code) || !starts_with(code_to_label(code, labels), "#")) continue;
        handled.insert(code);
        const uint8_t* r = record->second;
        uint16_t type = read_u16_le(r + kDetailType);
        auto lister = listers.find(code);
        // For a detail listed by mode ID5, with a nonzero type and view 1, the wish is ID5_, then
        // the text of race_display_name, then _CHASE. Type 0 gets no view suffix, and unlisted
        // details begin with UNUSED_.
        std::string wanted = (lister != listers.end() ? lister->second : std::string("UNUSED")) + "_" +
                             race_display_name(type, read_u16_le(r + kDetailSubType));
        if (type != 0) wanted += view_suffix(int16_t(read_u16_le(r + kDetailMode)));
        detailRenames.push_back({code, unique_label(texts, detailCodes, wanted)});
    }
}

// Returns the number of renames. Blocks that cannot be read or have another record size give 0 and
// leave the images and pairs as they were. The blocks describe the images as passed in, so
// relabelling waits until all names are made.
int name_race_display_rows(std::string& raceModes, std::string& raceDetails, LabelPairs& pairs) {
    LabelMap labels;
    for (const auto& [code, label] : pairs) labels.emplace(code, label);
    well_known_labels(labels);
    TableBlock modes, details;
    if (!read_blocks(name_bytes_of(raceModes), name_bytes_of(raceDetails), modes, details)) return 0;
    std::vector<Rename> modeRenames, detailRenames;
    race_display_names(name_bytes_of(raceModes), modes, name_bytes_of(raceDetails), details, labels, modeRenames, detailRenames);
    // Under the new label's own code: the rewritten images carry that code, and a label is
    // trusted for a code only when it hashes to it.
    for (const Rename& r : modeRenames) pairs.emplace_back(label_code(r.label), r.label);
    for (const Rename& r : detailRenames) pairs.emplace_back(label_code(r.label), r.label);
    if (!modeRenames.empty() || !detailRenames.empty()) race_display_relabel(raceModes, raceDetails, modeRenames, detailRenames);
    return int(modeRenames.size() + detailRenames.size());
}

namespace {
// A stored declared type is copied into the rebuilt table's text, so only the characters of
// plain type names pass: no quotes, semicolons or comment marks.
bool type_safe(const std::string& type) {
    // A single minus passes, as in DECIMAL(10,-2), but two in a row would begin an SQL comment and
    // are refused. An empty type passes.
    for (size_t i = 0; i < type.size(); ++i) {
        char c = type[i];
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
                     c == '(' || c == ')' || c == ',' || c == '+' || c == '.' || (c == '-' && (i + 1 == type.size() || type[i + 1] != '-'));
        if (!plain) return false;
    }
    return true;
}

std::string quoted(const std::string& name) {
    std::string q;
    db_quote_identifier(name, q);
    return q;
}
}  // namespace

// Rebuilds a table with its catalogue columns first, in their catalogue types, and any extra
// columns after them. It returns true also when it leaves the table alone. It opens no transaction
// itself, so the caller must hold one for a failure between the steps to be undone.
bool db_upgrade_table(sqlite3* db, const TableDescription& table, std::string& error) {
    std::string storedName, storedSql;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE", -1, &st,
                           nullptr) == SQLITE_OK &&
        st) {
        sqlite3_bind_text(st, 1, table.name, -1, SQLITE_TRANSIENT);
        if (sqlite3_step(st) == SQLITE_ROW) {
            storedName = db_column_text(st, 0);
            storedSql = db_column_text(st, 1);
        }
    }
    sqlite3_finalize(st);
    // The copy below sorts by rowid, which a WITHOUT ROWID table does not have.
    if (storedName.empty() || text_lower(storedSql).find("without rowid") != std::string::npos) return true;
    std::string quotedStored;
    if (!db_quote_identifier(storedName, quotedStored)) return true;

    std::vector<DbColumn> stored;
    st = nullptr;
    if (sqlite3_prepare_v2(db, ("PRAGMA table_info(" + quotedStored + ")").c_str(), -1, &st, nullptr) == SQLITE_OK && st) {
        while (sqlite3_step(st) == SQLITE_ROW) stored.push_back({db_column_text(st, 1), db_column_text(st, 2), {}});
    }
    sqlite3_finalize(st);

    std::vector<DbColumn> columns;
    std::set<std::string> known;
    for (int i = 0; i < table.columnCount; ++i) {
        const ColumnDescription& c = table.columns[i];
        if (c.type == ColumnType::Padding) continue;
        columns.push_back({c.name, db_sql_type(c.type), c.description ? c.description : ""});
        known.insert(text_lower(c.name));
    }
    size_t present = 0;
    // SQLite allows no two columns whose names differ only in case, so the sum reaches
    // known.size() only when each catalogue column is stored.
    for (const DbColumn& c : stored) present += known.count(text_lower(c.name));
    if (present != known.size()) return true;  // a catalogue column is missing: not ours to rebuild
    for (const DbColumn& c : stored) {
        if (known.count(text_lower(c.name))) continue;
        if (!type_safe(c.sqlType)) {
            error = std::string(table.name) + ": the column " + c.name + " has a type that cannot be kept";
            return false;
        }
        columns.push_back(c);
    }
    std::string create = db_create_table(table.name, table.description, columns);
    if (create.empty()) {
        error = std::string(table.name) + ": a column name that cannot be written";
        return false;
    }
    if (create == storedSql) return true;

    std::string list;
    for (const DbColumn& c : columns) list += (list.empty() ? "" : ", ") + quoted(c.name);
    const std::string old = quoted(std::string(table.name) + "__old");
    // The old table steps aside first because the new one takes its name, and it is dropped only
    // after its rows are copied. Rows go in by label, equal labels in their old order.
    const std::string sql = "ALTER TABLE " + quotedStored + " RENAME TO " + old + "; " + create + "; INSERT INTO " +
                            quoted(table.name) + " (" + list + ") SELECT " + list + " FROM " + old +
                            " ORDER BY \"Label\", rowid; DROP TABLE " + old;
    return db_exec(db, sql.c_str(), error);
}

namespace {
// Closes the database on each early return. db_name_race_display_rows clears db before closing by
// hand, so that the handle is not closed twice.
struct Session {
    sqlite3* db = nullptr;
    ~Session() {
        if (db) sqlite3_close(db);
    }
};

// Learns labels from the text in the label and code columns, so that a code met in the images can
// be traced back to its text. Values beginning with # are codes themselves and teach nothing. The
// text is hashed in its console form, and emplace leaves an already known code as it is.
void add_stored_labels(sqlite3* db, const TableDescription& table, LabelMap& labels) {
    for (int i = 0; i < table.columnCount; ++i) {
        const ColumnDescription& c = table.columns[i];
        if (c.type != ColumnType::Label && c.type != ColumnType::Code) continue;
        sqlite3_stmt* st = db_select_rows(db, table.name, quoted(c.name).c_str());
        if (!st) continue;
        while (sqlite3_step(st) == SQLITE_ROW) {
            std::string text = db_column_text(st, 0);
            if (text.empty() || text[0] == '#') continue;
            bool lost = false;
            std::string bytes = text_to_console(text, false, lost);
            labels.emplace(label_code(bytes), bytes);
        }
        sqlite3_finalize(st);
    }
}

// A nameless row holds # and its code in hex as its label. A detail's new label goes to its own
// row and to columns Detail1 to Detail32 of the modes; otherwise the modes would still refer to
// the old label.
bool apply_renames(sqlite3* db, const std::vector<Rename>& modes, const std::vector<Rename>& details, std::string& error) {
    for (const Rename& r : modes) {
        if (!db_update_rows(db, error, "RACE_MODE", "Label", "#" + code_hex16(r.code), r.label)) return false;
    }
    for (const Rename& r : details) {
        const std::string key = "#" + code_hex16(r.code);
        if (!db_update_rows(db, error, "RACE_DETAIL", "Label", key, r.label)) return false;
        for (int slot = 1; slot <= kModeDetailCount; ++slot) {
            if (!db_update_rows(db, error, "RACE_MODE", "Detail" + std::to_string(slot), key, r.label)) return false;
        }
    }
    return true;
}
}  // namespace

bool db_name_race_display_rows(const char* path, int& count, std::string& error) {
    count = 0;
    Session session;
    // Opened without the create flag, so a missing file is an error instead of a new empty
    // database. A failed open can still leave a handle, which supplies the message and is closed
    // by session.
    if (sqlite3_open_v2(path, &session.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        const char* message = session.db ? sqlite3_errmsg(session.db) : nullptr;
        error = message && *message ? message : "the database cannot be opened";
        return false;
    }
    // The file may come from anywhere: its schema's functions and views are not trusted.
    sqlite3_db_config(session.db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(session.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    SharedImages before;
    if (!db_reload_shared_tables(session.db, before, error)) return false;

    LabelMap labels;
    well_known_labels(labels);
    const std::vector<TableDescription>& tables = db_mode_table_schemas();
    for (const TableDescription& table : tables) add_stored_labels(session.db, table, labels);

    std::vector<Rename> modeRenames, detailRenames;
    TableBlock modes, details;
    if (read_blocks(name_bytes_of(before.raceModes), name_bytes_of(before.raceDetails), modes, details)) {
        race_display_names(name_bytes_of(before.raceModes), modes, name_bytes_of(before.raceDetails), details, labels, modeRenames,
                           detailRenames);
    }

    // The renames come before the rebuild, which sorts rows by label. The chain stops at the first
    // failure, and the rollback reports into its own string so that error keeps the first cause.
    bool ok = db_exec(session.db, "BEGIN", error) && apply_renames(session.db, modeRenames, detailRenames, error) &&
              db_upgrade_table(session.db, tables[0], error) && db_upgrade_table(session.db, tables[1], error) &&
              db_exec(session.db, "COMMIT", error);
    if (!ok) {
        std::string ignored;
        db_exec(session.db, "ROLLBACK", ignored);
        return false;
    }

    SharedImages after;
    if (!db_reload_shared_tables(session.db, after, error)) return false;
    // The first images get the same renames in memory, so the comparison looks for differences
    // other than the new names.
    race_display_relabel(before.raceModes, before.raceDetails, modeRenames, detailRenames);
    std::string difference;
    if (!shared_compare(before, after, difference)) {
        error = "the check after the naming failed (" + difference + ")";
        return false;
    }
    // Closed by hand to see the result. When sqlite3_close refuses, sqlite3_close_v2 takes the
    // handle over and count stays 0.
    sqlite3* db = session.db;
    session.db = nullptr;
    if (sqlite3_close(db) != SQLITE_OK) {
        sqlite3_close_v2(db);
        error = "the database could not be closed";
        return false;
    }
    count = int(modeRenames.size() + detailRenames.size());
    return true;
}
