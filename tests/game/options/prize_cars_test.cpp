// The prize-car randomiser over a made-up CAR table: colours of one car grouped under their
// shortest name, rows left out by region, files and labels, and the draws of a screen from a
// seed, falling back once every car has been given.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <cstring>
#include <string>
#include <vector>

#include "console_images.h"
#include "demo_car_database.h"
#include "loads_fixture.h"
#include "base/numbers/random.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_index.h"
#include "game/database/colour_databases.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/options/prize_cars.h"
#include "support/log_capture.h"

namespace {

constexpr int kCarTable = 30;
constexpr uint16_t kCarRecordSize = 264;

struct Row {
    const char* label;  // the row's code is this name's
    const char* shortName;
    int32_t price;
    uint64_t engine = 0;
};

// A gtr in five colours, a civic and an nsx; a locked car, a car without its menu model, a row
// whose ShortName names another code and one without a ShortName.
const std::vector<Row> kRows = {
    {"gtr_black", "gtr_black", 100}, {"gtr_r", "gtr_r", 100},       {"gtr_silver", "gtr_silver", 100}, {"gtr_white", "gtr_white", 100},
    {"gtr_blue", "gtr_blue", 100},   {"civic", "civic", 200},       {"nsx", "nsx", 300},               {"locked", "locked", 400},
    {"nomenu", "nomenu", 500},       {"other", "wrong", 600},       {"nameless", "", 700},
};

const char* fixtureAvailability(uint64_t code) {
    if (code == nameToCode("locked")) return "region";
    if (code == nameToCode("nomenu")) return "no menu model file";
    return nullptr;
}

class PrizeCarsTest : public ::testing::Test {
protected:
    void SetUp() override { load(kRows); }
    void load(const std::vector<Row>& rows) {
        std::vector<std::string> strings = {""};
        std::vector<fixtures::Record> records;
        for (const Row& r : rows) {
            fixtures::Record record(kCarRecordSize);
            record.u64(0, nameToCode(r.label)).u64(8 + 8 * 6, r.engine).u32(236, uint32_t(r.price));
            // Year and the shop and region flags differ by colour: they do not part a car.
            record.u16(234, uint16_t(1990 + records.size())).u8(240, uint8_t(records.size())).u8(247, uint8_t(records.size() & 1));
            if (r.shortName[0]) {
                record.u16(232, uint16_t(strings.size()));
                strings.push_back(r.shortName);
            }
            records.push_back(record);
        }
        database_ = fixtures::paramdb_with({{kCarTable, fixtures::table_block(2087, kCarTable, kCarRecordSize, records)}});
        strings_ = fixtures::string_file(strings);
        db_.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
        db_.paramstr = reinterpret_cast<const uint8_t*>(strings_.data());
    }
    void TearDown() override { db_.paramdb = db_.paramstr = nullptr; }
    int groupOf(const char* label) const { return tables_.groupOfCode.at(nameToCode(label)); }

