// A new game from the settings: its credits by StartingCredits, FillMoney and the region, the
// money and set-up reaching the status's own new-game reset through the installed hooks, and the
// arcade and licence unlocks, and the parts a car of the garage fill needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "console_images.h"
#include "files/settings/settings.h"
#include "game/carmodel/car_model_index.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/database/paramdb_loader.h"
#include "game/database/table_catalogue.h"
#include "game/menu/car/menu_car_data.h"
#include "game/options/new_game.h"
#include "game/options/prize_cars.h"
#include "game/save/game_status.h"
#include "sqlite_fixtures.h"
#include "support/log_capture.h"

namespace {

// The settings of a new game, put back at the end.
class NewGame : public ::testing::Test {
protected:
    void TearDown() override {
        settings_set_starting_credits(0);
        settings_set_fill_money(false);
        settings_set_unlock_arcade(false);
        settings_set_unlock_licenses(false);
        settings_set_fill_garage(false);
        regionSetting.value = 1;
        setSaveProductConfig(nullptr);
        kzqx_game::setGameStatusHooks({});
    }
};

TEST_F(NewGame, CreditsFollowTheSettingAndTheRegionsMoney) {
    const struct {
        int mode;  // 0 the game's own, 1 15000, 2 18000, 3 custom
        int custom;
        bool fillMoney;
        int region;  // 0 Japan
        int64_t initial, credits;
    } cases[] = {
        {0, 0, false, 1, 18000, 18000},
        {0, 0, false, 0, 1500000, 1500000},
        {1, 0, false, 0, 1500000, 1500000},
        {1, 0, false, 2, 18000, 15000},
        {2, 0, false, 0, 1500000, 1800000},
        {3, 20000, false, 1, 18000, 20000},
        {3, 999999999, false, 0, 1500000, 99999999900},
        {3, 0, false, 1, 18000, 0},
        {1, 0, true, 1, 18000, 100000000},
        {0, 0, true, 0, 1500000, 10000000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.custom << " " << c.fillMoney << " " << c.region);
        settings_set_starting_credits_custom(c.custom);
        settings_set_starting_credits(c.mode);
        settings_set_fill_money(c.fillMoney);
        regionSetting.value = c.region;
        EXPECT_EQ(new_game_credits(c.initial), c.credits);
    }
}

TEST_F(NewGame, TheStatusResetTakesTheMoneyAndTheUnlocksOnceInstalled) {
    settings_set_starting_credits(1);
    settings_set_unlock_licenses(true);
    kzqx_game::GameStatus before;
    before.reset();
    EXPECT_EQ(before.fixed.credits, 0) << "no product configuration, nothing installed";
    new_game_install();
    kzqx_game::GameStatus status;
    status.reset();
    EXPECT_EQ(status.fixed.credits, 15000);
    EXPECT_EQ(status.licenses.result(3, 5), 2) << "the new game's licences unlocked";
}

TEST_F(NewGame, UnlocksRaiseTheArcadeLevelAndGiveBronzeWithoutLosingBetterResults) {
    GcfConfig gcf;
    gcf.sections = {kGcfCourses};
    gcf.courses = {{"SINGLE_RACE", "a", 1, 0, 3, 0}, {"POD_RACE", "b", 1, 0, 5, 0}, {"OTHER_LIST", "c", 1, 0, 9, 0}};
    const std::vector<uint8_t> image = gcf_write(gcf);
    std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    setSaveProductConfig(config.get());
    kzqx_game::GameStatus status;
    status.licenses.reset();
    status.fixed.arcadeLevel = 1;
    status.licenses.setResult(0, 0, 0);
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 1) << "both switches off";
    EXPECT_EQ(status.licenses.result(0, 1), -1);
    settings_set_unlock_arcade(true);
    settings_set_unlock_licenses(true);
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 5) << "the highest arcade category's, not another list's";
    EXPECT_EQ(status.licenses.result(0, 0), 0) << "a gold result kept";
    EXPECT_EQ(status.licenses.result(0, 1), 2);
    EXPECT_EQ(status.licenses.result(5, 7), 2);
    status.fixed.arcadeLevel = 7;
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 7) << "never lowered";
    // A configuration without the arcade's categories raises nothing, the empty entry neither.
    GcfConfig other;
    other.sections = {kGcfCourses};
    other.courses = {{"OTHER_LIST", "c", 1, 0, 9, 0}};
    const std::vector<uint8_t> otherImage = gcf_write(other);
    std::unique_ptr<ProductConfig> otherConfig(ProductConfig::fromImage(otherImage.data(), otherImage.size(), false));
    setSaveProductConfig(otherConfig.get());
    status.fixed.arcadeLevel = 0;
    progress_unlocks(&status);
    EXPECT_EQ(status.fixed.arcadeLevel, 0);
}

