/*
 * Moves a game configuration between its in-memory form and an SQLite database with one table per
 * section. Going out, gcf_to_sqlite walks the table shapes, creates a table for each section the
 * configuration has and fills it through insert_rows; coming in, gcf_from_sqlite finds the known
 * tables by name, picks an ordering for each and hands the rows to read_rows, which repairs or
 * skips bad cells and reports them as warnings. The column order in shapes() is shared knowledge:
 * the INSERT statements and the bind calls rely on positions, while reading goes by column name.
 * gcf_store_file stands apart and puts the raw bytes of a file into an existing database, in a
 * table the reader does not look at.
 */
#include "game/database/gcf_sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/database/console_text.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_loader.h"

namespace {
// Describes how one section kind is stored. The placeholders in insert are positional, so a column
// added here also needs a placeholder, a bind in insert_rows at the same place and a lookup in
// read_rows.
struct TableShape {
    int32_t kind;
    const char* comment;
    std::vector<DbColumn> columns;
    const char* insert;
};

// Built once on the first call and shared afterwards, so references into it stay valid. Its order
// is the order in which gcf_to_sqlite creates the tables. Table names are not held here: they come
// from gcf_section_name, and the names in the INSERT texts must agree with them.
const std::vector<TableShape>& shapes() {
    static const std::vector<TableShape> table = {
        {kGcfGeneral, "section general (kind 0x0): the title page's two timings",
         {{"setting", "TEXT PRIMARY KEY", "idle_seconds or demo_time_limit"},
          {"value", "INTEGER", "idle_seconds: seconds without input on the title page before the attract demo starts; "
                               "demo_time_limit: the attract demo race's length in seconds"}},
         "INSERT INTO general VALUES (?, ?)"},
        {kGcfCars, "section cars (kind 0xE): the arcade mode's car lists by category",
         {{"position", "INTEGER", "the row's place, 1 first: a category's cars in this order, categories in the order of their first car"},
          {"category", "TEXT", "the arcade car select's class, such as CLASS_A"},
          {"car", "TEXT", "the car's code"},
          {"race", "TEXT", "the car's own arcade race code (empty: none of its own)"},
          {"selectable", "INTEGER", "1 when the car can be chosen, any other value locked"},
          {"level", "INTEGER", "the arcade level that opens the car"},
          {"race_step", "INTEGER", "added to the last character of the arcade race code"}},
         "INSERT INTO cars VALUES (?, ?, ?, ?, ?, ?, ?)"},
        {kGcfCourses, "section courses (kind 0x8): the course lists by game mode",
         {{"position", "INTEGER", "the row's place, 1 first: a list's courses in this order, lists in the order of their first course"},
          {"list", "TEXT", "the game mode, such as SINGLE_RACE; a course's index in its list is its number in that mode"},
          {"course", "TEXT", "the course's code (a COURSE row's label)"},
          {"available", "INTEGER", "1 when the course can be chosen, any other value locked"},
          {"flag", "INTEGER", "not read by the game"},
          {"level", "INTEGER", "the arcade level that opens the course"},
          {"length", "INTEGER", "length in metres, shown in the course's information"}},
         "INSERT INTO courses VALUES (?, ?, ?, ?, ?, ?, ?)"},
        {kGcfEvents, "section events (kind 0x4): the career events",
         {{"event", "TEXT PRIMARY KEY", "the event's race code (an EVENT row's label)"},
          {"requirement", "INTEGER", "the licence progress at which the event opens (0: at once)"}},
         "INSERT INTO events VALUES (?, ?)"},
        {kGcfBestTimes, "section best_times (kind 0x6): the courses whose best time is kept",
         {{"course", "TEXT PRIMARY KEY", "a course code"}, {"value", "INTEGER", "not read by the game"}},
         "INSERT INTO best_times VALUES (?, ?)"},
        {kGcfServices, "section services (kind 0xA): the shops' service prices",
         {{"service", "TEXT PRIMARY KEY", "car_wash, oil_change, wheel, or initial (the money a new game starts with)"},
          {"price", "INTEGER", "price in credits (the Japanese edition shows 100 times the value, in yen)"}},
         "INSERT INTO services VALUES (?, ?)"},
        {kGcfDemos, "section demos (kind 0xC): the attract demos, in the order they are shown",
         {{"position", "INTEGER", "the row's place, 1 first"},
          {"race", "TEXT", "the demo's race code"},
          {"course", "TEXT", "its course code"},
          {"shop_car", "TEXT", "a car code shown in the demo (empty: none)"},
          {"shop_car_position", "INTEGER", "that car's place"},
          {"requirement", "INTEGER", "the licence progress from which the demo is shown"}},
         "INSERT INTO demos VALUES (?, ?, ?, ?, ?, ?)"},
        {kGcfCardDemos, "section card_demos (kind 0xD): the memory card's demo replays",
         {{"position", "INTEGER", "the row's place, 1 first"},
          {"demo", "TEXT", "the demo replay's name"},
          {"level", "INTEGER", "the licence progress at which it is offered"}},
         "INSERT INTO card_demos VALUES (?, ?, ?)"},
        {kGcfPrizes, "section prizes (kind 0xF): the prize car sets",
         {{"position", "INTEGER", "the row's place, 1 first: a set's cars in this order"},
          {"prize_set", "TEXT", "what the set is won for"},
          {"car", "TEXT", "the car's code"},
          {"color", "INTEGER", "the car's colour index, -1 for any"},
          {"weight", "INTEGER", "the car's chance against the other cars of its set"},
          {"unknown", "INTEGER", "not read by the game"}},
         "INSERT INTO prizes VALUES (?, ?, ?, ?, ?, ?)"},
    };
    return table;
}

// Opens a transaction that it does not close; gcf_store_file ends it with COMMIT or ROLLBACK.
// Dropping the table first lets a second store replace the earlier one. The newline after each SQL
// comment is needed, since the comment would otherwise swallow the rest of the statement.
const char* const kGcfFileSql =
    "BEGIN; DROP TABLE IF EXISTS gcf_file; CREATE TABLE gcf_file (  -- the whole .gcf this database was made of, "
    "sections no table holds included; nothing in the game reads it\n"
    "    file BLOB                            -- the file's bytes\n"
    ")";

// Strips spaces and tabs only, so line breaks stay. For two spaces, CLASS_A and a tab, a stops at
// 2 and b at 9, giving the seven characters between. In an all-blank string a runs up to b and the
// result is empty.
std::string trimmed(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return s.substr(a, b - a);
}

// A column the table lacks (index below 0), a NULL and a blank cell all come out as the empty
// string, so callers need a single test for "nothing there".
std::string column_text(sqlite3_stmt* st, int column) {
    if (column < 0 || sqlite3_column_type(st, column) == SQLITE_NULL) return {};
    return trimmed(db_column_text(st, column));
}

// One table being read: its name and row counter, for the warnings about its rows.
struct TableRead {
    std::string table;
    // Counts rows in the order they are read, skipped ones included, starting from 1 at the first
    // row. It is not the value of the position column.
    int64_t row = 0;
    GcfWarnings* warnings;
    void warn(const std::string& text) const {
        warnings->push_back(table + " row " + std::to_string(row) + ": " + text);
    }
};

// Turns whatever type the cell holds into a 32-bit number. A missing column, NULL or blank text
// gives 0 silently; anything else that is not a whole number in range gives 0 with a warning.
// SQLite lets a cell hold a type other than its column's declared one, hence the switch on the
// cell itself.
int32_t gcf_integer(sqlite3_stmt* st, int column, const char* name, const TableRead& t) {
    if (column < 0) return 0;
    switch (sqlite3_column_type(st, column)) {
        case SQLITE_NULL:
            return 0;
        case SQLITE_INTEGER: {
            int64_t v = sqlite3_column_int64(st, column);
            // A stored integer can have 64 bits: 2147483648 is one too many, so it leaves the
            // switch and is reported instead of being cut down.
            if (v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
            break;
        }
        case SQLITE_FLOAT: {
            double d = sqlite3_column_double(st, column);
            // 3.0 is taken as 3, while 3.5 differs from its floor and is reported. The range test
            // comes before the cast because converting an out-of-range double to int32_t is
            // undefined; it also turns away infinities, which equal their own floor.
            if (d == std::floor(d) && d >= -2147483648.0 && d <= 2147483647.0) return int32_t(d);
            break;
        }
        case SQLITE_TEXT: {
            std::string text = column_text(st, column);
            if (text.empty()) return 0;
            const char* s = text.c_str();
            // strtoll skips leading white space of its own accord, including line breaks that
            // trimming leaves in place. Requiring a digit, or a sign followed by a digit, at the
            // very start rules that out.
            bool shaped = (s[0] >= '0' && s[0] <= '9') || ((s[0] == '-' || s[0] == '+') && s[1] >= '0' && s[1] <= '9');
            // strtoll works on a C string and would stop at an embedded zero byte, so such text is
            // refused beforehand.
            if (!shaped || text.find('\0') != std::string::npos) break;
            // strtoll reports overflow through errno, which it does not clear on success; an old
            // value left there would make a good number look bad.
            errno = 0;
            char* end = nullptr;
            long long v = std::strtoll(s, &end, 10);
            // The whole text must have been consumed: "+12" gives 12, but "12a" and "1.5" leave
            // characters behind and are reported.
            if (errno == 0 && end == s + text.size() && v >= INT32_MIN && v <= INT32_MAX) return int32_t(v);
            break;
        }
        // A blob has no reading as a number and goes to the warning.
        default:
            break;
    }
    t.warn(std::string(name) + " " + warning_quote(column_text(st, column)) + " is not a whole number: 0 taken");
    return 0;
}

// Binds texts and numbers as two runs of consecutive parameters. With numbersFirst false, one text
// and one number become parameters 1 and 2, matching the name and value columns of the named
// tables.
bool insert_row(sqlite3_stmt* st, const std::vector<std::string>& texts, const std::vector<int64_t>& numbers,
                bool numbersFirst) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset must
    // come before the binds on every row after the first.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int p = 1;
    // Takes p by reference, so numbering continues from wherever the texts or numbers before it
    // stopped.
    auto bindNumbers = [&]() {
        for (int64_t v : numbers) sqlite3_bind_int64(st, p++, v);
    };
    if (numbersFirst) bindNumbers();
    for (const std::string& t : texts) sqlite3_bind_text64(st, p++, t.data(), t.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    if (!numbersFirst) bindNumbers();
    return sqlite3_step(st) == SQLITE_DONE;
}

// Rows of one kind as (texts, numbers); a position number goes first where the table has one.
bool insert_rows(sqlite3_stmt* st, const GcfConfig& c, int32_t kind) {
    // Positions start at 1 and have no gaps. They are derived from the index, so rows read with
    // positions 10, 20 and 30 are written back as 1, 2 and 3.
    auto pos = [](size_t i) { return int64_t(i) + 1; };
    // Each case stops at the first row that fails and leaves the statement to the caller, which
    // reads the error message and finalizes it. Texts are bound with their length, so an empty
    // string is stored as empty text, not NULL.
    switch (kind) {
        // The two settings are fields of the configuration, not a list, so this table gets exactly
        // two rows even when both values are 0.
        case kGcfGeneral: {
            sqlite3_reset(st);
            bool ok = true;
            const std::pair<const char*, int32_t> rows[] = {{"idle_seconds", c.idle_seconds},
                                                            {"demo_time_limit", c.demo_time_limit}};
            for (const auto& [name, value] : rows) {
                sqlite3_reset(st);
                sqlite3_bind_text(st, 1, name, -1, SQLITE_TRANSIENT);
                sqlite3_bind_int64(st, 2, value);
                ok = ok && sqlite3_step(st) == SQLITE_DONE;
                if (!ok) return false;
            }
            return ok;
        }
        case kGcfCars:
            for (size_t i = 0; i < c.cars.size(); ++i) {
                const GcfCarRow& r = c.cars[i];
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, pos(i));
                sqlite3_bind_text64(st, 2, r.category.data(), r.category.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 3, r.car.data(), r.car.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 4, r.race.data(), r.race.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_int64(st, 5, r.selectable);
                sqlite3_bind_int64(st, 6, r.level);
                sqlite3_bind_int64(st, 7, r.race_step);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
            }
            return true;
        case kGcfCourses:
            for (size_t i = 0; i < c.courses.size(); ++i) {
                const GcfCourseRow& r = c.courses[i];
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, pos(i));
                sqlite3_bind_text64(st, 2, r.list.data(), r.list.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 3, r.course.data(), r.course.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_int64(st, 4, r.available);
                sqlite3_bind_int64(st, 5, r.flag);
                sqlite3_bind_int64(st, 6, r.level);
                sqlite3_bind_int64(st, 7, r.length);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
            }
            return true;
        case kGcfEvents:
        case kGcfBestTimes:
        // The name is the primary key in these three tables. Two entries of the same name in the
        // configuration therefore make the second insert fail, and with it the whole conversion.
        case kGcfServices: {
            const auto& rows = kind == kGcfEvents ? c.events : kind == kGcfBestTimes ? c.best_times : c.services;
            for (const GcfNamedValue& v : rows) {
                if (!insert_row(st, {v.name}, {v.value}, false)) return false;
            }
            return true;
        }
        // Card demos have the same name and value form as the lists above, but they get a position
        // column instead of a unique name, so repeated names are kept and their order survives.
        case kGcfCardDemos:
            for (size_t i = 0; i < c.card_demos.size(); ++i) {
                const GcfNamedValue& v = c.card_demos[i];
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, pos(i));
                sqlite3_bind_text64(st, 2, v.name.data(), v.name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_int64(st, 3, v.value);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
            }
            return true;
        case kGcfDemos:
            for (size_t i = 0; i < c.demos.size(); ++i) {
                const GcfDemoRow& d = c.demos[i];
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, pos(i));
                sqlite3_bind_text64(st, 2, d.race.data(), d.race.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 3, d.course.data(), d.course.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 4, d.shop_car.data(), d.shop_car.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_int64(st, 5, d.shop_car_position);
                sqlite3_bind_int64(st, 6, d.requirement);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
            }
            return true;
        case kGcfPrizes:
            for (size_t i = 0; i < c.prizes.size(); ++i) {
                const GcfPrizeRow& r = c.prizes[i];
                sqlite3_reset(st);
                sqlite3_bind_int64(st, 1, pos(i));
                sqlite3_bind_text64(st, 2, r.prize_set.data(), r.prize_set.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_text64(st, 3, r.car.data(), r.car.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
                sqlite3_bind_int64(st, 4, r.color);
                sqlite3_bind_int64(st, 5, r.weight);
                sqlite3_bind_int64(st, 6, r.unknown);
                if (sqlite3_step(st) != SQLITE_DONE) return false;
            }
            return true;
        // A kind without a table has nothing to write, which counts as success.
        default:
            return true;
    }
}

// Reads the rows of one table into the configuration by its kind's rules.
void read_rows(sqlite3_stmt* st, int32_t kind, const std::string& table, GcfConfig& c, GcfWarnings& warnings) {
    // Holds a pointer to the caller's list, so row warnings and the missing-column warnings land
    // in the same place in the order they arise.
    TableRead t{table, 0, &warnings};
    // Looks a column up once, before the first step, and warns once per table instead of once per
    // row. The -1 it returns for a missing column is passed on unchanged: column_text and
    // gcf_integer both accept it and give the empty string or 0.
    auto need = [&](const char* name) {
        int index = db_column_index(st, name);
        if (index < 0) warnings.push_back(table + ": no \"" + name + "\" column (its values taken as 0 / empty)");
        return index;
    };
    auto text = [&](int index) { return column_text(st, index); };
    auto number = [&](int index, const char* name) { return gcf_integer(st, index, name, t); };

    if (kind == kGcfGeneral) {
        int setting = need("setting"), value = need("value");
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            // Read before the name is checked, so a row with an unknown setting and a bad value
            // yields two warnings.
            int32_t v = number(value, "value");
            // Setting names match in any letter case. When a setting appears twice the later row
            // wins, unlike the named lists below, where the first one is kept.
            std::string name = text_lower(text(setting));
            if (name == "idle_seconds") {
                c.idle_seconds = v;
            } else if (name == "demo_time_limit") {
                c.demo_time_limit = v;
            } else {
                t.warn(warning_quote(name) + " is not a setting (idle_seconds, demo_time_limit): skipped");
            }
        }
    } else if (kind == kGcfCars) {
        int category = need("category"), car = need("car"), race = need("race"), selectable = need("selectable"),
            level = need("level"), step = need("race_step");
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            GcfCarRow r{text(category), text(car), text(race)};
            // The keys are tested before the numbers are read, so a skipped row gives one warning
            // and not a further one for each bad number. If a key column is missing altogether,
            // its text is empty in every row and all rows are skipped.
            if (r.category.empty() || r.car.empty()) {
                t.warn("a car without its category or code: skipped");
                continue;
            }
            r.selectable = number(selectable, "selectable");
            r.level = number(level, "level");
            r.race_step = number(step, "race_step");
            c.cars.push_back(std::move(r));
        }
    } else if (kind == kGcfCourses) {
        int list = need("list"), course = need("course"), available = need("available"), flag = need("flag"),
            level = need("level"), length = need("length");
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            GcfCourseRow r{text(list), text(course)};
            if (r.list.empty() || r.course.empty()) {
                t.warn("a course without its list or code: skipped");
                continue;
            }
            r.available = number(available, "available");
            r.flag = number(flag, "flag");
            r.level = number(level, "level");
            r.length = number(length, "length");
            c.courses.push_back(std::move(r));
        }
    } else if (kind == kGcfDemos) {
        int race = need("race"), course = need("course"), shop = need("shop_car"), shopPos = need("shop_car_position"),
            requirement = need("requirement");
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            GcfDemoRow r{text(race), text(course), text(shop)};
            if (r.race.empty() || r.course.empty()) {
                t.warn("a demo without its race or course: skipped");
                continue;
            }
            r.shop_car_position = number(shopPos, "shop_car_position");
            r.requirement = number(requirement, "requirement");
            c.demos.push_back(std::move(r));
        }
    } else if (kind == kGcfPrizes) {
        int set = need("prize_set"), car = need("car"), color = need("color"), weight = need("weight"),
            unknown = need("unknown");
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            GcfPrizeRow r{text(set), text(car)};
            if (r.prize_set.empty() || r.car.empty()) {
                t.warn("a prize car without its set or car: skipped");
                continue;
            }
            r.color = number(color, "color");
            r.weight = number(weight, "weight");
            r.unknown = number(unknown, "unknown");
            c.prizes.push_back(std::move(r));
        }
    } else {
        // The kinds left for this branch differ only in their two column names and in the list
        // they fill. Card demos are the last alternative in all three choices, which must stay in
        // step with each other.
        const char* key = kind == kGcfEvents ? "event" : kind == kGcfBestTimes ? "course" : kind == kGcfServices ? "service" : "demo";
        const char* valueName = kind == kGcfEvents ? "requirement" : kind == kGcfBestTimes ? "value"
                                                    : kind == kGcfServices ? "price" : "level";
        auto& rows = kind == kGcfEvents ? c.events : kind == kGcfBestTimes ? c.best_times
                                   : kind == kGcfServices  ? c.services : c.card_demos;
        int keyColumn = need(key), valueColumn = need(valueName);
        while (sqlite3_step(st) == SQLITE_ROW) {
            ++t.row;
            std::string name = text(keyColumn);
            if (name.empty()) {
                t.warn(std::string("a row without its ") + key + ": skipped");
                continue;
            }
            // A repeated name is dropped here because it could not be written back under the
            // primary key. The comparison is exact after trimming, so names that differ in letter
            // case both stay. Card demos may repeat.
            if (kind != kGcfCardDemos) {
                bool again = false;
                for (const GcfNamedValue& v : rows) again = again || v.name == name;
                if (again) {
                    t.warn(warning_quote(name) + " again: skipped (the first one kept)");
                    continue;
                }
            }
            rows.push_back({name, number(valueColumn, valueName)});
        }
    }
}

