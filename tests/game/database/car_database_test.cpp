/*
 * Checks car database lookups on images built in memory, then the loading of the same data from
 * files in a temporary folder. The lookup tests point a CarDataBase straight at fixture bytes. The
 * loading tests write an SQLite file, console files or both, call loadBlocks on the global
 * database, and then inspect the lookups, the log or the text of the fatal stop. That global
 * database, the data folder and the data set choice outlive a single test, so the fixture sets
 * them up and puts them back, and a test that loads more than once resets the database in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "console_images.h"
#include "game/database/car_database.h"
#include "game/database/car_database_load.h"
#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/name_code.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {
using fixtures::Record;

// CAR rows with the given labels, stored sorted by code.
std::string car_block(std::vector<std::string> labels) {
    // Compares codes rather than label text, because the code is the key stored at offset 0 and
    // the one lookups search by. The labels arrive by value, so the caller's list keeps its order.
    std::sort(labels.begin(), labels.end(), [](const std::string& a, const std::string& b) {
        return nameToCode(a.c_str()) < nameToCode(b.c_str());
    });
    std::vector<Record> rows;
    for (const std::string& l : labels) rows.push_back(std::move(Record(264).u64(0, nameToCode(l.c_str())).u16(234, 1999)));
    return fixtures::table_block(2087, 30, 264, rows);
}

// db holds a bare pointer into image and does not own the bytes, so image must stay alive and
// unchanged for as long as db, or a copy of it, is used.
struct LoadedCars {
    std::string image;
    CarDataBase db;
    explicit LoadedCars(std::string bytes) : image(std::move(bytes)) { db.paramdb = reinterpret_cast<const uint8_t*>(image.data()); }
};

// Binary mode keeps the bytes exact on platforms that translate line ends. The stream closes on
// return, so the file is complete before a load begins.
void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}
}  // namespace

TEST(CarDataBase, RowsAreFoundFirstLastAndNotBetween) {
    LoadedCars l(fixtures::paramdb_with({{30, car_block({"AAA", "BBB", "CCC", "DDD", "EEE"})}}));
    const uint8_t* table = l.db.table(30);
    int rows = table[8];
    ASSERT_EQ(rows, 5);
    for (int i = 0; i < rows; ++i) {
        // Records start 16 bytes into the table and are 264 bytes apart, so row 4 lies at 16 +
        // 1056 = 1072.
        uint64_t code = read_u64_le(table + 16 + 264 * i);
        EXPECT_EQ(l.db.findRowIndex(30, code), i);
        EXPECT_EQ(l.db.findRow(30, code), table + 16 + 264 * i);
    }
    uint64_t first = read_u64_le(table + 16);
    uint64_t last = read_u64_le(table + 16 + 264 * 4);
    // Covers both extremes, the codes just outside each end, and one inside the range that falls
    // between rows. first + 1 is missing only while the second label's code is not exactly one
    // higher, so choose replacement labels with care.
    for (uint64_t missing : {uint64_t(0), first - 1, last + 1, first + 1, ~uint64_t(0)}) {
        EXPECT_EQ(l.db.findRowIndex(30, missing), -1) << missing;
        EXPECT_EQ(l.db.findRow(30, missing), nullptr);
    }
}

TEST(CarDataBase, EmptyAndSingleRowTables) {
    LoadedCars l(fixtures::paramdb_with({{34, fixtures::table_block(2087, 34, 16, {Record(16).u64(0, 42)})}}));
    // Table 30 was not given to the fixture and serves as the empty table. Table 34 has the single
    // key 42, probed from both sides with 41 and 43.
    EXPECT_EQ(l.db.findRowIndex(30, 42), -1);
    EXPECT_EQ(l.db.findRowIndex(34, 42), 0);
    EXPECT_EQ(l.db.findRowIndex(34, 41), -1);
    EXPECT_EQ(l.db.findRowIndex(34, 43), -1);
}

TEST(CarDataBase, CopiesShareTheBlocks) {
    LoadedCars l(fixtures::paramdb_with({}));
    CarDataBase other;
    // Copying and assignment both hand on the pointer, not the bytes, so all three objects read
    // the image held by l.
    EXPECT_EQ(other.copy(l.db), 1);
    EXPECT_EQ(other.paramdb, l.db.paramdb);
    CarDataBase third;
    third = other;
    EXPECT_EQ(third.paramdb, l.db.paramdb);
    EXPECT_EQ(CarDataBase().paramdb, nullptr);
}

TEST(ParamStrings, TextAndLengthOfEachString) {
    std::string file = fixtures::string_file({"", "2568cc", "NSX"}, 1, false);
    ParamStrings strings(reinterpret_cast<const uint8_t*>(file.data()));
    EXPECT_STREQ(strings.text(1), "2568cc");
    // The length leaves out the terminator: "2568cc" counts 6.
    EXPECT_EQ(strings.length(1), 6);
    EXPECT_STREQ(strings.text(2), "NSX");
    EXPECT_EQ(strings.length(0), 0);
}

class CarDatabaseLoad : public testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("cardb");
        std::filesystem::create_directories(folder_ + "database");
        database_set_data_folder(folder_);
        // The loader is tested on fixed names; the data set's choice has tests of its own.
        DataSetChoice choice;
        choice.language = 0;
        choice.sqlitePath = "database/paramdb.sqlite3";
        choice.databasePaths[0] = "database/paramdb";
        choice.databasePaths[1] = "database/paramstr";
        choice.databasePaths[2] = "database/paramunistr";
        data_set_choice_for_test(&choice);
        car_database_reset_for_test();
    }
    void TearDown() override {
        database_set_data_folder("");
        data_set_choice_for_test(nullptr);
        car_database_reset_for_test();
    }
    void write(const char* name, const std::string& bytes) { write_file(folder_ + name, bytes); }
    // Turns the loader's fatal stop into a string to compare. A load that succeeds gives "(no
    // stop)", so a test expecting a stop fails with a readable difference.
    std::string fatal_text() {
        try {
            globalCarDataBase.loadBlocks();
        } catch (const FatalExit& e) {
            return e.box_text;
        }
        return "(no stop)";
    }
    // File names are appended to this without a separator, so it has to end in one.
    std::string folder_;
};

TEST_F(CarDatabaseLoad, TheSqliteFormIsLoadedAndAnswersLookups) {
    LogCapture log;
    write("database/paramdb.sqlite3", fixtures::sqlite_from_sql(fixtures::paramdb_sql(72)));
    globalCarDataBase.loadBlocks();
    EXPECT_TRUE(log.contains("PC: car database from database/paramdb.sqlite3: ")) << log.text();
    ASSERT_EQ(carCount(), 2);
    EXPECT_EQ(carCodeAt(0) < carCodeAt(1), true);
    EXPECT_EQ(carCodeAt(carTableRow(nameToCode("CAR_00001"))), nameToCode("CAR_00001"));
    EXPECT_EQ(courseCount(), 2);
    EXPECT_GE(courseTableRow(nameToCode("COURSE_00000")), 0);
    // A miss is -1 because 0 is a valid row.
    EXPECT_EQ(eventTableRow(nameToCode("nothing")), -1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(globalCarDataBase.paramdb) % 64, 0u);
    // The short name of a car is a single-byte string of its own.
    const uint8_t* car = globalCarDataBase.findRow(30, carCodeAt(0));
    // Has to abort the test, since the next lines read the string index at car + 232.
    ASSERT_NE(car, nullptr);
    ParamStrings strings(globalCarDataBase.paramstr);
    EXPECT_EQ(std::string(strings.text(read_u16_le(car + 232))).substr(0, 3), "CAR");
}

TEST_F(CarDatabaseLoad, TheConsoleFilesStandInForAMissingSqliteForm) {
    LogCapture log;
    write("database/paramdb", fixtures::paramdb_with({{30, car_block({"NSX", "S2000"})}}));
    write("database/paramstr", fixtures::string_file({"", "NSX"}));
    write("database/paramunistr", fixtures::string_file({""}, 0xFFFF, true));
    globalCarDataBase.loadBlocks();
    EXPECT_TRUE(log.contains("PC: car database: database/paramdb.sqlite3: it cannot be read; database/paramdb is read"))
        << log.text();
    EXPECT_EQ(carCount(), 2);
    EXPECT_GE(carTableRow(nameToCode("S2000")), 0);
    EXPECT_STREQ(ParamStrings(globalCarDataBase.paramstr).text(1), "NSX");
}

TEST_F(CarDatabaseLoad, StartStopsWithAClearTextWhenThereIsNoCarDatabase) {
    // With neither form present the text names the SQLite file; when a console file exists but is
    // bad, as in the next test, it names that one.
    EXPECT_EQ(fatal_text(), "The car database database/paramdb.sqlite3: it cannot be read.");
}

TEST_F(CarDatabaseLoad, StartStopsWhenTheConsoleFileIsDamaged) {
    write("database/paramdb.sqlite3", "not a database at all, just text");
    write("database/paramdb", "QZPX");
    EXPECT_EQ(fatal_text(), "The car database database/paramdb: not a paramdb (no QZPK head).");
    car_database_reset_for_test();
    // The head is valid here, so the load gets past the first check and stops at the table count,
    // 1 against 36.
    write("database/paramdb", fixtures::paramdb({fixtures::table_block(1, 0, 16, {})}));
    EXPECT_EQ(fatal_text(), "The car database database/paramdb: it has 1 tables, the game needs 36.");
}

TEST_F(CarDatabaseLoad, ConsoleFilesAreCheckedBeforeAnyLookup) {
    // Lookups step through records by the catalogue's sizes and read strings by index.
    std::vector<Record> rows;
    // The table is consistent in itself, but a lookup stepping by 264 would miss its second record
    // at 200, and the name index at offset 232 would lie outside the record.
    rows.push_back(std::move(Record(200).u64(0, nameToCode("NSX"))));
    write("database/paramdb", fixtures::paramdb_with({{30, fixtures::table_block(2087, 30, 200, rows)}}));
    EXPECT_EQ(fatal_text(), "The car database database/paramdb: table 30 (CAR) has 200-byte records, the game needs 264.");

    car_database_reset_for_test();
    write("database/paramdb", fixtures::paramdb_with({{30, car_block({"NSX"})}}));
    std::string strings = fixtures::string_file({"", "NSX"});
    write("database/paramstr", fixtures::with_u32(strings, 20, 100000));  // string 1 starts past the end
    // paramunistr has not been written yet, so this text also shows that paramstr is checked
    // first.
    EXPECT_EQ(fatal_text(),
              "The car database database/paramstr is damaged (not a string file, or its strings run past its end).");
    car_database_reset_for_test();
    write("database/paramunistr", "STDB");
    // The intact strings go back so that the stop can only come from paramunistr.
    write("database/paramstr", strings);
    EXPECT_EQ(fatal_text(),
              "The car database database/paramunistr is damaged (not a string file, or its strings run past its end).");

    car_database_reset_for_test();
    write("database/paramunistr", fixtures::string_file({""}, 0xFFFF, true));
    globalCarDataBase.loadBlocks();
    ParamStrings loaded(globalCarDataBase.paramstr);
    EXPECT_STREQ(loaded.text(1), "NSX");
    // The file holds strings 0 and 1, which makes 2 the first index past the end.
    EXPECT_STREQ(loaded.text(2), "") << "an index past the count from a record reads as empty";
    EXPECT_STREQ(loaded.text(-1), "");
    EXPECT_EQ(loaded.length(70000), 0);
}

TEST_F(CarDatabaseLoad, AtMostFortyWarningsReachTheLog) {
    LogCapture log;
    // COURSE is the only one of the 36 tables created, which gives the 35 missing ones; each of
    // the 50 rows adds a warning through its SurfaceType of 300.
    std::string sql = "CREATE TABLE COURSE (Label TEXT, SurfaceType INTEGER, Filename TEXT, DisplayName TEXT, Unk0E TEXT);";
    for (int i = 0; i < 50; ++i) sql += "INSERT INTO COURSE VALUES ('C" + std::to_string(i) + "', 300, 'f', 'd', 'u');";
    write("database/paramdb.sqlite3", fixtures::sqlite_from_sql(sql));
    globalCarDataBase.loadBlocks();
    EXPECT_TRUE(log.contains(" (warnings below)"));
    int warnings = 0;
    for (const std::string& line : log.lines()) warnings += line.rfind("PC: car database: ", 0) == 0;
    // 40 warnings plus the closing "45 more warnings" line, which has the same prefix. The line
    // naming the loaded file starts "PC: car database from" and is not counted.
    EXPECT_EQ(warnings, 41);
    // 35 missing tables and 50 values out of range: 85, of which 45 are left out.
    EXPECT_TRUE(log.contains("PC: car database: 45 more warnings")) << log.text();
}
