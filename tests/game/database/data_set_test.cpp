/*
 * Checks how the game picks its language and data files from the player's setting, the install
 * marker and the files present. The folder is imitated by a set of path strings behind a callback,
 * so no real file is touched. In the main test the inputs go first to dataSetsDetect, which fills
 * seven presence flags, and then with those flags to dataSetChoose, which returns the language and
 * the paths. The last test passes flags of its own instead of detecting them. Languages are
 * numbered 0 to 6 throughout.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/database/data_set.h"

namespace {

// The lookup is an exact, case-sensitive match, so a path must be spelled in the set just as the
// code under test asks for it. The context must point at a std::set<std::string>; another type
// would compile and misbehave.
bool dataset_test_exists(const std::string& path, void* context) {
    return static_cast<const std::set<std::string>*>(context)->count(path) != 0;
}

}  // namespace

TEST(DataSet, LanguageAndFilesChosenFromSettingMarkerAndFolder) {
    const std::string jpMenus = "menu/JP/kz_mode301.pmb";
    // A setting of -1 means none was made. In the third case setting 3 has no menus, so the marker
    // "gr" gives 4, although its menus are absent too: the marker's language is not checked
    // against the folder. An expected path need not exist either: where no candidate is found,
    // databases fall back to the _us name and the product configuration to the plain one.
    struct Case {
        const char* what;
        int setting;
        const char* installLanguage;
        const char* installDatabase;
        std::set<std::string> files;
        int language;
        const char* sqlite;
        const char* paramdb;
        const char* paramunistr;
        const char* product;
    } cases[] = {
        {"only the Japanese menus, nothing asked: the US default", -1, "", "", {jpMenus}, 1, "", "database/paramdb_us.db",
         "database/paramunistr_us.db", "gameconf/product.gcf"},
        {"the Japanese setting with its menus", 0, "", "", {jpMenus, "database/paramdb.db", "gameconf/product_us.gcf"}, 0, "",
         "database/paramdb.db", "database/paramunistr_us.db", "gameconf/product.gcf"},
        {"a setting whose menus are absent falls back to the marker", 3, "gr", "", {jpMenus}, 4, "", "database/paramdb_us.db",
         "database/paramunistr_us.db", "gameconf/product.gcf"},
        {"an unknown marker language", -1, "xx", "", {}, 1, "", "database/paramdb_us.db", "database/paramunistr_us.db",
         "gameconf/product.gcf"},
        {"the region's SQLite form wins over its console form", -1, "FR", "",
         {"database/paramdb_eu.sqlite3", "database/paramdb_eu.db", "database/paramunistr_eu.db", "gameconf/product_eu.sqlite3"}, 3,
         "database/paramdb_eu.sqlite3", "database/paramdb_eu.db", "database/paramunistr_eu.db", "gameconf/product_eu.gcf"},
        {"a console form ends the search before the US SQLite form", -1, "IT", "",
         {"database/paramdb_eu.db", "database/paramdb_us.sqlite3", "gameconf/product_eu.gcf"}, 5, "", "database/paramdb_eu.db",
         "database/paramunistr_us.db", "gameconf/product_eu.gcf"},
        {"the marker's database as the second candidate", -1, "US", "database/mine.DB",
         {"database/mine.sqlite3", "database/mine.DB"}, 1, "database/mine.sqlite3",
         "database/mine.DB", "database/paramunistr_us.db", "gameconf/product.gcf"},
        {"a marker database without .db is no candidate", -1, "US", "database/mine",
         {"database/mine.sqlite3", "database/paramdb_us.sqlite3", "gameconf/product_us.gcf"}, 1, "database/paramdb_us.sqlite3",
         "database/paramdb_us.db", "database/paramunistr_us.db", "gameconf/product_us.gcf"},
        {"the Japanese data set keeps the plain product configuration", 0, "", "",
         {jpMenus, "database/paramdb.sqlite3", "gameconf/product_us.sqlite3"}, 0, "database/paramdb.sqlite3",
         "database/paramdb_us.db", "database/paramunistr_us.db", "gameconf/product.gcf"},
    };
    for (const Case& c : cases) {
        DataSetInputs inputs;
        inputs.settingLanguage = c.setting;
        inputs.installLanguage = c.installLanguage;
        inputs.installDatabase = c.installDatabase;
        inputs.exists = dataset_test_exists;
        // The context is a plain void*, so the const has to be cast away; the callback restores it
        // and only reads.
        inputs.context = const_cast<std::set<std::string>*>(&c.files);
        // Left uninitialised, so dataSetsDetect has to write all seven flags before dataSetChoose
        // reads them.
        bool present[7];
        dataSetsDetect(inputs, present);
        DataSetChoice choice = dataSetChoose(inputs, present);
        EXPECT_EQ(choice.language, c.language) << c.what;
        EXPECT_EQ(choice.sqlitePath, c.sqlite) << c.what;
        EXPECT_EQ(choice.databasePaths[0], c.paramdb) << c.what;
        EXPECT_EQ(choice.databasePaths[2], c.paramunistr) << c.what;
        EXPECT_EQ(choice.productConfigPath, c.product) << c.what;
    }
}

// Marker codes match in either case, and an empty one gives 1, the same as an unknown code. Index
// 7 is one past the last language and must be answered with "?" and false, not read from a table.
TEST(DataSet, RegionTables) {
    EXPECT_EQ(languageFromInstall("sp"), 6);
    EXPECT_EQ(languageFromInstall("JP"), 0);
    EXPECT_EQ(languageFromInstall(""), 1);
    EXPECT_EQ(data_set_file_name(0, "database/paramdb", ".db"), "database/paramdb.db");
    EXPECT_EQ(data_set_file_name(2, "gameconf/product", ".gcf"), "gameconf/product_eu.gcf");
    EXPECT_STREQ(data_set_language_name(2), "ENGLISH (UK)");
    EXPECT_STREQ(data_set_language_name(7), "?");
    EXPECT_FALSE(data_set_present(7));
}

TEST(DataSet, MarkerFilesUsedWhenTheRegionsAreAbsent) {
    std::set<std::string> files = {"database/paramstr_mine.db"};
    DataSetInputs inputs;
    inputs.installLanguage = "BR";
    inputs.installStrings = "database/paramstr_mine.db";
    inputs.installUnistrings = "database/absent.db";
    inputs.exists = dataset_test_exists;
    inputs.context = &files;
    // All flags false, so the language comes from the marker: BR is 2. That region's
    // paramstr_eu.db is not in the set, so the marker's string file is taken. The marker's
    // unistring file is absent as well, so that path ends at the _us default.
    bool present[7] = {};
    DataSetChoice choice = dataSetChoose(inputs, present);
    EXPECT_EQ(choice.language, 2);
    EXPECT_EQ(choice.databasePaths[1], "database/paramstr_mine.db");
    EXPECT_EQ(choice.databasePaths[2], "database/paramunistr_us.db");
}
