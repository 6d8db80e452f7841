/*
 * Loads small SQL tables through db_load_table and checks the fixed-size binary records, string
 * pools and warnings that come out. The loader repairs bad values instead of failing: it cuts
 * numbers to their field's range, takes 0 or '?' for what it can't read, skips rows without a
 * label, and adds a warning naming the table and, where one is at fault, the row. Records come out
 * sorted by label code, so tests address them by sorted place while warnings use the stored row
 * number. The last test checks the block builders that wrap records and strings with headers.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cfloat>
#include <cstring>

#include "game/database/console_formats.h"
#include "game/database/name_code.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_loader.h"
#include "sqlite_fixtures.h"
#include "test_bytes.h"

namespace {
// Searches the main catalogue first, then the mode tables. A name found nowhere also ends at the
// second mode table, so it has to be spelled exactly as in the catalogue.
const TableDescription& table_named(const char* name) {
    for (const TableDescription& t : db_table_schemas()) {
        if (std::strcmp(t.name, name) == 0) return t;
    }
    return db_mode_table_schemas()[std::strcmp(name, "RACE_MODE") == 0 ? 0 : 1];
}

// Runs one load and cuts the result into records. The connection can be closed before the cutting
// because laid owns its bytes. The pools fill during the load, and the records refer to their
// strings by index.
struct Load {
    std::string laid;  // as the loader gives them
    std::vector<std::string> records;
    WarningList warnings;
    StringPool str, text;
    bool found = false;
    Load(const std::string& sql, const char* table) {
        std::string bytes = fixtures::sqlite_from_sql(sql);
        std::string error;
        sqlite3* db = db_open(bytes.data(), bytes.size(), error);
        EXPECT_NE(db, nullptr) << error;
        const TableDescription& description = table_named(table);
        laid = db_load_table(db, description, &str, &text, warnings, found);
        sqlite3_close(db);
        // A remainder here would mean that the last piece cut below is shorter than a record, and
        // the field readers would run past its end.
        EXPECT_EQ(laid.size() % description.recordSize, 0u);
        for (size_t at = 0; at < laid.size(); at += description.recordSize) records.push_back(laid.substr(at, description.recordSize));
    }
    // The label's code fills the first eight bytes of a record, low byte first. A row that doesn't
    // exist throws from at() instead of reading stray memory.
    uint64_t code(size_t row) const { return read_u64_le(reinterpret_cast<const uint8_t*>(records.at(row).data())); }
    uint8_t byte(size_t row, size_t at) const { return uint8_t(records.at(row)[at]); }
    uint16_t u16(size_t row, size_t at) const { return read_u16_le(reinterpret_cast<const uint8_t*>(records.at(row).data()) + at); }
};

const char* kTireSize = "CREATE TABLE TIRESIZE (Label TEXT, Rim INTEGER, Profile INTEGER, Width INTEGER);";
}  // namespace

TEST(TableLoader, RowsComeOutSortedByCodeAndDuplicatesStay) {
    // A label starting with # gives its code directly in hexadecimal, here 5, which sorts before
    // the codes of A and B. The two A rows differ in Rim (2 and 4) to show that equal codes keep
    // their stored order.
    Load l(std::string(kTireSize) + "INSERT INTO TIRESIZE VALUES ('B', 1, 0, 0), ('A', 2, 0, 0), ('#0000000000000005', 3, 0, 0),"
                                    " ('A', 4, 0, 0);",
           "TIRESIZE");
    ASSERT_EQ(l.records.size(), 4u);
    EXPECT_TRUE(l.found);
    EXPECT_TRUE(l.warnings.empty());
    EXPECT_EQ(l.code(0), 5u);
    EXPECT_EQ(l.code(1), nameToCode("A"));
    EXPECT_EQ(l.byte(1, 8), 2);
    EXPECT_EQ(l.byte(2, 8), 4);  // the second A keeps its stored place
    EXPECT_EQ(l.code(3), nameToCode("B"));
    EXPECT_EQ(l.records[0].size(), 16u);
}

TEST(TableLoader, RepairsAndTheirWarnings) {
    Load l(std::string(kTireSize) +
               "INSERT INTO TIRESIZE VALUES ('', 1, 0, 0), (NULL, 1, 0, 0), ('#', 1, 0, 0), ('R', 'abc', 300, -1),"
               " ('S', '0x10', 3.9, 'x'), ('#12G', 1, 0, 0);",
           "TIRESIZE");
    // Warnings follow the stored rows. Rows 3 and 6 get two each: the bad hex text is first taken
    // as 0, and a code of 0 then counts as no label. The 3.9 in row 5 loses its fraction without a
    // warning.
    std::vector<std::string> expected = {
        "TIRESIZE row 1: no label: skipped",
        "TIRESIZE row 2: no label: skipped",
        "TIRESIZE row 3: Label \"#\" is not a label or #<hex code>: 0 taken",
        "TIRESIZE row 3: no label: skipped",
        "TIRESIZE row 4: Rim \"abc\" is not a whole number: 0 taken",
        "TIRESIZE row 4: Profile 300 is outside 0 .. 255: cut to fit",
        "TIRESIZE row 4: Width -1 is outside 0 .. 255: cut to fit",
        "TIRESIZE row 5: Width \"x\" is not a whole number: 0 taken",
        "TIRESIZE row 6: Label \"#12G\" is not a label or #<hex code>: 0 taken",
        "TIRESIZE row 6: no label: skipped",
    };
    EXPECT_EQ(l.warnings, expected);
    ASSERT_EQ(l.records.size(), 2u);
    // Looks up which of R and S comes first instead of assuming an order of their codes; 1 - r is
    // then the other record.
    size_t r = l.code(0) == nameToCode("R") ? 0 : 1;
    EXPECT_EQ(l.byte(r, 8), 0);
    EXPECT_EQ(l.byte(r, 9), 255);
    EXPECT_EQ(l.byte(r, 10), 0);
    EXPECT_EQ(l.byte(1 - r, 8), 16);
    EXPECT_EQ(l.byte(1 - r, 9), 3);
}

TEST(TableLoader, SignedRangesFloatsAndMissingColumns) {
    // Each value overshoots its field: 200 in a signed byte becomes 127, -1 in an unsigned 16-bit
    // field becomes 0, and 5000000000 becomes 2147483647, the signed 32-bit maximum. The
    // lower-case label column is still found as Label.
    Load l("CREATE TABLE SUSPENSION (label TEXT, CamberGainF INTEGER, RideHeightFMin INTEGER, Price INTEGER);"
           "INSERT INTO SUSPENSION VALUES ('X', 200, -1, 5000000000);",
           "SUSPENSION");
    ASSERT_EQ(l.records.size(), 1u);
    EXPECT_EQ(int8_t(l.byte(0, 94)), 127);
    EXPECT_EQ(l.u16(0, 80), 0);
    EXPECT_EQ(read_u32_le(reinterpret_cast<const uint8_t*>(l.records[0].data()) + 124), 2147483647u);
    // Looks for two particular warnings, not the full list, because the table leaves out many
    // columns and the list would change with the catalogue.
    bool sawMissing = false, sawCamber = false;
    for (const std::string& w : l.warnings) {
        sawMissing |= w == "SUSPENSION: no column Car (0 / empty taken)";
        sawCamber |= w == "SUSPENSION row 1: CamberGainF 200 is outside -128 .. 127: cut to fit";
    }
    EXPECT_TRUE(sawMissing);
    EXPECT_TRUE(sawCamber);

    // Just the first record is read, which must be X, so the 1.25 has to come through although the
    // other row holds a text that is no number.
    Load f("CREATE TABLE RACINGMODIFY (Label, BodyFront); INSERT INTO RACINGMODIFY VALUES ('X', 1.25), ('Y', 'junk');", "RACINGMODIFY");
    float value;
    std::memcpy(&value, f.records.at(0).data() + 32, 4);
    EXPECT_EQ(value, 1.25f);
}

TEST(TableLoader, StringsAreInternedOnceAndLossIsWarned) {
    // Filename and Unk0E go to the str pool, DisplayName to text. In stored order str gets "same"
    // and "12", then "z" from X'7A', then "?" and "x"; the second 'same' adds nothing. Blobs go in
    // byte for byte, while text is converted, so only text can lose characters.
    Load l("CREATE TABLE COURSE (Label, SurfaceType, Filename, DisplayName, Unk0E);"
           "INSERT INTO COURSE VALUES ('C1', 0, 'same', '\xE3\x81\x82', 12), ('C2', 0, 'same', X'ABCD', X'7A'),"
           " ('C3', 0, '\xCE\xA9', '\xF0\x9F\x98\x80', 'x');",
           "COURSE");
    ASSERT_EQ(l.records.size(), 3u);
    // The pools: str holds "", "same", "12", the one-byte blob, "?", "x"; text holds "", A4A2,
    // the blob, "?".
    EXPECT_EQ(l.str.strings, (std::vector<std::string>{"", "same", "12", "z", "?", "x"}));
    EXPECT_EQ(l.text.strings, (std::vector<std::string>{"", "\xA4\xA2", "\xAB\xCD", "?"}));
    std::vector<std::string> expected = {
        "COURSE row 3: Filename: a character the game's text cannot show ('?' taken)",
        "COURSE row 3: DisplayName: a character the game's text cannot show ('?' taken)",
    };
    EXPECT_EQ(l.warnings, expected);
}

TEST(TableLoader, MissingTableAndTooLongTexts) {
    // The database is valid but holds TIRESIZE alone. Asking for CAR gives found = false, no
    // records and one warning instead of an error.
    Load l(kTireSize, "CAR");
    EXPECT_FALSE(l.found);
    EXPECT_TRUE(l.records.empty());
    EXPECT_EQ(l.warnings, (std::vector<std::string>{"CAR: no such table (the game gets it empty)"}));
    // With no records the block is its 16-byte header alone.
    std::string block = table_block_build(264, 2087, 30, l.laid);
    EXPECT_EQ(block.size(), 16u);

    // A long value is quoted only in part.
    Load q(std::string(kTireSize) + "INSERT INTO TIRESIZE VALUES ('A', '" + std::string(5000, 'z') + "', 0, 0);", "TIRESIZE");
    ASSERT_EQ(q.warnings.size(), 1u);
    EXPECT_LT(q.warnings[0].size(), 200u);
    EXPECT_NE(q.warnings[0].find("...\" is not a whole number"), std::string::npos);
}

TEST(TableLoader, FloatsBeyondTheFloatRangeAreCutWithAWarning) {
    // The labels A to D keep the rows in stored order. FLT_MAX is about 3.4028e38, so 1e39 is cut
    // while 3.4e38 passes; 9e999 is beyond even a double, reaches the loader as infinity and is
    // cut as well.
    Load f("CREATE TABLE RACINGMODIFY (Label, BodyFront);"
           "INSERT INTO RACINGMODIFY VALUES ('A', 1e39), ('B', -1e300), ('C', 9e999), ('D', 3.4e38);",
           "RACINGMODIFY");
    ASSERT_EQ(f.records.size(), 4u);
    const float expected[4] = {FLT_MAX, -FLT_MAX, FLT_MAX, 3.4e38f};
    for (size_t row = 0; row < 4; ++row) {
        float value;
        std::memcpy(&value, f.records[row].data() + 32, 4);
        EXPECT_EQ(value, expected[row]) << row;
    }
    std::vector<std::string> range;
    for (const std::string& w : f.warnings) {
        if (w.find("float range") != std::string::npos) range.push_back(w);
    }
    ASSERT_EQ(range.size(), 3u) << "rows 1 to 3; 3.4e38 is a float";
    EXPECT_EQ(range[0], "RACINGMODIFY row 1: BodyFront \"1.0e+39\" is outside the float range: cut to fit");
    // rfind from position 0 tests the beginning only, leaving open how the infinite value is
    // printed.
    EXPECT_EQ(range[2].rfind("RACINGMODIFY row 3: BodyFront ", 0), 0u) << range[2];
}

TEST(TableLoader, StringsTooLongForTheirLengthFieldAreCut) {
    // The 65533 bytes of 'd' sit exactly on the limit and must pass without a warning. Padding
    // adds one or two NULs to reach an even length: 65533 becomes 65534, which fits the 16-bit
    // length field, but 65534 would become 65536 and wrap to 0.
    std::string sql = "CREATE TABLE COURSE (Label, SurfaceType, Filename, DisplayName, Unk0E);"
                      "INSERT INTO COURSE VALUES ('C1', 0, '" + std::string(70000, 'f') + "', '" + std::string(65533, 'd') +
                      "', '');";
    Load l(sql, "COURSE");
    ASSERT_EQ(l.records.size(), 1u);
    EXPECT_EQ(l.str.strings.at(1), std::string(kStringBytesLimit, 'f'));
    EXPECT_EQ(l.warnings, (std::vector<std::string>{"COURSE row 1: Filename: a string of 70000 bytes: cut to 65533"}));
    // Both string files hold the longest kept string with a length field that reads back.
    for (bool padded : {false, true}) {
        std::vector<std::string> read;
        ASSERT_TRUE(string_file_read(bytes_of(string_block_build(l.str.strings, 1, padded)), read)) << padded;
        EXPECT_EQ(read.at(1), l.str.strings[1]) << padded;
    }
    std::vector<std::string> read;
    // 65536 is the first length whose low 16 bits are 0; without the cut the string would read
    // back empty.
    ASSERT_TRUE(string_file_read(bytes_of(string_block_build({std::string(65536, 'x')}, 1, false)), read));
    EXPECT_EQ(read.at(0), std::string(kStringBytesLimit, 'x')) << "the builder cuts too, never wraps";
}

TEST(TableLoader, AtMost65535RowsAreKept) {
    // Makes 65540 rows whose label is their own number in hexadecimal, so code and row number
    // agree. Record 65534, the last one kept, must then hold code 65535, with the final five rows
    // left out.
    std::string sql = "CREATE TABLE TIRESIZE (Label); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 65540)"
                      " INSERT INTO TIRESIZE SELECT printf('#%X', i) FROM n;";
    Load l(sql, "TIRESIZE");
    EXPECT_EQ(l.records.size(), 65535u);
    EXPECT_EQ(l.code(65534), 65535u);
    // Checks only the last warning, since the columns this table lacks are reported as well.
    EXPECT_EQ(l.warnings.back(), "TIRESIZE: more than 65535 rows: the rest left out");
}

TEST(BlockBuilders, TableBlockAndStringFileLayouts) {
    // Two records of 8 bytes behind a 16-byte header make 32, the total size stored at offset 12.
    std::string block = table_block_build(8, 2087, 3, std::string("\x01\0\0\0\0\0\0\0", 8) + std::string(8, '\x02'));
    TableBlock read;
    ASSERT_TRUE(table_block_read(bytes_of(block), read));
    EXPECT_EQ(read.version, 2087);
    EXPECT_EQ(read.id, 3);
    EXPECT_EQ(read_u32_le(reinterpret_cast<const uint8_t*>(block.data()) + 12), 32u);

    // Offset 12 holds the total size, and string offsets follow from byte 16, four bytes each: 20
    // is the entry of "abc" and 24 that of "ab". Each string starts with its 16-bit length, which
    // counts the NULs in the padded form only.
    std::string exact = string_block_build({"", "abc", "ab"}, 1, false);
    std::string padded = string_block_build({"", "abc", "ab"}, 0xFFFF, true);
    const auto* e = reinterpret_cast<const uint8_t*>(exact.data());
    const auto* p = reinterpret_cast<const uint8_t*>(padded.data());
    EXPECT_EQ(read_u32_le(e + 12), exact.size());
    EXPECT_EQ(read_u16_le(e + 8), 1);
    EXPECT_EQ(read_u16_le(p + 8), 0xFFFF);
    // "abc" is stored with one NUL (4 bytes), "ab" with two; padded lengths give 4 and 4.
    EXPECT_EQ(read_u16_le(e + read_u32_le(e + 20)), 3);
    EXPECT_EQ(read_u16_le(p + read_u32_le(p + 20)), 4);
    EXPECT_EQ(read_u16_le(p + read_u32_le(p + 24)), 4);
    // "abc" takes 2 bytes of length and 4 of text with its NUL, so the next string starts 6 bytes
    // later.
    EXPECT_EQ(read_u32_le(e + 24) - read_u32_le(e + 20), 6u);
    std::vector<std::string> strings;
    ASSERT_TRUE(string_file_read(bytes_of(padded), strings));
    EXPECT_EQ(strings, (std::vector<std::string>{"", "abc", "ab"}));
}
