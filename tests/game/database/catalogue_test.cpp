/*
 * Compares the table descriptions with a written-out list of names, record sizes and column
 * counts, and tests the checker that decides whether columns fill their record. The main tables
 * and the two mode tables come from separate lists, which the tiling test joins in a copy. The
 * checker's failure cases edit a copy of the first table, so the shared catalogue stays intact for
 * the other tests.
 */
#include <gtest/gtest.h>

#include <map>

#include "game/database/table_catalogue.h"

namespace {
// Padding entries share the array with real columns, so columnCount alone would be too high for a
// table that has them.
int sql_columns(const TableDescription& t) {
    int n = 0;
    for (int i = 0; i < t.columnCount; ++i) n += t.columns[i].type != ColumnType::Padding;
    return n;
}
}  // namespace

// Row order matters: row i is compared with table i, whose index must also be i. A new table needs
// its row at the same position and a higher count in the ASSERT, which keeps the loop inside the
// 36 rows.
TEST(Catalogue, EveryTableHasItsIndexSizeAndColumnCount) {
    struct Expected {
        const char* name;
        int recordSize;
        int columns;
    } expected[] = {
        {"BRAKE", 24, 7}, {"BRAKECONTROLLER", 32, 12}, {"STEER", 64, 41}, {"CHASSIS", 32, 12}, {"LIGHTWEIGHT", 24, 6},
        {"RACINGMODIFY", 72, 26}, {"ENGINE", 88, 49}, {"PORTPOLISH", 24, 6}, {"ENGINEBALANCE", 32, 8},
        {"DISPLACEMENT", 24, 6}, {"COMPUTER", 24, 6}, {"NATUNE", 32, 8}, {"TURBINEKIT", 40, 15}, {"DRIVETRAIN", 40, 15},
        {"FLYWHEEL", 32, 8}, {"CLUTCH", 32, 9}, {"PROPELLERSHAFT", 32, 9}, {"GEAR", 48, 20}, {"SUSPENSION", 128, 105},
        {"INTERCOOLER", 24, 6}, {"MUFFLER", 24, 6}, {"LSD", 48, 24}, {"TCSC", 32, 11}, {"ASCC", 48, 26},
        {"WHEEL", 16, 3}, {"TIRESIZE", 16, 4}, {"TIREFORCEVOL", 24, 14}, {"TIRECOMPOUND", 88, 79}, {"FRONTTIRE", 96, 13},
        {"REARTIRE", 96, 13}, {"CAR", 264, 46}, {"ENEMY_CARS", 272, 60}, {"EVENT", 504, 141}, {"REGULATIONS", 264, 33},
        {"COURSE", 16, 5}, {"ARCADE_CAR", 272, 60},
    };
    const auto& tables = db_table_schemas();
    ASSERT_EQ(tables.size(), 36u);
    for (size_t i = 0; i < tables.size(); ++i) {
        EXPECT_STREQ(tables[i].name, expected[i].name);
        EXPECT_EQ(tables[i].index, i);
        EXPECT_EQ(tables[i].recordSize, expected[i].recordSize) << tables[i].name;
        EXPECT_EQ(sql_columns(tables[i]), expected[i].columns) << tables[i].name;
    }
    const auto& modes = db_mode_table_schemas();
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_STREQ(modes[0].name, "RACE_MODE");
    EXPECT_EQ(modes[0].recordSize, 272);
    EXPECT_EQ(sql_columns(modes[0]), 40);
    EXPECT_STREQ(modes[1].name, "RACE_DETAIL");
    EXPECT_EQ(modes[1].recordSize, 40);
    EXPECT_EQ(sql_columns(modes[1]), 10);
    EXPECT_EQ(modes[0].index, kNoTableIndex);
}

TEST(Catalogue, EveryDescriptionTilesItsRecordAndBeginsWithLabel) {
    std::vector<TableDescription> all = db_table_schemas();
    all.insert(all.end(), db_mode_table_schemas().begin(), db_mode_table_schemas().end());
    for (const TableDescription& t : all) {
        std::string error;
        EXPECT_TRUE(schema_check(t, error)) << error;
        EXPECT_STREQ(t.columns[0].name, "Label");
        EXPECT_EQ(t.columns[0].type, ColumnType::Label);
        std::map<std::string, int> seen;
        for (int i = 0; i < t.columnCount; ++i) {
            const ColumnDescription& c = t.columns[i];
            if (c.type == ColumnType::Padding) continue;
            // A new name starts at 0, so a repeated one reaches 2 and fails.
            EXPECT_EQ(++seen[c.name], 1) << t.name << "." << c.name;
            // Every column carries a meaning, not just its own name.
            EXPECT_STRNE(c.description, c.name) << t.name << "." << c.name;
        }
    }
}

TEST(Catalogue, SchemaCheckFindsOverlapsGapsAndOverruns) {
    const TableDescription& brake = db_table_schemas()[0];
    // The copied description still points at the catalogue's array, so its pointer is moved to
    // this copy; otherwise the edits below would not reach the checker.
    std::vector<ColumnDescription> columns(brake.columns, brake.columns + brake.columnCount);
    TableDescription t = brake;
    t.columns = columns.data();
    std::string error;

    std::swap(columns[2], columns[3]);
    EXPECT_TRUE(schema_check(t, error)) << "order does not matter";
    std::swap(columns[2], columns[3]);

    columns[3].offset = 16;  // on top of Kind, leaving byte 17 empty
    EXPECT_FALSE(schema_check(t, error));
    EXPECT_EQ(error, "BRAKE: byte 0x10 is in 2 columns");
    // Put the offset back, or the overlap at byte 16 would still be there for the next check.
    columns[3].offset = 17;

    columns[6].offset = 22;  // Price past the record
    // Offset 22 leaves 2 bytes of the 24-byte record, too few for this column.
    EXPECT_FALSE(schema_check(t, error));
    EXPECT_EQ(error, "BRAKE.Price runs past the record");
}

TEST(Catalogue, ColumnWidths) {
    EXPECT_EQ(column_width(ColumnType::Label), 8u);
    EXPECT_EQ(column_width(ColumnType::Code), 8u);
    EXPECT_EQ(column_width(ColumnType::S8), 1u);
    EXPECT_EQ(column_width(ColumnType::Text), 2u);
    EXPECT_EQ(column_width(ColumnType::F32), 4u);
    EXPECT_EQ(column_width(ColumnType(20)), 4u);
}
