/*
 * Checks the route from the shared tables to the colour and race mode lookups. The first tests
 * build a database from SQL text, load it into block images and parse those images back, comparing
 * the contents and the exact warnings. The ColourDatabases tests put files into a temporary data
 * folder and go through CarColorDatabase and RaceModeDatabase, fed by either common.sqlite3 or the
 * separate console files. The shared database is loaded once and then kept, so that fixture resets
 * it around each test.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "console_images.h"
#include "game/database/colour_databases.h"
#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "region_scope.h"
#include "game/database/shared_tables_loader.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"
#include "test_bytes.h"

namespace {
// The swatch columns have no declared type, so SQLite keeps values such as 300 and -5 as inserted
// and the loader has to deal with them.
const char* const kColorTable = "CREATE TABLE COLOR (Code INTEGER, NameIntl TEXT, NameJp TEXT, Red, Green, Blue);";
const char* const kCarColorTable = "CREATE TABLE CAR_COLOR (Car TEXT, Position, Color);";

// Builds a database from SQL, loads it and, if that worked, parses the colour image and its names
// back for the tests to compare. A refused load is no failure here: ok and error are left for the
// test to judge. The checks are EXPECT ones because ASSERT returns from the function, which a
// constructor does not allow.
struct LoadedShared {
    SharedImages images;
    WarningList warnings;
    std::string error;
    bool ok;
    CarColorData colours;
    std::vector<std::string> names;
    explicit LoadedShared(const std::string& sql) {
        std::string e;
        std::string bytes = fixtures::sqlite_from_sql(sql, &e);
        EXPECT_FALSE(bytes.empty()) << e;
        ok = db_load_shared_tables(bytes.data(), bytes.size(), images, warnings, error);
        if (ok) {
            EXPECT_TRUE(carcolor_read(bytes_of(images.carcolor), colours, e)) << e;
            EXPECT_TRUE(string_file_read(bytes_of(images.colourNames), names));
        }
    }
};

}  // namespace

TEST(SharedTables, ColoursAreKeptOncePerCodeAndSorted) {
    // Warnings number the rows from 1 in insertion order. Rows 4 and 5 lie just outside the range
    // of codes at either end: -1 is below it, and 4294967295, the largest 32-bit value, is one
    // above the last code allowed.
    LoadedShared l(std::string(kColorTable) +
             "INSERT INTO COLOR VALUES (7, 'Red', 'aka', 1, 2, 3), (3, 'Blue', 'ao', 4, 5, 6), (7, 'Again', '', 0, 0, 0),"
             " (-1, 'x', 'x', 0, 0, 0), (4294967295, 'x', 'x', 0, 0, 0), (9, 'S', 'ao', 300, 128, -5);");
    ASSERT_TRUE(l.ok) << l.error;
    ASSERT_EQ(l.colours.colours.size(), 3u);
    // Code 3 was inserted second but comes first. Code 7 keeps its first row, so "Again" is in
    // neither the colours nor the names.
    EXPECT_EQ(l.colours.colours[0].code, 3u);
    EXPECT_EQ(l.colours.colours[1].code, 7u);
    // Red is in the lowest byte: 1, 2, 3 become 0x030201.
    EXPECT_EQ(l.colours.colours[1].swatch, 0x030201u);
    EXPECT_EQ(l.colours.colours[2].swatch, 0x0080FFu) << "300, 128, -5 give 255, 128, 0";
    // The names: no list area, so colours in code order; "ao" is stored once.
    EXPECT_EQ(l.names, (std::vector<std::string>{"Blue", "ao", "Red", "aka", "S"}));
    // Colour 9 shares index 1, the "ao" that Blue stored, so its own row adds just "S" to the
    // names.
    EXPECT_EQ(l.colours.colours[2].nameJapanese, 1u);
    // The two equal lines for row 6 are intended: one for the 300 and one for the -5. The order is
    // that of the tables, then of the rows.
    EXPECT_EQ(l.warnings, (WarningList{
                              "RACE_MODE: no such table (the game gets it empty)",
                              "RACE_DETAIL: no such table (the game gets it empty)",
                              "COLOR row 3: its code again: skipped",
                              "COLOR row 4: no colour code (0 .. 4294967294): skipped",
                              "COLOR row 5: no colour code (0 .. 4294967294): skipped",
                              "COLOR row 6: a swatch value that is not 0 .. 255: cut to fit",
                              "COLOR row 6: a swatch value that is not 0 .. 255: cut to fit",
                              "CAR_COLOR: no such table (no car has a colour)",
                          }));
    // A missing table still gives a valid block with a header and no records, so a reader needs no
    // special case for it.
    TableBlock modes;
    ASSERT_TRUE(table_block_read(bytes_of(l.images.raceModes), modes));
    EXPECT_EQ(modes.records.size(), 0u);
    EXPECT_EQ(modes.version, 2052) << "user version 0";
    EXPECT_EQ(modes.id, 0xFFFF);
}

TEST(SharedTables, CarListsByTextOffsetsAndEntriesByCode) {
    // Of six rows four survive: the all-zero code names no car, and colour 99 has no COLOR row.
    // The text position is kept as 0, which puts colour 20 ahead of colour 10 in A's list.
    LoadedShared l(std::string(kColorTable) + kCarColorTable +
             "INSERT INTO COLOR VALUES (10, 'a', '', 0, 0, 0), (20, 'b', '', 0, 0, 0), (30, 'c', '', 0, 0, 0);"
             "INSERT INTO CAR_COLOR VALUES ('B', 2, 30), ('B', 0, 20), ('A', 1, 10), ('#0000000000000000', 0, 10),"
             " ('A', 'first', 20), ('A', 3, 99);");
    ASSERT_TRUE(l.ok) << l.error;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(l.images.carcolor.data());
    // The word at byte 12 gives the start of the list area. The area opens with its number of
    // entries, followed by the cars' colour codes, one 32-bit word each.
    uint32_t lists = read_u32_le(p + 12);
    EXPECT_EQ(read_u32_le(p + lists), 4u);
    // A's colours (the text 'first' taking position 0 before position 1), then B's by position.
    EXPECT_EQ(read_u32_le(p + lists + 4), 20u);
    EXPECT_EQ(read_u32_le(p + lists + 8), 10u);
    EXPECT_EQ(read_u32_le(p + lists + 12), 20u);
    EXPECT_EQ(read_u32_le(p + lists + 16), 30u);
    ASSERT_EQ(l.colours.cars.size(), 2u);
    // Two orders meet here: the lists are laid out by the cars' label text, while the car entries
    // are sorted by code. A hash need not follow the alphabet, so the test works out which entry
    // is A's.
    const bool aFirst = nameToCode("A") < nameToCode("B");
    const CarColorData::Car& a = l.colours.cars[aFirst ? 0 : 1];
    const CarColorData::Car& b = l.colours.cars[aFirst ? 1 : 0];
    EXPECT_EQ(a.code, nameToCode("A"));
    // Offsets are in bytes from the start of the list area, past its 4-byte count. A's two colours
    // take 8 bytes, so B's list starts at 4 + 8 = 12.
    EXPECT_EQ(a.listOffset, 4u);
    EXPECT_EQ(b.listOffset, 12u);
    EXPECT_EQ(b.colours, (std::vector<uint32_t>{20, 30}));
    EXPECT_EQ(l.warnings, (WarningList{
                              "RACE_MODE: no such table (the game gets it empty)",
                              "RACE_DETAIL: no such table (the game gets it empty)",
                              "CAR_COLOR row 4: no car (a label or #<hex code>): skipped",
                              "CAR_COLOR row 5: Position is not a whole number: 0 taken",
                              "CAR_COLOR row 6: colour 99 is not in COLOR (the game would stop at its name): skipped",
                          }));
}

TEST(SharedTables, TheExampleListOffsets) {
    LoadedShared l(std::string(kColorTable) + kCarColorTable +
             "INSERT INTO COLOR VALUES (1, 'p0', '', 0, 0, 0), (2, 'p2', '', 0, 0, 0), (3, 'a1', '', 0, 0, 0);"
             "INSERT INTO CAR_COLOR VALUES ('B', 2, 2), ('B', 0, 1), ('A', 1, 3);");
    ASSERT_TRUE(l.ok);
    // A has one colour here, so B follows at 4 + 4 = 8, although B's rows were inserted first.
    for (const CarColorData::Car& car : l.colours.cars) {
        EXPECT_EQ(car.listOffset, car.code == nameToCode("A") ? 4u : 8u);
    }
    EXPECT_LT(l.colours.cars[0].code, l.colours.cars[1].code);
    // Colours that cars list give their names in list order: a1 for A, then p0 and p2 for B. Code
    // order would have put p0 first. The empty Japanese name is stored once, after the first
    // colour that uses it.
    EXPECT_EQ(l.names, (std::vector<std::string>{"a1", "", "p0", "p2"})) << "names in list-area order";
}

TEST(SharedTables, RefusalsAndTheRaceDisplayTables) {
    // Having none of the four tables is what refuses a database; a lone COLOR table is enough for
    // a load, with warnings.
    LoadedShared none("CREATE TABLE OTHER (x);");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "it has none of the shared tables (RACE_MODE, RACE_DETAIL, COLOR, CAR_COLOR)");
    LoadedShared full(fixtures::common_sample_sql() + "CREATE TABLE EXTRA_T (Label TEXT, V); INSERT INTO EXTRA_T VALUES ('POS', 5);");
    ASSERT_TRUE(full.ok) << full.error;
    // The message after << is evaluated only when the check fails, so at(0) is not reached on an
    // empty list.
    EXPECT_TRUE(full.warnings.empty()) << full.warnings.at(0);
    TableBlock details;
    ASSERT_TRUE(table_block_read(bytes_of(full.images.raceDetails), details));
    EXPECT_EQ(details.records.size(), 2u);
    EXPECT_EQ(details.recordSize, 40);
    // A table the loader has no layout for is not dropped: it comes back among the extras under
    // its own name.
    ASSERT_EQ(full.images.extras.size(), 1u);
    EXPECT_EQ(full.images.extras[0].name, "EXTRA_T");
}

// Gives each test a data folder of its own and a shared database that has not been loaded yet.
// Without the reset, a test would be served the blocks an earlier one had loaded.
class ColourDatabases : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("colours");
        std::filesystem::create_directories(folder_ + "database");
        database_set_data_folder(folder_);
        shared_database_reset_for_test();
    }
    void TearDown() override {
        // The data folder setting is cleared before the files go, so that nothing later looks in a
        // deleted folder.
        database_set_data_folder("");
        shared_database_reset_for_test();
        std::filesystem::remove_all(folder_);
    }
    // Binary mode matters: on Windows a text stream would turn each 0x0A byte of an image into two
    // bytes.
    void write(const std::string& name, const std::string& bytes) { std::ofstream(folder_ + name, std::ios::binary) << bytes; }
    std::string folder_;
};

TEST_F(ColourDatabases, FromTheSharedDatabase) {
    write("database/common.sqlite3", fixtures::sqlite_from_sql(fixtures::common_sample_sql()));
    LogCapture log;
    CarColorDatabase colours;
    ASSERT_EQ(colours.load(), 1);
    EXPECT_TRUE(log.contains("PC: colours and race modes from database/common.sqlite3")) << log.text();
    const uint64_t carB = nameToCode("car_b");
    EXPECT_EQ(colours.colorCount(carB), 2);
    EXPECT_EQ(colours.colorCode(carB, 0), 3);
    EXPECT_EQ(colours.colorCode(carB, 1), 7);
    // Positions run from 0 to the count less one, so with two colours position 2 already gives -1.
    EXPECT_EQ(colours.colorCode(carB, 2), -1) << "n at the colour count";
    EXPECT_EQ(colours.colorCode(nameToCode("no_car"), 0), -1);
    EXPECT_EQ(colours.colorIndex(carB, 7), 1);
    EXPECT_EQ(colours.colorIndex(carB, 8), -1);
    EXPECT_EQ(colours.colorCount(nameToCode("no_car")), 0);
    {
        // The name follows the region at the time of the call: the same loaded data gives "aka"
        // for region 0 and "Red" for region 1.
        RegionScope jp(0);
        EXPECT_STREQ(colours.colorName(7), "aka");
    }
    {
        RegionScope us(1);
        EXPECT_STREQ(colours.colorName(7), "Red");
    }
    EXPECT_EQ(colours.findColor(5), nullptr);

    RaceModeDatabase modes;
    ASSERT_EQ(modes.load(), 1);
    EXPECT_EQ(modes.find("RACE_MODE_TIME_ATTACK"), 5);
    EXPECT_EQ(modes.find("RACE_MODE_NONE"), -1);
    // Selecting a mode makes its detail list current, and detailCount and selectDetail then work
    // on that list. The calls therefore have to come in this order.
    ASSERT_EQ(modes.select("RACE_MODE_SINGLE"), 1);
    EXPECT_EQ(modes.detailCount(), 2);
    ASSERT_EQ(modes.selectDetail(1), 1);
    // A detail record starts with its 64-bit code, which shows that the second listed object was
    // found and not merely counted.
    EXPECT_EQ(read_u64_le(modes.currentDetail), nameToCode("LAP"));
    EXPECT_EQ(modes.selectDetail(2), 0);
    ASSERT_EQ(modes.selectModeById(5), 1);
    // The list ends at the first "(Null)" code, so a mode that has it in front lists nothing.
    EXPECT_EQ(modes.detailCount(), 0) << "Detail1 is (Null)";
    EXPECT_EQ(modes.select("RACE_MODE_NONE"), 0);
    modes.release();
}

TEST_F(ColourDatabases, TheDemoDataLaysOutADisplayForEachRaceMode) {
    write("database/common.sqlite3", fixtures::sqlite_from_sql(fixtures::common_demo_sql()));
    RaceModeDatabase modes;
    ASSERT_EQ(modes.load(), 1);
    struct Mode {
        const char* name;
        int id, details;
    };
    for (const Mode& m : {Mode{"RACE_MODE_SINGLE", 1, 11}, Mode{"RACE_MODE_ENDULANCE", 2, 11}, Mode{"RACE_MODE_REPLAY", 10, 6},
                          Mode{"RACE_MODE_DEMO", 11, 3}, Mode{"RACE_MODE_FREE_PRACTICE", 12, 6},
                          Mode{"RACE_MODE_LOGGER", 15, 3}}) {
        EXPECT_EQ(modes.find(m.name), m.id) << m.name;
        ASSERT_EQ(modes.selectModeById(m.id), 1) << m.name;
        EXPECT_EQ(modes.detailCount(), m.details) << m.name;
        // Selecting each listed object proves that its code has a record in the detail block; the
        // count alone comes from the mode's list and would not show a dangling code.
        for (int i = 0; i < m.details; ++i) EXPECT_EQ(modes.selectDetail(i), 1) << m.name << " " << i;
    }
    // The row's columns as the display reads them: the meters' row and the map's.
    ASSERT_EQ(modes.selectModeById(1), 1);
    RaceDetailRow row;
    // Detail numbers are places in the selected mode's list, so reordering the demo data's list
    // for mode 1 breaks this check and the map's below.
    ASSERT_EQ(modes.selectDetail(7), 1);
    ASSERT_TRUE(modes.detailRow(row));
    EXPECT_EQ(row.type, 3);
    EXPECT_EQ(row.subType, 0);
    EXPECT_EQ(row.mode, 127);
    ASSERT_EQ(modes.selectDetail(8), 1);
    ASSERT_TRUE(modes.detailRow(row));
    EXPECT_EQ(row.type, 9);
    EXPECT_EQ(row.alignX, 4);
    EXPECT_EQ(row.alignY, 0);
    EXPECT_EQ(row.x, 30);
    EXPECT_EQ(row.y, 300);
    EXPECT_EQ(row.width, 100);
    EXPECT_EQ(row.height, 100);
    // The logger's panels draw within the screen's left 80 units, the part each panel shows.
    ASSERT_EQ(modes.selectModeById(15), 1);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(modes.selectDetail(i), 1);
        ASSERT_TRUE(modes.detailRow(row));
        // With alignX 2, x is the middle of the panel: x 40 and width 80 cover 0 to 80. Otherwise
        // x is its left edge. Type 13 takes twice its width plus 4, so a width of 30 from 0 ends
        // at 64.
        const int left = row.alignX == 2 ? row.x - row.width / 2 : row.x;
        const int right = row.type == 13 ? left + 2 * row.width + 4 : row.alignX == 2 ? row.x + row.width / 2 : row.x + row.width;
        EXPECT_GE(left, 0) << i;
        EXPECT_LE(right, 80) << i;
    }
    modes.release();
}

TEST_F(ColourDatabases, EachBlockIsHandedOutAsAFreshCopyAndOnlyTheThreeBlocksAre) {
    write("database/common.sqlite3", fixtures::sqlite_from_sql(fixtures::common_sample_sql()));
    LogCapture log;
    // Block 0 is asked for again after its first copy was freed, so a second request must not
    // depend on the earlier copy.
    for (int block : {0, 1, 2, 0}) {
        size_t size = 0;
        const uint8_t* copy = shared_database_load_once(block, &size);
        ASSERT_NE(copy, nullptr) << block;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(copy) % 64, 0u);
        EXPECT_EQ(size % 64, 0u);
        // The caller owns the copy and has to give it back through database_heap_free.
        database_heap_free(const_cast<uint8_t*>(copy));
    }
    for (int block : {3, -1, 7}) {
        // Starts at 5 to show that a refused request writes 0 into the size rather than leaving it
        // alone.
        size_t size = 5;
        EXPECT_EQ(shared_database_load_once(block, &size), nullptr) << block;
        EXPECT_EQ(size, 0u);
    }
    // Four blocks were handed out and three refused, yet the source is named in the log once: the
    // later requests are served from what was loaded first.
    size_t lines = 0;
    for (const auto& line : log.lines()) lines += line.find("colours and race modes") != std::string::npos;
    EXPECT_EQ(lines, 1u) << "loaded once for the run";
}

TEST_F(ColourDatabases, FromTheConsoleFiles) {
    // This folder has no common.sqlite3, so the colours come from carcolor.db and their names from
    // carcolor.sdb. Colour 6 has name index 1 for regions outside Japan, which is "six".
    fixtures::CarColours car{nameToCode("car_x"), 4, {5, 6}};
    write("database/carcolor.db", fixtures::carcolor({car}, {{5, 0, 1, 0}, {6, 1, 0, 0}}));
    write("database/carcolor.sdb", fixtures::string_file({"five", "six"}, 0xFFFF, true));
    CarColorDatabase colours;
    ASSERT_EQ(colours.load(), 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(colours.colours) % 64, 0u);
    EXPECT_EQ(colours.colorCode(nameToCode("car_x"), 1), 6);
    RegionScope us(1);
    EXPECT_STREQ(colours.colorName(6), "six");

    // Files larger than the buffer given are not loaded, with their sizes logged.
    {
        LogCapture log;
        CarColorDatabase small;
        uint8_t buffer[128] = {};
        // The second argument is the room the loader may use, not the array's real size. The image
        // needs 88 bytes, so 64 refuses it before the names are looked at.
        EXPECT_EQ(small.loadFiles(buffer, 64), 0);
        EXPECT_TRUE(log.contains("PC: carcolor.db: 88 bytes, the buffer 64: not loaded")) << log.text();
        // Now the image fits, but the names start at the next multiple of 64: 88 (0x58) goes up to
        // 128 (0x80). With 64 bytes of names the buffer would have to hold 192.
        EXPECT_EQ(small.loadFiles(buffer, 128), 0) << "the names file has no room behind the image";
        EXPECT_TRUE(log.contains("PC: carcolor.sdb: 64 bytes at 0x80 (carcolor.db's size 0x58), the buffer 128: not loaded"))
            << log.text();
        EXPECT_EQ(small.colours, buffer) << "the image itself is kept";
        EXPECT_EQ(small.names, nullptr);
    }

    // A name index past the names file is refused at the load, not followed at a lookup.
    write("database/carcolor.db", fixtures::carcolor({car}, {{5, 0, 9, 0}}));
    LogCapture log;
    CarColorDatabase damaged;
    EXPECT_EQ(damaged.load(), 0);
    EXPECT_TRUE(log.contains("the colour names are damaged or missing")) << log.text();
    EXPECT_STREQ(damaged.colorName(5), "");
}

TEST_F(ColourDatabases, RecordsPastTheirBufferAreCut) {
    std::vector<fixtures::Record> modes;
    for (int i = 0; i < 30; ++i) modes.push_back(fixtures::Record(272).u64(0, uint64_t(i + 1)).u8(8, uint8_t(i)));
    std::string file = fixtures::table_block(2052, 0xFFFF, 272, modes);  // 16 + 30 x 272 = 8176 bytes
    // Leaves 124 spare bytes after the 30 records, too few for another one of 272.
    file.resize(8300, '\0');
    write("database/racedetail.db", fixtures::table_block(2052, 0xFFFF, 40, {}));
    write("database/racemode.db", file);
    {
        LogCapture log;
        RaceModeDatabase db;
        ASSERT_EQ(db.load(), 1);
        EXPECT_EQ(read_u16_le(db.modes + 8), 30);
        EXPECT_FALSE(log.contains("kept"));
    }
    // Only the record count at byte 8 changes, from 30 to 31. The 8300-byte file gets a buffer
    // rounded up to 8320, and 16 + 31 x 272 = 8448 does not fit, so the count in the loaded copy
    // is cut back to 30.
    write("database/racemode.db", fixtures::with_u16(file, 8, 31));
    LogCapture log;
    RaceModeDatabase db;
    ASSERT_EQ(db.load(), 1);
    EXPECT_EQ(read_u16_le(db.modes + 8), 30);
    EXPECT_TRUE(log.contains("PC: database/racemode.db: 31 records of 272 bytes past its 8320 bytes: 30 kept")) << log.text();
    // Id 29 belongs to the last record kept, so the cut must not take a whole record with it.
    EXPECT_EQ(db.selectModeById(29), 1);

    // The detail codes start at byte 16 of a mode record, so a 16-byte record ends before the
    // first. Such a file is refused outright, with no block kept, unlike a count that is too high.
    write("database/racemode.db", fixtures::table_block(2052, 0xFFFF, 16, {fixtures::Record(16)}));
    LogCapture small;
    RaceModeDatabase refused;
    EXPECT_EQ(refused.load(), 0) << "records too small for their detail codes";
    EXPECT_EQ(refused.modes, nullptr);
}

// Loads the images straight from a connection that is already open, here one in memory with no
// file behind it. The connection stays the caller's: the test closes it itself after reading the
// images, which do not depend on it.
TEST(SharedTables, AnOpenDatabaseIsReloaded) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string error;
    ASSERT_TRUE(db_exec(db, fixtures::common_sample_sql().c_str(), error)) << error;
    SharedImages images;
    ASSERT_TRUE(db_reload_shared_tables(db, images, error)) << error;
    TableBlock modes;
    ASSERT_TRUE(table_block_read(bytes_of(images.raceModes), modes));
    EXPECT_EQ(modes.records.size(), 2u);
    EXPECT_EQ(modes.version, 2052);
    sqlite3_close(db);
}
