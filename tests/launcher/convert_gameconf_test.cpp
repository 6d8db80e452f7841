// The game-configuration conversion on gameconf folders made by the fixture builders.
#include "launcher/convert/convert_gameconf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "game/database/gcf_sqlite.h"
#include "gcf_fixtures.h"
#include "base/text/util.h"
#include "launcher/install/install_files.h"
#include "support/log_capture.h"

using fixtures::GcfSectionFixture;

namespace {
// The value is the one thing that varies, so two configurations built with different values differ
// in a single number.
GcfSectionFixture services(int32_t value) { return {kGcfServices, 0, 0, {{{"car_wash"}, {value}}}, {}}; }
const GcfSectionFixture general{kGcfGeneral, 30, 90, {}, {}};
// No table of the database takes this section, so it can survive a conversion only if the whole
// .gcf is stored as well.
const GcfSectionFixture unknown{7, 0, 0, {}, {}};

// Gives each test an empty gameconf folder of its own. dir_ comes from gameconf::folder and is
// joined to names directly, so it has to end with a separator.
class Gameconf : public ::testing::Test {
public:
    void SetUp() override {
        root_ = make_temp_folder("gameconf");
        data_ = utf8_to_wide(root_) + L"data";
        std::filesystem::create_directories(root_ + "data/gameconf");
        dir_ = gameconf::folder(data_);
    }
    void TearDown() override { std::filesystem::remove_all(root_); }

    void put(const std::wstring& name, const std::string& bytes) {
        uint32_t error = 0;
        ASSERT_TRUE(install::write_file(dir_ + name, bytes.data(), bytes.size(), error)) << error;
    }
    // A failed read is recorded and gives whatever bytes were read, so the caller's comparison
    // still runs.
    std::string get(const std::wstring& name) {
        std::string bytes;
        std::wstring error;
        EXPECT_TRUE(gameconf::read_file(dir_ + name, bytes, error)) << wide_to_utf8(error);
        return bytes;
    }
    // A database made by converting the configuration, its .gcf gone.
    void put_database(const std::wstring& name, const std::vector<GcfSectionFixture>& sections) {
        // convert_one takes the name without its extension and deletes the .gcf on success. A test
        // can then put a different .gcf of the same name beside the database.
        put(name + L".gcf", fixtures::gcf_image(sections));
        std::wstring error;
        ASSERT_TRUE(gameconf::convert_one(dir_, name, error)) << wide_to_utf8(error);
        ASSERT_FALSE(install::is_file(dir_ + name + L".gcf"));
    }
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        // The list is flat and holds whatever lies in the folder, so a part file left behind makes
        // the comparisons with it fail.
        for (const auto& e : std::filesystem::directory_iterator(root_ + "data/gameconf")) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    std::string root_;
    std::wstring data_, dir_;
};
}  // namespace

// The outputs start with old content on purpose: they must be emptied even when the folder holds
// nothing to convert.
TEST_F(Gameconf, NothingToDo) {
    EXPECT_FALSE(gameconf::needs_conversion(data_));
    std::wstring summary = L"old";
    std::vector<std::wstring> written{L"x"}, left{L"x"}, beside{L"x"};
    EXPECT_TRUE(gameconf::convert_all(data_, summary, &written, &left, &beside));
    EXPECT_EQ(summary, L"");
    EXPECT_TRUE(written.empty() && left.empty() && beside.empty());
}

TEST_F(Gameconf, ConvertedCheckedAndDeleted) {
    // The two configurations have different service values, 20 and 5, so the value read back below
    // shows that PRODUCT got its own data.
    put(L"arcade.gcf", fixtures::gcf_image({general, services(20)}));
#ifdef _WIN32
    put(L"PRODUCT.GCF", fixtures::gcf_image({general, unknown, services(5)}));  // names are case-blind there
#else
    put(L"PRODUCT.gcf", fixtures::gcf_image({general, unknown, services(5)}));
#endif
    EXPECT_TRUE(gameconf::needs_conversion(data_));
    std::wstring summary;
    std::vector<std::wstring> written, left;
    EXPECT_TRUE(gameconf::convert_all(data_, summary, &written, &left, nullptr)) << wide_to_utf8(summary);
    // The order of conversion is not relied on. Capitals sort before small letters, so PRODUCT
    // comes first.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::wstring>{L"PRODUCT", L"arcade"}));
    EXPECT_EQ(files(), (std::vector<std::string>{"PRODUCT.sqlite3", "arcade.sqlite3"}));
    EXPECT_EQ(summary.rfind(L"Game configs written as databases (gameconf\\<config>.sqlite3), their .gcf files deleted: ", 0), 0u);
    GcfConfig config;
    std::vector<uint8_t> bytes;
    std::wstring error;
    // Reads the database back as a configuration, so the check covers what its tables hold and not
    // just that the file exists.
    ASSERT_TRUE(gameconf::read_database_as_gcf(dir_ + L"PRODUCT.sqlite3", config, bytes, error)) << wide_to_utf8(error);
    ASSERT_EQ(config.services.size(), 1u);
    EXPECT_EQ(config.services[0].value, 5);
    // The section no table holds went in with the whole file.
    std::string db = get(L"PRODUCT.sqlite3");
    // The search needs the stored image to lie in one piece in the database file. SQLite splits a
    // value too large for its page over several pages, so the fixture has to stay small.
    EXPECT_NE(db.find(fixtures::gcf_image({general, unknown, services(5)})), std::string::npos);
}

