/*
 * Checks the product configuration in its SQLite form: writing rows to a database file, reading
 * them back from the file's bytes, and keeping a source file inside the database. Hand-written SQL
 * stands for databases edited by people, with columns missing, names in other case or odd values.
 * Such flaws give warnings and the reading goes on, while bytes that are no database, or one
 * without any of the tables, are refused with an error. Most tests go through from_sql, which
 * builds the database and reads it in one step.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "game/database/gcf_sqlite.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {
// A file that cannot be opened gives an empty string, which the reader then refuses, so a missing
// file shows up as a failed read.
std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads while it is being constructed and keeps the rows, warnings and error together, so a
// refused database can be examined like an accepted one.
struct Read {
    GcfConfig config;
    GcfWarnings warnings;
    std::string error;
    bool ok;
    explicit Read(const std::string& bytes) { ok = gcf_from_sqlite(bytes.data(), bytes.size(), config, warnings, error); }
};

Read from_sql(const std::string& sql) {
    std::string error;
    std::string bytes = fixtures::sqlite_from_sql(sql, &error);
    // An empty result means that the SQL itself failed. Reporting it here keeps a typing error in
    // a test's SQL from looking like a fault of the reader.
    EXPECT_FALSE(bytes.empty()) << error;
    return Read(bytes);
}

GcfConfig every_section() {
    GcfConfig c;
    // Prizes are listed first on purpose, so the round trip can show that the sections come back
    // in the tables' order and not in this one.
    c.sections = {kGcfPrizes, kGcfGeneral, kGcfCars, kGcfCourses, kGcfEvents, kGcfBestTimes, kGcfServices, kGcfDemos, kGcfCardDemos};
    c.idle_seconds = 30;
    c.demo_time_limit = 90;
    c.cars = {{"B", "car_1", "R1", 1, 2, 3}, {"A", "car_2", "", -1, 0, 0}};
    c.courses = {{"SINGLE_RACE", "a", 1, 0, 0, 3000}, {"SINGLE_RACE", "b", -1, 3, 5, -4000}};
    c.events = {{"EV_A", 0}, {"EV_B", 1}};
    c.best_times = {{"a", 0}};
    // The smallest 32-bit number is written as a difference because 2147483648 by itself does not
    // fit an int.
    c.services = {{"car_wash", 20}, {"initial", -2147483647 - 1}};
    c.demos = {{"DEMO", "a", "", 2, 1}};
    // Card demos may repeat a name, unlike events, so both rows must come back in this order.
    c.card_demos = {{"card", 1}, {"card", 0}};
    c.prizes = {{"b", "car_1", -1, 5, 9}};
    return c;
}

// Returns void because the ASSERT macros need it; a failed one leaves only this function, not the
// calling test. The first demo and prize are read without a check for none, so both configurations
// must hold at least one of each.
void expect_same_rows(const GcfConfig& a, const GcfConfig& b) {
    ASSERT_EQ(a.cars.size(), b.cars.size());
    for (size_t i = 0; i < a.cars.size(); ++i) {
        EXPECT_EQ(a.cars[i].category + a.cars[i].car + a.cars[i].race, b.cars[i].category + b.cars[i].car + b.cars[i].race);
        EXPECT_EQ(a.cars[i].selectable, b.cars[i].selectable);
        EXPECT_EQ(a.cars[i].race_step, b.cars[i].race_step);
    }
    ASSERT_EQ(a.courses.size(), b.courses.size());
    for (size_t i = 0; i < a.courses.size(); ++i) {
        EXPECT_EQ(a.courses[i].course, b.courses[i].course);
        EXPECT_EQ(a.courses[i].length, b.courses[i].length);
        EXPECT_EQ(a.courses[i].available, b.courses[i].available);
    }
    // The size check comes first so that the loop cannot run past the end of y. When it fails,
    // only this lambda returns and the remaining sections are still compared.
    auto same = [](const std::vector<GcfNamedValue>& x, const std::vector<GcfNamedValue>& y) {
        ASSERT_EQ(x.size(), y.size());
        for (size_t i = 0; i < x.size(); ++i) {
            EXPECT_EQ(x[i].name, y[i].name);
            EXPECT_EQ(x[i].value, y[i].value);
        }
    };
    same(a.events, b.events);
    same(a.best_times, b.best_times);
    same(a.services, b.services);
    same(a.card_demos, b.card_demos);
    ASSERT_EQ(a.demos.size(), b.demos.size());
    EXPECT_EQ(a.demos[0].shop_car_position, b.demos[0].shop_car_position);
    ASSERT_EQ(a.prizes.size(), b.prizes.size());
    EXPECT_EQ(a.prizes[0].color, b.prizes[0].color);
    EXPECT_EQ(a.idle_seconds, b.idle_seconds);
    EXPECT_EQ(a.demo_time_limit, b.demo_time_limit);
}
}  // namespace

TEST(GcfSqlite, RoundTripsEverySectionInTableOrder) {
    std::string path = make_temp_folder("gcfsql") + "product.sqlite3";
    std::string error;
    GcfConfig c = every_section();
    ASSERT_TRUE(gcf_to_sqlite(c, path.c_str(), error)) << error;
    Read back(file_bytes(path));
    ASSERT_TRUE(back.ok) << back.error;
    // The text behind << is evaluated only when the check fails, so at(0) is not reached on an
    // empty list.
    EXPECT_TRUE(back.warnings.empty()) << back.warnings.at(0);
    EXPECT_EQ(back.config.sections, (std::vector<int32_t>{kGcfGeneral, kGcfCars, kGcfCourses, kGcfEvents, kGcfBestTimes,
                                                          kGcfServices, kGcfDemos, kGcfCardDemos, kGcfPrizes}));
    expect_same_rows(c, back.config);
    std::remove(path.c_str());
}

TEST(GcfSqlite, RepeatedKeyFailsTheWriteAndLeavesNoFile) {
    std::string path = make_temp_folder("gcfsql") + "product.sqlite3";
    GcfConfig c;
    c.sections = {kGcfEvents};
    c.events = {{"E", 1}, {"E", 2}};
    std::string error;
    // The two rows share the key "E". The write fails as a whole, names the table at the start of
    // its error, and removes what it had begun.
    EXPECT_FALSE(gcf_to_sqlite(c, path.c_str(), error));
    EXPECT_EQ(error.rfind("events: ", 0), 0u) << error;
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(GcfSqlite, NoSectionsWritesAnEmptyDatabaseThatReadsAsNone) {
    std::string path = make_temp_folder("gcfsql") + "product.sqlite3";
    std::string error;
    // Writing nothing is not an error, but reading the result is: a database without any of the
    // tables does not count as an empty configuration.
    ASSERT_TRUE(gcf_to_sqlite(GcfConfig{}, path.c_str(), error)) << error;
    Read back(file_bytes(path));
    EXPECT_FALSE(back.ok);
    EXPECT_EQ(back.error, "it has none of the config's tables");
    std::remove(path.c_str());
}

TEST(GcfSqlite, StoredSourceFileIsKeptAndReplaced) {
    std::string path = make_temp_folder("gcfsql") + "product.sqlite3";
    std::string error;
    ASSERT_TRUE(gcf_to_sqlite(every_section(), path.c_str(), error)) << error;
    ASSERT_TRUE(gcf_store_file("abc", 3, path.c_str(), error)) << error;
    // The second store has to replace the first. Below, one row holding "wxyz" followed by
    // SQLITE_DONE shows that nothing was added beside it.
    ASSERT_TRUE(gcf_store_file("wxyz", 4, path.c_str(), error)) << error;
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT file FROM gcf_file", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // A blob has no closing NUL, so its length is passed along. The bytes belong to the statement
    // and are copied before the next step.
    EXPECT_EQ(std::string(static_cast<const char*>(sqlite3_column_blob(st, 0)), size_t(sqlite3_column_bytes(st, 0))), "wxyz");
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    sqlite3_finalize(st);
    sqlite3_close(db);
    // Storing into a database that does not exist fails; it is not created for the purpose.
    EXPECT_FALSE(gcf_store_file("abc", 3, (path + ".absent").c_str(), error));
    std::remove(path.c_str());
}

TEST(GcfSqlite, ReadsTheSampleForm) {
    Read r = from_sql(fixtures::gcf_sample_sql());
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.config.sections.size(), 9u);
    EXPECT_EQ(r.config.idle_seconds, 30);
    EXPECT_EQ(r.config.courses.size(), 5u);
    EXPECT_EQ(r.config.card_demos.size(), 2u) << "repeated card demo names are kept";
}

TEST(GcfSqlite, LenientReadingWithItsWarnings) {
    // Each case gives the exact sections and warnings expected, so an additional warning fails it
    // as much as a missing one. Row numbers in the warnings count from 1, and a skipped row does
    // not stop the rest of its table.
    struct Case {
        const char* what;
        const char* sql;
        std::vector<int32_t> sections;
        GcfWarnings warnings;
    } cases[] = {
        {"only card demos", "CREATE TABLE card_demos (position INTEGER, demo TEXT, level INTEGER);", {kGcfCardDemos}, {}},
        {"names in capitals",
         "CREATE TABLE CARS (POSITION INTEGER, CATEGORY TEXT, CAR TEXT, RACE TEXT, SELECTABLE, LEVEL, RACE_STEP);"
         "CREATE TABLE general (setting TEXT, value INTEGER); INSERT INTO general VALUES ('IDLE_SECONDS', 12);",
         {kGcfGeneral, kGcfCars},
         {}},
        {"no position",
         "CREATE TABLE courses (list TEXT, course TEXT, available, flag, level, length);"
         "INSERT INTO courses VALUES ('L', 'b', 1, 0, 0, 0), ('L', 'a', 1, 0, 0, 0);",
         {kGcfCourses},
         {"courses: no position column (the rows in the table's order)"}},
        {"missing column", "CREATE TABLE services (service TEXT); INSERT INTO services VALUES ('wash');", {kGcfServices},
         {"services: no \"price\" column (its values taken as 0 / empty)"}},
        {"repeated event",
         "CREATE TABLE events (event TEXT, requirement INTEGER); INSERT INTO events VALUES ('A', 1), ('B', 2), ('A', 3);",
         {kGcfEvents},
         {"events row 3: \"A\" again: skipped (the first one kept)"}},
        {"blank prize car",
         "CREATE TABLE prizes (position, prize_set TEXT, car TEXT, color, weight, unknown);"
         "INSERT INTO prizes VALUES (1, 's', ' ', 0, 0, 0);",
         {kGcfPrizes},
         {"prizes row 1: a prize car without its set or car: skipped"}},
        {"unknown setting", "CREATE TABLE general (setting TEXT, value); INSERT INTO general VALUES ('Speed', 1);", {kGcfGeneral},
         {"general row 1: \"speed\" is not a setting (idle_seconds, demo_time_limit): skipped"}},
    };
    for (const Case& c : cases) {
        Read r = from_sql(c.sql);
        ASSERT_TRUE(r.ok) << c.what << ": " << r.error;
        EXPECT_EQ(r.config.sections, c.sections) << c.what;
        EXPECT_EQ(r.warnings, c.warnings) << c.what;
    }
    // The cases are picked by position, 1, 2 and 4, so a new case belongs at the end of the array
    // or these numbers must follow.
    Read capitals = from_sql(cases[1].sql);
    EXPECT_EQ(capitals.config.idle_seconds, 12);
    Read noPosition = from_sql(cases[2].sql);
    // Without a position column the rows keep the order they were inserted in; sorted by name, "a"
    // would be first.
    EXPECT_EQ(noPosition.config.courses.at(0).course, "b");
    Read events = from_sql(cases[4].sql);
    ASSERT_EQ(events.config.events.size(), 2u);
    // The third row repeats "A" and is skipped, which leaves A and B.
    EXPECT_EQ(events.config.events[1].name, "B");
}

TEST(GcfSqlite, WholeNumbersAreReadStrictly) {
    // Text counts only as a plain decimal number, with a sign or outer spaces allowed, so '12.0'
    // is refused although the real 12.0 is taken. 4294967296 is out of range; the warning tells it
    // apart from a silent wrap to 0. NULL and empty text are 0 without a warning.
    struct Case {
        const char* value;
        int32_t expected;
        bool warns;
    } cases[] = {
        {"' 12 '", 12, false}, {"'12'", 12, false},   {"'12.0'", 0, true},  {"12.0", 12, false},
        {"4294967296", 0, true}, {"-2147483648", -2147483647 - 1, false}, {"NULL", 0, false}, {"''", 0, false},
        {"'0x10'", 0, true},   {"X'3132'", 0, true},  {"12.5", 0, true},    {"'+7'", 7, false},
    };
    for (const Case& c : cases) {
        // The price column is declared without a type so that SQLite stores each literal as
        // written. An INTEGER column would turn the text '12.0' into 12 before the reader saw it.
        Read r = from_sql(std::string("CREATE TABLE services (service TEXT, price); INSERT INTO services VALUES ('s', ") + c.value + ");");
        ASSERT_TRUE(r.ok) << c.value;
        ASSERT_EQ(r.config.services.size(), 1u) << c.value;
        EXPECT_EQ(r.config.services[0].value, c.expected) << c.value;
        EXPECT_EQ(r.warnings.size(), c.warns ? 1u : 0u) << c.value;
        // The count check above does not stop the test, so an empty list must be ruled out before
        // its first element is read.
        if (c.warns && !r.warnings.empty()) {
            EXPECT_NE(r.warnings[0].find("services row 1: price "), std::string::npos) << r.warnings[0];
            EXPECT_NE(r.warnings[0].find(" is not a whole number: 0 taken"), std::string::npos) << r.warnings[0];
        }
    }
}

TEST(GcfSqlite, RefusesWhatIsNoDatabase) {
    Read empty(std::string{});
    EXPECT_FALSE(empty.ok);
    Read junk(std::string(4096, 'x'));
    EXPECT_FALSE(junk.ok);
    EXPECT_EQ(junk.error.rfind("not an SQLite database (", 0), 0u) << junk.error;
    GcfConfig kept;
    kept.idle_seconds = 5;
    GcfWarnings w;
    std::string e;
    // This one is a sound database; it is refused only because none of its tables belongs to the
    // configuration.
    Read none = from_sql("CREATE TABLE other (x);");
    EXPECT_EQ(none.error, "it has none of the config's tables");
}

TEST(GcfSqlite, TableStatementsCarryComments) {
    // Goes through the section table itself, so a newly added kind is covered without a change
    // here.
    for (int k = 0; k < kGcfSectionKinds; ++k) {
        std::string sql = gcf_table_sql(gcf_sections()[k].kind);
        EXPECT_NE(sql.find("-- "), std::string::npos) << sql;
        EXPECT_NE(sql.find(gcf_sections()[k].name), std::string::npos);
    }
    EXPECT_TRUE(gcf_table_sql(7).empty());
}
