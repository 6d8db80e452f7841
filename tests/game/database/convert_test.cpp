// The converters to SQLite and the round-trip comparisons: console files made by the fixture
// builders are converted, loaded back as the game loads them and compared with the sources.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "console_images.h"
#include "game/database/console_text.h"
#include "game/database/db_compare.h"
#include "game/database/db_convert.h"
#include "game/database/name_code.h"
#include "game/database/sqlite_db.h"
#include "game/database/texts_loader.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"
#include "test_bytes.h"

using fixtures::Record;

namespace {
// Each test runs on a new instance with its own folder_, and gtest calls TearDown even after a
// failed ASSERT, so no output is left behind. Tests let a converter write path_, then check the
// result either with query, which looks at the SQL side, or by passing written() to the matching
// loader, which looks at the images the game would get.
class Convert : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("convert");
        // Plain concatenation, so the folder name has to end with a separator. Without one the
        // database would land beside the folder and escape the remove_all in TearDown.
        path_ = folder_ + "out.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Reads the whole output in binary mode, so byte comparisons hold on platforms that translate
    // line ends. A missing file gives an empty string rather than a failure; use exists() where
    // that difference matters.
    std::string written() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool exists() const { return std::filesystem::exists(path_); }
    // One value of the written database, as text ("NULL" and "BLOB" for those types).
    std::string query(const std::string& sql) const {
        // The bytes stay in scope until after sqlite3_close, so the memory image outlives the
        // connection opened on it. The initial "?" is what a caller sees when the statement does
        // not prepare or yields no row, and a failed open returns its error text, so EXPECT_EQ
        // shows the cause in either case.
        std::string bytes = written(), error, out = "?";
        sqlite3* db = db_open(bytes.data(), bytes.size(), error);
        if (!db) return error;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            // The type is asked for before sqlite3_column_text, because a text conversion may
            // leave the reported type undefined. This is also what lets a test tell a stored NULL
            // from an empty string.
            int type = sqlite3_column_type(st, 0);
            out = type == SQLITE_NULL   ? "NULL"
                  : type == SQLITE_BLOB ? "BLOB"
                                        : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        // The text was copied into out above, since finalizing frees the buffer SQLite returned.
        // The statement has to go before the connection: sqlite3_close refuses with SQLITE_BUSY
        // while one is open. Finalizing a null statement after a failed prepare does nothing.
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }

    std::string folder_, path_;
};

// Makes console images without a console file: the fixture's SQL becomes a SQLite database, and
// the game's own loader lays out the images from it. A load failure is reported with EXPECT
// because gtest's ASSERT macros return void and cannot be used in a function that returns a value.
ParamdbImages canonical_paramdb(int rows) {
    std::string sql = fixtures::sqlite_from_sql(fixtures::paramdb_sql(rows));
    ParamdbImages images;
    WarningList warnings;
    std::string error;
    EXPECT_TRUE(db_load_paramdb(sql.data(), sql.size(), images, warnings, error)) << error;
    return images;
}

// The last two sources stay empty, so a conversion through this helper works from the three images
// alone.
ParamdbSources sources_of(const ParamdbImages& images) {
    return {bytes_of(images.paramdb), bytes_of(images.paramstr), bytes_of(images.paramunistr), {}, {}};
}

// The 36 tables, empty, with the catalogue's record sizes; `edit` may change any of them.
std::vector<std::string> empty_tables(uint16_t version = 2087) {
    // Block i carries id i and the shared version, which is what the converter demands. Tests
    // replace single entries of the returned vector, so each refusal has one cause.
    std::vector<std::string> blocks;
    for (const TableDescription& t : db_table_schemas()) blocks.push_back(fixtures::table_block(version, uint16_t(t.index), t.recordSize, {}));
    return blocks;
}

// Finds the first column of the given type in catalogue order, so tests need not name a table that
// may change. Both results point into the catalogue and are not copies. When nothing matches it
// returns null and leaves *column as it was, so callers start it at null and assert on the table.
const TableDescription* table_with(ColumnType type, const ColumnDescription** column) {
    for (const TableDescription& t : db_table_schemas()) {
        for (int i = 0; i < t.columnCount; ++i) {
            if (t.columns[i].type == type) {
                *column = &t.columns[i];
                return &t;
            }
        }
    }
    return nullptr;
}
}  // namespace

