/*
 * Checks the path of the game's texts from an SQLite table TEXTS, through a binary image with one
 * block for each language, to the message tables that hold the pointers shown on screen. The
 * loader tests read the image back and also look at its raw bytes. The message table tests select
 * languages one after another, and the result depends on that order, because a key without a text
 * keeps whatever it showed before. The message tables are global, so tests that change them hold a
 * TextsScope. The fixture at the end works with real files to see which source is used when one is
 * damaged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/message_tables.h"
#include "game/database/region_units.h"
#include "game/database/texts_loader.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"
#include "test_bytes.h"

namespace {
// Converts the SQL to an image and, only if that worked, reads the image back. A refused database
// leaves texts empty and its reason in error, so tests check ok before they look at texts.
struct LoadedTexts {
    std::string image;
    WarningList warnings;
    std::string error;
    bool ok;
    RealtimeTexts texts;
    explicit LoadedTexts(const std::string& sql) {
        std::string e;
        std::string bytes = fixtures::sqlite_from_sql(sql, &e);
        EXPECT_FALSE(bytes.empty()) << e;
        ok = db_load_texts(bytes.data(), bytes.size(), image, warnings, error);
        if (ok) {
            std::string readError;
            EXPECT_TRUE(realtime_read(bytes_of(image), texts, readError)) << readError;
        }
    }
};

// The language numbers in these tests follow this order: Japanese 0, EnglishUS 1, EnglishUK 2,
// French 3, German 4, Italian 5, Spanish 6.
const char* const kColumns = "Name TEXT, Japanese, EnglishUS, EnglishUK, French, German, Italian, Spanish";

// Restores every table's texts after a test that selects languages.
struct TextsScope {
    // Holds one list of text pointers for each table, in the order of the linked list. Only
    // pointers are copied, not the strings they point at.
    std::vector<std::vector<const char*>> saved;
    TextsScope() {
        for (KZQXRealTimeText* t = realtime_text_tables(); t; t = t->next) saved.emplace_back(t->texts, t->texts + t->count);
    }
    ~TextsScope() {
        // The walk pairs tables with saved lists by position, so no table may be registered or
        // removed in between. The old pointers go back before the reset, when no table points at
        // the test's texts any more.
        size_t k = 0;
        for (KZQXRealTimeText* t = realtime_text_tables(); t; t = t->next, ++k) std::copy(saved[k].begin(), saved[k].end(), t->texts);
        realtime_text_reset_for_test();
    }
};
}  // namespace

TEST(TextsLoader, NamesAreSortedAndSlotsFitTheLongestText) {
    // A name's slot has one size in all the languages, set by its longest text and a NUL: the
    // Japanese text of A_1 has 30 characters, so its 10-character English text gets 31 bytes too.
    LoadedTexts l(std::string("CREATE TABLE TEXTS (") + kColumns + ");"
             "INSERT INTO TEXTS (Name, Japanese, EnglishUS) VALUES ('B_2', 'b2', 'B2'), ('A_1', '0123456789abcdefghij0123456789', "
             "'0123456789'), ('B_1', NULL, 'x');");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_TRUE(l.warnings.empty());
    EXPECT_EQ(l.texts.names, (std::vector<std::string>{"A_1", "B_1", "B_2"}));
    ASSERT_EQ(l.texts.languages.size(), 7u);
    // Reads the raw header: version at 4, start of the text area at 8, size of one language block
    // at 16. From byte 20 each name has eight bytes, the last four being its slot's offset in the
    // block: 0 for A_1 and 31 for B_1.
    const uint8_t* p = reinterpret_cast<const uint8_t*>(l.image.data());
    EXPECT_EQ(read_u32_le(p + 4), 2u) << "user version 0 gives 2";
    // A_1's slot is 31 bytes in every block: 30 + 1; B_1 takes 2, B_2 3.
    EXPECT_EQ(read_u32_le(p + 16), 31u + 2u + 3u);
    EXPECT_EQ(read_u32_le(p + 24), 0u);
    EXPECT_EQ(read_u32_le(p + 32), 31u);
    uint32_t area = read_u32_le(p + 8);
    // Language blocks follow one another, so EnglishUS, number 1, starts one block size (36) into
    // the area. The rest of the slot must be filled with NULs.
    std::string english = l.image.substr(area + read_u32_le(p + 16), 31);
    EXPECT_EQ(english, std::string("0123456789") + std::string(21, '\0'));
    EXPECT_EQ(l.texts.languages[1][1], "x");
    EXPECT_EQ(l.texts.languages[0][1], "");
}

TEST(TextsLoader, ColumnsBlocksAndRowRepairs) {
    // French is left out, yet German and the others keep their numbers, so columns are found by
    // name and not by position. Row N holds NUL bytes in a blob and in a text, and both must end
    // there.
    LoadedTexts l("CREATE TABLE TEXTS (Name, Japanese, EnglishUS, EnglishUK, German, Italian, Spanish, Block7, Block9);"
             "INSERT INTO TEXTS VALUES ('K', 'j', 'u', 'k', 'g', 'i', 's', 'seven', 'nine'), ('', 'x', 'x', 'x', 'x', 'x', "
             "'x', 'x', 'x'), ('K', 'y', 'y', 'y', 'y', 'y', 'y', 'y', 'y'), ('N', CAST('ab' || char(0) || 'cd' AS BLOB), "
             "'a' || char(0) || 'b', NULL, NULL, NULL, NULL, NULL, NULL);");
    ASSERT_TRUE(l.ok) << l.error;
    EXPECT_EQ(l.warnings, (WarningList{"TEXTS: no column French (its texts empty)", "TEXTS row 2: no name: skipped",
                                       "TEXTS row 3: the name K again: skipped"}));
    ASSERT_EQ(l.texts.languages.size(), 8u) << "seven languages and Block7; Block9 ignored";
    EXPECT_EQ(l.texts.languages[3][0], "") << "no French";
    EXPECT_EQ(l.texts.languages[7][0], "seven");
    EXPECT_EQ(l.texts.languages[0][0], "j") << "the first row of a name wins";
    EXPECT_EQ(l.texts.languages[0][1], "ab") << "cut at the NUL";
    EXPECT_EQ(l.texts.languages[1][1], "a");
}

TEST(TextsLoader, RefusalsAndTheEmptyTable) {
    LoadedTexts none("CREATE TABLE OTHER (x);");
    EXPECT_FALSE(none.ok);
    EXPECT_EQ(none.error, "it has no table TEXTS");
    LoadedTexts empty(std::string("PRAGMA user_version = 9; CREATE TABLE TEXTS (") + kColumns + ");");
    ASSERT_TRUE(empty.ok);
    // Without names the image is just its 20-byte header, still carrying the user version 9.
    EXPECT_EQ(empty.image.size(), 20u);
    EXPECT_EQ(read_u32_le(reinterpret_cast<const uint8_t*>(empty.image.data()) + 4), 9u);
}

TEST(MessageTables, NineTablesRegisteredInOrder) {
    std::vector<std::string> names;
    // The list runs from the last registered table to the first, so inserting each name at the
    // front restores the order of registration.
    for (KZQXRealTimeText* t = realtime_text_tables(); t; t = t->next) names.insert(names.begin(), t->name);
    EXPECT_EQ(names, (std::vector<std::string>{"SETTING", "PRIZE_RT_MSG", "MEMORYCARDTEXT", "SHORTMENU", "RACEDISPLAY", "RACEMSG",
                                               "RACEMENUTEXT", "DATABASEPARTS", "DATABASERACECATEGORY"}));
    EXPECT_EQ(KZQXMSGRACEDISPLAY::message.count, 56);
    EXPECT_EQ(KZQXMSGDATABASEPARTS::message.count, 80);
    EXPECT_STREQ(KZQXMSGRACEDISPLAY::message.ids[55], "PrizeBronze");
    EXPECT_STREQ(KZQXMSGDATABASERACECATEGORY::message.text(2), "Time Trial ");
    EXPECT_STREQ(KZQXMSGPRIZE_RT_MSG::message.text(0), "\xBE\xDE\xB6\xE2") << "EUC-JP";
}

TEST(MessageTables, MissingKeysKeepTheirOldText) {
    TextsScope scope;
    LoadedTexts l(fixtures::texts_sample_sql());
    ASSERT_TRUE(l.ok);
    ASSERT_TRUE(realtime_text_use_image(l.image));
    // The selections below build on each other and can't be reordered: a missing key, an empty
    // text or a NULL each leaves the pointer from the step before.
    realtime_text_select_language(1);
    EXPECT_STREQ(KZQXMSGRACEMSG::message.text(0), "SESSION BEST US");
    EXPECT_STREQ(KZQXMSGSETTING::message.text(4), "CUSTOM US");
    EXPECT_STREQ(KZQXMSGSETTING::message.text(0), "kgf/mm") << "no key: the default stays";
    realtime_text_select_language(0);
    EXPECT_STREQ(KZQXMSGRACEMSG::message.text(0), "SB-jp");
    EXPECT_STREQ(KZQXMSGSETTING::message.text(4), "CUSTOM US") << "an empty Japanese text keeps the English one";
    // French comes before language 2 on purpose: it sets PERSO, which shows afterwards that the
    // NULL text changed nothing.
    realtime_text_select_language(3);
    EXPECT_STREQ(KZQXMSGSETTING::message.text(4), "PERSO");
    realtime_text_select_language(2);
    EXPECT_STREQ(KZQXMSGSETTING::message.text(4), "PERSO") << "a NULL text is empty: the last text stays";
    realtime_text_select_language(42);
    EXPECT_STREQ(KZQXMSGRACEMSG::message.text(0), "SESSION BEST UK");
    regionSelect(1);
    EXPECT_STREQ(KZQXMSGRACEMSG::message.text(0), "SESSION BEST US") << "the region chooses the language";
}

// Gives each test its own data folder. TearDown points the database code away from the folder
// before deleting it.
class TextsLoad : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("texts");
        std::filesystem::create_directories(folder_ + "text");
        database_set_data_folder(folder_);
    }
    void TearDown() override {
        database_set_data_folder("");
        std::filesystem::remove_all(folder_);
    }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // any load reads it.
    void write(const std::string& name, const std::string& bytes) { std::ofstream(folder_ + name, std::ios::binary) << bytes; }
    std::string folder_;
};

// Goes through four states of the folder: a good database, a damaged one alone, a damaged one
// beside a good console file, and both damaged. Only the second may stop the program, as the third
// falls back to the console file.
TEST_F(TextsLoad, TheSqliteFormOrTheConsoleFile) {
    TextsScope scope;
    write("text/realtime.sqlite3", fixtures::sqlite_from_sql(fixtures::texts_sample_sql()));
    {
        LogCapture log;
        realtime_text_load();
        EXPECT_TRUE(log.contains("PC: texts from text/realtime.sqlite3: ")) << log.text();
    }
    realtime_text_reset_for_test();
    write("text/realtime.sqlite3", "damaged");
    std::string image;
    // Stays in place if nothing is thrown, so the failure message says that the expected stop
    // didn't happen.
    std::string box = "(no stop)";
    try {
        texts_database_load(image);
    } catch (const FatalExit& e) {
        box = e.box_text;
    }
    EXPECT_NE(box.find("The texts' database text/realtime.sqlite3: "), std::string::npos) << box;
    // The image made from SQL has the layout of the console file, so it can be written out as one.
    LoadedTexts console(fixtures::texts_sample_sql());
    write("text/realtime.dat", console.image);
    LogCapture log;
    realtime_text_load();
    EXPECT_TRUE(log.contains("; text/realtime.dat is read")) << log.text();
    // 30 bytes hold the 20-byte header and little more, so the names and texts the header speaks
    // of are cut off.
    write("text/realtime.dat", console.image.substr(0, 30));
    realtime_text_reset_for_test();
    LogCapture damaged;
    realtime_text_load();
    EXPECT_TRUE(damaged.contains("text/realtime.dat is damaged")) << damaged.text();
}
