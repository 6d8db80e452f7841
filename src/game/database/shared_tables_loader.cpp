/*
 * Turns a SQLite database held in memory into the console's paint colour image, its name strings
 * and two race display table blocks, and hands out copies of them by kind. Colours are read first
 * and sorted by code, because the rows that give cars their colours are checked against them; the
 * image builder then lays both out and pools their names. Problem rows are skipped or mended with
 * a warning, and the caller's images change only when the whole load succeeds. The run-wide copy
 * sits behind one mutex and a flag that allows a single attempt until it is reset.
 */
#include "game/database/shared_tables_loader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

#include "base/log/log.h"
#include "game/database/car_database_load.h"
#include "game/database/console_formats.h"
#include "game/database/console_text.h"
#include "game/database/database_services.h"
#include "game/database/labels.h"

namespace {
struct ColourEntry {
    uint32_t code = 0;
    uint32_t swatch = 0;
    std::string nameIntl, nameJp;
};
struct CarColourEntry {
    uint64_t code = 0;
    // The Car cell as the car's first kept row spells it. It orders the colour lists, while code
    // orders the car records.
    std::string text;
    std::vector<std::pair<int64_t, uint32_t>> colours;  // position, colour code
};

// Reads one name cell as console bytes. A blob is taken byte for byte, which is how
// db_bind_field() stores a string it could not convert; anything else goes through
// text_to_console(). An absent column (-1), a NULL and an empty blob give an empty name, and lost
// is cleared on each call, so one flag can serve several columns.
std::string name_of(sqlite3_stmt* st, int column, bool& lost) {
    lost = false;
    if (column < 0) return {};
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return {};
        case SQLITE_BLOB: {
            const void* blob = sqlite3_column_blob(st, column);
            int size = sqlite3_column_bytes(st, column);
            return blob && size > 0 ? std::string(static_cast<const char*>(blob), size_t(size)) : std::string();
        }
        default:
            return text_to_console(db_column_text(st, column), true, lost);
    }
}

// Binary search, so colours must already be sorted by code as read_colours() leaves them. The
// pointer aims into the vector, which lets build_colour_image() turn it back into an index; it is
// null for an unknown code.
const ColourEntry* find_colour(const std::vector<ColourEntry>& colours, uint32_t code) {
    auto at = std::lower_bound(colours.begin(), colours.end(), code, [](const ColourEntry& c, uint32_t v) { return c.code < v; });
    return at != colours.end() && at->code == code ? &*at : nullptr;
}

// Fills colours from COLOR, sorted by code and without duplicates: the first row with a code wins
// and later ones are skipped with a warning. A missing table is a warning too, and leaves found as
// it was.
void read_colours(sqlite3* db, std::vector<ColourEntry>& colours, WarningList& warnings, int& found) {
    sqlite3_stmt* st = db_select_rows(db, "COLOR", "*");
    if (!st) {
        warnings.push_back("COLOR: no such table (no car has a colour)");
        return;
    }
    ++found;
    const int code = db_column_index(st, "Code"), intl = db_column_index(st, "NameIntl"), jp = db_column_index(st, "NameJp");
    const int swatch[3] = {db_column_index(st, "Red"), db_column_index(st, "Green"), db_column_index(st, "Blue")};
    std::unordered_map<uint32_t, bool> seen;
    int64_t row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++row;
        const std::string prefix = "COLOR row " + std::to_string(row) + ": ";
        int64_t value = 0;
        // The range stops one short of the 32-bit maximum, so 4294967295 can never be a stored
        // colour. A NULL Code reads as 0 and is therefore taken as colour 0.
        if (code < 0 || !db_column_integer(st, code, value) || value < 0 || value > 4294967294LL) {
            warnings.push_back(prefix + "no colour code (0 .. 4294967294): skipped");
            continue;
        }
        ColourEntry c;
        c.code = uint32_t(value);
        if (!seen.emplace(c.code, true).second) {
            warnings.push_back(prefix + "its code again: skipped");
            continue;
        }
        bool lost = false;
        c.nameIntl = name_of(st, intl, lost);
        if (lost) warnings.push_back(prefix + "a character the game's text cannot show ('?' taken)");
        c.nameJp = name_of(st, jp, lost);
        if (lost) warnings.push_back(prefix + "a character the game's text cannot show ('?' taken)");
        // An absent swatch column gives 0 without a warning. A value out of range is clamped (300
        // becomes 255, -5 becomes 0), and text that is not a number becomes 0.
        for (int k = 0; k < 3; ++k) {
            int64_t v = 0;
            if (swatch[k] >= 0) {
                bool ok = db_column_integer(st, swatch[k], v);
                if (!ok || v < 0 || v > 255) {
                    warnings.push_back(prefix + "a swatch value that is not 0 .. 255: cut to fit");
                    v = ok && v > 255 ? 255 : 0;
                }
            }
            // Red lands in bits 0 to 7, green in 8 to 15 and blue in 16 to 23: red 255, green 128,
            // blue 0 give 0x0080FF.
            c.swatch |= uint32_t(v) << (8 * k);
        }
        colours.push_back(std::move(c));
    }
    sqlite3_finalize(st);
    // find_colour() depends on this order. The codes are unique by now, so an unstable sort still
    // has one possible result.
    std::sort(colours.begin(), colours.end(), [](const ColourEntry& a, const ColourEntry& b) { return a.code < b.code; });
}