// Gives null on failure, leaving the reason in sqlite3_errmsg. SQLite also reports success with no
// statement for text that holds no SQL, so the pointer is tested as well. The caller finalizes
// what it gets.
sqlite3_stmt* prepare(sqlite3* db, const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && st) return st;
    sqlite3_finalize(st);
    return nullptr;
}
}  // namespace

// Gives the empty string for a kind that has no table.
std::string gcf_table_sql(int32_t kind) {
    for (const TableShape& s : shapes()) {
        if (s.kind == kind) return db_create_table(gcf_section_name(kind), s.comment, s.columns);
    }
    return {};
}

// Writes the sections the configuration lists and no others. A section that is listed but has no
// rows still gets its empty table, which is how gcf_from_sqlite can tell it from an absent one.
bool gcf_to_sqlite(const GcfConfig& config, const char* path, std::string& error) {
    // No application id: user version 1, journal off, one transaction.
    sqlite3* db = db_create(path, 0, 1, error);
    if (!db) return false;
    bool ok = true;
    for (const TableShape& s : shapes()) {
        if (!ok) break;
        if (!gcf_has_section(config, s.kind)) continue;
        if (!db_exec(db, gcf_table_sql(s.kind).c_str(), error)) {
            ok = false;
            break;
        }
        sqlite3_stmt* st = prepare(db, s.insert);
        if (!st) {
            error = sqlite3_errmsg(db);
            ok = false;
            break;
        }
        if (!insert_rows(st, config, s.kind)) {
            // The message is taken before the statement is finalized, while it still belongs to
            // the failed insert.
            error = std::string(gcf_section_name(s.kind)) + ": " + sqlite3_errmsg(db);
            ok = false;
        }
        sqlite3_finalize(st);
    }
    // Reached on success and failure alike, with ok telling db_finish which it was; its answer is
    // the function's result.
    return db_finish(db, path, ok, error);
}

