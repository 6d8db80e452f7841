/*
 * Checks the load of a parameter database from SQLite bytes into the console images: paramdb with
 * its table blocks, and the string files paramstr and paramunistr. Each test builds a database
 * from SQL, loads it through LoadedParamdb and looks at the images, the error or the exact
 * warnings. to_sqlite goes the other way, so that images can be sent through SQLite and compared
 * after a second load. Blocks, tables and warnings all follow the order of the table catalogue.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/sqlite_db.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"
#include "test_bytes.h"

namespace {
// One load with all its results. The constructor runs db_load_paramdb, so a test looks at ok first
// and then at the images or the error.
struct LoadedParamdb {
    ParamdbImages images;
    WarningList warnings;
    std::string error;
    bool ok;
    explicit LoadedParamdb(const std::string& sqliteBytes) { ok = db_load_paramdb(sqliteBytes.data(), sqliteBytes.size(), images, warnings, error); }
    // Parses the paramdb image anew on each call. The record offsets in a block count from that
    // block's start, so a record lies at start + offset in the image.
    std::vector<ParamdbBlock> blocks(uint32_t* magic = nullptr) const {
        std::vector<ParamdbBlock> b;
        uint32_t m = 0;
        std::string e;
        // gtest's ASSERT macros need a function returning void, so a failure here is noted and the
        // test goes on.
        EXPECT_TRUE(paramdb_read(bytes_of(images.paramdb), b, m, e)) << e;
        if (magic) *magic = m;
        return b;
    }
};

// Writes the images back into a database file the way a converter would, then reads its bytes.
std::string to_sqlite(const ParamdbImages& images, uint32_t magic, uint16_t version) {
    std::string path = make_temp_folder("roundtrip") + "paramdb.sqlite3";
    std::string error;
    // SQLite keeps the application id as a signed 32-bit number, hence the cast of the magic.
    sqlite3* db = db_create(path.c_str(), int32_t(magic), version, error);
    EXPECT_NE(db, nullptr) << error;
    std::vector<std::string> strs, texts;
    EXPECT_TRUE(string_file_read(bytes_of(images.paramstr), strs));
    EXPECT_TRUE(string_file_read(bytes_of(images.paramunistr), texts));
    std::vector<ParamdbBlock> blocks;
    uint32_t m;
    EXPECT_TRUE(paramdb_read(bytes_of(images.paramdb), blocks, m, error));
    const auto& tables = db_table_schemas();
    // Left empty, so codes are written as short labels or hex forms; both give the same code when
    // loaded again.
    LabelMap labels;
    // Table t of the catalogue is matched with block t by position alone.
    for (size_t t = 0; t < tables.size(); ++t) {
        const TableDescription& table = tables[t];
        EXPECT_TRUE(db_exec(db, db_schema_create_table(table).c_str(), error)) << error;
        std::string names, marks;
        std::vector<const ColumnDescription*> columns;
        for (int i = 0; i < table.columnCount; ++i) {
            // Padding has no column in the database. The kept columns go into their own list, so
            // that the names, the marks and the bind numbers below stay in step.
            if (table.columns[i].type == ColumnType::Padding) continue;
            columns.push_back(&table.columns[i]);
            names += std::string(names.empty() ? "" : ", ") + "\"" + table.columns[i].name + "\"";
            marks += std::string(marks.empty() ? "" : ", ") + "?";
        }
        std::string sql = std::string("INSERT INTO \"") + table.name + "\" (" + names + ") VALUES (" + marks + ")";
        sqlite3_stmt* s = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), SQLITE_OK);
        const ParamdbBlock& b = blocks[t];
        for (size_t at : b.block.records) {
            const uint8_t* record = reinterpret_cast<const uint8_t*>(images.paramdb.data()) + b.start + at;
            // SQLite numbers its bind parameters from 1, hence c + 1.
            for (size_t c = 0; c < columns.size(); ++c) db_bind_field(s, int(c + 1), *columns[c], record, &strs, &texts, &labels);
            EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
            // A statement that has been stepped must be reset before values can be bound to it
            // again for the next row.
            sqlite3_reset(s);
        }
        // SQLite does not fully close a connection while one of its statements is still open.
        sqlite3_finalize(s);
    }
    // The bytes are read only after this, when the file is finished.
    EXPECT_TRUE(db_finish(db, path.c_str(), true, error)) << error;
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}
}  // namespace

TEST(ParamdbLoader, LayoutOfTheRebuiltImages) {
    // 108 rows are spread evenly, three to each of the 36 tables.
    LoadedParamdb l(fixtures::sqlite_from_sql(fixtures::paramdb_sql(36 * 3)));
    ASSERT_TRUE(l.ok) << l.error;
    // The message is evaluated only when the check fails, and then the list has a first entry.
    EXPECT_TRUE(l.warnings.empty()) << l.warnings.front();
    uint32_t magic = 0;
    std::vector<ParamdbBlock> blocks = l.blocks(&magic);
    ASSERT_EQ(blocks.size(), 36u);
    EXPECT_EQ(magic, kMagicQZPK);
    const auto* p = reinterpret_cast<const uint8_t*>(l.images.paramdb.data());
    // The head is 16 bytes and 37 offsets of 4 bytes, 164 in all, rounded up to a multiple of 8.
    EXPECT_EQ(read_u32_le(p + 8), 168u);
    EXPECT_EQ(read_u32_le(p + 12), 7u);
    for (int i = 0; i < 36; ++i) {
        EXPECT_EQ(read_u32_le(p + 16 + 4 * i) % 8, 0u);
        EXPECT_EQ(blocks[size_t(i)].block.id, i);
        EXPECT_EQ(blocks[size_t(i)].block.version, 2087);
        EXPECT_EQ(blocks[size_t(i)].block.records.size(), 3u);
    }
    // Entry 36 closes the last block.
    uint32_t lastSize = 16 + 3 * 272;
    EXPECT_EQ(read_u32_le(p + 16 + 4 * 36) - read_u32_le(p + 16 + 4 * 35), lastSize);
    // The offsets count from the end of the head, so 168 is added to reach the image's size.
    EXPECT_EQ(read_u32_le(p + 16 + 4 * 36) + 168, l.images.paramdb.size());
    std::vector<std::string> strs;
    ASSERT_TRUE(string_file_read(bytes_of(l.images.paramstr), strs));
    EXPECT_EQ(read_u16_le(reinterpret_cast<const uint8_t*>(l.images.paramstr.data()) + 8), 1);
    EXPECT_EQ(read_u16_le(reinterpret_cast<const uint8_t*>(l.images.paramunistr.data()) + 8), 0xFFFF);
    // String 0 is the empty one.
    EXPECT_EQ(strs[0], "");
}

// An application id that is not a known magic gives kMagicQZPK. The version is the low 16 bits of
// user_version, so 70000 gives 70000 - 65536 = 4464, and 0 gives the default 2087.
TEST(ParamdbLoader, HeadMagicAndVersionFromThePragmas) {
    struct Case {
        int64_t applicationId;
        int64_t userVersion;
        uint32_t magic;
        uint16_t version;
    } cases[] = {
        {kMagicQZPk, 0, kMagicQZPk, 2087},
        {0, 70000, kMagicQZPK, 4464},
        {12345, 5, kMagicQZPK, 5},
    };
    for (const Case& c : cases) {
        LoadedParamdb l(fixtures::sqlite_from_sql("PRAGMA application_id = " + std::to_string(int32_t(c.applicationId)) +
                                           "; PRAGMA user_version = " + std::to_string(c.userVersion) +
                                           "; CREATE TABLE CAR (Label); INSERT INTO CAR VALUES ('NSX');"));
        ASSERT_TRUE(l.ok) << l.error;
        uint32_t magic = 0;
        std::vector<ParamdbBlock> blocks = l.blocks(&magic);
        EXPECT_EQ(magic, c.magic);
        // CAR is table 30 of the catalogue, the only one created here.
        EXPECT_EQ(blocks[30].block.version, c.version);
        EXPECT_EQ(blocks[30].block.records.size(), 1u);
        // A missing table still gets its block, with no rows, so the block numbers do not shift.
        EXPECT_EQ(blocks[0].block.records.size(), 0u);
        EXPECT_EQ(l.warnings.size(), 35u + 45u);  // 35 missing tables, CAR's 45 missing columns
    }
}

TEST(ParamdbLoader, Failures) {
    LoadedParamdb none(fixtures::sqlite_from_sql("CREATE TABLE other (Label, x); INSERT INTO other VALUES ('A', 1);"));
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "it has none of paramdb's tables");
    // A table the catalogue lacks is listed among the extras even when the load fails.
    EXPECT_EQ(none.images.extras.size(), 1u);
    LoadedParamdb junk(std::string(1024, 'j'));
    EXPECT_FALSE(junk.ok);
    EXPECT_EQ(junk.error, "file is not a database");
    // 65535 different file names and the empty string make 65536, one more than allowed. The
    // labels do not add to this, as they are stored as codes.
    std::string sql = "CREATE TABLE COURSE (Label, Filename); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                      " WHERE i < 65535) INSERT INTO COURSE SELECT 'C' || i, 'F' || i FROM n;";
    LoadedParamdb many(fixtures::sqlite_from_sql(sql));
    EXPECT_FALSE(many.ok);
    EXPECT_EQ(many.error, "more than 65535 different strings");
}

TEST(ParamdbLoader, AStringSharedByTablesIsStoredOnce) {
    LoadedParamdb l(fixtures::sqlite_from_sql("CREATE TABLE CAR (Label, ShortName); INSERT INTO CAR VALUES ('NSX', 'NSX');"
                                       "CREATE TABLE COURSE (Label, Filename); INSERT INTO COURSE VALUES ('X', 'NSX');"));
    ASSERT_TRUE(l.ok);
    std::vector<std::string> strs;
    ASSERT_TRUE(string_file_read(bytes_of(l.images.paramstr), strs));
    // ShortName and Filename share one entry across the two tables. The label X is not in the
    // list, since only its code is stored.
    EXPECT_EQ(strs, (std::vector<std::string>{"", "NSX"}));
}

TEST(ParamdbLoader, ImagesSurviveTheTripThroughSqliteAndBack) {
    LoadedParamdb first(fixtures::sqlite_from_sql(fixtures::paramdb_sql(36 * 4)));
    ASSERT_TRUE(first.ok) << first.error;
    // A different magic is written on the way, so the check of the first four bytes below shows
    // that it came through the application id.
    LoadedParamdb second(to_sqlite(first.images, kMagicQZPk, 2087));
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_TRUE(second.warnings.empty()) << second.warnings.front();
    EXPECT_EQ(second.images.paramdb.substr(0, 4), "QZPk");
    // The same rows and strings come back; strings may be numbered anew, as rows are now met
    // in code order.
    std::vector<ParamdbBlock> a = first.blocks(), b = second.blocks();
    ASSERT_EQ(a.size(), b.size());
    for (size_t t = 0; t < a.size(); ++t) {
        ASSERT_EQ(a[t].block.records.size(), b[t].block.records.size());
        for (size_t r = 0; r < a[t].block.records.size(); ++r) {
            auto code = [](const LoadedParamdb& l, const ParamdbBlock& pb, size_t row) {
                // A record starts with its 64-bit code.
                return read_u64_le(reinterpret_cast<const uint8_t*>(l.images.paramdb.data()) + pb.start + pb.block.records[row]);
            };
            EXPECT_EQ(code(first, a[t], r), code(second, b[t], r));
        }
    }
    std::vector<std::string> s1, s2;
    ASSERT_TRUE(string_file_read(bytes_of(first.images.paramunistr), s1));
    ASSERT_TRUE(string_file_read(bytes_of(second.images.paramunistr), s2));
    // String numbers may differ between the two loads, so the lists are compared as sorted sets of
    // texts.
    std::sort(s1.begin(), s1.end());
    std::sort(s2.begin(), s2.end());
    EXPECT_EQ(s1, s2);
    // Once in code order, a second trip gives the very same bytes.
    LoadedParamdb third(to_sqlite(second.images, kMagicQZPk, 2087));
    ASSERT_TRUE(third.ok) << third.error;
    // Compared inside EXPECT_TRUE, as a failing EXPECT_EQ would print both whole images.
    EXPECT_TRUE(third.images.paramdb == second.images.paramdb);
    EXPECT_TRUE(third.images.paramstr == second.images.paramstr);
    EXPECT_TRUE(third.images.paramunistr == second.images.paramunistr);
}

// Every kind of damage a row can carry, each in a whole database of clean rows (two a table), and
// the exact lines the load writes for it. Rows count from 1 in stored order, dropped rows too.
TEST(ParamdbLoader, DamagedRowsGiveTheirExactWarnings) {
    // The damaged Rim value is 200 characters long, and a warning quotes the first 120 followed by
    // dots.
    const std::string z120(120, 'z');
    // In the TIRESIZE case the two clean rows come first, so the inserted ones are rows 3 to 7.
    // Empty and NULL labels give one line each, a label that cannot be read gives two, and row 7
    // is kept with Rim as 0.
    struct Case {
        const char* what;
        std::string damage;  // SQL run after the clean rows
        // Within a row the lines follow the table's columns, not the order of the UPDATE. Accepted
        // conversions give no line: 3.4e38 still fits a float, and '0x10' and 3.9 are taken as
        // whole numbers.
        std::vector<std::string> warnings;
    } cases[] = {
        {"clean", "", {}},
        {"a code that is not a label",
         "UPDATE BRAKE SET Car = '#12G' WHERE rowid = 2;",
         {"BRAKE row 2: Car \"#12G\" is not a label or #<hex code>: 0 taken"}},
        {"a float beyond the float range; one in it",
         "UPDATE RACINGMODIFY SET BodyFront = 1e39, BodyRear = 3.4e38 WHERE rowid = 1;",
         {"RACINGMODIFY row 1: BodyFront \"1.0e+39\" is outside the float range: cut to fit"}},
        {"whole numbers refused and out of range, in column order; hex text and a fraction taken",
         "UPDATE SUSPENSION SET Price = 5000000000, CamberGainF = 200, RideHeightFMin = -1, Kind = 'abc',"
         " CamberFMin = '0x10', CamberFMax = 3.9 WHERE rowid = 1;",
         {"SUSPENSION row 1: Kind \"abc\" is not a whole number: 0 taken",
          "SUSPENSION row 1: RideHeightFMin -1 is outside 0 .. 65535: cut to fit",
          "SUSPENSION row 1: CamberGainF 200 is outside -128 .. 127: cut to fit",
          "SUSPENSION row 1: Price 5000000000 is outside -2147483648 .. 2147483647: cut to fit"}},
        {"a missing table", "DROP TABLE WHEEL;", {"WHEEL: no such table (the game gets it empty)"}},
        {"a missing column, rows without labels, a long value quoted in part",
         "CREATE TABLE T AS SELECT Label, Rim, Profile FROM TIRESIZE ORDER BY rowid;"
         "DROP TABLE TIRESIZE; ALTER TABLE T RENAME TO TIRESIZE;"
         "UPDATE TIRESIZE SET Rim = replace(hex(zeroblob(100)), '0', 'z') WHERE rowid = 1;"
         "INSERT INTO TIRESIZE (Label, Rim) VALUES ('', 'abc'), (NULL, 1), ('#', 1), ('#12G', 1), ('T', 'x');",
         {"TIRESIZE: no column Width (0 / empty taken)",
          "TIRESIZE row 1: Rim \"" + z120 + "...\" is not a whole number: 0 taken",
          "TIRESIZE row 3: no label: skipped",
          "TIRESIZE row 4: no label: skipped",
          "TIRESIZE row 5: Label \"#\" is not a label or #<hex code>: 0 taken",
          "TIRESIZE row 5: no label: skipped",
          "TIRESIZE row 6: Label \"#12G\" is not a label or #<hex code>: 0 taken",
          "TIRESIZE row 6: no label: skipped",
          "TIRESIZE row 7: Rim \"x\" is not a whole number: 0 taken"}},
        {"a signed 16-bit value out of range",
         "UPDATE EVENT SET LaunchPoint = -40000 WHERE rowid = 2;",
         {"EVENT row 2: LaunchPoint -40000 is outside -32768 .. 32767: cut to fit"}},
        {"characters the game's texts lack; a string too long for its length field",
         "UPDATE COURSE SET Filename = '\xCE\xA9', DisplayName = '\xF0\x9F\x98\x80' WHERE rowid = 1;"
         "UPDATE COURSE SET Unk0E = zeroblob(70000) WHERE rowid = 2;",
         {"COURSE row 1: Filename: a character the game's text cannot show ('?' taken)",
          "COURSE row 1: DisplayName: a character the game's text cannot show ('?' taken)",
          "COURSE row 2: Unk0E: a string of 70000 bytes: cut to 65533"}},
    };
    const std::string clean = fixtures::paramdb_sql(36 * 2);
    std::string allDamage;
    std::vector<std::string> allWarnings;
    // Each case starts from a fresh clean database, so its warnings come from its own damage
    // alone.
    for (const Case& c : cases) {
        std::string error;
        std::string bytes = fixtures::sqlite_from_sql(clean + c.damage, &error);
        // Empty bytes mean that the SQL itself failed, which points to the case and not to the
        // loader.
        ASSERT_FALSE(bytes.empty()) << c.what << ": " << error;
        LoadedParamdb l(bytes);
        ASSERT_TRUE(l.ok) << c.what << ": " << l.error;
        EXPECT_EQ(l.warnings, c.warnings) << c.what;
        // The pieces are joined for the last check. A new case therefore needs SQL ending in a
        // semicolon, a table no other case damages, and a place in the catalogue's order.
        allDamage += c.damage;
        allWarnings.insert(allWarnings.end(), c.warnings.begin(), c.warnings.end());
    }
    // All at once: table by table in the catalogue's order (the cases are listed in it).
    LoadedParamdb all(fixtures::sqlite_from_sql(clean + allDamage));
    ASSERT_TRUE(all.ok) << all.error;
    EXPECT_EQ(all.warnings, allWarnings);
}