// Two passes of convert and load are chained through `from`: source to loaded[0], then loaded[0]
// to loaded[1]. Each pass is compared by content with its own input, and the final byte comparison
// is between the two loaded results, not with the source.
TEST_F(Convert, ParamdbLoadsBackEqualAndThenByteIdentical) {
    // String indices depend on the order rows are read, so the console files of the fixture
    // load back equal in content; the files the loader lays out load back byte for byte.
    ParamdbImages source = canonical_paramdb(400);
    ParamdbImages loaded[2];
    const ParamdbImages* from = &source;
    for (ParamdbImages& out : loaded) {
        std::string error;
        WarningList warnings, loadWarnings;
        ASSERT_TRUE(db_convert_paramdb(sources_of(*from), path_.c_str(), error, warnings)) << error;
        // The version in the console blocks travels in SQLite's user_version, the one place the
        // loader can get it back from without an extra table.
        EXPECT_EQ(query("PRAGMA user_version"), "2087");
        std::string bytes = written();
        ASSERT_TRUE(db_load_paramdb(bytes.data(), bytes.size(), out, loadWarnings, error)) << error;
        // The streamed part of a gtest check is evaluated only when the check fails, so front() is
        // not called on an empty list here.
        EXPECT_TRUE(loadWarnings.empty()) << loadWarnings.front();
        EXPECT_TRUE(paramdb_compare(*from, out, error)) << error;
        from = &out;
    }
    // Written as EXPECT_TRUE on == rather than EXPECT_EQ, so a mismatch does not print whole
    // binary images.
    EXPECT_TRUE(loaded[1].paramdb == loaded[0].paramdb);
    EXPECT_TRUE(loaded[1].paramstr == loaded[0].paramstr);
    EXPECT_TRUE(loaded[1].paramunistr == loaded[0].paramunistr);
}

// Each case damages one thing in an otherwise valid set of 36 empty tables and expects the exact
// message, which names the table at fault. The table names come from the catalogue, so renaming a
// table there does not break the test.
TEST_F(Convert, ParamdbRefusals) {
    const auto& tables = db_table_schemas();
    std::vector<std::string> short35 = empty_tables();
    short35.pop_back();
    std::vector<std::string> long37 = empty_tables();
    // Valid indices run from 0 to 35, so id 36 continues the sequence and the table count is the
    // one thing wrong.
    long37.push_back(fixtures::table_block(2087, 36, 8, {}));
    std::vector<std::string> badId = empty_tables();
    // The block at position 5 claims id 6 while its version stays 2087, so this exercises the id
    // half of a message shared with the version check.
    badId[5] = fixtures::table_block(2087, 6, tables[5].recordSize, {});
    std::vector<std::string> oddFirst = empty_tables();
    // One odd version at the front must still be blamed on block 0. A check that simply took block
    // 0 as the reference would accuse block 1 instead.
    oddFirst[0] = fixtures::table_block(2000, 0, tables[0].recordSize, {});
    std::vector<std::string> oddLater = empty_tables();
    oddLater[7] = fixtures::table_block(2000, 7, tables[7].recordSize, {});
    std::vector<std::string> badSize = empty_tables();
    badSize[3] = fixtures::table_block(2087, 3, uint16_t(tables[3].recordSize + 8), {});
    std::vector<std::string> badPadding = empty_tables();
    const TableDescription* padded = nullptr;
    size_t padAt = 0;
    // Once padded is set the inner loop no longer runs for later tables, so the first padding
    // column in catalogue order is used, and padAt belongs to the same table.
    for (const TableDescription& t : tables) {
        for (int i = 0; i < t.columnCount && !padded; ++i) {
            if (t.columns[i].type == ColumnType::Padding) padded = &t, padAt = t.columns[i].offset;
        }
    }
    ASSERT_NE(padded, nullptr);
    // A table without rows has no padding to inspect, so this one gets a single record: key 77 and
    // a 1 in the first padding byte. The case leaves its message empty because it checks only that
    // the conversion fails with some error.
    badPadding[padded->index] =
        fixtures::table_block(2087, uint16_t(padded->index), padded->recordSize, {Record(padded->recordSize).u64(0, 77).u8(padAt, 1)});
    struct Case {
        const char* what;
        std::vector<std::string> blocks;
        std::string error;  // empty: only that it fails
    } cases[] = {
        {"35 tables", short35, "paramdb has 35 tables, KZ8's 36 (another game's database?)"},
        {"37 tables", long37, "paramdb has 37 tables, KZ8's 36 (another game's database?)"},
        {"id not its index", badId, std::string(tables[5].name) + ": its version or id is not the others'"},
        {"block 0's version odd", oddFirst, std::string(tables[0].name) + ": its version or id is not the others'"},
        {"a later version odd", oddLater, std::string(tables[7].name) + ": its version or id is not the others'"},
        {"record size", badSize, std::string(tables[3].name) + ": its records are not KZ8's size (another game's database?)"},
        {"padding", badPadding, ""},
    };
    // Both string files hold one empty string and are valid, so a refusal cannot come from them.
    std::string strings = fixtures::string_file({""});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The temporary stream is closed at the end of this statement, so its text is on disk
        // before the converter runs. It is rewritten for each case, so a case that damaged the
        // file cannot affect the next.
        std::ofstream(path_, std::ios::binary) << "an older file";
        std::string file = fixtures::paramdb(c.blocks), error;
        WarningList warnings;
        ParamdbSources sources{bytes_of(file), bytes_of(strings), bytes_of(strings), {}, {}};
        EXPECT_FALSE(db_convert_paramdb(sources, path_.c_str(), error, warnings));
        if (!c.error.empty()) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_FALSE(error.empty());
        // Refused before the file is made: the old file is not touched.
        EXPECT_EQ(written(), "an older file");
    }
}