// Adds the bytes to a database that must already exist at path, since the open flags do not allow
// creating one. The table change and the insert share one transaction, so a failed insert leaves
// the previous table as it was.
bool gcf_store_file(const void* bytes, size_t size, const char* path, std::string& error) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        error = db ? sqlite3_errmsg(db) : "the database cannot be opened";
        // SQLite usually hands back a handle even when opening fails, and it must be closed;
        // closing null does nothing.
        sqlite3_close(db);
        return false;
    }
    bool ok = db_exec(db, kGcfFileSql, error);
    if (ok) {
        sqlite3_stmt* st = prepare(db, "INSERT INTO gcf_file VALUES (?)");
        // A null pointer would be stored as NULL, so an empty file is bound through a non-null
        // pointer and becomes a blob of length zero.
        ok = st && sqlite3_bind_blob64(st, 1, size ? bytes : "", size, SQLITE_TRANSIENT) == SQLITE_OK &&
             sqlite3_step(st) == SQLITE_DONE;
        if (!ok) error = sqlite3_errmsg(db);
        sqlite3_finalize(st);
    }
    if (ok) {
        ok = db_exec(db, "COMMIT", error);
    } else {
        // The rollback may itself fail, for example when BEGIN never succeeded. Its message goes
        // to a throwaway string so that error keeps the original cause.
        std::string ignored;
        db_exec(db, "ROLLBACK", ignored);
    }
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        error = "the database could not be closed";
        return false;
    }
    return ok;
}

