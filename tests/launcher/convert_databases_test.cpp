// The database conversion run on data folders laid out by the fixture builders: what is
// written, what is kept, and that no ".part" file survives any failure.
#include "launcher/convert/convert_databases.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <functional>

#include "console_images.h"
#include "base/text/util.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/race_display_names.h"
#include "game/database/sqlite_db.h"
#include "launcher/install/install_files.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

using fixtures::Record;

namespace {
// Each source is kept as bytes in memory, so a test can lay out part of the set, or swap one file
// for a damaged one, before the conversion sees the folder.
struct ConsoleFiles {
    std::string paramdb, paramstr, paramunistr;
    std::string carcolor, colourNames, raceModes, raceDetails;
    std::string realtime;
};

// Rows of the race display tables in the given code order; the console keeps them ascending.
ConsoleFiles console_files(bool modesAscending = true) {
    // The three param images come from a database: the SQL is made into a SQLite file in memory,
    // and db_load_paramdb turns that into the images laid out as sources. A failure is recorded
    // with EXPECT_TRUE, because ASSERT_TRUE cannot be used in a function that returns a value.
    ConsoleFiles f;
    std::string sql = fixtures::sqlite_from_sql(fixtures::paramdb_sql(120));
    ParamdbImages images;
    WarningList warnings;
    std::string error;
    EXPECT_TRUE(db_load_paramdb(sql.data(), sql.size(), images, warnings, error)) << error;
    f.paramdb = images.paramdb;
    f.paramstr = images.paramstr;
    f.paramunistr = images.paramunistr;
    const auto& modes = db_mode_table_schemas();
    // The names do not show which code is smaller, so the two are compared and swapped when they
    // are not in the order asked for. With modesAscending false the larger code comes first, and
    // the conversion's check of the RACE_MODE rows then fails.
    uint64_t a = nameToCode("RACE_MODE_SINGLE"), b = nameToCode("RACE_MODE_LICENSE");
    if ((a < b) != modesAscending) std::swap(a, b);
    // The record length is taken from the loader's own schemas, so the fixture follows a change of
    // the table layout. The code goes into the first eight bytes of each record.
    f.raceModes = fixtures::table_block(3, 0xFFFF, modes[0].recordSize,
                                        {Record(modes[0].recordSize).u64(0, a), Record(modes[0].recordSize).u64(0, b)});
    f.raceDetails = fixtures::table_block(3, 0xFFFF, modes[1].recordSize, {Record(modes[1].recordSize).u64(0, nameToCode("GAUGE"))});
    // The two cars' lists hold 7, 9 and 9, so one id is shared by both cars, and both ids have a
    // row in the second list.
    f.carcolor = fixtures::carcolor({{nameToCode("CARA"), 4, {7, 9}}, {nameToCode("CARB"), 12, {9}}}, {{7, 1, 2, 0x00FF0000}, {9, 3, 3, 0x0000FF00}});
    f.colourNames = fixtures::string_file({"", "Red", "Rot", "Green"});
    // Seven lists with two texts each: the second count has to match the two labels passed below.
    std::vector<std::vector<std::string>> texts(7, std::vector<std::string>{"one", "two"});
    f.realtime = fixtures::realtime(2, {"RACEDISPLAY_A", "SETTING_B"}, texts, 32);
    return f;
}

// Gives each test its own data folder with empty database and text folders. The paths come from
// the folder functions of the code under test, so the fixture writes where the conversion looks.
class ConvertRun : public ::testing::Test {
public:
    void SetUp() override {
        root_ = make_temp_folder("convertrun");
        // Names are joined straight onto root_, so make_temp_folder has to end it with a
        // separator. Without one the data folder would lie beside root_ and TearDown would leave
        // it behind. data_ itself has no separator at its end; database_folder and text_folder add
        // it.
        data_ = utf8_to_wide(root_) + L"data";
        std::filesystem::create_directories(root_ + "data/database");
        std::filesystem::create_directories(root_ + "data/text");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    std::wstring db(const std::wstring& name) const { return databases::database_folder(data_) + name; }
    std::wstring text(const std::wstring& name) const { return databases::text_folder(data_) + name; }
    // ASSERT_TRUE leaves put alone when a write fails: the failure is recorded, but the test that
    // called it goes on.
    static void put(const std::wstring& path, const std::string& bytes) {
        uint32_t error = 0;
        ASSERT_TRUE(install::write_file(path, bytes.data(), bytes.size(), error)) << error;
    }
    // The suffix goes between the stem and the extension: L"_us" gives paramdb_us.db,
    // paramstr_us.db and paramunistr_us.db, the three sources of one database.
    void put_paramdb(const ConsoleFiles& f, const std::wstring& v = L"") {
        put(db(L"paramdb" + v + L".db"), f.paramdb);
        put(db(L"paramstr" + v + L".db"), f.paramstr);
        put(db(L"paramunistr" + v + L".db"), f.paramunistr);
    }
    // These four sources become one database, common.sqlite3; with one of them missing nothing is
    // written.
    void put_common(const ConsoleFiles& f) {
        put(db(L"carcolor.db"), f.carcolor);
        put(db(L"carcolor.sdb"), f.colourNames);
        put(db(L"racemode.db"), f.raceModes);
        put(db(L"racedetail.db"), f.raceDetails);
    }
    // Every file of the data folder, relative, sorted.
    std::vector<std::string> files() const {
        // generic_string gives forward slashes on every platform, so the expected lists need no
        // variants. Folders are left out, and the sort is needed because the iterator promises no
        // order.
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root_ + "data")) {
            if (e.is_regular_file()) out.push_back(std::filesystem::relative(e.path(), root_ + "data").generic_string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    bool no_part_left() const {
        for (const std::string& f : files()) {
            // The length test comes first because size() - 5 would wrap around for a shorter name.
            if (f.size() > 5 && f.substr(f.size() - 5) == ".part") return false;
        }
        return true;
    }

    std::string root_;
    std::wstring data_;
};
}  // namespace

// One run with every kind of source. The entries come in the order paramdb, common, realtime, and
// the sources are gone afterwards, so needs_conversion turns from true to false.
TEST_F(ConvertRun, EverythingConvertedAndTheSourcesDeleted) {
    ConsoleFiles f = console_files();
    put_paramdb(f);
    put_common(f);
    put(text(L"realtime.dat"), f.realtime);
    EXPECT_TRUE(databases::needs_conversion(data_));
    std::wstring summary;
    std::vector<std::wstring> written, failed, updated;
    EXPECT_TRUE(databases::convert_all(data_, summary, &written, &failed, &updated));
    // The message is built only when the check fails, that is when failed has an entry, so front()
    // is not called on an empty vector.
    EXPECT_TRUE(failed.empty()) << wide_to_utf8(failed.front());
    ASSERT_EQ(written.size(), 3u);
    EXPECT_EQ(written[1], L"database\\common");
    EXPECT_EQ(written[2], L"text\\realtime");
    // Only the start is compared, so text following the name does not fail the test; the summary
    // must then repeat the entry in full.
    EXPECT_EQ(written[0].rfind(L"database\\paramdb", 0), 0u);
    EXPECT_EQ(summary, L"Databases written (<name>.sqlite3), the files they were made of deleted: " + written[0] +
                           L", database\\common, text\\realtime.");
    EXPECT_EQ(files(), (std::vector<std::string>{"database/common.sqlite3", "database/paramdb.sqlite3", "text/realtime.sqlite3"}));
    EXPECT_FALSE(databases::needs_conversion(data_));
    // A second run finds nothing to do.
    EXPECT_TRUE(databases::convert_all(data_, summary, &written, &failed, &updated));
    // The summary and the lists still held the first run's results, so finding them empty shows
    // that convert_all clears them instead of adding to them.
    EXPECT_EQ(summary, L"");
    EXPECT_TRUE(written.empty() && failed.empty() && updated.empty());
}

// Three variants in different states: _us can be converted, _x is damaged and _jp already has its
// database. The failure of _x must neither stop _us nor touch the files of _jp.
TEST_F(ConvertRun, VariantsStandAlone) {
    ConsoleFiles f = console_files();
    put_paramdb(f, L"_us");
    put_paramdb(f, L"_x");
    // Overwrites the good paramdb_x.db laid out just before; its two string files stay valid, so
    // this one file causes the failure.
    put(db(L"paramdb_x.db"), "QZPK and nothing more");
    put_paramdb(f, L"_jp");
    // The content is no database, yet _jp is missing from the variants listed below: a file of
    // that name is enough for the variant to count as done.
    put(db(L"paramdb_jp.sqlite3"), "already there");
    // A leftover part file must not block the variant, and it is gone from the final list.
    put(db(L"paramdb_us.sqlite3.part"), "from an interrupted run");
    std::vector<std::wstring> variants = databases::list_paramdb_variants(databases::database_folder(data_));
    std::sort(variants.begin(), variants.end());
    EXPECT_EQ(variants, (std::vector<std::wstring>{L"_us", L"_x"}));
    std::wstring summary;
    std::vector<std::wstring> written, failed;
    // The result is false as soon as one variant fails, although _us was written. The list of
    // updates is optional and is passed as null here.
    EXPECT_FALSE(databases::convert_all(data_, summary, &written, &failed, nullptr));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].rfind(L"database\\paramdb_us", 0), 0u);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].rfind(L"database\\paramdb_x: ", 0), 0u);
    EXPECT_NE(summary.find(L"Not converted: " + failed[0] + L"."), std::wstring::npos);
    // The sources of _us are deleted; the three of _x remain without a database, and the three of
    // _jp remain beside theirs.
    EXPECT_EQ(files(), (std::vector<std::string>{"database/paramdb_jp.db", "database/paramdb_jp.sqlite3", "database/paramdb_us.sqlite3",
                                                 "database/paramdb_x.db", "database/paramstr_jp.db", "database/paramstr_x.db",
                                                 "database/paramunistr_jp.db", "database/paramunistr_x.db"}));
}