// Groups CAR_COLOR rows by car, in order of each car's first kept row. It needs the finished,
// sorted colours, since a row naming an unknown colour is dropped; a car whose rows are all
// dropped gets no entry.
void read_car_colours(sqlite3* db, const std::vector<ColourEntry>& colours, std::vector<CarColourEntry>& cars,
                      WarningList& warnings, int& found) {
    sqlite3_stmt* st = db_select_rows(db, "CAR_COLOR", "*");
    if (!st) {
        warnings.push_back("CAR_COLOR: no such table (no car has a colour)");
        return;
    }
    ++found;
    const int car = db_column_index(st, "Car"), position = db_column_index(st, "Position"), color = db_column_index(st, "Color");
    std::unordered_map<uint64_t, size_t> index;
    int64_t row = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
        ++row;
        const std::string prefix = "CAR_COLOR row " + std::to_string(row) + ": ";
        std::string text = car < 0 ? std::string() : db_column_text(st, car);
        uint64_t code = 0;
        if (!label_to_code(text, code) || code == 0) {
            warnings.push_back(prefix + "no car (a label or #<hex code>): skipped");
            continue;
        }
        int64_t place = 0;
        // Without a Position column all places stay 0, and the stable sort in build_colour_image()
        // then keeps the rows in reading order.
        if (position >= 0 && !db_column_integer(st, position, place)) {
            warnings.push_back(prefix + "Position is not a whole number: 0 taken");
            place = 0;
        }
        int64_t colour = 0;
        // 4294967295 passes this test but cannot be in COLOR, so the lookup below rejects it with
        // the other message.
        if (color < 0 || !db_column_integer(st, color, colour) || colour < 0 || colour > 4294967295LL) {
            warnings.push_back(prefix + "no colour code: skipped");
            continue;
        }
        // The game stops at the name of a colour it cannot find, so such a row is not kept.
        bool known = find_colour(colours, uint32_t(colour)) != nullptr;
        if (!known) {
            warnings.push_back(prefix + "colour " + std::to_string(colour) +
                               " is not in COLOR (the game would stop at its name): skipped");
            continue;
        }
        // The map holds positions in cars rather than pointers, because cars may reallocate as it
        // grows. Rows that spell one car differently but give the same code join the same entry.
        auto [at, added] = index.emplace(code, cars.size());
        if (added) cars.push_back({code, text, {}});
        cars[at->second].colours.push_back({place, uint32_t(colour)});
    }
    sqlite3_finalize(st);
}