TEST_F(Convert, ParamdbStringsLabelsAndWarnings) {
    const ColumnDescription* strColumn = nullptr;
    const TableDescription* table = table_with(ColumnType::Str, &strColumn);
    ASSERT_NE(table, nullptr);
    // Short names can be spelled back from their code, as SHORT is in the queries below. This one
    // cannot, so its row is labelled with # and the sixteen hex digits of the code.
    const uint64_t longName = nameToCode("A_NAME_LONGER_THAN_EIGHT");
    std::vector<std::string> blocks = empty_tables();
    // Three rows cover the three fates of a string index: 1 gives "word", 99 is past the four
    // strings and becomes NULL, and 2 reaches a string that is not valid console text.
    blocks[table->index] = fixtures::table_block(
        2087, uint16_t(table->index), table->recordSize,
        {Record(table->recordSize).u64(0, longName).u16(strColumn->offset, 1),
         Record(table->recordSize).u64(0, nameToCode("SHORT")).u16(strColumn->offset, 99),
         Record(table->recordSize).u64(0, nameToCode("ALSO")).u16(strColumn->offset, 2)});
    std::string file = fixtures::paramdb(blocks);
    // Index 2 is a byte string; index 99 is past the list, so it is not a use: 4 - 2 unused.
    std::string strs = fixtures::string_file({"", "word", std::string("\x81\xff", 2), "unused"});
    std::string texts = fixtures::string_file({""});
    ParamdbSources sources{bytes_of(file), bytes_of(strs), bytes_of(texts), {}, {}};
    std::string error;
    WarningList warnings;
    // This conversion succeeds over an existing file that is not a database, so the queries below
    // work only if the old content was replaced and not opened.
    std::ofstream(path_, std::ios::binary) << "an older file";
    ASSERT_TRUE(db_convert_paramdb(sources, path_.c_str(), error, warnings)) << error;
    std::string name = table->name, column = strColumn->name;
    EXPECT_EQ(query("SELECT count(*) FROM \"" + name + "\""), "3");
    EXPECT_EQ(query("SELECT \"" + column + "\" FROM \"" + name + "\" WHERE Label = 'SHORT'"), "NULL");
    EXPECT_EQ(query("SELECT \"" + column + "\" FROM \"" + name + "\" WHERE Label = '#" + code_hex16(longName) + "'"), "word");
    // The unlabelled row sorts first.
    EXPECT_EQ(query("SELECT Label FROM \"" + name + "\" ORDER BY rowid LIMIT 1"), "#" + code_hex16(longName));
    // paramstr: indices 1 and 2 used of 4; paramunistr's one string is index 0, which every
    // text column of these zero-filled rows points at.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "1 codes without a label, written #<code>");
    EXPECT_EQ(warnings[1], "2 strings no record uses, left out");
}