// Each case lays out files that lead to exactly one failure and names the start of its entry. The
// run must leave the folder as it found it, apart from a stale part file, which it removes.
TEST_F(ConvertRun, FailuresKeepTheSourcesAndLeaveNoPart) {
    ConsoleFiles f = console_files();
    ConsoleFiles unordered = console_files(false);
    struct Case {
        const char* what;
        // Called with the fixture after the folders have been made anew. The lambdas hold f and
        // unordered by reference, which is fine because both live until the test ends.
        std::function<void(ConvertRun&)> lay;
        std::wstring entry;  // the start of the one not-converted entry
    } cases[] = {
        {"paramstr missing",
         [&](ConvertRun& t) {
             t.put(t.db(L"paramdb.db"), f.paramdb);
             t.put(t.db(L"paramunistr.db"), f.paramunistr);
         },
         L"database\\paramdb: paramstr.db: "},
        {"only some shared sources", [&](ConvertRun& t) { t.put(t.db(L"carcolor.db"), f.carcolor); },
         L"database\\common: carcolor.sdb: "},
        {"the check fails",
         [&](ConvertRun& t) {
             // All four files are present, but the mode rows are in descending order, so the
             // failure comes from the check of the database and not from a missing source. The
             // stale part file must be gone as well.
             t.put_common(unordered);
             t.put(t.db(L"common.sqlite3.part"), "stale");
         },
         L"database\\common: the check of the database failed (RACE_MODE row "},
        {"the final name is taken",
         [&](ConvertRun& t) {
             t.put(t.text(L"realtime.dat"), f.realtime);
             // A folder takes the name of the finished database, so the result cannot be put in
             // place. files() lists regular files alone, so this folder does not show up in the
             // comparison.
             std::filesystem::create_directories(wide_to_utf8(t.text(L"realtime.sqlite3")));
         },
         L"text\\realtime: "},
        {"a converter refuses", [&](ConvertRun& t) { t.put(t.text(L"realtime.dat"), "MLTX"); }, L"text\\realtime: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is built from nothing for each case; files left by the case before could add
        // a second failure.
        std::filesystem::remove_all(root_ + "data");
        std::filesystem::create_directories(root_ + "data/database");
        std::filesystem::create_directories(root_ + "data/text");
        c.lay(*this);
        std::vector<std::string> before = files();
        // The stale part file is the one file the run is expected to remove, so it is taken out of
        // the expected list. In the other cases this erases nothing.
        before.erase(std::remove(before.begin(), before.end(), "database/common.sqlite3.part"), before.end());
        std::wstring summary;
        std::vector<std::wstring> failed;
        EXPECT_FALSE(databases::convert_all(data_, summary, nullptr, &failed, nullptr));
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0].rfind(c.entry, 0), 0u) << wide_to_utf8(failed[0]);
        // Some text has to follow the expected start, so an entry that ends after its colon
        // without a reason fails here.
        EXPECT_GT(failed[0].size(), c.entry.size());
        EXPECT_EQ(summary, L"Not converted: " + failed[0] + L".");
        // Equal lists show two things: no source was deleted and no database was left behind.
        EXPECT_EQ(files(), before);
        EXPECT_TRUE(no_part_left());
    }
}