// Lays out the image: a 24-byte header, 16 bytes per car, the colour lists behind their count,
// then the colour table behind its count with 16 bytes per colour. Expects colours sorted by code;
// it reorders each car's own colours by position, with ties left in row order.
void build_colour_image(std::vector<ColourEntry>& colours, std::vector<CarColourEntry>& cars, SharedImages& images) {
    for (CarColourEntry& c : cars) {
        std::stable_sort(c.colours.begin(), c.colours.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    std::vector<size_t> listOrder(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) listOrder[i] = i;
    // The lists follow the order of the cars' text, but the car records below follow their codes,
    // so two index arrays are sorted and cars itself stays put.
    std::stable_sort(listOrder.begin(), listOrder.end(), [&](size_t a, size_t b) { return cars[a].text < cars[b].text; });
    std::vector<uint32_t> listArea, listOffset(cars.size());
    for (size_t i : listOrder) {
        // Offsets count from the start of the list area, whose first 4 bytes hold the count. If
        // the first car has three colours, its list is at 4 and the next car's at 4 + 12 = 16.
        listOffset[i] = uint32_t(4 + 4 * listArea.size());
        for (const auto& [place, code] : cars[i].colours) listArea.push_back(code);
    }
    std::vector<size_t> codeOrder(cars.size());
    for (size_t i = 0; i < cars.size(); ++i) codeOrder[i] = i;
    std::sort(codeOrder.begin(), codeOrder.end(), [&](size_t a, size_t b) { return cars[a].code < cars[b].code; });

    // Names: the colours of the list area first, in its order, then the rest in code order.
    std::vector<std::string> pool;
    std::map<std::string, uint32_t> poolIndex;
    // Gives each distinct string one pool index, so colours that share a name share the entry.
    auto place = [&](const std::string& s) {
        auto [at, added] = poolIndex.emplace(s, uint32_t(pool.size()));
        if (added) pool.push_back(s);
        return at->second;
    };
    std::vector<std::pair<uint32_t, uint32_t>> nameOf(colours.size());
    std::vector<bool> named(colours.size(), false);
    // Numbers a colour's two names once, international before Japanese. The flag matters because a
    // colour may stand in many cars' lists; the order of these calls decides the order of the
    // pool.
    auto name = [&](size_t k) {
        if (named[k]) return;
        named[k] = true;
        uint32_t intl = place(colours[k].nameIntl);
        nameOf[k] = {intl, place(colours[k].nameJp)};
    };
    for (uint32_t code : listArea) {
        if (const ColourEntry* c = find_colour(colours, code)) name(size_t(c - colours.data()));
    }
    for (size_t k = 0; k < colours.size(); ++k) name(k);

    // With 2 cars, 3 listed codes and 2 colours: lists = 24 + 32 = 56, table = 56 + 4 + 12 = 72,
    // total = 72 + 4 + 32 = 108 bytes.
    const size_t n = cars.size();
    const size_t lists = 24 + 16 * n;
    const size_t table = lists + 4 + 4 * listArea.size();
    const size_t total = table + 4 + 16 * colours.size();
    std::string image(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(image.data());
    std::memcpy(p, "KZQX", 4);
    write_u32_le(p + 8, uint32_t(n));
    write_u32_le(p + 12, uint32_t(lists));
    write_u32_le(p + 16, uint32_t(table));
    write_u32_le(p + 20, uint32_t(total));
    for (size_t k = 0; k < n; ++k) {
        const CarColourEntry& c = cars[codeOrder[k]];
        write_u64_le(p + 24 + 16 * k, c.code);
        write_u32_le(p + 32 + 16 * k, uint32_t(c.colours.size()));
        // listOffset is indexed like cars, not like the sorted records, hence the detour through
        // codeOrder.
        write_u32_le(p + 36 + 16 * k, listOffset[codeOrder[k]]);
    }
    write_u32_le(p + lists, uint32_t(listArea.size()));
    for (size_t k = 0; k < listArea.size(); ++k) write_u32_le(p + lists + 4 + 4 * k, listArea[k]);
    write_u32_le(p + table, uint32_t(colours.size()));
    for (size_t k = 0; k < colours.size(); ++k) {
        uint8_t* e = p + table + 4 + 16 * k;
        write_u32_le(e, colours[k].code);
        write_u32_le(e + 4, nameOf[k].first);
        write_u32_le(e + 8, nameOf[k].second);
        write_u32_le(e + 12, colours[k].swatch);
    }
    images.carcolor = std::move(image);
    // The table entries above hold indices into this pool, so the image and its names must come
    // from the same run and be replaced together.
    images.colourNames = string_block_build(pool, 0xFFFF, true);
}
}  // namespace

const std::vector<DbColumn>& color_columns() {
    static const std::vector<DbColumn> columns = {
        {"Code", "INTEGER", "the colour's code, as CAR_COLOR's Color and a saved car's colour refer to it; unique, never 4294967295"},
        {"NameIntl", "TEXT", "the colour's name for the international editions (US, UK, French, German, Italian, Spanish)"},
        {"NameJp", "TEXT", "the colour's name for Japan"},
        {"Red", "INTEGER", "the swatch shown in the colour menus: red, 0 to 255"},
        {"Green", "INTEGER", "green, 0 to 255"},
        {"Blue", "INTEGER", "blue, 0 to 255"},
    };
    return columns;
}

const std::vector<DbColumn>& car_color_columns() {
    static const std::vector<DbColumn> columns = {
        {"Car", "TEXT", "the car, as CAR's Label"},
        {"Position", "INTEGER", "the colour's place in the car's list, 0 first: the order in which the game offers them"},
        {"Color", "INTEGER", "the colour, as COLOR's Code"},
    };
    return columns;
}

// Loads all four tables from a database in memory. Work goes into a local result that is moved to
// images at the end, so a failure leaves images untouched, though warnings may already have been
// added. Finding one of the four tables is enough; the others then contribute empty data and
// warnings.
bool db_load_shared_tables(const void* bytes, size_t count, SharedImages& images, WarningList& warnings, std::string& error) {
    sqlite3* db = db_open(bytes, count, error);
    if (!db) return false;
    uint16_t version = uint16_t(db_query_integer(db, "PRAGMA user_version"));
    // user_version is cut to 16 bits. A file that never set it reads as 0, as does a failed query,
    // and gets this default.
    if (version == 0) version = 2052;
    SharedImages out;
    int found = 0;
    KnownNames known;
    for (const TableDescription& table : db_mode_table_schemas()) {
        bool present = false;
        std::string records = db_load_table(db, table, nullptr, nullptr, warnings, present);
        found += present;
        std::string block = table_block_build(table.recordSize, version, 0xFFFF, records);
        (std::string(table.name) == "RACE_MODE" ? out.raceModes : out.raceDetails) = std::move(block);
        known_names_add(table, known);
    }
    std::vector<ColourEntry> colours;
    std::vector<CarColourEntry> cars;
    read_colours(db, colours, warnings, found);
    read_car_colours(db, colours, cars, warnings, found);
    // These two tables have no TableDescription for known_names_add(), so their names are entered
    // by hand, in lower case. They must be in place before extras_read() runs.
    known["color"] = {"code", "nameintl", "namejp", "red", "green", "blue"};
    known["car_color"] = {"car", "position", "color"};
    extras_read(db, known, out.extras);
    // Closed before the check on found, so that both ways out leave no open connection.
    sqlite3_close(db);
    if (found == 0) {
        error = "it has none of the shared tables (RACE_MODE, RACE_DETAIL, COLOR, CAR_COLOR)";
        return false;
    }
    build_colour_image(colours, cars, out);
    images = std::move(out);
    return true;
}

// Passes an open database through the same loader by serializing it to bytes first. Warnings are
// dropped; the buffer belongs to SQLite's allocator and is released with sqlite3_free() on success
// and failure alike.
bool db_reload_shared_tables(sqlite3* db, SharedImages& images, std::string& error) {
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    if (!bytes) {
        error = "the database cannot be read";
        return false;
    }
    WarningList ignored;
    bool ok = db_load_shared_tables(bytes, size_t(size), images, ignored, error);
    sqlite3_free(bytes);
    return ok;
}

namespace {
// Guards the three variables below; the functions that touch them run with it held.
std::mutex g_tables_lock;
bool g_tried = false;
bool g_tables_loaded = false;
SharedImages g_tables_images;

// Runs under g_tables_lock. A file that cannot be read is passed over in silence and leaves
// nothing loaded; a file that is read but refused ends the game, unless the console's own
// carcolor.db is there to fall back on.
void shared_database_read() {
    const char* path = "database/common.sqlite3";
    std::string bytes, error;
    WarningList warnings;
    if (!database_file_read(path, bytes)) return;
    if (db_load_shared_tables(bytes.data(), bytes.size(), g_tables_images, warnings, error)) {
        g_tables_loaded = true;
        log_printf("PC: colours and race modes from %s%s\n", path, warnings.empty() ? "" : " (warnings below)");
        database_warnings_log("shared database", warnings);
    } else if (console_form_exists("database/carcolor.db")) {
        log_printf("PC: shared database: %s: %.300s; the .db files are read\n", path, error.c_str());
    } else {
        fatal_error("The shared database %s: %.300s.", path, error.c_str());
    }
}
}  // namespace

const uint8_t* shared_database_load_once(int kind, size_t* size) {
    std::lock_guard<std::mutex> lock(g_tables_lock);
    if (!g_tried) {
        // Set before the read, so a missing or refused file is not tried again on the next call.
        g_tried = true;
        shared_database_read();
    }
    // Written before any refusal, so a null result comes with size 0.
    if (size) *size = 0;
    if (!g_tables_loaded || kind < 0 || kind > 2) return nullptr;
    const std::string& first = kind == 1 ? g_tables_images.raceModes : kind == 2 ? g_tables_images.raceDetails : g_tables_images.carcolor;
    return database_block_copy(first, kind == 0 ? &g_tables_images.colourNames : nullptr, size);
}

// Makes the next shared_database_load_once() read the file again, and drops the images held here.
void shared_database_reset_for_test() {
    std::lock_guard<std::mutex> lock(g_tables_lock);
    g_tried = false;
    g_tables_loaded = false;
    g_tables_images = SharedImages{};
}