// What happens to a .gcf beside a database depends on its content and age. With equal content, or
// when the database is the later one, the .gcf is deleted; when it is newer and different, or has
// a section the database lacks, it is kept with a reason. The database is unchanged in all four
// cases.
TEST_F(Gameconf, BesideAnExistingDatabase) {
    struct Case {
        const char* what;
        std::vector<GcfSectionFixture> database, gcf;
        bool gcfFirst;         // the .gcf was there before the database
        std::wstring reason;   // empty: the .gcf is deleted
    } cases[] = {
        {"the same configuration", {general, services(3)}, {general, services(3)}, false, L""},
        {"the database edited later", {general, services(9)}, {general, services(3)}, true, L""},
        {"the .gcf newer and different", {general, services(9)}, {general, services(3)}, false,
         L"newer than its database, which the game reads: kept (delete the database to have it converted)"},
        {"a section missing", {general}, {general, services(3)}, true, L"its database lacks tables the game takes from it: kept"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(root_ + "data/gameconf");
        std::filesystem::create_directories(root_ + "data/gameconf");
        // Made elsewhere, so that the order of creation is the case's.
        if (c.gcfFirst) put(L"kept.gcf", fixtures::gcf_image(c.gcf));
        // Built under another name, because converting c.gcf directly would delete the very file
        // the case wants to keep beside the database.
        put(L"db.gcf", fixtures::gcf_image(c.database));
        std::wstring error;
        ASSERT_TRUE(gameconf::convert_one(dir_, L"db", error)) << wide_to_utf8(error);
        uint32_t code = 0;
        ASSERT_TRUE(install::move_path(dir_ + L"db.sqlite3", dir_ + L"c.sqlite3", false, code));
        if (c.gcfFirst) {
            // A move keeps the time of last writing, so the .gcf stays older than the database
            // although it gets its final name later.
            ASSERT_TRUE(install::move_path(dir_ + L"kept.gcf", dir_ + L"c.gcf", false, code));
        } else {
            put(L"c.gcf", fixtures::gcf_image(c.gcf));
        }
        // Taken before the run, to show below that the database is byte for byte the same whether
        // the .gcf is deleted or kept.
        std::string database = get(L"c.sqlite3");
        std::wstring summary;
        std::vector<std::wstring> left, beside;
        bool ok = gameconf::convert_all(data_, summary, nullptr, &left, &beside);
        // A .gcf that is kept makes the run return false, even though nothing is damaged.
        EXPECT_EQ(ok, c.reason.empty());
        EXPECT_EQ(get(L"c.sqlite3"), database);
        if (c.reason.empty()) {
            EXPECT_EQ(beside, std::vector<std::wstring>{L"c"});
            EXPECT_EQ(summary, L"The .gcf files beside their databases deleted: c.");
            EXPECT_EQ(files(), std::vector<std::string>{"c.sqlite3"});
        } else {
            EXPECT_EQ(left, std::vector<std::wstring>{L"c.gcf: " + c.reason});
            EXPECT_EQ(summary, L"Left as it was: c.gcf: " + c.reason + L".");
            EXPECT_EQ(files(), (std::vector<std::string>{"c.gcf", "c.sqlite3"}));
        }
    }
}

// The .gcf has the same services as the database plus a section without a table. Its tables
// therefore agree, but the file itself is not stored yet: it is added to the database, and then
// the .gcf can go. The stale part file must neither stop this nor remain.
TEST_F(Gameconf, AStoredFileAddedThroughACopy) {
    put_database(L"c", {general, services(3)});
    put(L"c.gcf", fixtures::gcf_image({general, unknown, services(3)}));
    put(L"c.sqlite3.part", "stale");
    std::wstring summary;
    std::vector<std::wstring> beside;
    EXPECT_TRUE(gameconf::convert_all(data_, summary, nullptr, nullptr, &beside));
    EXPECT_EQ(beside, std::vector<std::wstring>{L"c"});
    EXPECT_EQ(files(), std::vector<std::string>{"c.sqlite3"});
    EXPECT_NE(get(L"c.sqlite3").find(fixtures::gcf_image({general, unknown, services(3)})), std::string::npos);
}

// One damaged .gcf stands alone and one lies beside a good database. Both are left and reported,
// and the database stays.
TEST_F(Gameconf, DamagedFilesAreLeftWithNoPart) {
    put(L"bad.gcf", "not a configuration");
    put_database(L"other", {general});
    put(L"other.gcf", "not a configuration either");
    std::wstring summary;
    std::vector<std::wstring> left;
    EXPECT_FALSE(gameconf::convert_all(data_, summary, nullptr, &left, nullptr));
    ASSERT_EQ(left.size(), 2u);
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left[0].rfind(L"bad.gcf: ", 0), 0u);
    EXPECT_EQ(left[1].rfind(L"other.gcf: ", 0), 0u);
    // The 7 is the length of " (kept)", the ending looked for on the file that has a database
    // beside it.
    EXPECT_EQ(left[1].substr(left[1].size() - 7), L" (kept)");
    EXPECT_EQ(files(), (std::vector<std::string>{"bad.gcf", "other.gcf", "other.sqlite3"}));
}