// The content "kept" is no database, but its presence is enough: nothing is converted, reported or
// counted as a failure. The five files are the four sources and this one.
TEST_F(ConvertRun, AnExistingCommonDatabaseIsNotMadeAgain) {
    ConsoleFiles f = console_files();
    put_common(f);
    put(db(L"common.sqlite3"), "kept");
    EXPECT_FALSE(databases::common_needs_conversion(databases::database_folder(data_)));
    std::wstring summary;
    EXPECT_TRUE(databases::convert_all(data_, summary, nullptr, nullptr, nullptr));
    EXPECT_EQ(summary, L"");
    EXPECT_EQ(files().size(), 5u);
}

namespace {
Bytes bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Race rows whose codes no label names (names longer than 8 characters, no id files).
ConsoleFiles unnamed_race_rows() {
    // Starts from the usual set and replaces the two race tables, so the car colours stay
    // convertible.
    ConsoleFiles f = console_files();
    const auto& modes = db_mode_table_schemas();
    // The object code stands in the mode row at offset 16 and in the detail row at offset 0. That
    // makes one row without a name in each table, the two rows counted in
    // RaceRowsNamedInAnExistingDatabase.
    uint64_t mode = nameToCode("A_MODE_WITHOUT_LABEL"), object = nameToCode("AN_OBJECT_WITHOUT_LABEL");
    f.raceModes = fixtures::table_block(3, 0xFFFF, modes[0].recordSize, {Record(modes[0].recordSize).u64(0, mode).u8(8, 4).u64(16, object)});
    f.raceDetails = fixtures::table_block(3, 0xFFFF, modes[1].recordSize,
                                          {Record(modes[1].recordSize).u64(0, object).u16(8, 9).u16(24, 127)});
    return f;
}

// A converted shared database, with the statement given run on it afterwards.
std::string common_database(const ConsoleFiles& f, const std::string& folder, const char* then = nullptr) {
    // The tests pass root_, which lies above the data folder, so this file does not show up in
    // files(). It is deleted at the end, so the same path can be used again by a second call.
    const std::string path = folder + "made.sqlite3";
    std::string error;
    WarningList warnings;
    Bytes b[4] = {bytes_of(f.raceModes), bytes_of(f.raceDetails), bytes_of(f.carcolor), bytes_of(f.colourNames)};
    // The converter is called directly here, without convert_all, and leaves the race rows
    // unnamed. That gives the tests a database that still needs the naming step.
    EXPECT_TRUE(db_convert_shared_tables({b[0], b[1], b[2], b[3]}, {}, path.c_str(), error, warnings)) << error;
    if (then) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, then, nullptr, nullptr, nullptr), SQLITE_OK);
        // The connection is closed before the file is read back as bytes and removed.
        sqlite3_close(db);
    }
    std::string bytes;
    EXPECT_TRUE(install::read_small_file(utf8_to_wide(path), 1u << 20, bytes));
    std::filesystem::remove(path);
    return bytes;
}
}  // namespace