// A CAR table of three cars and one row in each part table (code 0x100 + slot): "whole" has
// every part, "light" a 0 where a light-weight kit may be missing, "noengine" a 0 where the
// engine may not, "oddbrake" a brake that its table lacks.
TEST(CarPartsPresent, EveryPartInItsTableOrAnAllowedZero) {
    const TableDescription* carSchema = nullptr;
    std::vector<std::pair<int, std::string>> tables;
    for (const TableDescription& t : db_table_schemas()) {
        if (std::strcmp(t.name, "CAR") == 0) carSchema = &t;
        for (int slot = 0; slot < 27; ++slot) {
            if (std::strcmp(t.name, car_part_slots[slot].table) != 0) continue;
            fixtures::Record part(t.recordSize);
            part.u64(0, 0x100u + unsigned(slot));
            tables.push_back({int(t.index), fixtures::table_block(2087, uint16_t(t.index), t.recordSize, {part})});
        }
    }
    ASSERT_NE(carSchema, nullptr);
    ASSERT_EQ(tables.size(), 27u);
    const struct {
        const char* name;
        int slot;  // the part changed, -1 none
        uint64_t code;
        bool present;
        const char* line;
    } cars[] = {
        {"whole", -1, 0, true, nullptr},
        {"light", 4, 0, true, nullptr},
        {"noengine", 6, 0, false, "its engine part 0000000000000000 is not in the database"},
        {"oddbrake", 0, 0x999, false, "its brake part 0000000000000999 is not in the database"},
    };
    // The table's rows in code order, as the database keeps them.
    std::vector<std::pair<uint64_t, fixtures::Record>> sorted;
    for (const auto& c : cars) {
        fixtures::Record row(carSchema->recordSize);
        row.u64(0, nameToCode(c.name));
        for (int slot = 0; slot < 27; ++slot) row.u64(8 + 8 * slot, slot == c.slot ? c.code : 0x100u + unsigned(slot));
        sorted.push_back({nameToCode(c.name), row});
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<fixtures::Record> rows;
    for (const auto& r : sorted) rows.push_back(r.second);
    tables.push_back({int(carSchema->index), fixtures::table_block(2087, uint16_t(carSchema->index), carSchema->recordSize, rows)});
    const std::string image = fixtures::paramdb_with(tables);
    CarDataBase db;
    db.paramdb = reinterpret_cast<const uint8_t*>(image.data());
    for (const auto& c : cars) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_EQ(car_parts_present(db, nameToCode(c.name)), c.present) << log.text();
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << log.text();
        }
    }
    EXPECT_FALSE(car_parts_present(db, nameToCode("absent"))) << "a code with no row";
    db.paramdb = nullptr;
}

