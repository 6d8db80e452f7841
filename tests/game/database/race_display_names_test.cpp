// Names for race display rows that carry only a code: made from the fixture blocks, applied in
// memory before a conversion and inside an existing shared database.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "console_images.h"
#include "game/database/console_text.h"
#include "game/database/db_compare.h"
#include "game/database/name_code.h"
#include "game/database/race_display_names.h"
#include "game/database/shared_tables_loader.h"
#include "game/database/sqlite_db.h"
#include "support/log_capture.h"
#include "test_bytes.h"

using fixtures::Record;

namespace {
constexpr size_t kModeSize = 272, kDetailSize = 40;

// Codes of names longer than 8 characters: no short label stands for them.
uint64_t hidden(int n) { return nameToCode(("UNNAMED_CONSOLE_ROW_" + std::to_string(n)).c_str()); }

Record mode(uint64_t code, uint8_t id, std::vector<uint64_t> details) {
    Record r(kModeSize);
    r.u64(0, code).u8(8, id);
    for (size_t k = 0; k < details.size(); ++k) r.u64(16 + 8 * k, details[k]);
    return r;
}

Record detail(uint64_t code, uint16_t type, uint16_t subType, int16_t view) {
    return Record(kDetailSize).u64(0, code).u16(8, type).u16(10, subType).u16(24, uint16_t(view));
}

struct Blocks {
    std::string modes, details;
};

// The edge cases in one pair of blocks: two unnamed modes with the same number, a well-known
// mode, an object after "(Null)", objects no mode lists, an object already labelled.
Blocks edge_blocks() {
    const uint64_t null = nameToCode("(Null)");
    Blocks b;
    b.modes = fixtures::table_block(3, 0xFFFF, kModeSize,
                                    {mode(hidden(1), 5, {hidden(11)}), mode(hidden(2), 5, {}),
                                     mode(nameToCode("RACE_MODE_SINGLE"), 1, {hidden(10), hidden(15), null, hidden(12)}),
                                     mode(hidden(3), 10, {hidden(11), hidden(16), null}), mode(hidden(4), 6, {null, hidden(13)})});
    b.details = fixtures::table_block(3, 0xFFFF, kDetailSize,
                                      {detail(hidden(10), 0, 0, 1), detail(hidden(11), 19, 1, 0), detail(hidden(12), 9, 0, 127),
                                       detail(hidden(13), 19, 1, 0), detail(hidden(14), 11, 3, -3),
                                       detail(nameToCode("SINGLE_EMPTY"), 1, 0, 1), detail(hidden(15), 0, 0, 0),
                                       detail(hidden(16), 2, 0, 127)});
    return b;
}

std::map<uint64_t, std::string> as_map(const std::vector<Rename>& renames) {
    std::map<uint64_t, std::string> out;
    for (const Rename& r : renames) out[r.code] = r.label;
    return out;
}
}  // namespace