// On failure the caller's list keeps exactly what it had. The tables are empty, so the "a" in
// paramstr is used by no record and would have been worth a warning had the conversion gone
// through. One unreadable string file is enough, the message names both, and the output is not
// created.
TEST_F(Convert, ParamdbWarningsStayWhenTheStringFilesFail) {
    std::vector<std::string> blocks = empty_tables();
    std::string file = fixtures::paramdb(blocks), strs = fixtures::string_file({"", "a"}), bad = "no strings";
    ParamdbSources sources{bytes_of(file), bytes_of(strs), bytes_of(bad), {}, {}};
    std::string error;
    WarningList warnings{"earlier"};
    EXPECT_FALSE(db_convert_paramdb(sources, path_.c_str(), error, warnings));
    EXPECT_EQ(error, "the string files (paramstr, paramunistr) cannot be read");
    EXPECT_EQ(warnings, WarningList{"earlier"});
    EXPECT_FALSE(exists());
}

namespace {
// The four shared files as bytes, offered in the two forms the tests need: sources() for the
// converter and images() for shared_compare. Both initialisers are positional and their orders
// differ: the race files come first in one and carcolor first in the other.
struct SharedFiles {
    std::string modes, details, carcolor, names;
    SharedSources sources() const { return {bytes_of(modes), bytes_of(details), bytes_of(carcolor), bytes_of(names)}; }
    SharedImages images() const { return {carcolor, names, modes, details, {}}; }
};

// The defaults give a valid set. The swatch goes to colour 7 and detailVersion to the race detail
// block alone, so passing either one breaks a single rule: 0x01000000 sets the swatch's top byte,
// and 4 disagrees with the race modes' version 3.
SharedFiles shared_files(uint32_t swatch = 0x00FFFFFF, uint16_t detailVersion = 3) {
    const auto& modes = db_mode_table_schemas();
    SharedFiles f;
    // Rows in code order, as the console keeps them.
    uint64_t first = nameToCode("RACE_MODE_SINGLE"), second = nameToCode("MODE_B");
    if (second < first) std::swap(first, second);
    f.modes = fixtures::table_block(3, 0xFFFF, modes[0].recordSize,
                                    {Record(modes[0].recordSize).u64(0, first), Record(modes[0].recordSize).u64(0, second)});
    f.details = fixtures::table_block(detailVersion, 0xFFFF, modes[1].recordSize,
                                      {Record(modes[1].recordSize).u64(0, nameToCode("DETAIL"))});
    // Cars in code order; the third has no colours; the first list sits behind the second.
    f.carcolor = fixtures::carcolor({{nameToCode("CARA"), 16, {7, 9}}, {nameToCode("CARB"), 4, {9, 7, 9}}, {nameToCode("CARC"), 28, {}}},
                                    {{7, 1, 2, swatch}, {9, 3, 3, 0x00102030}});
    // Colours refer to this list by index: colour 7 uses 1 and 2, "Red" and a two-byte Japanese
    // string, and colour 9 uses 3 twice. Cutting the list to two entries therefore breaks colour 7
    // first, at index 2.
    f.names = fixtures::string_file({"", "Red", std::string("\xa4\xa2", 2), "Blue"});
    return f;
}
}  // namespace