// A new game with FillGarage on, over a whole car database: the demo's paramdb with the demo
// coupes given the turbine, ASCC and TCSC rows every car needs, and the wagon and the Pod too but
// no model; the coupes' model in three colours. Each coupe takes a cell in each of its colours; the
// wagon and the Pod are skipped without their model; the database's filler car names parts it lacks and is left out,
// and so are the two cars only the computer drives (the hatch and the winged GT), without a turbine row.
class GarageFill : public NewGame {
protected:
    void SetUp() override {
        std::string sql = fixtures::paramdb_demo_sql(0);
        sql.resize(sql.size() - std::string("COMMIT;\n").size());
        for (const char* car : {"car_a1", "car_a2", "car_b1", "pod_tmv_01"}) {
            const std::string c = car;
            for (const auto& [table, column] : {std::pair<const char*, const char*>{"TURBINEKIT", "TurbineKit"},
                                                {"ASCC", "ASCC"}, {"TCSC", "TCSC"}}) {
                const std::string part = c + "_" + column;
                sql += std::string("INSERT INTO \"") + table + "\" (\"Label\", \"Car\") VALUES ('" + part + "', '" + c + "');\n";
                sql += std::string("UPDATE \"CAR\" SET \"") + column + "\" = '" + part + "' WHERE \"Label\" = '" + c + "';\n";
            }
        }
        sql += "COMMIT;\n";
        std::string error;
        const std::string sqlite = fixtures::sqlite_from_sql(sql, &error);
        ASSERT_FALSE(sqlite.empty()) << error;
        WarningList warnings;
        ASSERT_TRUE(db_load_paramdb(sqlite.data(), sqlite.size(), images_, warnings, error)) << error;
        savedDb_ = globalCarDataBase;
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(images_.paramdb.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(images_.paramstr.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(images_.paramunistr.data());
        colours_ = fixtures::carcolor({{nameToCode("car_a"), 4, {0x501, 0x502, 0x503}}},
                                      {{0x501, 1, 1, 0}, {0x502, 1, 1, 0}, {0x503, 1, 1, 0}});
        colourNames_ = fixtures::string_file({"", "Paint"});
        savedColours_ = globalCarColorDatabase;
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
        carNameIndexLoadFrom([](const char* folder, void (*each)(const char*, void*), void* user) {
            if (std::strcmp(folder, "cars/day") == 0) each("car_a", user);
        });
        savedHooks_ = kzqx_game::gameStatusHooks();
        kzqx_menu::installMenuCarData();
    }
    void TearDown() override {
        kzqx_game::setGameStatusHooks(savedHooks_);
        carNameIndexReset();
        globalCarColorDatabase = savedColours_;
        globalCarDataBase = savedDb_;
        NewGame::TearDown();
    }
    ParamdbImages images_;
    CarDataBase savedDb_;
    CarColorDatabase savedColours_;
    kzqx_game::GameStatusHooks savedHooks_;
    std::string colours_, colourNames_;
};

TEST_F(GarageFill, ANewGameHasEveryCarWithItsPartsAndModelInEachColour) {
    settings_set_fill_garage(true);
    new_game_install();
    LogCapture log;
    kzqx_game::GameStatus status;
    status.reset();
    EXPECT_TRUE(log.contains("PC: new game: the garage filled: 2 cars of the database's 7, 6 in all their colours (3 "
                             "left out: a part not in the database)"))
        << log.text();
    EXPECT_TRUE(log.contains("left out: its brake part 0000000000000000 is not in the database")) << log.text();
    std::multiset<std::pair<uint64_t, int>> cells;
    for (const kzqx_game::GarageCar* c = status.carList.head(); c; c = c->next)
        cells.insert({kzqx_menu::carInformationOf(c->record).carCode, kzqx_menu::carInformationOf(c->record).colorIndex});
    const std::multiset<std::pair<uint64_t, int>> expected = {
        {nameToCode("car_a1"), 0}, {nameToCode("car_a1"), 1}, {nameToCode("car_a1"), 2},
        {nameToCode("car_a2"), 0}, {nameToCode("car_a2"), 1}, {nameToCode("car_a2"), 2}};
    EXPECT_EQ(cells, expected);

    // Without the setting a new game's garage stays empty.
    settings_set_fill_garage(false);
    kzqx_game::GameStatus plain;
    plain.reset();
    EXPECT_EQ(plain.carList.count(), 0);

    // A database without cars fills nothing.
    LogCapture empty;
    kzqx_game::GameStatus none;
    garage_fill(&none, CarDataBase{});
    EXPECT_TRUE(empty.contains("the garage filled: 0 cars of the database's 0, 0 in all their colours (0 left out"))
        << empty.text();
    EXPECT_EQ(none.carList.count(), 0);
}

}  // namespace
