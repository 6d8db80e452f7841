/*
 * Turns a console text file into an SQLite database with one table, TEXTS: a row per name, a
 * column per language block. The whole file is parsed into RealtimeTexts first; both the column
 * list and the insert statement's parameters are counted from its language blocks, so the two must
 * stay in step. The first failure clears ok, which skips the steps after it and is passed on to
 * db_finish.
 */
#include <sqlite3.h>

#include "game/database/console_text.h"
#include "game/database/db_convert.h"
#include "game/database/sqlite_db.h"

namespace {
constexpr uint32_t kMagicMLTX = 0x58544C4D;  // "MLTX" read little-endian

const DbColumn kLanguageColumns[] = {
    {"Japanese", "TEXT", "its text in Japanese (country 0); empty: the game keeps the text it has (its built-in one)"},
    {"EnglishUS", "TEXT", "in English (US), country 1"},
    {"EnglishUK", "TEXT", "in English (UK), country 2"},
    {"French", "TEXT", "in French, country 3"},
    {"German", "TEXT", "in German, country 4"},
    {"Italian", "TEXT", "in Italian, country 5"},
    {"Spanish", "TEXT", "in Spanish, country 6"},
};
constexpr size_t kGameLanguages = sizeof(kLanguageColumns) / sizeof(kLanguageColumns[0]);

// Blocks of the seven game languages are decoded to UTF-8; when that fails, or another block's
// text is not plain ASCII, the raw bytes go in as a blob, which the loader takes without
// conversion. An empty text becomes NULL, read back as empty.
int bind_text(sqlite3_stmt* st, int parameter, const std::string& bytes, size_t block) {
    if (bytes.empty()) return sqlite3_bind_null(st, parameter);
    std::string text;
    bool asText = block < kGameLanguages ? console_to_text(bytes, true, text) : text_is_ascii(bytes);
    if (block >= kGameLanguages && asText) text = bytes;
    if (asText) return sqlite3_bind_text64(st, parameter, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    return sqlite3_bind_blob64(st, parameter, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}
}  // namespace

bool db_convert_texts(Bytes file, const char* path, std::string& error) {
    RealtimeTexts texts;
    if (!realtime_read(file, texts, error)) return false;
    std::vector<DbColumn> columns{{"Name", "TEXT", "the text's name: its table, an underscore and the key the table asks for"}};
    for (size_t j = 0; j < texts.languages.size(); ++j) {
        if (j < kGameLanguages) {
            columns.push_back(kLanguageColumns[j]);
        } else {
            columns.push_back({"Block" + std::to_string(j), "BLOB",
                               "the texts of language block " + std::to_string(j) +
                                   ", for another edition of the disc: the game does not read them, kept as they are"});
        }
    }
    sqlite3* db = db_create(path, int32_t(kMagicMLTX), int32_t(texts.version), error);
    if (!db) return false;
    std::string create = db_create_table("TEXTS", "the texts the game prints in each language, one row per text", columns);
    bool ok = db_exec(db, create.c_str(), error);
    sqlite3_stmt* st = nullptr;
    if (ok) {
        std::string sql = "INSERT INTO TEXTS VALUES (?";
        for (size_t j = 0; j < texts.languages.size(); ++j) sql += ", ?";
        sql += ")";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK || !st) {
            error = sqlite3_errmsg(db);
            ok = false;
        }
    }
    for (size_t k = 0; ok && k < texts.names.size(); ++k) {
        // Every parameter is bound anew for each row, so a reset is enough and the old bindings
        // need no clearing.
        sqlite3_reset(st);
        std::string name;
        console_to_text(texts.names[k], false, name);
        int rc = sqlite3_bind_text64(st, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        for (size_t j = 0; j < texts.languages.size() && rc == SQLITE_OK; ++j) {
            rc = bind_text(st, int(j + 2), texts.languages[j][k], j);
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(st);
        // A failed bind skips the step and ends here too, since its code is not SQLITE_DONE.
        if (rc != SQLITE_DONE) {
            error = std::string("TEXTS: ") + sqlite3_errmsg(db);
            ok = false;
        }
    }
    // Finalized before db_finish, since SQLite does not close a connection while a statement is
    // open; a null statement does nothing here.
    sqlite3_finalize(st);
    std::string finishError;
    bool finished = db_finish(db, path, ok, finishError);
    // The finishing error is reported only when the rows went in, so that it cannot hide an
    // earlier one.
    if (ok && !finished) error = finishError;
    return finished;
}