// Fills config only at the very end, so it is untouched on failure. Warnings are added as reading
// goes on and may be present even when the result is false.
bool gcf_from_sqlite(const void* bytes, size_t size, GcfConfig& config, GcfWarnings& warnings, std::string& error) {
    if (size == 0) {
        // SQLite would take an empty image as an empty database; it is no configuration.
        error = "no memory for it";
        return false;
    }
    sqlite3* db = db_open(bytes, size, error);
    if (!db) {
        // Past the start and the copy, what refuses the bytes is their not being a database.
        if (error != "SQLite does not start" && error != "no memory for it") {
            error = "not an SQLite database (" + error + ")";
        }
        return false;
    }
    sqlite3_stmt* list = prepare(db, "SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!list) {
        error = std::string("not an SQLite database (") + sqlite3_errmsg(db) + ")";
        sqlite3_close(db);
        return false;
    }
    // Lower-cased because SQLite matches table names without regard to ASCII case: a table created
    // as Cars is found here as cars and can be selected under that name.
    std::vector<std::string> names;
    while (sqlite3_step(list) == SQLITE_ROW) names.push_back(text_lower(db_column_text(list, 0)));
    sqlite3_finalize(list);

    GcfConfig c;
    // Walks the known kinds instead of the database's tables, so the sections come out in the
    // fixed order of gcf_sections() and unrelated tables are passed over.
    for (int k = 0; k < kGcfSectionKinds; ++k) {
        const int32_t kind = gcf_sections()[k].kind;
        const std::string table = gcf_sections()[k].name;
        bool present = false;
        for (const std::string& n : names) present = present || n == table;
        if (!present) continue;
        // Recorded before the rows are read, so an empty table still counts as a section; it is
        // taken off again below if the table cannot be queried.
        c.sections.push_back(kind);
        std::string quoted;
        db_quote_identifier(table, quoted);
        // A query that sorts by a column the table lacks would not prepare, so the column is
        // looked for first. The probe is never stepped: preparing it is enough to learn the column
        // names.
        bool hasPosition = false;
        if (sqlite3_stmt* probe = prepare(db, "SELECT * FROM " + quoted + " LIMIT 0")) {
            hasPosition = db_column_index(probe, "position") >= 0;
            sqlite3_finalize(probe);
        }
        // Equal positions fall back to rowid: rows with positions 2, 1, 1 come out as the two 1s
        // in rowid order, then the 2.
        sqlite3_stmt* st = prepare(db, "SELECT * FROM " + quoted + (hasPosition ? " ORDER BY position, rowid" : " ORDER BY rowid"));
        // A table made WITHOUT ROWID has no rowid to sort by, so the ordered query fails to
        // prepare and the rows are taken in whatever order SQLite gives them.
        if (!st) st = prepare(db, "SELECT * FROM " + quoted);
        if (!st) {
            warnings.push_back(table + ": " + sqlite3_errmsg(db) + " (left out)");
            c.sections.pop_back();
            continue;
        }
        // Only for these kinds does the row order carry meaning and the written table have a
        // position column; the others are looked up by name, so its absence is no cause for a
        // warning.
        bool ordered = kind == kGcfCars || kind == kGcfCourses || kind == kGcfDemos || kind == kGcfCardDemos || kind == kGcfPrizes;
        if (ordered && !hasPosition) warnings.push_back(table + ": no position column (the rows in the table's order)");
        read_rows(st, kind, table, c, warnings);
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    // A valid database with none of the known tables is refused, as is one where every known table
    // failed to open.
    if (c.sections.empty()) {
        error = "it has none of the config's tables";
        return false;
    }
    config = std::move(c);
    return true;
}