TEST_F(Convert, SharedTablesRoundTripWithACarWithoutColours) {
    SharedFiles f = shared_files();
    std::string error;
    WarningList warnings;
    ASSERT_TRUE(db_convert_shared_tables(f.sources(), {}, path_.c_str(), error, warnings)) << error;
    EXPECT_TRUE(warnings.empty());
    // One row per entry in a car's list: CARA gives 2, CARB gives 3 because its repeated colour 9
    // is kept, and CARC gives none.
    EXPECT_EQ(query("SELECT count(*) FROM CAR_COLOR"), "5");
    EXPECT_EQ(query("SELECT Car FROM CAR_COLOR ORDER BY rowid LIMIT 1"), "CARB");  // the lower list offset first
    EXPECT_EQ(query("SELECT Red || ',' || Green || ',' || Blue FROM COLOR WHERE Code = 7"), "255,255,255");
    std::string bytes = written();
    SharedImages loaded;
    WarningList loadWarnings;
    ASSERT_TRUE(db_load_shared_tables(bytes.data(), bytes.size(), loaded, loadWarnings, error)) << error;
    EXPECT_TRUE(loadWarnings.empty()) << loadWarnings.front();
    // The two race tables must return byte for byte. The colour data is compared by content
    // instead, because the colour lists may sit at other offsets after loading.
    EXPECT_TRUE(loaded.raceModes == f.modes);
    EXPECT_TRUE(loaded.raceDetails == f.details);
    EXPECT_TRUE(shared_compare(f.images(), loaded, error)) << error;
}

