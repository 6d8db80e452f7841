// The menus' car holder as the game wires it to a made-up car and colour database: a car by its
// code with its stock parts or an arcade preset's, its colours and their names, and the figures
// its chassis, body, engine and drive-train rows hold; and nothing for a car the database lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console_images.h"
#include "gcf_fixtures.h"
#include "sqlite_fixtures.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/shared_tables_loader.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/save/game_status.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kHolderSilver = 0x501, kHolderRed = 0x502;

class MenuCarDataTest : public testing::Test {
public:
    void SetUp() override {
        savedHooks_ = kzqx_game::gameStatusHooks();
        kzqx_game::setGameStatusHooks(kzqx_game::GameStatusHooks());
        buildDatabase(32);
        texts_ = fixtures::string_file({"", "6800rpm", "4,400rpm"});
        colourNames_ = fixtures::string_file({"", "Silver", "-", "Gin JP", "Red JP"});
        colours_ = fixtures::carcolor({{nameToCode("r34"), 4, {kHolderSilver, kHolderRed}}},
                                      {{kHolderSilver, 1, 3, 0x80C0C0C0u}, {kHolderRed, 2, 4, 0x800000FFu}});
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(texts_.data());
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
        savedRegion_ = regionSetting.value;
        regionSetting.value = 1;
        installMenuCarData();
        holder_ = MenuCarHolder::create();
        ASSERT_NE(holder_, nullptr);
    }
    void TearDown() override {
        MenuCarHolder::destroyForTest();
        MenuCarHolder::setFigureSource(nullptr);
        kzqx_game::setGameStatusHooks(savedHooks_);
        globalCarDataBase.paramdb = nullptr;
        globalCarDataBase.paramunistr = nullptr;
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
        regionSetting.value = savedRegion_;
    }