// Naming is part of a fresh conversion: the database is reported as written, not as updated, and
// no unnamed row is left that would make needs_conversion true again.
TEST_F(ConvertRun, RaceRowsNamedWhenConverted) {
    put_common(unnamed_race_rows());
    std::wstring summary;
    std::vector<std::wstring> written, failed, updated;
    EXPECT_TRUE(databases::convert_all(data_, summary, &written, &failed, &updated));
    EXPECT_TRUE(failed.empty()) << wide_to_utf8(failed.front());
    EXPECT_EQ(written, std::vector<std::wstring>{L"database\\common"});
    EXPECT_TRUE(updated.empty());
    std::string bytes;
    ASSERT_TRUE(install::read_small_file(db(L"common.sqlite3"), 1u << 20, bytes));
    EXPECT_EQ(race_display_unnamed_count(bytes.data(), bytes.size()), 0);
    EXPECT_FALSE(databases::needs_conversion(data_));
}

// There are no console sources here, just a database with unnamed rows and a stale part file. The
// unnamed rows alone make needs_conversion true, and the work is reported as an update.
TEST_F(ConvertRun, RaceRowsNamedInAnExistingDatabase) {
    put(db(L"common.sqlite3"), common_database(unnamed_race_rows(), root_));
    put(db(L"common.sqlite3.part"), "stale");
    EXPECT_TRUE(databases::race_rows_need_naming(databases::database_folder(data_)));
    EXPECT_TRUE(databases::needs_conversion(data_));
    std::wstring summary;
    std::vector<std::wstring> written, failed, updated;
    EXPECT_TRUE(databases::convert_all(data_, summary, &written, &failed, &updated));
    // The 2 is one mode row plus one detail row.
    EXPECT_EQ(updated, std::vector<std::wstring>{L"database\\common: 2 race display rows named"});
    EXPECT_EQ(summary, L"Updated: database\\common: 2 race display rows named.");
    EXPECT_EQ(files(), std::vector<std::string>{"database/common.sqlite3"});
    EXPECT_FALSE(databases::needs_conversion(data_));

    // A database whose rows refuse the update is left as it was and reported.
    const std::string broken = common_database(unnamed_race_rows(), root_,
                                               "CREATE TRIGGER no_renames BEFORE UPDATE ON RACE_MODE "
                                               "BEGIN SELECT RAISE(ABORT, 'rows are locked'); END");
    ASSERT_FALSE(broken.empty());
    // Replaces the database named in the first half. The trigger aborts any update of a RACE_MODE
    // row, so the naming fails with the trigger's own text, which follows the table name in the
    // entry.
    put(db(L"common.sqlite3"), broken);
    EXPECT_FALSE(databases::convert_all(data_, summary, &written, &failed, &updated));
    ASSERT_EQ(failed.size(), 1u);
    const std::wstring head = L"database\\common, naming its race display rows: ";
    EXPECT_EQ(failed[0].rfind(head, 0), 0u);
    EXPECT_EQ(failed[0], head + L"RACE_MODE: rows are locked");
    EXPECT_EQ(summary, L"Not converted: " + failed[0] + L".");
    std::string now;
    ASSERT_TRUE(install::read_small_file(db(L"common.sqlite3"), 1u << 20, now));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a failure.
    EXPECT_TRUE(now == broken);
    EXPECT_TRUE(no_part_left());
}

