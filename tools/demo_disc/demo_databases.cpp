/*
 * Builds the demo disc's database files in memory: SQL text becomes an SQLite database, a loader
 * turns that into the console's images, and these are appended to the caller's list under their
 * paths. The parameter and common databases also feed one shared map of label texts, from which
 * the two label files are written. A step that fails returns false and ends the chain, but files
 * appended by earlier steps stay in the list.
 */
#include "demo_databases.h"

#include <sqlite3.h>

#include <cstdint>
#include <map>

#include "db_fixtures/console_images.h"
#include "db_fixtures/gcf_fixtures.h"
#include "db_fixtures/sqlite_fixtures.h"
#include "game/database/gcf_format.h"
#include "game/database/gcf_sqlite.h"
#include "game/database/labels.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_catalogue.h"
#include "game/database/texts_loader.h"

namespace demo_disc {
namespace {

// The USA data set's files carry the "_us" suffix.
constexpr const char* kSuffix = "_us";
// A total spread over the tables, not a count for each.
constexpr int kParamdbRows = 400;

// An empty result is the failure signal, so bytes is empty whenever this returns false. The
// message gets the database's name in front, as in "texts: ...".
bool sqlite_bytes(const std::string& sql, const char* what, std::string& bytes, std::string& error) {
    std::string message;
    bytes = fixtures::sqlite_from_sql(sql, &message);
    if (!bytes.empty()) return true;
    error = std::string(what) + ": " + message;
    return false;
}

// Turns leftovers of an otherwise successful load into a failure; without this the files would be
// written with that content missing.
bool no_extras(const ExtrasList& extras, const char* what, std::string& error) {
    if (extras.empty()) return true;
    error = std::string(what) + ": a table or column the console's form cannot hold";
    return false;
}

// Every label and code text of the tables whose code has no short printable form: the
// console keeps their texts in the label files beside the parameter database.
using LabelTextMap = std::map<uint64_t, std::string>;
// Runs one query for each label or code column and adds to the map without clearing it, so calls
// for several schemas and databases accumulate.
void collect_labels(sqlite3* db, const std::vector<TableDescription>& tables, LabelTextMap& labels) {
    for (const TableDescription& table : tables) {
        for (int c = 0; c < table.columnCount; ++c) {
            const ColumnDescription& column = table.columns[c];
            if (!column.name || (column.type != ColumnType::Label && column.type != ColumnType::Code)) continue;
            sqlite3_stmt* rows = db_select_rows(db, table.name, "*");
            // A column whose query gives no statement is skipped without an error.
            if (!rows) continue;
            const int at = db_column_index(rows, column.name);
            // A negative index skips the loop but still reaches the finalize below.
            while (at >= 0 && sqlite3_step(rows) == SQLITE_ROW) {
                const std::string text = db_column_text(rows, at);
                uint64_t code = 0;
                if (text.empty() || text[0] == '#' || !label_to_code(text, code)) continue;
                // A code that prints back as the same text needs no entry. Since emplace keeps the
                // first text stored for a code, repeats across rows, tables and databases add
                // nothing.
                if (short_label(code) != text) labels.emplace(code, text);
            }
            // An unfinalized statement would make the later sqlite3_close refuse to close the
            // database.
            sqlite3_finalize(rows);
        }
    }
}

bool label_files(const std::string& sqlite, LabelTextMap& labels, std::string& error) {
    sqlite3* db = db_open(sqlite.data(), sqlite.size(), error);
    if (!db) return false;
    collect_labels(db, db_table_schemas(), labels);
    collect_labels(db, db_mode_table_schemas(), labels);
    sqlite3_close(db);
    return true;
}

bool add_paramdb(DemoFiles& files, LabelTextMap& labels, std::string& error) {
    std::string sqlite;
    if (!sqlite_bytes(fixtures::paramdb_demo_sql(kParamdbRows), "paramdb", sqlite, error)) return false;
    ParamdbImages images;
    WarningList warnings;
    if (!db_load_paramdb(sqlite.data(), sqlite.size(), images, warnings, error)) return false;
    // Both checks come before the first append, so a failure here adds none of the three files.
    if (!no_extras(images.extras, "paramdb", error) || !label_files(sqlite, labels, error)) return false;
    const std::string s = kSuffix;
    files.emplace_back("database/paramdb" + s + ".db", images.paramdb);
    files.emplace_back("database/paramstr" + s + ".db", images.paramstr);
    files.emplace_back("database/paramunistr" + s + ".db", images.paramunistr);
    return true;
}

bool add_common(DemoFiles& files, LabelTextMap& labels, std::string& error) {
    std::string sqlite;
    if (!sqlite_bytes(fixtures::common_demo_sql(), "common", sqlite, error)) return false;
    SharedImages images;
    WarningList warnings;
    if (!db_load_shared_tables(sqlite.data(), sqlite.size(), images, warnings, error)) return false;
    if (!no_extras(images.extras, "common", error) || !label_files(sqlite, labels, error)) return false;
    files.emplace_back("database/carcolor.db", images.carcolor);
    files.emplace_back("database/carcolor.sdb", images.colourNames);
    files.emplace_back("database/racemode.db", images.raceModes);
    files.emplace_back("database/racedetail.db", images.raceDetails);
    return true;
}

// The map iterates in ascending code order, so the index comes out sorted by code, each entry
// paired with its text's position. Codes 5 and 9 give (5, 0) and (9, 1).
void add_label_files(DemoFiles& files, const LabelTextMap& labels) {
    std::vector<std::pair<uint64_t, uint64_t>> index;
    std::vector<std::string> texts;
    for (const auto& [code, text] : labels) {
        // The size is read before the push, which makes it the position the text is about to take.
        index.emplace_back(code, texts.size());
        texts.push_back(text);
    }
    const std::string s = kSuffix;
    files.emplace_back("database/.id_db_idx" + s + ".db", fixtures::label_index(index));
    files.emplace_back("database/.id_db_str" + s + ".db", fixtures::string_file(texts));
}

bool add_texts(DemoFiles& files, std::string& error) {
    std::string sqlite, image;
    if (!sqlite_bytes(fixtures::texts_demo_sql(), "texts", sqlite, error)) return false;
    WarningList warnings;
    if (!db_load_texts(sqlite.data(), sqlite.size(), image, warnings, error)) return false;
    files.emplace_back("text/realtime.dat", image);
    return true;
}

bool add_product_config(DemoFiles& files, std::string& error) {
    std::string sqlite;
    if (!sqlite_bytes(fixtures::gcf_demo_sql(), "gameconf", sqlite, error)) return false;
    GcfConfig config;
    GcfWarnings warnings;
    if (!gcf_from_sqlite(sqlite.data(), sqlite.size(), config, warnings, error)) return false;
    // Unlike the other loaders, this one yields a parsed configuration, which still has to be
    // serialised.
    files.emplace_back(std::string("gameconf/product") + kSuffix + ".gcf", as_string(gcf_write(config)));
    return true;
}

}  // namespace

// The label files must follow both database steps, as each adds labels to the map.
bool add_databases(DemoFiles& files, std::string& error) {
    LabelTextMap labels;
    if (!add_paramdb(files, labels, error) || !add_common(files, labels, error)) return false;
    add_label_files(files, labels);
    return add_texts(files, error) && add_product_config(files, error);
}

}  // namespace demo_disc