TEST(RaceDisplayNames, ModesAndObjectsGetTheirNames) {
    Blocks b = edge_blocks();
    TableBlock modes, details;
    ASSERT_TRUE(table_block_read(bytes_of(b.modes), modes));
    ASSERT_TRUE(table_block_read(bytes_of(b.details), details));
    LabelMap labels;
    well_known_labels(labels);
    labels[hidden(15)] = "SINGLE_EMPTY";  // a wrong pairing is not trusted: the label does not hash to the code
    labels[nameToCode("SINGLE_EMPTY")] = "SINGLE_EMPTY";
    std::vector<Rename> modeRenames, detailRenames;
    race_display_names(bytes_of(b.modes), modes, bytes_of(b.details), details, labels, modeRenames, detailRenames);

    // Modes in number order, equal numbers in block order.
    ASSERT_EQ(modeRenames.size(), 4u);
    EXPECT_EQ(modeRenames[0].label, "RACE_MODE_ID5");
    EXPECT_EQ(modeRenames[0].code, hidden(1));
    EXPECT_EQ(modeRenames[1].label, "RACE_MODE_ID5_2");
    EXPECT_EQ(modeRenames[2].label, "RACE_MODE_ID6");
    EXPECT_EQ(modeRenames[3].label, "RACE_MODE_ID10");

    std::map<uint64_t, std::string> got = as_map(detailRenames);
    std::map<uint64_t, std::string> want = {
        {hidden(10), "SINGLE_EMPTY_2"},  // type 0: no view suffix; "SINGLE_EMPTY" is a label already
        {hidden(15), "SINGLE_EMPTY_3"},
        {hidden(11), "ID5_GEAR_LAMP_ABOVE_BUMPER"},  // the mode with the lowest number lists it first
        {hidden(16), "ID10_LAP"},
        {hidden(12), "UNUSED_MAP"},  // listed only after "(Null)"
        {hidden(13), "UNUSED_GEAR_LAMP_ABOVE_BUMPER"},
        {hidden(14), "UNUSED_BEST_LAP_VIEW-3"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(detailRenames.size(), want.size());  // the labelled object is not renamed
    // Listed objects first (in listing order), then the unlisted ones by code.
    EXPECT_EQ(detailRenames[0].code, hidden(10));
    EXPECT_EQ(detailRenames[1].code, hidden(15));
}

TEST(RaceDisplayNames, InMemoryNamingRewritesTheImages) {
    Blocks b = edge_blocks();
    LabelPairs pairs{{nameToCode("SINGLE_EMPTY"), "SINGLE_EMPTY"}};
    EXPECT_EQ(name_race_display_rows(b.modes, b.details, pairs), 11);
    ASSERT_EQ(pairs.size(), 12u);
    for (size_t k = 1; k < pairs.size(); ++k) EXPECT_EQ(pairs[k].first, nameToCode(pairs[k].second.c_str()));
    EXPECT_EQ(pairs[1].second, "RACE_MODE_ID5");
    TableBlock modes;
    ASSERT_TRUE(table_block_read(bytes_of(b.modes), modes));
    // The mode lists follow their objects' new codes.
    bool found = false;
    for (size_t at : modes.records) {
        const uint8_t* r = reinterpret_cast<const uint8_t*>(b.modes.data()) + at;
        if (read_u64_le(r) == nameToCode("RACE_MODE_ID10")) {
            found = true;
            EXPECT_EQ(read_u64_le(r + 16), nameToCode("ID5_GEAR_LAMP_ABOVE_BUMPER"));
            EXPECT_EQ(read_u64_le(r + 24), nameToCode("ID10_LAP"));
        }
    }
    EXPECT_TRUE(found);

    // Invalid images or a record size not the catalogue's name nothing.
    std::string junk = "QZRB", details = b.details;
    EXPECT_EQ(name_race_display_rows(junk, details, pairs), 0);
    std::string small = fixtures::table_block(3, 0xFFFF, 16, {Record(16).u64(0, hidden(1))});
    EXPECT_EQ(name_race_display_rows(small, details, pairs), 0);
    EXPECT_EQ(details, b.details);
}

namespace {
class NameInDatabase : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("race_names");
        path_ = folder_ + "common.sqlite3";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    bool write_common(const Blocks& b) {
        std::string carcolor = fixtures::carcolor({{nameToCode("CARA"), 4, {7}}}, {{7, 1, 1, 0}});
        std::string names = fixtures::string_file({"", "Red"});
        SharedSources sources{bytes_of(b.modes), bytes_of(b.details), bytes_of(carcolor), bytes_of(names)};
        std::string error;
        WarningList warnings;
        return db_convert_shared_tables(sources, {}, path_.c_str(), error, warnings);
    }
    std::string read() const {
        std::ifstream in(path_, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string query(const std::string& sql) const {
        std::string bytes = read(), error, out = "?";
        sqlite3* db = db_open(bytes.data(), bytes.size(), error);
        if (!db) return error;
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
            out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        }
        sqlite3_finalize(st);
        sqlite3_close(db);
        return out;
    }
    bool exec(const std::string& sql) {
        sqlite3* db = nullptr;
        bool ok = sqlite3_open(path_.c_str(), &db) == SQLITE_OK && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }

    std::string folder_, path_;
};
}  // namespace

TEST_F(NameInDatabase, NamesRowsLoadsCleanlyAndOnlyOnce) {
    ASSERT_TRUE(write_common(edge_blocks()));
    const std::string before = read();
    EXPECT_EQ(race_display_unnamed_count(before.data(), before.size()), 12);
    int count = -1;
    std::string error;
    ASSERT_TRUE(db_name_race_display_rows(path_.c_str(), count, error)) << error;
    EXPECT_EQ(count, 12);
    EXPECT_EQ(query("SELECT Detail1 FROM RACE_MODE WHERE Label = 'RACE_MODE_ID10'"), "ID5_GEAR_LAMP_ABOVE_BUMPER");
    EXPECT_EQ(query("SELECT count(*) FROM RACE_DETAIL WHERE Label = 'UNUSED_BEST_LAP_VIEW-3'"), "1");

    // The named database loads as the game loads it, equal to the sources relabelled the same way.
    Blocks named = edge_blocks();
    LabelPairs pairs;
    name_race_display_rows(named.modes, named.details, pairs);
    std::string after = read();
    SharedImages loaded;
    WarningList warnings;
    ASSERT_TRUE(db_load_shared_tables(after.data(), after.size(), loaded, warnings, error)) << error;
    EXPECT_TRUE(warnings.empty());
    EXPECT_TRUE(loaded.raceModes == named.modes);
    EXPECT_TRUE(loaded.raceDetails == named.details);
    EXPECT_EQ(race_display_unnamed_count(after.data(), after.size()), 0);

    // Nothing left to name: no change and a count of 0.
    ASSERT_TRUE(db_name_race_display_rows(path_.c_str(), count, error)) << error;
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(read() == after);
}

TEST_F(NameInDatabase, Failures) {
    int count = 5;
    std::string error;
    EXPECT_FALSE(db_name_race_display_rows((folder_ + "missing.sqlite3").c_str(), count, error));
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(error.empty());

    // A database without the race tables fails in the load and changes nothing.
    ASSERT_TRUE(exec("CREATE TABLE other (x)"));
    const std::string before = read();
    EXPECT_FALSE(db_name_race_display_rows(path_.c_str(), count, error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(read() == before);
}

TEST_F(NameInDatabase, UpgradeKeepsRowsAndUnknownColumns) {
    ASSERT_TRUE(write_common(edge_blocks()));
    // An earlier build's RACE_DETAIL with a column of its own.
    ASSERT_TRUE(exec("ALTER TABLE RACE_DETAIL ADD COLUMN Note TEXT; UPDATE RACE_DETAIL SET Note = 'kept'"));
    ASSERT_TRUE(exec("CREATE TABLE lone (Label TEXT PRIMARY KEY, v) WITHOUT ROWID"));
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const auto& tables = db_mode_table_schemas();
    std::string error;
    EXPECT_TRUE(db_upgrade_table(db, tables[1], error)) << error;
    std::string sql;
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE name = 'RACE_DETAIL'", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    EXPECT_NE(sql.find("\"Note\" TEXT"), std::string::npos) << sql;
    EXPECT_NE(sql.find("the object's code"), std::string::npos) << sql;
    // Current already: left as it is.
    EXPECT_TRUE(db_upgrade_table(db, tables[1], error)) << error;
    sqlite3_close(db);
    EXPECT_EQ(query("SELECT count(*) FROM RACE_DETAIL WHERE Note = 'kept'"), "8");
    EXPECT_EQ(query("SELECT count(*) FROM sqlite_master WHERE name LIKE '%__old'"), "0");

    // A stored type that could carry SQL is refused rather than copied.
    ASSERT_TRUE(exec("ALTER TABLE RACE_MODE ADD COLUMN Odd \"x\"\"y\""));
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    EXPECT_FALSE(db_upgrade_table(db, tables[0], error));
    EXPECT_NE(error.find("Odd"), std::string::npos) << error;
    sqlite3_close(db);
}