    std::string database_, strings_;
    CarDataBase db_;
    PrizeCarTables tables_;
};

TEST_F(PrizeCarsTest, ColoursOfACarAreOneGroupUnderItsShortestName) {
    LogCapture log;
    prize_pool_build(tables_, db_, fixtureAvailability);
    ASSERT_EQ(tables_.pool.size(), 7u);
    EXPECT_EQ(groupOf("gtr_black"), groupOf("gtr_blue"));
    EXPECT_EQ(groupOf("gtr_r"), groupOf("gtr_white"));
    EXPECT_NE(groupOf("gtr_r"), groupOf("civic"));
    EXPECT_NE(groupOf("civic"), groupOf("nsx"));
    const auto& gtr = tables_.groups[size_t(groupOf("gtr_silver"))];
    ASSERT_EQ(gtr.size(), 5u);
    EXPECT_EQ(tables_.pool[size_t(gtr[0])].label, "gtr_r");
    // Rows that reached no pool still map to their group.
    EXPECT_EQ(tables_.groupOfCode.count(nameToCode("locked")), 1u);
    EXPECT_EQ(tables_.groupOfCode.count(nameToCode("other")), 1u);
    EXPECT_TRUE(log.contains("PC: prize car randomizer: 3 cars to give (7 of the 11 CAR rows, 4 of them duplicates: the same car in "
                             "other colours); 2 rows not available here, 2 without a label\n"))
        << log.text();
    EXPECT_TRUE(log.contains("PC: prize car randomizer: nomenu left out (no menu model file)\n"));
    EXPECT_FALSE(log.contains("locked left out"));  // a region's lock is left out silently
}

TEST_F(PrizeCarsTest, CarTableOfShortRecordsIsNoCarTable) {
    fixtures::Record short_(200);
    short_.u64(0, nameToCode("civic"));
    database_ = fixtures::paramdb_with({{kCarTable, fixtures::table_block(2087, kCarTable, 200, {short_})}});
    db_.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
    LogCapture log;
    prize_pool_build(tables_, db_, fixtureAvailability);
    EXPECT_TRUE(tables_.pool.empty());
    EXPECT_TRUE(log.contains("PC: prize car randomizer: no car table\n"));
}

TEST_F(PrizeCarsTest, DifferentPartsMakeDifferentCars) {
    std::vector<Row> rows = {{"a_red", "a_red", 100, 11}, {"a_blue", "a_blue", 100, 11}, {"a_turbo", "a_turbo", 100, 12}};
    load(rows);
    prize_pool_build(tables_, db_, fixtureAvailability);
    EXPECT_EQ(groupOf("a_red"), groupOf("a_blue"));
    EXPECT_NE(groupOf("a_red"), groupOf("a_turbo"));
}

TEST_F(PrizeCarsTest, ScreenDrawsUniqueCarsFirstThenFallsBackFromASeed) {
    prize_pool_build(tables_, db_, fixtureAvailability);
    // Pool order: gtr_black, gtr_r, gtr_silver, gtr_white, gtr_blue, civic, nsx; the nsx is owned.
    const std::set<int> owned = {groupOf("nsx")};
    for (uint32_t seed : {1u, 77u, 0xC0FFEEu}) {
        PrizeCarScreen screen;
        screen.active = true;
        omkstd::Random random(seed), model(seed);
        auto pickOf = [&](std::vector<std::string> candidates) {
            const int n = int(candidates.size());
            const int i = std::min(n - 1, int(std::floor(model.nextFloat() * float(n))));
            return candidates[size_t(i)];
        };
        LogCapture log;
        prize_car_pick_into(tables_, screen, 1, "Sunday Cup", 6, owned, [&] { return random.nextFloat(); });
        ASSERT_EQ(screen.table.size(), 2u);
        ASSERT_EQ(screen.table[1].size(), 4u) << "at most four cars a row";
        // 1-2: the not-owned cars' shortest names; 3: the owned nsx; 4: another gtr colour.
        const std::string first = pickOf({"gtr_r", "civic"});
        const std::string second = first == "civic" ? pickOf({"gtr_r"}) : pickOf({"civic"});
        const std::string third = pickOf({"nsx"});
        const std::string fourth = pickOf({"gtr_black", "gtr_silver", "gtr_white", "gtr_blue"});
        const std::vector<std::string> expected = {first, second, third, fourth};
        EXPECT_EQ(screen.table[1], expected) << "seed " << seed;
        EXPECT_TRUE(log.contains("PC: prize car randomizer: Sunday Cup car 1 of 6: " + first + " (unique, not in the garage)\n"));
        EXPECT_TRUE(log.contains("PC: prize car randomizer: Sunday Cup car 3 of 6: nsx (fallback: in the garage, or a duplicate)\n"));
        EXPECT_TRUE(log.contains("car 4 of 6: " + fourth + " (fallback: a car drawn on this screen)\n"));

        // The next row: the three colours left, then any entry.
        prize_car_pick_into(tables_, screen, 0, nullptr, 4, owned, [&] { return random.nextFloat(); });
        std::vector<std::string> left = {"gtr_black", "gtr_silver", "gtr_white", "gtr_blue"};
        left.erase(std::find(left.begin(), left.end(), fourth));
        std::vector<std::string> row0;
        for (int i = 0; i < 3; ++i) {
            row0.push_back(pickOf(left));
            left.erase(std::find(left.begin(), left.end(), row0.back()));
        }
        row0.push_back(pickOf({"gtr_black", "gtr_r", "gtr_silver", "gtr_white", "gtr_blue", "civic", "nsx"}));
        EXPECT_EQ(screen.table[0], row0) << "seed " << seed;
        EXPECT_TRUE(log.contains("PC: prize car randomizer: ? car 4 of 4: " + row0[3] + " (fallback: an entry drawn on this screen)\n"));
    }
}

TEST_F(PrizeCarsTest, InactiveScreenOrNegativeRowDrawsNothing) {
    prize_pool_build(tables_, db_, fixtureAvailability);
    PrizeCarScreen screen;
    omkstd::Random random(5);
    const auto draw = [&] { return random.nextFloat(); };
    prize_car_pick_into(tables_, screen, 0, "x", 2, {}, draw);
    EXPECT_TRUE(screen.table.empty());
    screen.active = true;
    prize_car_pick_into(tables_, screen, -1, "x", 2, {}, draw);
    EXPECT_TRUE(screen.table.empty());
    // Labels by row and column, none outside the table or on an inactive screen.
    prize_car_pick_into(tables_, screen, 1, "x", 2, {}, draw);
    const struct {
        int row, column;
        bool given;
    } cells[] = {{1, 0, true}, {1, 1, true}, {1, 2, false}, {0, 0, false}, {2, 0, false}, {-1, 0, false}, {1, -1, false}};
    for (const auto& c : cells) {
        const char* label = prize_car_label_of(screen, c.row, c.column);
        EXPECT_EQ(label != nullptr, c.given) << c.row << "," << c.column;
        if (label && c.given) {
            EXPECT_EQ(label, screen.table[size_t(c.row)][size_t(c.column)]);
        }
    }
    screen.active = false;
    EXPECT_EQ(prize_car_label_of(screen, 1, 0), nullptr);
    screen = PrizeCarScreen{};
    screen.active = true;
    // An empty pool: the row stays empty.
    PrizeCarTables none;
    prize_car_pick_into(none, screen, 0, "x", 2, {}, draw);
    ASSERT_EQ(screen.table.size(), 1u);
    EXPECT_TRUE(screen.table[0].empty());
}

TEST(PrizeCarScreenCalls, OffOrWithoutCarsTheScreenShowsThePrizeSetsCars) {
    settings_set_prize_car_randomizer(false);
    EXPECT_FALSE(prize_car_reset());
    EXPECT_EQ(prize_car_label(0, 0), nullptr);
    // On without a car table: the tables stay empty and the screen keeps its own cars.
    settings_set_prize_car_randomizer(true);
    LogCapture log;
    EXPECT_FALSE(prize_car_reset());
    prize_car_pick(0, "x", 2);
    EXPECT_EQ(prize_car_label(0, 0), nullptr);
    EXPECT_TRUE(log.contains("PC: prize car randomizer: no car table\n"));
    EXPECT_TRUE(log.contains("PC: prize car randomizer: no car to give; the prize sets' cars\n"));
    settings_set_prize_car_randomizer(false);
}

// The game's own rule of which cars may be given, over the demo's car database and a data folder
// of the test's own: the car's model must be listed and have its day and menu model files.
std::vector<std::string> g_prizeModels;

void prizeModelLister(const char*, void (*each)(const char* name, void* user), void* user) {
    for (const std::string& name : g_prizeModels) each(name.c_str(), user);
}

class PrizeCarFilesTest : public LoadsTest {
protected:
    void SetUp() override {
        LoadsTest::SetUp();
        // Colours for the car_a and car_b models; none for car_w (the winged GT).
        std::vector<fixtures::CarColours> cars = {{nameToCode("car_a"), 4, {0x501}}, {nameToCode("car_b"), 8, {0x501}}};
        std::sort(cars.begin(), cars.end(), [](const auto& a, const auto& b) { return a.car < b.car; });
        colourNames_ = fixtures::string_file({"", "Silver"});
        colours_ = fixtures::carcolor(cars, {{0x501, 1, 1, 0x80C0C0C0u}});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
    }
    void TearDown() override {
        globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
        g_prizeModels.clear();
        carNameIndexReset();
        LoadsTest::TearDown();
    }
    const char* unavailable(const char* label) {
        const char* reason = "not asked";
        run([&] { reason = prize_car_unavailable(nameToCode(label)); });
        return reason;
    }
    std::string colourNames_, colours_;
};

TEST_F(PrizeCarFilesTest, ACarIsGivenOnlyWithItsModelListedAndItsDayAndMenuFiles) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    struct Case {
        std::vector<std::string> listed, files;
        const char* label;
        const char* reason;  // null: it may be given
    };
    const std::vector<std::string> both = {"cars/day/car_a", "menu/cars/car_a", "cars/day/car_b"};
    const Case cases[] = {
        {{"car_a", "car_b"}, both, "car_a1", nullptr},
        {{"car_a", "car_b"}, both, "car_b1", "no menu model file"},
        {{"car_a", "car_b"}, both, "cien_dmv_02", "not in the database"},  // its model has no colours
        {{"car_a", "car_b"}, both, "no_such_car", "region"},                // no row: locked
        {{"car_a"}, {"menu/cars/car_a"}, "car_a2", "no day model file"},
        {{"car_a"}, {"menu/cars/car_a"}, "car_b1", "no day model"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        host_files_forget();
        for (const char* f : {"data\\cars\\day\\car_a", "data\\menu\\cars\\car_a", "data\\cars\\day\\car_b"})
            std::filesystem::remove(GameFolders::native(folders.program + f));
        for (const std::string& f : c.files) put(f, "model");
        g_prizeModels = c.listed;
        carNameIndexLoadFrom(prizeModelLister);
        const char* reason = unavailable(c.label);
        if (c.reason) {
            ASSERT_NE(reason, nullptr);
            EXPECT_STREQ(reason, c.reason);
        } else {
            EXPECT_EQ(reason, nullptr) << reason;
        }
    }
}

}  // namespace