    // One car "gtr" whose stock parts are the chassis, body, engine and drive train of the
    // tables below, and an arcade preset "gtr_arcade" of the same car with another engine. The
    // chassis table's records are `chassisSize` bytes.
    void buildDatabase(uint16_t chassisSize) {
        fixtures::Record car(264);
        car.u64(0, nameToCode("gtr")).u64(8 + 8 * 3, nameToCode("ch")).u64(8 + 8 * 5, nameToCode("body"));
        car.u64(8 + 8 * 6, nameToCode("eng")).u64(8 + 8 * 13, nameToCode("dt")).u8(241, 2);
        fixtures::Record preset(272);
        preset.u64(0, nameToCode("gtr_arcade")).u64(8, nameToCode("gtr")).u64(16 + 8 * 5, nameToCode("body"));
        preset.u64(16 + 8 * 6, nameToCode("eng_tuned"));
        fixtures::Record chassis(chassisSize);
        chassis.u64(0, nameToCode("ch"));
        if (chassisSize >= 32) chassis.u16(20, 4600).u16(22, 1360).u16(24, 2665);
        fixtures::Record body(72);
        body.u64(0, nameToCode("body")).u64(24, nameToCode("r34")).u16(54, 1785);
        fixtures::Record engine(88), tuned(88);
        engine.u64(0, nameToCode("eng")).u16(58, 280).u16(60, 1).u16(62, 4000).u16(64, 2);
        tuned.u64(0, nameToCode("eng_tuned")).u16(58, 500).u16(62, 6050).u16(60, 1).u16(64, 1);
        std::vector<fixtures::Record> engines = {engine, tuned};
        if (nameToCode("eng_tuned") < nameToCode("eng")) std::swap(engines[0], engines[1]);
        fixtures::Record drive(40);
        drive.u64(0, nameToCode("dt")).u8(20, 2);
        database_ = fixtures::paramdb_with({{3, fixtures::table_block(2087, 3, chassisSize, {chassis})},
                                            {5, fixtures::table_block(2087, 5, 72, {body})},
                                            {6, fixtures::table_block(2087, 6, 88, engines)},
                                            {13, fixtures::table_block(2087, 13, 40, {drive})},
                                            {30, fixtures::table_block(2087, 30, 264, {car})},
                                            {35, fixtures::table_block(2087, 35, 272, {preset})}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
    }

    static uint64_t partCode(const kzqx_game::GarageCarRecord& car, int slot) {
        uint64_t v;
        std::memcpy(&v, car.equipment + 24 + 8 * slot, 8);
        return v;
    }

    kzqx_game::GameStatusHooks savedHooks_;
    int32_t savedRegion_ = 1;
    std::string database_, texts_, colours_, colourNames_;
    MenuCarHolder* holder_ = nullptr;
};

TEST_F(MenuCarDataTest, ACarByItsCodeShowsItsColoursAndFigures) {
    ASSERT_TRUE(holder_->setCarByCode("gtr"));
    const kzqx_game::GarageCarRecord& shown = *holder_->shownEquipment();
    uint64_t code;
    uint32_t colour;
    std::memcpy(&code, shown.equipment, 8);
    std::memcpy(&colour, shown.equipment + 8, 4);
    EXPECT_EQ(code, nameToCode("gtr"));
    EXPECT_EQ(colour, kHolderSilver);  // colour 0 of the model's list
    EXPECT_EQ(shown.equipment[16], 2);  // rally car
    // The CAR row's columns land in the equipment's own order: chassis 2, engine 3, drive 4, body 12.
    EXPECT_EQ(partCode(shown, 2), nameToCode("ch"));
    EXPECT_EQ(partCode(shown, 3), nameToCode("eng"));
    EXPECT_EQ(partCode(shown, 4), nameToCode("dt"));
    EXPECT_EQ(partCode(shown, 12), nameToCode("body"));

    EXPECT_EQ(holder_->modelCode(), nameToCode("r34"));
    ASSERT_EQ(holder_->colorCount(), 2);
    EXPECT_STREQ(holder_->colorName(0), "Silver");
    EXPECT_STREQ(holder_->colorName(1), "-");
    EXPECT_EQ(holder_->colorName(2), nullptr);
    uint32_t values[4] = {};
    ASSERT_EQ(holder_->colorValues(values, 4, 0), 2);
    EXPECT_EQ(values[0], 0x80C0C0C0u);
    EXPECT_EQ(values[1], 0x800000FFu);

    const MenuCarFigures f = holder_->figures();
    EXPECT_EQ(f.length, 4600);
    EXPECT_EQ(f.height, 1360);
    EXPECT_EQ(f.width, 1785);
    EXPECT_EQ(f.wheelBase, 2665);
    EXPECT_STREQ(f.driveTrain, "4WD");
    EXPECT_FLOAT_EQ(f.maxPower, 280.0f);
    EXPECT_FLOAT_EQ(f.powerRpm, 6800.0f);
    EXPECT_FLOAT_EQ(f.maxTorque, 40.0f);
    EXPECT_EQ(f.torqueRpm, 0.0f);  // "4,400rpm" is no plain number: shown as unknown
}

TEST_F(MenuCarDataTest, AnArcadePresetStandsForItsCarWithItsOwnParts) {
    ASSERT_TRUE(holder_->setCarByCode("gtr_arcade"));
    const kzqx_game::GarageCarRecord& shown = *holder_->shownEquipment();
    uint64_t code;
    std::memcpy(&code, shown.equipment, 8);
    EXPECT_EQ(code, nameToCode("gtr"));
    EXPECT_EQ(partCode(shown, 3), nameToCode("eng_tuned"));
    EXPECT_EQ(partCode(shown, 2), 0u);  // the preset has no chassis of its own
    const MenuCarFigures f = holder_->figures();
    EXPECT_FLOAT_EQ(f.maxPower, 500.0f);
    EXPECT_FLOAT_EQ(f.maxTorque, 60.5f);
    EXPECT_FLOAT_EQ(f.torqueRpm, 6800.0f);
    EXPECT_EQ(f.length, 0);
    EXPECT_EQ(f.driveTrain[0], 0);
    EXPECT_EQ(holder_->colorCount(), 2);
}

TEST_F(MenuCarDataTest, WhatTheDatabaseDoesNotHoldIsUnknown) {
    ASSERT_TRUE(holder_->setCarByCode("gtr"));
    // An unknown code keeps the car shown.
    EXPECT_FALSE(holder_->setCarByCode("no_such_car"));
    EXPECT_EQ(holder_->modelCode(), nameToCode("r34"));

    // A garage car the database no longer holds: no figures at all.
    kzqx_game::GarageCarRecord gone = *holder_->shownEquipment();
    const uint64_t missing = nameToCode("gone");
    std::memcpy(gone.equipment, &missing, 8);
    holder_->setCar(gone);
    const MenuCarFigures none = holder_->figures();
    EXPECT_EQ(none.length, 0);
    EXPECT_EQ(none.maxPower, 0.0f);
    EXPECT_EQ(none.driveTrain[0], 0);

    // A chassis table whose records are shorter than the columns read gives no dimensions.
    buildDatabase(24);
    ASSERT_TRUE(holder_->setCarByCode("gtr"));
    const MenuCarFigures shortRows = holder_->figures();
    EXPECT_EQ(shortRows.length, 0);
    EXPECT_EQ(shortRows.wheelBase, 0);
    EXPECT_EQ(shortRows.width, 1785);

    // Without the database no car can be set.
    globalCarDataBase.paramdb = nullptr;
    EXPECT_FALSE(holder_->setCarByCode("gtr"));
}

// The run script's demo databases, rebuilt as the game loads them: every arcade car of the demo
// shows its model's colours and its figures; the first colour, the one the car page opens on,
// names the demo model's red paint.
TEST_F(MenuCarDataTest, TheDemoDatabasesGiveTheArcadeCarsTheirColours) {
    ParamdbImages cars;
    SharedImages shared;
    WarningList warnings;
    std::string error;
    const std::string paramdb = fixtures::sqlite_from_sql(fixtures::paramdb_demo_sql(400));
    const std::string common = fixtures::sqlite_from_sql(fixtures::common_demo_sql());
    ASSERT_TRUE(db_load_paramdb(paramdb.data(), paramdb.size(), cars, warnings, error)) << error;
    ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), shared, warnings, error)) << error;
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(cars.paramdb.data());
    globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(cars.paramunistr.data());
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(shared.carcolor.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(shared.colourNames.data());
    const struct {
        const char* car;
        int colours;
        const char* firstName;
        int32_t length;
        const char* drive;
        float power, powerRpm;
    } cases[] = {{"car_a1", 1, "Red", 4300, "FR", 250, 7800},
                 {"car_a2", 1, "Red", 4300, "MR", 320, 8300},
                 {"car_b1", 2, "Red", 4650, "4WD", 280, 6400}};
    for (const auto& c : cases) {
        ASSERT_TRUE(holder_->setCarByCode(c.car)) << c.car;
        EXPECT_EQ(holder_->colorCount(), c.colours) << c.car;
        EXPECT_STREQ(holder_->colorName(0), c.firstName) << c.car;
        const MenuCarFigures f = holder_->figures();
        EXPECT_EQ(f.length, c.length) << c.car;
        EXPECT_STREQ(f.driveTrain, c.drive) << c.car;
        EXPECT_EQ(f.maxPower, c.power) << c.car;
        EXPECT_EQ(f.powerRpm, c.powerRpm) << c.car;
    }
}

