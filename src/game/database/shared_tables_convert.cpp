/*
 * Builds one SQLite database from the console's race display tables, car colour data and colour
 * names. All sources are read and checked before the database is created, so bad input is reported
 * without touching the output path. The four tables are then written in turn, the first failure
 * stopping the rest, and db_finish is told whether they succeeded. Helpers return false with the
 * reason in the shared error string.
 */
#include <sqlite3.h>

#include <algorithm>

#include "game/database/console_text.h"
#include "game/database/db_convert.h"
#include "game/database/labels.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/sqlite_db.h"

namespace {
constexpr uint32_t kMagicKZQX = 0x58515A4B;  // "KZQX" read little-endian

// Checks one display file against its schema and fills block with the places of its records.
// Without a reference the file's own version is accepted; with one, the versions must agree,
// because the database is created with a single version for both tables.
bool read_display_table(Bytes file, const char* fileName, const TableDescription& table, const TableBlock* reference,
                        TableBlock& block, std::string& error) {
    if (!schema_check(table, error)) {
        error = "the schema: " + error;
        return false;
    }
    if (!table_block_read(file, block) || block.recordSize != table.recordSize) {
        error = std::string(fileName) + " is not KZ8's (no QZRB block of its records)";
        return false;
    }
    const uint16_t version = reference ? reference->version : block.version;
    if (block.version != version || block.id != 0xFFFF) {
        error = std::string(fileName) + ": its version or id is not racemode.db's";
        return false;
    }
    // The block holds offsets; padding_check wants pointers, which stay valid only as long as the
    // file's bytes do.
    std::vector<const uint8_t*> records;
    for (size_t at : block.records) records.push_back(file.data() + at);
    return padding_check(table, records, error);
}

// Stores a name as text when it converts and as a blob of its original bytes when it does not, so
// no name is lost. SQLITE_TRANSIENT makes SQLite take its own copy, needed because the local text
// is gone before the statement is stepped.
int bind_name(sqlite3_stmt* statement, int parameter, const std::string& bytes) {
    std::string text;
    if (console_to_text(bytes, true, text)) {
        return sqlite3_bind_text64(statement, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    return sqlite3_bind_blob64(statement, parameter, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

bool prepare(sqlite3* db, const char* sql, sqlite3_stmt*& statement, std::string& error) {
    // SQLite can return OK with a null statement for SQL that holds no command, so both are
    // tested.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && statement) return true;
    // Copied before the finalize call, which may change the connection's last error.
    error = sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    statement = nullptr;
    return false;
}

// Indexes names without a check, so the caller must already have verified each colour's two name
// indices, as db_convert_shared_tables does.
bool write_colours(sqlite3* db, const CarColorData& data, const std::vector<std::string>& names, std::string& error) {
    std::string create = db_create_table("COLOR", "the paint colours (carcolor.db's colour table, the names carcolor.sdb's)",
                                         color_columns());
    if (!db_exec(db, create.c_str(), error)) return false;
    sqlite3_stmt* st = nullptr;
    if (!prepare(db, "INSERT INTO COLOR VALUES (?, ?, ?, ?, ?, ?)", st, error)) return false;
    bool ok = true;
    for (const CarColorData::Colour& c : data.colours) {
        // A stepped statement must be reset before it can be bound again; on the first pass this
        // does nothing. Every parameter is bound anew, so no value carries over from the row
        // before.
        sqlite3_reset(st);
        int rc = sqlite3_bind_int64(st, 1, c.code);
        if (rc == SQLITE_OK) rc = bind_name(st, 2, names[c.name]);
        if (rc == SQLITE_OK) rc = bind_name(st, 3, names[c.nameJapanese]);
        // The swatch is split lowest byte first into columns 4 to 6: 0x112233 is stored as 51, 34,
        // 17.
        for (int k = 0; k < 3 && rc == SQLITE_OK; ++k) rc = sqlite3_bind_int64(st, 4 + k, (c.swatch >> (8 * k)) & 0xFF);
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) {
            error = std::string("COLOR: ") + sqlite3_errmsg(db);
            ok = false;
            break;
        }
    }
    sqlite3_finalize(st);
    return ok;
}

bool write_car_colours(sqlite3* db, const CarColorData& data, LabelTexts& labels, std::string& error) {
    std::string create = db_create_table("CAR_COLOR", "the colours a car is offered in, in their order (carcolor.db's lists)",
                                         car_color_columns());
    if (!db_exec(db, create.c_str(), error)) return false;
    sqlite3_stmt* st = nullptr;
    if (!prepare(db, "INSERT INTO CAR_COLOR VALUES (?, ?, ?)", st, error)) return false;
    std::vector<const CarColorData::Car*> cars;
    for (const CarColorData::Car& car : data.cars) cars.push_back(&car);
    // Rows go in by the position of each car's list in the source, not by the order of the cars.
    // The offsets compare as signed numbers, so 0xFFFFFFFF counts as -1 and comes first; cars with
    // equal offsets keep their order.
    std::stable_sort(cars.begin(), cars.end(), [](const CarColorData::Car* a, const CarColorData::Car* b) {
        return int32_t(a->listOffset) < int32_t(b->listOffset);
    });
    bool ok = true;
    for (const CarColorData::Car* car : cars) {
        const std::string& label = labels.text(car->code);
        // The index is stored as the colour's position, starting at 0 for each car. A car without
        // colours gets no row.
        for (size_t k = 0; k < car->colours.size() && ok; ++k) {
            sqlite3_reset(st);
            int rc = sqlite3_bind_text64(st, 1, label.data(), label.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 2, int64_t(k));
            if (rc == SQLITE_OK) rc = sqlite3_bind_int64(st, 3, car->colours[k]);
            if (rc == SQLITE_OK) rc = sqlite3_step(st);
            if (rc != SQLITE_DONE) {
                error = std::string("CAR_COLOR: ") + sqlite3_errmsg(db);
                ok = false;
            }
        }
        if (!ok) break;
    }
    sqlite3_finalize(st);
    return ok;
}
}  // namespace

bool db_convert_shared_tables(const SharedSources& files, const LabelPairs& pairs, const char* path, std::string& error,
                              WarningList& warnings) {
    LabelMap labelMap;
    for (const auto& [code, label] : pairs) labelMap.emplace(code, label);
    well_known_labels(labelMap);
    LabelTexts labels(labelMap);
    const std::vector<TableDescription>& modes = db_mode_table_schemas();
    TableBlock raceModes, raceDetails;
    // Must come first, as its version is what the detail file is held to.
    if (!read_display_table(files.raceModes, "racemode.db", modes[0], nullptr, raceModes, error)) return false;
    if (!read_display_table(files.raceDetails, "racedetail.db", modes[1], &raceModes, raceDetails, error)) return false;
    CarColorData data;
    if (!carcolor_read(files.carcolor, data, error)) return false;
    std::vector<std::string> names;
    if (!string_file_read(files.colourNames, names)) {
        error = "carcolor.sdb cannot be read";
        return false;
    }
    // These checks have to precede the writing: write_colours uses both indices directly and
    // stores just the low three bytes of the swatch, so a top byte would be dropped.
    for (const CarColorData::Colour& c : data.colours) {
        if (c.name >= names.size() || c.nameJapanese >= names.size()) {
            error = "carcolor.db: colour " + std::to_string(c.code) + "'s name is not in carcolor.sdb";
            return false;
        }
        if (c.swatch >> 24) {
            error = "carcolor.db: colour " + std::to_string(c.code) + "'s swatch has a top byte";
            return false;
        }
    }
    size_t unlabelled = 0;
    for (const CarColorData::Car& car : data.cars) {
        // rfind with position 0 tests only the start of the text, so a # further along does not
        // count.
        if (labels.text(car.code).rfind('#', 0) == 0) ++unlabelled;
    }
    if (unlabelled) warnings.push_back(std::to_string(unlabelled) + " cars without a label, written #<code>");

    sqlite3* db = db_create(path, int32_t(kMagicKZQX), raceModes.version, error);
    if (!db) return false;
    // The && chain stops at the first failed table, which keeps that table's message in error.
    bool ok = db_write_table(db, modes[0], files.raceModes.data(), raceModes.records, nullptr, nullptr, labels, error) &&
              db_write_table(db, modes[1], files.raceDetails.data(), raceDetails.records, nullptr, nullptr, labels, error) &&
              write_colours(db, data, names, error) && write_car_colours(db, data, labels, error);
    std::string finishError;
    // Called after a failed write too, with ok false. Its own message is passed on only if the
    // writing went well, so it cannot replace the first cause.
    bool finished = db_finish(db, path, ok, finishError);
    if (ok && !finished) error = finishError;
    return finished;
}
