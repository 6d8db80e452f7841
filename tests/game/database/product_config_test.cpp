/*
 * Checks the game's product config: its queries over a parsed .gcf image, the joining of course
 * lists under UnlockArcade, and the load from an SQLite file with the .gcf as fallback. Query
 * tests write a GcfConfig to an image or build one from fixtures, then ask the ProductConfig made
 * from it. Load tests put files into a temporary data folder and call product_config_load or
 * ProductConfig::load. The region, the data folder and the single instance are shared state, which
 * the tests set for themselves.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "game/database/database_services.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "region_scope.h"
#include "console_images.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {
using fixtures::GcfEntry;
using fixtures::GcfList;
using fixtures::GcfSectionFixture;

// Goes through real image bytes, so the writer and the reader are both used. The caller owns the
// config. The image is freed on return, so the config must hold its own copy of what it answers
// from.
std::unique_ptr<ProductConfig> make(const GcfConfig& c, bool unlock = false) {
    std::vector<uint8_t> image = gcf_write(c);
    return std::unique_ptr<ProductConfig>(ProductConfig::fromImage(image.data(), image.size(), unlock));
}

// A config with the courses section alone. In a row, the third value is the availability, the
// fifth the level and the last the length.
GcfConfig courses(std::vector<GcfCourseRow> rows) {
    GcfConfig c;
    c.sections = {kGcfCourses};
    c.courses = std::move(rows);
    return c;
}

}  // namespace

TEST(ProductConfig, AbsentSectionsStayAbsent) {
    GcfConfig c;
    // Sections are listed by hand; rows alone do not make a section present.
    c.sections = {kGcfGeneral, kGcfEvents};
    c.idle_seconds = 40;
    // Given out of order on purpose: the index follows the names, so EV_A is 0 and EV_B is 1.
    c.events = {{"EV_B", 1}, {"EV_A", 0}};
    auto config = make(c);
    EXPECT_TRUE(config->hasSection(kGcfGeneral));
    EXPECT_TRUE(config->hasSection(kGcfEvents));
    EXPECT_FALSE(config->hasSection(kGcfCardDemos));
    EXPECT_EQ(config->cardDemoCount(), 0);
    EXPECT_EQ(config->idleSeconds(), 40);
    EXPECT_EQ(config->eventIndex("EV_A"), 0);
    EXPECT_EQ(config->eventIndex("EV_B"), 1);
    EXPECT_EQ(config->eventIndex("EV_C"), -1);
    EXPECT_EQ(config->eventRequirement("EV_B"), 1);
    // A null name is answered as not found.
    EXPECT_FALSE(config->hasEvent(nullptr));
}

// Course a is twice in list L: a search by name stops at index 0, while index 2 still reaches the
// second one and its length of 300. An unknown or null list name gives -1 as its level.
TEST(ProductConfig, CourseQueries) {
    auto config = make(courses({{"L", "a", 1, 0, 0, 100}, {"L", "b", 2, 0, 3, 200}, {"L", "a", 1, 0, 2, 300},
                                {"EMPTY_NOT", "x", 1, 0, -4, 0}}));
    EXPECT_EQ(config->courseListLevel("NONE"), -1);
    EXPECT_EQ(config->courseListLevel(nullptr), -1);
    EXPECT_EQ(config->courseListLevel("L"), 3);
    // The only course there has level -4, so the result is the lower limit and not a level from
    // the file.
    EXPECT_EQ(config->courseMaxLevel("EMPTY_NOT"), 0) << "at least 0";
    EXPECT_EQ(config->courseIndex("a", "L"), 0) << "the first of two";
    EXPECT_EQ(config->courseIndex("z", "L"), -1);
    EXPECT_FALSE(config->isCourseAvailable(1, "L")) << "available 2 is locked";
    EXPECT_TRUE(config->isCourseAvailable(0, "L"));
    EXPECT_EQ(config->courseLength(2, "L"), 300);
    EXPECT_EQ(config->courseCount("L"), 3);
    auto none = make(GcfConfig{});
    EXPECT_EQ(none->courseListLevel("L"), -1);
}

// The file's price is multiplied by 100 in region 0: 50 becomes 5000. One config serves all the
// regions here, so the price is worked out at each query and not at load.
TEST(ProductConfig, ServicePriceIsInYenInJapan) {
    GcfConfig c;
    c.sections = {kGcfServices};
    c.services = {{"oil_change", 50}, {"car_wash", 20}};
    auto config = make(c);
    {
        // The region holds for this block only.
        RegionScope jp(0);
        EXPECT_EQ(config->servicePrice("oil_change"), 5000);
    }
    for (int32_t region : {1, 2, 6}) {
        RegionScope r(region);
        EXPECT_EQ(config->servicePrice("oil_change"), 50) << region;
        EXPECT_EQ(config->servicePrice("car_wash"), 20) << region;
    }
}

TEST(ProductConfig, PrizeCarsFollowTheRegion) {
    GcfConfig c;
    c.sections = {kGcfPrizes};
    // The sets come out in name order, so set_a is number 0 although its rows stand after set_b's.
    c.prizes = {{"set_b", "s2000_99", 4, 10, 0}, {"set_a", "opel_speedster_00", -1, 1, 0}, {"set_a", "other", 2, 1, 0}};
    auto config = make(c);
    EXPECT_EQ(config->prizeSetCount(), 2);
    EXPECT_STREQ(config->prizeSetName(0), "set_a");
    // Only set_b has a single car.
    EXPECT_EQ(config->singleCarPrizeSetCount(), 1);
    // Starts at 7 so that the 0 below shows the flag is written even when no car is found.
    int flag = 7;
    EXPECT_EQ(config->prizeCar("set_b", -1, &flag), nullptr);
    EXPECT_EQ(flag, 0);
    struct Case {
        int32_t region;
        const char* car;
        int flag;
    } cases[] = {{2, "s2000_e_99", 1}, {1, "s2000_a_99", 1}, {0, "s2000_99", 0}, {5, "s2000_e_99", 1}};
    for (const Case& k : cases) {
        RegionScope r(k.region);
        EXPECT_STREQ(config->prizeCar("set_b", 0, &flag), k.car) << k.region;
        EXPECT_EQ(flag, k.flag) << k.region;
    }
    {
        RegionScope br(2);
        // This car has a wholly different name in region 2. The call also shows that the flag may
        // be left out.
        EXPECT_STREQ(config->prizeCar("set_a", 0), "vauxhall_vx220_00");
    }
    EXPECT_EQ(config->prizeCarColor("set_a", 2), -1) << "an index equal to the count";
    // Index 1 is the car named other, with colour 2. The first car's own colour is -1, the same
    // value as for an index out of range.
    EXPECT_EQ(config->prizeCarColor("set_a", 1), 2);
    EXPECT_EQ(config->prizeCarWeight("set_b", 0), 10);
    EXPECT_EQ(config->prizeCarCount("set_x"), 0);
}

// Both modes end up with one joined list: a, b and c from SINGLE_RACE, then d, which only
// TIME_ATTACK had. Course a was in both and is taken once. All the joined courses become
// available, while OTHER keeps its single locked course.
TEST(ProductConfig, UnlockArcadeJoinsTheModesCourses) {
    // Made before the config, since the lines are logged while it is built.
    LogCapture log;
    auto config = make(courses({{"SINGLE_RACE", "a", 0, 0, 1, 10}, {"SINGLE_RACE", "b", 0, 0, 2, 20},
                                {"SINGLE_RACE", "c", 1, 0, 3, 30}, {"TIME_ATTACK", "d", 0, 0, 4, 40},
                                {"TIME_ATTACK", "a", 1, 0, 5, 50}, {"OTHER", "q", 0, 0, 0, 0}}),
                       true);
    for (const char* list : {"SINGLE_RACE", "TIME_ATTACK"}) {
        ASSERT_EQ(config->courseCount(list), 4) << list;
        const char* expected[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_STREQ(config->courseName(i, list), expected[i]) << list;
            EXPECT_TRUE(config->isCourseAvailable(i, list)) << list;
        }
        // Course d had level 4 in TIME_ATTACK and brings it along into SINGLE_RACE.
        EXPECT_EQ(config->courseLevel(3, list), 4) << "each course keeps its own level";
    }
    EXPECT_EQ(config->courseCount("OTHER"), 1);
    EXPECT_FALSE(config->isCourseAvailable(0, "OTHER"));
    EXPECT_TRUE(log.contains("PC: product config: SINGLE_RACE: 3 courses -> 4 (UnlockArcade)"));
    EXPECT_TRUE(log.contains("PC: product config: TIME_ATTACK: 2 courses -> 4 (UnlockArcade)"));
}

// Both lists have two courses, and SINGLE_RACE's p and q come first although TIME_ATTACK's rows
// stand first in the file. Its x therefore follows at index 2.
TEST(ProductConfig, UnlockArcadeStartsWithTheFirstModeOnATie) {
    auto config = make(courses({{"TIME_ATTACK", "x", 0, 0, 0, 0}, {"TIME_ATTACK", "y", 0, 0, 0, 0},
                                {"SINGLE_RACE", "p", 0, 0, 0, 0}, {"SINGLE_RACE", "q", 0, 0, 0, 0}}),
                       true);
    EXPECT_STREQ(config->courseName(0, "TIME_ATTACK"), "p");
    EXPECT_STREQ(config->courseName(2, "TIME_ATTACK"), "x");
}

TEST(ProductConfig, TwoListsOfOneNameStayApart) {
    // A file may hold two lists of one name; the first is the one found.
    GcfSectionFixture cars{kGcfCars, 0, 0, {}, {{"CLASS_A", {{{"first"}, {1, 0, 0}}}}, {"CLASS_A", {{{"second"}, {1, 0, 0}}, {{"third"}, {1, 0, 0}}}}}};
    std::string image = fixtures::gcf_image({cars});
    std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    // The lists are not joined: 1 is the first list's count, without the two cars of the second.
    EXPECT_EQ(config->categoryCarCount("CLASS_A"), 1);
    EXPECT_STREQ(config->categoryCar(0, "CLASS_A"), "first");
    // An index past the end gives an empty text, not null.
    EXPECT_STREQ(config->categoryCar(5, "CLASS_A"), "");
}

// The second events section replaces the first as a whole, so A and B are gone and C is the only
// event left.
TEST(ProductConfig, AKindListedTwiceKeepsTheLaterBody) {
    std::string image = fixtures::gcf_image({{kGcfEvents, 0, 0, {{{"A"}, {1}}, {{"B"}, {2}}}, {}},
                                             {kGcfEvents, 0, 0, {{{"C"}, {3}}}, {}}});
    std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    EXPECT_EQ(config->eventCount(), 1);
    EXPECT_STREQ(config->eventName(0), "C");
    EXPECT_EQ(config->eventIndex("A"), -1);
    EXPECT_EQ(config->eventRequirement("C"), 3);
}

TEST(ProductConfig, ADamagedImageIsRefusedBeforeUse) {
    LogCapture log;
    std::string image = fixtures::gcf_image({{kGcfEvents, 0, 0, {{{"E"}, {1}}}, {}}});
    image = fixtures::with_u32(image, 12, 0x7FFFFFF0);  // the body far outside the file
    std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    // A refused image still gives a config object, one without sections, so callers can query it
    // without a null check.
    EXPECT_FALSE(config->hasSection(kGcfEvents));
    EXPECT_EQ(config->eventCount(), 0);
    EXPECT_TRUE(log.contains("PC: product config: a part of it points outside the file: not loaded"));
}

// Gives each test its own data folder with an empty gameconf in it. The data folder is a global
// setting, so it is put back to empty before the folder is removed.
class ProductConfigLoad : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = make_temp_folder("gcfload");
        database_set_data_folder(folder_);
        // Needed before write, as an ofstream does not create folders.
        std::filesystem::create_directories(folder_ + "gameconf");
    }
    void TearDown() override {
        database_set_data_folder("");
        std::filesystem::remove_all(folder_);
    }
    void write(const std::string& name, const std::string& bytes) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a load reads it.
        std::ofstream(folder_ + name, std::ios::binary) << bytes;
    }
    std::string folder_;
};

// The .gcf is asked for, but the .sqlite3 of the same name beside it is read first. Its events win
// over the GCF_EVENT row, and the cars it lacks are filled in from the .gcf.
TEST_F(ProductConfigLoad, SectionsTheDatabaseLacksComeFromTheGcf) {
    write("gameconf/product.sqlite3",
          fixtures::sqlite_from_sql("CREATE TABLE events (event TEXT, requirement); INSERT INTO events VALUES ('E', 1), ('', 2);"));
    write("gameconf/product.gcf", fixtures::gcf_image({{kGcfCars, 0, 0, {}, {{"CLASS_A", {{{"car"}, {1, 0, 0}}}}}},
                                                       {kGcfEvents, 0, 0, {{{"GCF_EVENT"}, {0}}}, {}}}));
    LogCapture log;
    std::vector<uint8_t> image;
    ASSERT_TRUE(product_config_load("gameconf/product.gcf", image));
    EXPECT_TRUE(log.contains("PC: product config from gameconf/product.sqlite3: cars 1, courses 0, events 1, prize cars 0; "
                             "from the .gcf: cars (warnings below)"))
        << log.text();
    EXPECT_TRUE(log.contains("PC: product config: events row 2: a row without its event: skipped"));
    GcfConfig c;
    GcfWarnings w;
    std::string error;
    // The image is parsed back to see which source each section came from.
    ASSERT_TRUE(gcf_parse(image.data(), image.size(), c, error, w));
    EXPECT_EQ(c.sections, (std::vector<int32_t>{kGcfEvents, kGcfCars}));
    EXPECT_EQ(c.events.at(0).name, "E");
}

TEST_F(ProductConfigLoad, ADamagedDatabaseFallsBackOrStops) {
    write("gameconf/product.sqlite3", std::string(2048, 'x'));
    std::vector<uint8_t> image;
    // Stays as it is if nothing is thrown, and the check below then fails and prints it.
    std::string box = "(no stop)";
    try {
        product_config_load("gameconf/product.gcf", image);
    } catch (const FatalExit& e) {
        box = e.box_text;
    }
    EXPECT_NE(box.find("The game config gameconf/product.sqlite3: not an SQLite database"), std::string::npos) << box;
    // From here on a fallback exists, so the same damaged database no longer stops the load.
    write("gameconf/product.gcf", fixtures::gcf_image({{kGcfGeneral, 1, 2, {}, {}}}));
    LogCapture log;
    EXPECT_FALSE(product_config_load("gameconf/product.gcf", image));
    EXPECT_TRUE(log.contains("; gameconf/product.gcf is read"));
    EXPECT_FALSE(product_config_load("gameconf/other.gcf", image)) << "no SQLite form: nothing logged, the .gcf is read";
}

TEST_F(ProductConfigLoad, TheGameLoadsItOnce) {
    write("gameconf/product.sqlite3", fixtures::sqlite_from_sql(fixtures::gcf_sample_sql()));
    // The instance belongs to the whole process, and load does nothing once there is one, so one
    // left by another test would hide this file.
    ProductConfig::resetForTest();
    ProductConfig::load();
    ProductConfig* config = ProductConfig::instance();
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(config->categoryCarCount("CLASS_A"), 2);
    EXPECT_STREQ(config->categoryCarRace(0, "CLASS_A"), "ARC_A1");
    EXPECT_EQ(config->demoTimeLimit(), 90);
    EXPECT_EQ(config->eventIndex("EV_A"), 0) << "events in name order";
    EXPECT_EQ(config->bestTimeIndex("a"), 0);
    EXPECT_EQ(config->cardDemoCount(), 2);
    EXPECT_STREQ(config->demoRace(0), "DEMO_1");
    EXPECT_STREQ(config->prizeSetName(0), "a_set");
    // The same pointer must come back, since callers may still hold the first one.
    ProductConfig::load();
    EXPECT_EQ(ProductConfig::instance(), config) << "later calls do nothing";
    // Leaves no instance made from this temporary folder to later tests.
    ProductConfig::resetForTest();
}

// The attract mode's demos and the memory card's demo files, row by row from the file; an index
// out of range gives an empty text and 0.
TEST(ProductConfig, DemoAndCardDemoRows) {
    GcfConfig c;
    c.sections = {kGcfDemos, kGcfCardDemos};
    c.demos = {{"RACE_A", "C_ONE", "SHOP_X", 3, 7}, {"RACE_B", "C_TWO", "", 0, 0}, {"RACE_C", "C_ONE", "SHOP_Y", 12, 2}};
    c.card_demos = {{"DEMO_FIRST", 4}, {"DEMO_SECOND", 9}};
    auto config = make(c);
    ASSERT_EQ(config->demoCount(), 3);
    const struct {
        const char *race, *course, *shop;
        int position, requirement;
    } demos[] = {{"RACE_A", "C_ONE", "SHOP_X", 3, 7}, {"RACE_B", "C_TWO", "", 0, 0}, {"RACE_C", "C_ONE", "SHOP_Y", 12, 2}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(config->demoRace(i), demos[i].race) << i;
        EXPECT_STREQ(config->demoCourse(i), demos[i].course) << i;
        EXPECT_STREQ(config->demoShopCar(i), demos[i].shop) << i;
        EXPECT_EQ(config->demoShopCarPosition(i), demos[i].position) << i;
        EXPECT_EQ(config->demoRequirement(i), demos[i].requirement) << i;
    }
    // The two nearest indexes outside the three rows: one below the first and one equal to the
    // count.
    for (int i : {-1, 3}) {
        EXPECT_STREQ(config->demoCourse(i), "") << i;
        EXPECT_STREQ(config->demoShopCar(i), "") << i;
        EXPECT_EQ(config->demoShopCarPosition(i), 0) << i;
        EXPECT_EQ(config->demoRequirement(i), 0) << i;
    }
    ASSERT_EQ(config->cardDemoCount(), 2);
    EXPECT_STREQ(config->cardDemoName(0), "DEMO_FIRST");
    EXPECT_EQ(config->cardDemoLevel(0), 4);
    EXPECT_STREQ(config->cardDemoName(1), "DEMO_SECOND");
    EXPECT_EQ(config->cardDemoLevel(1), 9);
    EXPECT_STREQ(config->cardDemoName(2), "");
    EXPECT_EQ(config->cardDemoLevel(-1), 0);
}