// Every case must stop before output is created, which the exists() check confirms; nothing is
// written to path_ beforehand. A case that did leave a file would also make the later ones fail.
TEST_F(Convert, SharedTablesRefusals) {
    struct Case {
        const char* what;
        SharedFiles files;
        std::string error;
    } cases[] = {
        {"swatch top byte", shared_files(0x01000000), "carcolor.db: colour 7's swatch has a top byte"},
        {"detail version", shared_files(0x00FFFFFF, 4), "racedetail.db: its version or id is not racemode.db's"},
        {"names", [] { SharedFiles f = shared_files(); f.names = fixtures::string_file({"", "Red"}); return f; }(),
         "carcolor.db: colour 7's name is not in carcolor.sdb"},
        {"modes", [] { SharedFiles f = shared_files(); f.modes = "QZRB"; return f; }(),
         "racemode.db is not KZ8's (no QZRB block of its records)"},
        {"sdb", [] { SharedFiles f = shared_files(); f.names = "x"; return f; }(), "carcolor.sdb cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        WarningList warnings;
        EXPECT_FALSE(db_convert_shared_tables(c.files.sources(), {}, path_.c_str(), error, warnings));
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(exists());
    }
}

TEST_F(Convert, SharedTablesLabelsFromTheCaller) {
    SharedFiles f = shared_files();
    const uint64_t longCar = nameToCode("A_CAR_NAME_TOO_LONG");
    // Each car has one colour of its own, so asking for Color = 7 picks out the car with the long
    // name whatever label it was given.
    f.carcolor = fixtures::carcolor({{longCar, 4, {7}}, {nameToCode("CARB"), 8, {9}}}, {{7, 1, 2, 0}, {9, 3, 3, 0}});
    std::string error;
    WarningList warnings;
    ASSERT_TRUE(db_convert_shared_tables(f.sources(), {}, path_.c_str(), error, warnings)) << error;
    EXPECT_EQ(warnings, WarningList{"1 cars without a label, written #<code>"});
    EXPECT_EQ(query("SELECT Car FROM CAR_COLOR WHERE Color = 7"), "#" + code_hex16(longCar));
    // Emptied so that the check after the second conversion speaks for that run alone.
    warnings.clear();
    // The caller's pairs supply labels for codes that cannot be spelled back. The same code is
    // listed twice here, and the first pair wins over "SECOND".
    ASSERT_TRUE(db_convert_shared_tables(f.sources(), {{longCar, "A_CAR_NAME_TOO_LONG"}, {longCar, "SECOND"}}, path_.c_str(),
                                         error, warnings))
        << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(query("SELECT Car FROM CAR_COLOR WHERE Color = 7"), "A_CAR_NAME_TOO_LONG");
}

TEST_F(Convert, TextsRoundTripBlobsAndNulls) {
    std::vector<std::string> names{"RACEDISPLAY_A", "SETTING_B"};
    // Indexed as texts[block][name]: eight language blocks for two names. The plain "a" and "b"
    // are the ordinary case against which the three special values below stand out.
    std::vector<std::vector<std::string>> texts(8, std::vector<std::string>{"a", "b"});
    texts[0][0] = "";                         // empty Japanese: NULL
    texts[1][1] = "caf\xe9";                  // ISO 8859-1 in EUC-JP form is no console text: kept as bytes
    texts[7][0] = std::string("\xa4\xa2", 2);  // a further block with a high byte: BLOB
    std::string file = fixtures::realtime(5, names, texts, 64);
    std::string error;
    ASSERT_TRUE(db_convert_texts(bytes_of(file), path_.c_str(), error)) << error;
    EXPECT_EQ(query("SELECT Japanese FROM TEXTS WHERE Name = 'RACEDISPLAY_A'"), "NULL");
    // The storage type is picked per value, not per column: in Block7 the entry with high bytes is
    // a BLOB, while the plain "b" of SETTING_B stays text.
    EXPECT_EQ(query("SELECT Block7 FROM TEXTS WHERE Name = 'RACEDISPLAY_A'"), "BLOB");
    EXPECT_EQ(query("SELECT typeof(Block7) FROM TEXTS WHERE Name = 'SETTING_B'"), "text");
    EXPECT_EQ(query("PRAGMA user_version"), "5");
    std::string bytes = written(), image;
    WarningList warnings;
    ASSERT_TRUE(db_load_texts(bytes.data(), bytes.size(), image, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    // The empty Japanese text was stored as NULL, so equality here also shows that NULL loads back
    // as an empty string, without a warning.
    EXPECT_TRUE(texts_compare(file, image, error)) << error;
}

// With no languages the table still exists, with the Name column alone and no rows. The refused
// input is just four bytes.
TEST_F(Convert, TextsWithoutLanguagesAndRefused) {
    std::string file = fixtures::realtime(1, {}, {}, 0), error;
    ASSERT_TRUE(db_convert_texts(bytes_of(file), path_.c_str(), error)) << error;
    EXPECT_EQ(query("SELECT count(*) FROM pragma_table_info('TEXTS')"), "1");
    EXPECT_EQ(query("SELECT count(*) FROM TEXTS"), "0");
    std::string bad = "MLTQ";
    EXPECT_FALSE(db_convert_texts(bytes_of(bad), path_.c_str(), error));
    EXPECT_FALSE(error.empty());
}

TEST(Compare, TablesStringsAndColours) {
    const ColumnDescription* strColumn = nullptr;
    const TableDescription* table = table_with(ColumnType::Str, &strColumn);
    ASSERT_NE(table, nullptr);
    // Builds a table of one row with key 0x42, whose string column holds the given index. The
    // fixed key is why the expected message reads "row 0000000000000042".
    auto block = [&](uint16_t index, uint32_t value) {
        return fixtures::table_block(2087, uint16_t(table->index), table->recordSize,
                                     {Record(table->recordSize).u64(0, 0x42).u16(strColumn->offset, index).u32(table->recordSize - 4, value)});
    };
    // Indices are resolved through each side's own list before comparing, and one past the end
    // counts as empty. Thus 9 against a equals 2 against b, whose entry 2 is "", while 1 against 0
    // compares "x" with "" and differs.
    std::vector<std::string> a{"", "x"}, b{"", "x", ""};
    struct Case {
        const char* what;
        std::string first, second;
        bool same;
    } cases[] = {
        {"out of range on both sides", block(9, 0), block(8, 0), true},
        {"out of range against empty", block(9, 0), block(2, 0), true},
        {"same string at another index", block(1, 0), block(1, 0), true},
        {"string differs", block(1, 0), block(0, 0), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TableBlock x, y;
        ASSERT_TRUE(table_block_read(bytes_of(c.first), x));
        ASSERT_TRUE(table_block_read(bytes_of(c.second), y));
        std::string error;
        EXPECT_EQ(table_compare(*table, bytes_of(c.first), x, bytes_of(c.second), y, &a, &a, &b, &b, error), c.same);
        if (!c.same) {
            EXPECT_EQ(error, std::string(table->name) + " row 0000000000000042 " + strColumn->name);
        }
    }
    TableBlock empty1, empty2;
    std::string e1 = fixtures::table_block(1, 2, 8, {}), e2 = fixtures::table_block(1, 2, 8, {}), error;
    ASSERT_TRUE(table_block_read(bytes_of(e1), empty1) && table_block_read(bytes_of(e2), empty2));
    // The blocks have 8-byte records, so they can match only if the catalogue's table has that
    // size too; the expected value is computed because table_with decides which table is used.
    // Having no rows, they need no string lists, hence the null pointers.
    EXPECT_TRUE(table_compare(*table, bytes_of(e1), empty1, bytes_of(e2), empty2, nullptr, nullptr, nullptr, nullptr, error) ==
                (table->recordSize == 8));

    SharedFiles f = shared_files(), moved = f, other = f;
    // The lists of CARA and CARB trade places, which must not matter because colours are compared
    // per car. CARC is missing here although f has it, so a car with an empty list counts the same
    // as an absent one.
    moved.carcolor = fixtures::carcolor({{nameToCode("CARA"), 4, {7, 9}}, {nameToCode("CARB"), 16, {9, 7, 9}}}, {{7, 1, 2, 0x00FFFFFF}, {9, 3, 3, 0x00102030}});
    EXPECT_TRUE(shared_compare(f.images(), moved.images(), error)) << error;
    // The number of cars still agrees, so the report names the car: CARB's list is {9, 7} here and
    // {9, 7, 9} in f. Dropping CARB altogether, as below, changes the number and gets the general
    // message.
    other.carcolor = fixtures::carcolor({{nameToCode("CARA"), 4, {7, 9}}, {nameToCode("CARB"), 16, {9, 7}}}, {{7, 1, 2, 0x00FFFFFF}, {9, 3, 3, 0x00102030}});
    EXPECT_FALSE(shared_compare(f.images(), other.images(), error));
    EXPECT_EQ(error, "carcolor.db: car " + code_hex16(nameToCode("CARB")) + "'s colours");
    other.carcolor = fixtures::carcolor({{nameToCode("CARA"), 4, {7, 9}}}, {{7, 1, 2, 0x00FFFFFF}, {9, 3, 3, 0x00102030}});
    EXPECT_FALSE(shared_compare(f.images(), other.images(), error));
    EXPECT_EQ(error, "carcolor.db: the number of cars or colours");
    // Restores the colour lists before the names are changed. Colour 7 still points at index 1 on
    // both sides, so the difference is found only by comparing the text behind the index, "Red"
    // against "Rouge".
    other = f;
    other.names = fixtures::string_file({"", "Rouge", std::string("\xa4\xa2", 2), "Blue"});
    EXPECT_FALSE(shared_compare(f.images(), other.images(), error));
    EXPECT_EQ(error, "carcolor.db: colour 7");
}

// Block numbers in the message count from 0, so a change in the ninth block is reported as block
// 8. Removing that block leaves eight equal ones, and the differing number of languages is then
// reported in general terms, with no text named.
TEST(Compare, TextsNameTheBlock) {
    std::vector<std::string> names{"A_1"};
    std::vector<std::vector<std::string>> texts(9, std::vector<std::string>{"t"});
    std::string first = fixtures::realtime(1, names, texts, 16), error;
    texts[8][0] = "u";
    std::string second = fixtures::realtime(1, names, texts, 16);
    EXPECT_FALSE(texts_compare(first, second, error));
    EXPECT_EQ(error, "A_1 in block 8");
    texts.pop_back();
    EXPECT_FALSE(texts_compare(first, fixtures::realtime(1, names, texts, 16), error));
    EXPECT_EQ(error, "the version, the names or the number of languages");
    EXPECT_TRUE(texts_compare(first, first, error));
}
