/*
 * Checks that columns and tables outside the known schema survive reading as extras. A database is
 * built from SQL text, opened from memory and read against the known names, and the result is a
 * list of tables whose rows are keyed by a numeric code. That code comes from a label through
 * nameToCode or straight from a code column. The values of a row stand in the order of the table's
 * extra columns.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "game/database/extras.h"
#include "game/database/name_code.h"
#include "game/database/sqlite_db.h"
#include "sqlite_fixtures.h"

namespace {
ExtrasList read_extras(const std::string& sql) {
    std::string bytes = fixtures::sqlite_from_sql(sql);
    std::string error;
    sqlite3* db = db_open(bytes.data(), bytes.size(), error);
    EXPECT_NE(db, nullptr) << error;
    KnownNames known;
    for (const TableDescription& t : db_table_schemas()) known_names_add(t, known);
    // Set after the schema's names, so this entry holds exactly these two columns, whatever the
    // loop stored for the table.
    known["car_color"] = {"car", "colors"};
    ExtrasList extras;
    extras_read(db, known, extras);
    sqlite3_close(db);
    return extras;
}
}  // namespace

TEST(Extras, AddedColumnsAndUnknownTablesAreKeptByRowCode) {
    ExtrasList extras = read_extras(
        "CREATE TABLE CAR (label TEXT, PRICE INTEGER, Notes TEXT);"
        "INSERT INTO CAR VALUES ('NSX', 1, 'fast'), ('NSX', 2, 'second'), ('#XYZ', 3, 'bad'), ('', 4, 'empty');"
        "CREATE TABLE MyTable (Label, Score, Pic); INSERT INTO MyTable VALUES ('A', 2.5, X'0102');"
        "CREATE TABLE Coded (Code, V); INSERT INTO Coded VALUES (77, NULL);"
        "CREATE TABLE CAR_COLOR (Car, Colors, Added); INSERT INTO CAR_COLOR VALUES (1, 2, 3);");
    // CAR_COLOR gives no entry although Added is not a known column; its rows carry neither a
    // label nor a code.
    ASSERT_EQ(extras.size(), 3u);
    const ExtraTable& car = extras[0];
    EXPECT_EQ(car.name, "CAR");
    EXPECT_EQ(car.columns, (std::vector<std::string>{"Notes"}));
    // Four rows leave two codes: the second NSX is dropped as a repeat, '#XYZ' is left out, and
    // the empty label stays under 0.
    ASSERT_EQ(car.rows.count(nameToCode("NSX")), 1u);
    EXPECT_EQ(car.rows.at(nameToCode("NSX"))[0].text, "fast");  // the first row of a code wins
    EXPECT_EQ(car.rows.at(nameToCode("NSX"))[0].kind, 3);
    EXPECT_EQ(car.rows.count(0), 1u);  // an empty label is the code 0
    EXPECT_EQ(car.rows.size(), 2u);

    const ExtraTable& mine = extras[1];
    EXPECT_EQ(mine.columns, (std::vector<std::string>{"Score", "Pic"}));
    // Index 0 is Score and 1 is Pic. The real 2.5 also fills the integer field, cut to 2, and the
    // blob's bytes land in text.
    const std::vector<ExtraValue>& a = mine.rows.at(nameToCode("A"));
    EXPECT_EQ(a[0].kind, 2);
    EXPECT_EQ(a[0].integer, 2);
    EXPECT_EQ(a[0].real, 2.5);
    EXPECT_EQ(a[1].kind, 4);
    EXPECT_EQ(a[1].text, std::string("\x01\x02"));

    // The number in the Code column is the key itself, and a NULL is kept as a value of kind 0.
    const ExtraTable& coded = extras[2];
    EXPECT_EQ(coded.rows.at(77)[0].kind, 0);
}
