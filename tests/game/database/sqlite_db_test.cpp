/*
 * Exercises the SQLite helpers through real databases: SQL text becomes an image in memory, the
 * code under test opens or creates a database, and plain queries check the outcome. The tests go
 * from opening and creating files through selecting rows, quoting names and reading columns to
 * building CREATE TABLE statements, binding record fields and updating rows. Images opened from
 * bytes are read-only, so tests that write go through db_create or a plain in-memory connection.
 * Statements have to be finalized before their connection is closed, which the two small wrappers
 * ensure through the order of their destruction.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "game/database/name_code.h"
#include "game/database/sqlite_db.h"
#include "game/database/table_catalogue.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {
// Opens a database made from SQL for the length of one test. The image bytes die with the
// constructor, so this relies on db_open keeping its own copy. A failed open is recorded but
// doesn't stop the test; db is then null, which sqlite3_close accepts.
struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& sql) {
        std::string bytes = fixtures::sqlite_from_sql(sql);
        std::string error;
        db = db_open(bytes.data(), bytes.size(), error);
        EXPECT_NE(db, nullptr) << error;
    }
    ~Db() { sqlite3_close(db); }
};

// Declare it after the Db it uses: locals are destroyed in reverse order, and sqlite3_close
// refuses with SQLITE_BUSY while a statement is still open. Bad SQL leaves s null, and the test
// then fails at its first check for SQLITE_ROW.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
};
}  // namespace

TEST(DbOpen, EmptyBytesOpenAndJunkIsRefused) {
    std::string error;
    // Zero bytes count as an empty database, so the schema table can be queried and holds no rows.
    sqlite3* db = db_open("", 0, error);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db_query_integer(db, "SELECT count(*) FROM sqlite_master"), 0);
    sqlite3_close(db);
    // Long enough to hold a full SQLite header, so the refusal comes from the content and not from
    // a short input.
    std::string junk(4096, 'x');
    EXPECT_EQ(db_open(junk.data(), junk.size(), error), nullptr);
    EXPECT_EQ(error, "file is not a database");
}

TEST(DbOpen, TheImageIsReadOnlyAndACopy) {
    std::string bytes = fixtures::sqlite_from_sql("CREATE TABLE t (a); INSERT INTO t VALUES (5);");
    std::string error;
    sqlite3* db = db_open(bytes.data(), bytes.size(), error);
    ASSERT_NE(db, nullptr);
    // Wipes the caller's buffer while the connection is open; the 5 can only be read afterwards
    // from a separate copy.
    std::fill(bytes.begin(), bytes.end(), '\0');
    EXPECT_EQ(db_query_integer(db, "SELECT a FROM t"), 5);
    EXPECT_FALSE(db_exec(db, "INSERT INTO t VALUES (6)", error));
    EXPECT_EQ(error, "attempt to write a readonly database");
    sqlite3_close(db);
}

TEST(DbCreate, WritesInOneTransactionAndFinishKeepsOrDeletes) {
    std::string folder = make_temp_folder("dbcreate");
    std::string path = folder + "out.sqlite3";
    {
        // Puts a file that is no database at the path. db_create has to replace it, as SQLite
        // would refuse to write tables into such content.
        std::FILE* old = std::fopen(path.c_str(), "wb");
        std::fputs("an older file", old);
        std::fclose(old);
    }
    std::string error;
    sqlite3* db = db_create(path.c_str(), 0x6B505A51, -5, error);
    ASSERT_NE(db, nullptr) << error;
    ASSERT_TRUE(db_exec(db, "CREATE TABLE t (a); INSERT INTO t VALUES (1)", error)) << error;
    // With true the file is kept. It's read back only after this call, and the test neither uses
    // nor closes db again.
    ASSERT_TRUE(db_finish(db, path.c_str(), true, error)) << error;
    std::string bytes;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
        std::fclose(f);
    }
    sqlite3* back = db_open(bytes.data(), bytes.size(), error);
    ASSERT_NE(back, nullptr) << error;
    EXPECT_EQ(db_query_integer(back, "PRAGMA application_id"), 0x6B505A51);
    EXPECT_EQ(db_query_integer(back, "PRAGMA user_version"), -5);
    EXPECT_EQ(db_query_integer(back, "SELECT a FROM t"), 1);
    sqlite3_close(back);

    db = db_create(path.c_str(), 1, 1, error);
    ASSERT_NE(db, nullptr);
    // A known text is set first, to prove that dropping the file on request returns false without
    // reporting an error.
    error = "unchanged";
    EXPECT_FALSE(db_finish(db, path.c_str(), false, error));
    EXPECT_EQ(error, "unchanged");
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(DbSelectRows, MissingTablesAndRowidlessTables) {
    // The values go in as 2, then 1, so stored order and value order differ. Table w has no rowid
    // column, so a statement that always sorted by rowid could not be prepared for it.
    Db d("CREATE TABLE a (x); INSERT INTO a VALUES (2); INSERT INTO a VALUES (1);"
         "CREATE TABLE w (k PRIMARY KEY, v) WITHOUT ROWID; INSERT INTO w VALUES ('z', 1);");
    EXPECT_EQ(db_select_rows(d.db, "missing", "*"), nullptr);
    sqlite3_stmt* s = db_select_rows(d.db, "a", "*");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 2);  // stored order, not value order
    sqlite3_finalize(s);
    s = db_select_rows(d.db, "w", "*");
    ASSERT_NE(s, nullptr);
    sqlite3_finalize(s);
}

TEST(DbSelectRows, NamesFromAFileCannotChangeTheStatement) {
    // Inside a quoted SQL identifier a double quote is written twice, so this table's real name is
    // odd"name, the raw form passed to db_select_rows.
    Db d("CREATE TABLE \"odd\"\"name\" (x); INSERT INTO \"odd\"\"name\" VALUES (7); CREATE TABLE a (x);");
    sqlite3_stmt* s = db_select_rows(d.db, "odd\"name", "*");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 0), 7);
    sqlite3_finalize(s);
    // Pasted in without doubling the quote, this name would give a valid UNION on table a, which
    // exists and has one column just for that. Quoted properly it's one long name that matches no
    // table, so the result is null.
    EXPECT_EQ(db_select_rows(d.db, "a\" UNION SELECT 1 --", "*"), nullptr);
    EXPECT_EQ(db_select_rows(d.db, "a\n", "*"), nullptr);
    std::string quoted;
    EXPECT_TRUE(db_quote_identifier("x\"y", quoted));
    EXPECT_EQ(quoted, "\"x\"\"y\"");
    // The explicit length 3 is needed: built from the literal alone, the string would end at the
    // NUL and be the valid name a.
    EXPECT_FALSE(db_quote_identifier(std::string("a\0b", 3), quoted));
}

TEST(DbColumnInteger, NumbersTextsAndRefusals) {
    // Column v has no declared type, so SQLite stores each value as written: '12' stays text and
    // -2.7 stays a real. The rows must stay in the order of the expected list below.
    Db d("CREATE TABLE t (v); INSERT INTO t VALUES ('12'), ('0x1F'), ('010'), ('-3'), ('12abc'), ('1.5'), (''), (-2.7),"
         " (NULL), (X'3432'), (' 7'), ('99999999999999999999');");
    // Texts follow C number prefixes: '0x1F' is 31 and '010' is octal 8. Trailing characters
    // refuse the whole text, so '12abc' gives 0 and false, not 12. Empty text and NULL are a valid
    // 0, -2.7 drops its fraction to -2, the blob X'3432' is read as the text 42, and a number too
    // large stops at INT64_MAX without being refused.
    struct Expected {
        int64_t value;
        bool ok;
    } expected[] = {{12, true}, {31, true}, {8, true}, {-3, true}, {0, false}, {0, false}, {0, true}, {-2, true},
                    {0, true}, {42, true}, {7, true}, {INT64_MAX, true}};
    Statement s(d.db, "SELECT v FROM t ORDER BY rowid");
    for (const Expected& e : expected) {
        ASSERT_EQ(sqlite3_step(s.s), SQLITE_ROW);
        // Starts at a value no row yields, so the refused rows also prove that 0 is written to the
        // output.
        int64_t value = -99;
        EXPECT_EQ(db_column_integer(s.s, 0, value), e.ok) << db_column_text(s.s, 0);
        EXPECT_EQ(value, e.value) << db_column_text(s.s, 0);
    }
}

TEST(DbColumn, IndexIgnoresCaseAndTextKeepsNulBytes) {
    // The blob holds the bytes a, NUL, b. Reading it back whole needs the column's byte count,
    // since a C string would stop after the a.
    Db d("CREATE TABLE t (Label, price); INSERT INTO t VALUES (X'610062', 3);");
    Statement s(d.db, "SELECT * FROM t");
    ASSERT_EQ(sqlite3_step(s.s), SQLITE_ROW);
    EXPECT_EQ(db_column_index(s.s, "LABEL"), 0);
    EXPECT_EQ(db_column_index(s.s, "Price"), 1);
    EXPECT_EQ(db_column_index(s.s, "none"), -1);
    EXPECT_EQ(db_column_text(s.s, 0), std::string("a\0b", 3));
}

TEST(DbCreateTable, CommentsLineUpAtColumnFortyOne) {
    // Each column definition is padded to 40 characters, then come two spaces and the comment. "A"
    // INTEGER with its indent and comma takes 16, so 24 blanks follow; the last column has no
    // comma and takes 12, so 28 follow. The long name already passes 40 and gets just the two
    // spaces.
    std::string sql = db_create_table("T", "a table", {{"A", "INTEGER", "first"},
                                                       {"AVeryLongColumnNameThatFillsTheLine", "TEXT", "second"},
                                                       {"B", "REAL", ""}});
    std::vector<std::string> lines;
    // Collects only pieces that end in a line feed, so the closing bracket isn't among the four
    // lines and is checked separately through sql.back().
    for (size_t from = 0, to; (to = sql.find('\n', from)) != std::string::npos; from = to + 1) lines.push_back(sql.substr(from, to - from));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "CREATE TABLE \"T\" (  -- a table");
    EXPECT_EQ(lines[1], "    \"A\" INTEGER," + std::string(24, ' ') + "  -- first");
    EXPECT_EQ(lines[2], "    \"AVeryLongColumnNameThatFillsTheLine\" TEXT,  -- second");
    EXPECT_EQ(lines[3], "    \"B\" REAL" + std::string(28, ' ') + "  -- ");
    EXPECT_EQ(sql.back(), ')');
    // The catalogue's statements are valid SQL and keep their comments.
    Db d(db_schema_create_table(db_table_schemas()[30]) + ";");
    EXPECT_EQ(db_query_integer(d.db, "SELECT count(*) FROM pragma_table_info('CAR')"), 46);
    EXPECT_STREQ(db_sql_type(ColumnType::F32), "REAL");
    EXPECT_STREQ(db_sql_type(ColumnType::Code), "TEXT");
    EXPECT_STREQ(db_sql_type(ColumnType::S16), "INTEGER");
    EXPECT_STREQ(db_sql_type(ColumnType(40)), "INTEGER");
}

TEST(DbCreateTable, NamesThatCannotBeQuotedAndCommentsWithLineBreaksAreRefused) {
    // Each case spoils one of the four strings. A line break matters in a comment because it ends
    // the -- comment, and the text after it would be read as SQL.
    const struct {
        const char* what;
        std::string table, comment, column, column_comment;
    } cases[] = {
        {"table name with a control byte", std::string("T\x01"), "c", "A", "c"},
        {"column name with a line feed", "T", "c", "A\nB", "c"},
        {"table comment with a line feed", "T", "c\n); DROP TABLE x; --", "A", "c"},
        {"column comment with a carriage return", "T", "c", "A", "c\r, \"B\" TEXT"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(db_create_table(c.table, c.comment, {{c.column, "INTEGER", c.column_comment}}), "") << c.what;
    }
    // Quotes are no reason to refuse: in a name they are doubled, and in a comment they have no
    // meaning up to the end of the line.
    EXPECT_NE(db_create_table("T\"x", "it's \"quoted\"", {{"A\"", "INTEGER", "-- fine"}}), "");
    // Every table of the catalogue makes its statement.
    for (const TableDescription& t : db_table_schemas()) EXPECT_NE(db_schema_create_table(t), "") << t.name;
}

TEST(DbBindField, EachColumnTypeBindsItsValue) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // One record serves all the cases, each reading its own offset. Numbers lie low byte first,
    // and bytes 24 to 31 stay zero for the case of an empty code.
    uint8_t record[32] = {};
    record[0] = 0xC8;                                        // u8 200 / s8 -56
    record[2] = 0xFF, record[3] = 0xFF;                      // u16 65535 / s16 -1
    record[4] = 0xFF, record[5] = 0xFF, record[6] = 0xFF, record[7] = 0xFF;  // u32 / s32
    float f = 1.5f;
    std::memcpy(record + 8, &f, 4);
    record[12] = 1;                                          // string 1
    record[14] = 5;                                          // string 5: out of range
    uint64_t code = nameToCode("NSX");
    for (int i = 0; i < 8; ++i) record[16 + i] = uint8_t(code >> (8 * i));
    std::vector<std::string> strs = {"", "Caf\xE9"};
    std::vector<std::string> texts = {"", "\xAB\x31"};  // not a round trip: stays bytes
    // The same bytes are read under several types: 0xC8 is 200 unsigned and 200 - 256 = -56
    // signed. Offset 12 holds index 1 for both string types, but Str looks it up in strs and turns
    // the Latin-1 byte E9 into UTF-8 C3 A9, while Text looks in texts. Index 5 is past the end of
    // a two-entry list and binds NULL.
    struct Case {
        ColumnType type;
        uint16_t offset;
        const char* result;
    } cases[] = {
        {ColumnType::U8, 0, "integer:200"},  {ColumnType::S8, 0, "integer:-56"},
        {ColumnType::U16, 2, "integer:65535"}, {ColumnType::S16, 2, "integer:-1"},
        {ColumnType::U32, 4, "integer:4294967295"}, {ColumnType::S32, 4, "integer:-1"},
        {ColumnType::F32, 8, "real:1.5"},    {ColumnType::Str, 12, "text:Caf\xC3\xA9"},
        {ColumnType::Text, 12, "blob:2"},    {ColumnType::Str, 14, "null"},
        {ColumnType::Label, 16, "text:NSX"}, {ColumnType::Code, 24, "null"},
    };
    for (const Case& c : cases) {
        sqlite3_stmt* s = nullptr;
        // ?1 appears twice but is a single parameter, so one bind fills both columns: the storage
        // class and the value itself.
        sqlite3_prepare_v2(db, "SELECT typeof(?1), ?1", -1, &s, nullptr);
        ColumnDescription column{"C", c.type, c.offset, column_width(c.type), "c"};
        EXPECT_EQ(db_bind_field(s, 1, column, record, &strs, &texts, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        std::string kind = db_column_text(s, 0);
        // A blob is compared by its length alone; other values by storage class and text.
        std::string got = kind == "null" ? "null" : kind == "blob" ? "blob:" + std::to_string(sqlite3_column_bytes(s, 1))
                                                                    : kind + ":" + db_column_text(s, 1);
        EXPECT_EQ(got, c.result) << int(c.type);
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
}

TEST(DbUpdateRows, UpdatesMatchingRowsByUpperCaseKey) {
    std::string folder = make_temp_folder("dbupdate");
    std::string path = folder + "u.sqlite3";
    std::string error;
    // Uses db_create because a database from db_open can't be written.
    sqlite3* db = db_create(path.c_str(), 0, 0, error);
    ASSERT_NE(db, nullptr);
    // 'gear' and 'GEAR' must both match the key GEAR, which gives the count of 2; 'other' must
    // stay as it is.
    ASSERT_TRUE(db_exec(db, "CREATE TABLE t (Label); INSERT INTO t VALUES ('gear'), ('GEAR'), ('other');", error));
    EXPECT_TRUE(db_update_rows(db, error, "t", "Label", "GEAR", "GEAR_LAMP"));
    EXPECT_EQ(db_query_integer(db, "SELECT count(*) FROM t WHERE Label = 'GEAR_LAMP'"), 2);
    // A key that matches no row is a success; only a failing statement, as for the missing table
    // below, returns false.
    EXPECT_TRUE(db_update_rows(db, error, "t", "Label", "NONE", "x"));
    EXPECT_FALSE(db_update_rows(db, error, "missing", "Label", "A", "B"));
    EXPECT_EQ(error, "missing: no such table: missing");
    db_finish(db, path.c_str(), false, error);
}
