/*
 * Reads the TEXTS table back and lays it out as the image the game expects, header first, then the
 * sorted name table, the names and one text block per language. texts_database_load fetches the
 * file and decides what a failure means, db_load_texts turns rows into parallel lists of names and
 * texts, and realtime_image_build computes the offsets and copies the bytes. Faults in single rows
 * become warnings, while a database that cannot be opened or has no TEXTS table is an error.
 */
#include "game/database/texts_loader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

#include "base/log/log.h"
#include "game/database/car_database_load.h"
#include "game/database/console_formats.h"
#include "game/database/console_text.h"
#include "game/database/database_services.h"
#include "game/database/sqlite_db.h"

namespace {
// A name quoted in a warning, cut so that no value makes a warning without bound.
std::string bounded(const std::string& name) {
    return name.size() <= kWarningQuoteLimit ? name : name.substr(0, kWarningQuoteLimit) + "...";
}

// The order is the order of the blocks in the image, and the names must match the columns
// db_convert_texts creates.
const char* const kLanguages[] = {"Japanese", "EnglishUS", "EnglishUK", "French", "German", "Italian", "Spanish"};
}

// A text has the same offset in every language block, so its slot is as long as its longest
// translation plus a NUL. Names "B" and "A" with longest texts of 3 and 5 bytes sort to A, B: A
// gets slot 0, B slot 6, and a block takes 10 bytes. The names start at 20 + 8 * 2 = 36 and take 4
// bytes, so the first block starts at 40.
std::string realtime_image_build(uint32_t version, const std::vector<std::string>& names,
                                 const std::vector<std::vector<std::string>>& texts) {
    const size_t n = names.size();
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    // std::string compares as unsigned bytes, a name before any longer name it begins.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names[a] < names[b]; });
    std::vector<uint64_t> slot(n, 0);
    uint64_t blockSize = 0, namesSize = 0;
    for (size_t i : order) {
        size_t longest = 0;
        for (const auto& block : texts) longest = std::max(longest, i < block.size() ? block[i].size() : 0);
        slot[i] = blockSize;
        blockSize += longest + 1;
        namesSize += names[i].size() + 1;
    }
    const uint64_t area = 20 + 8 * uint64_t(n) + namesSize;
    // The zero fill supplies the NUL after each name and text and the padding of shorter
    // translations; the copies below write just the characters.
    std::string image(size_t(area + texts.size() * blockSize), '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    std::memcpy(p, "MLTX", 4);
    write_u32_le(p + 4, version);
    write_u32_le(p + 8, uint32_t(area));
    write_u32_le(p + 12, uint32_t(n));
    write_u32_le(p + 16, uint32_t(blockSize));
    uint64_t nameAt = 20 + 8 * uint64_t(n);
    for (size_t k = 0; k < n; ++k) {
        size_t i = order[k];
        // Each entry holds the name's offset from the start of the image and the text's offset
        // from the start of a block.
        write_u32_le(p + 20 + 8 * k, uint32_t(nameAt));
        write_u32_le(p + 24 + 8 * k, uint32_t(slot[i]));
        std::memcpy(p + nameAt, names[i].data(), names[i].size());
        nameAt += names[i].size() + 1;
        for (size_t b = 0; b < texts.size(); ++b) {
            if (i < texts[b].size()) std::memcpy(p + area + b * blockSize + slot[i], texts[b][i].data(), texts[b][i].size());
        }
    }
    return image;
}

bool db_load_texts(const void* bytes, size_t count, std::string& image, WarningList& warnings, std::string& error) {
    sqlite3* db = db_open(bytes, count, error);
    if (!db) return false;
    int64_t version = db_query_integer(db, "PRAGMA user_version");
    // SQLite gives 0 for a user_version that was not set, and version 2 is then written.
    uint32_t v = version == 0 ? 2 : uint32_t(version);
    sqlite3_stmt* st = db_select_rows(db, "TEXTS", "*");
    if (!st) {
        sqlite3_close(db);
        error = "it has no table TEXTS";
        return false;
    }
    int nameColumn = db_column_index(st, "Name");
    std::vector<int> columns;
    for (const char* language : kLanguages) {
        int index = db_column_index(st, language);
        if (index < 0) warnings.push_back(std::string("TEXTS: no column ") + language + " (its texts empty)");
        // A missing language is kept as -1, so that the languages after it stay in their own
        // blocks.
        columns.push_back(index);
    }
    // Further blocks are taken up to the first gap: with Block7 and Block9 but no Block8, just
    // Block7 is read.
    for (int extra = 7;; ++extra) {
        int index = db_column_index(st, ("Block" + std::to_string(extra)).c_str());
        if (index < 0) break;
        columns.push_back(index);
    }

    std::vector<std::string> names;
    std::vector<std::vector<std::string>> texts(columns.size());
    std::unordered_set<std::string> seen;
    int64_t row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++row;
        const std::string prefix = "TEXTS row " + std::to_string(row) + ": ";
        bool lost = false;
        std::string name = nameColumn < 0 ? std::string()
                                          : text_to_console(db_column_text(st, nameColumn), false, lost);
        if (name.empty()) {
            warnings.push_back(prefix + "no name: skipped");
            continue;
        }
        // Names are compared after conversion to console bytes, and the first row of a name wins.
        // Both skips come before anything is stored, so names[k] and texts[b][k] keep the same k.
        if (!seen.insert(name).second) {
            warnings.push_back(prefix + "the name " + bounded(name) + " again: skipped");
            continue;
        }
        for (size_t b = 0; b < columns.size(); ++b) {
            std::string text;
            int c = columns[b];
            // The type is asked for before any value is read, because SQLite leaves it undefined
            // after a conversion.
            int kind = c < 0 ? SQLITE_NULL : sqlite3_column_type(st, c);
            if (kind == SQLITE_BLOB) {
                const void* blob = sqlite3_column_blob(st, c);
                int size = sqlite3_column_bytes(st, c);
                if (blob && size > 0) text.assign(static_cast<const char*>(blob), size_t(size));
            } else if (kind != SQLITE_NULL) {
                bool textLost = false;
                text = text_to_console(db_column_text(st, c), true, textLost);
                if (textLost) warnings.push_back(prefix + bounded(name) + ": a character the game's text cannot show ('?' taken)");
            }
            // The game reads a text up to its first NUL.
            size_t nul = text.find('\0');
            if (nul != std::string::npos) text.resize(nul);
            texts[b].push_back(std::move(text));
        }
        names.push_back(std::move(name));
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    image = realtime_image_build(v, names, texts);
    return true;
}

bool texts_database_load(std::string& image) {
    const char* path = "text/realtime.sqlite3";
    const char* consolePath = "text/realtime.dat";
    std::string bytes, error;
    if (!database_file_read(path, bytes)) return false;
    WarningList warnings;
    // The db_open error and a missing table end up below: the console file is used if there is
    // one, otherwise the game stops. Without the database file the function has already returned
    // false, silently.
    if (db_load_texts(bytes.data(), bytes.size(), image, warnings, error)) {
        log_printf("PC: texts from %s: %u bytes%s\n", path, unsigned(image.size()), warnings.empty() ? "" : " (warnings below)");
        database_warnings_log("texts", warnings);
        return true;
    }
    if (console_form_exists(consolePath)) {
        log_printf("PC: texts: %s: %.300s; %s is read\n", path, error.c_str(), consolePath);
        return false;
    }
    fatal_error("The texts' database %s: %.300s.", path, error.c_str());
}