TEST(ConvertRunTexts, NotesAndFolders) {
    EXPECT_EQ(databases::warnings_note({}), L"");
    EXPECT_EQ(databases::warnings_note({"a", "b"}), L" (a; b)");
    std::wstring sep(1, path_separator);
    EXPECT_EQ(databases::database_folder(L"D:\\x\\"), L"D:\\x\\database" + sep);
    EXPECT_EQ(databases::text_folder(L"x"), L"x" + sep + L"text" + sep);
}

#ifdef _WIN32
// A read-only source cannot be deleted there: the database still counts as written.
TEST_F(ConvertRun, ASourceThatCannotBeDeleted) {
    ConsoleFiles f = console_files();
    put(text(L"realtime.dat"), f.realtime);
    const std::filesystem::path source(text(L"realtime.dat"));
    // Without write permission the file is read-only, and Windows refuses to delete it. On POSIX
    // systems deletion depends on the folder's permissions, so the test is built for Windows
    // alone.
    std::filesystem::permissions(source, std::filesystem::perms::owner_write | std::filesystem::perms::group_write |
                                             std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
    std::wstring summary;
    std::vector<std::wstring> written;
    EXPECT_TRUE(databases::convert_all(data_, summary, &written, nullptr, nullptr));
    // The source that stays is named in a note on the written entry; the run still returns true.
    EXPECT_EQ(written, std::vector<std::wstring>{L"text\\realtime (not deleted: realtime.dat)"});
    EXPECT_EQ(files(), (std::vector<std::string>{"text/realtime.dat", "text/realtime.sqlite3"}));
    // Write permission is given back so that TearDown can delete the folder.
    std::filesystem::permissions(source, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}
#endif