TEST(MenuEngineSpeedTest, OnlyPlainNumbersAreTaken) {
    const struct {
        const char* text;
        float rpm;
    } cases[] = {{"6800rpm", 6800}, {"7200", 7200}, {"4,400rpm", 0}, {"6000-7000rpm", 0}, {"", 0},
                 {"rpm", 0},         {"6800 rpm", 0}, {"9999999", 0},  {nullptr, 0}};
    for (const auto& c : cases) EXPECT_EQ(menuEngineSpeed(c.text), c.rpm) << (c.text ? c.text : "(null)");
}

}  // namespace
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace {

// The garage's hooks as the menus wire them: a copied car gets the stock wheel while its source
// keeps its own, and a car's colour flags are its colour's packed word from the colour database.
TEST_F(MenuCarDataTest, ACopiedCarGetsTheStockWheelAndACarsColourFlagsAreItsColours) {
    CarInformation information;
    ASSERT_TRUE(information.setCar(nameToCode("gtr")));
    information.parts[kFieldWheel] = nameToCode("wheel_rays");
    information.colorCode = int32_t(kHolderRed);
    kzqx_game::GarageCar source;
    source.record.filled = 1;
    storeCarInformation(source.record, information);

    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GarageCar* copy = status.addCarCopy(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(carInformationOf(copy->record).parts[kFieldWheel], 0u) << "the copy has the stock wheel";
    EXPECT_TRUE(carInformationOf(copy->record).hasStockWheel());
    EXPECT_EQ(carInformationOf(source.record).parts[kFieldWheel], nameToCode("wheel_rays")) << "the source keeps its own";
    EXPECT_EQ(carInformationOf(copy->record).getModelCode(), carInformationOf(source.record).getModelCode());

    EXPECT_EQ(source.colorFlags(0), 0x800000FFu);
    EXPECT_EQ(source.colorFlags(0x3), 0x800000FFu | 0x3u);
    information.colorCode = int32_t(kHolderSilver);
    storeCarInformation(source.record, information);
    EXPECT_EQ(source.colorFlags(0), 0x80C0C0C0u);
    information.colorCode = 0x5FF;  // a colour the database lacks: the flags as given
    storeCarInformation(source.record, information);
    EXPECT_EQ(source.colorFlags(0x10), 0x10u);
    // An aftermarket wheel the data does not hold has no model; the stock one is the car's own.
    EXPECT_EQ(source.wheelModelName(), nullptr);
}

}  // namespace
}  // namespace kzqx_menu
