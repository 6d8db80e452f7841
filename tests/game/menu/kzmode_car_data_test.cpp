// The career's car data read from a made-up car database laid out byte by byte: the names for
// each region, the maker, price and shop flags of the CAR row, the colour's packed word, the
// drive train's and the engine's texts; and nothing at all without a database or a row.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_images.h"
#include "files/settings/settings.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_condition.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/save/game_status.h"

namespace kzqx_menu {
namespace {

using kzqx_game::GarageCar;

constexpr uint32_t kCarDataColour = 0x1234;

void carDataPut64(GarageCar& car, int at, uint64_t v) { std::memcpy(car.record.equipment + at, &v, 8); }

class CareerCarDataTest : public testing::Test {
public:
    void SetUp() override {
        savedRegion_ = regionSetting.value;
        const uint64_t engine = nameToCode("eng_gtr"), drive = nameToCode("dt_gtr");
        fixtures::Record car(264);
        car.u64(0, nameToCode("gtr")).u16(228, 1).u16(230, 2).u16(242, 3).u16(244, 4).u16(256, 5).u16(258, 6);
        car.u16(260, 7).u32(236, 50000).u8(240, 6);
        fixtures::Record pricey(264);
        pricey.u64(0, nameToCode("pricey")).u32(236, 30000000);
        std::vector<fixtures::Record> cars;
        // Rows sorted by code, as the lookup bisects them.
        if (nameToCode("gtr") < nameToCode("pricey")) cars = {car, pricey};
        else cars = {pricey, car};
        database_ = fixtures::paramdb_with(
            {{30, fixtures::table_block(2087, 30, 264, cars)},
             {6, fixtures::table_block(2087, 6, 88, {std::move(fixtures::Record(88).u64(0, engine).u16(20, 8))})},
             {13, fixtures::table_block(2087, 13, 40, {std::move(fixtures::Record(40).u64(0, drive).u8(20, 2))})}});
        texts_ = fixtures::string_file(
            {"", "Skyline", "GT-R", "Skyline JP", "GT-R JP", "Skyline UK", "GT-R UK", "NISSAN", "TURBO"});
        colours_ = fixtures::carcolor({{nameToCode("gtr"), 4, {kCarDataColour}}},
                                      {{kCarDataColour, 0, 0, 0xFF203040u}});
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(database_.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(texts_.data());
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        carDataPut64(gtr_, 0, nameToCode("gtr"));
        std::memcpy(gtr_.record.equipment + 8, &kCarDataColour, 4);
        carDataPut64(gtr_, 24 + 8 * 3, engine);
        carDataPut64(gtr_, 24 + 8 * 4, drive);
        carDataPut64(pricey_, 0, nameToCode("pricey"));
        carDataPut64(unknown_, 0, nameToCode("no_such_car"));
    }
    void TearDown() override {
        globalCarDataBase.paramdb = nullptr;
        globalCarDataBase.paramunistr = nullptr;
        globalCarColorDatabase.colours = nullptr;
        regionSetting.value = savedRegion_;
    }
    static std::string text(const char* t) { return t ? t : "(none)"; }

    int32_t savedRegion_ = 1;
    std::string database_, texts_, colours_;
    GarageCar gtr_, pricey_, unknown_;
};

TEST_F(CareerCarDataTest, TheCarRowGivesNamesPriceAndFlagsByRegion) {
    struct Row {
        int32_t region;
        const char *name1, *name2;
        int32_t price, priceyPrice;
    } rows[] = {
        {1, "Skyline", "GT-R", 50000, 30000000},
        {0, "Skyline JP", "GT-R JP", 5000000, -1},  // hundreds in Japan; past 32 bits: none
        {2, "Skyline UK", "GT-R UK", 50000, 30000000},
    };
    for (const Row& r : rows) {
        regionSetting.value = r.region;
        EXPECT_EQ(text(careerCarName1(&gtr_)), r.name1) << r.region;
        EXPECT_EQ(text(careerCarName2(&gtr_)), r.name2) << r.region;
        EXPECT_EQ(careerCarPrice(&gtr_), r.price) << r.region;
        EXPECT_EQ(careerCarPrice(&pricey_), r.priceyPrice) << r.region;
    }
    EXPECT_EQ(careerCarCode(&gtr_), nameToCode("gtr"));
    EXPECT_EQ(text(careerCarMakerName(&gtr_)), "NISSAN");
    EXPECT_EQ(careerCarShopFlags(&gtr_), 6);
    EXPECT_EQ(careerCarColour(&gtr_), 0xFF203040u);
    EXPECT_EQ(text(careerCarDriveTrain(&gtr_)), "4WD");
    EXPECT_EQ(text(careerCarAspiration(&gtr_)), "TURBO");
}

TEST_F(CareerCarDataTest, WithoutARowOrADatabaseThereIsNothing) {
    for (int pass = 0; pass < 2; ++pass) {
        const GarageCar& car = pass == 0 ? unknown_ : gtr_;
        if (pass == 1) {
            globalCarDataBase.paramdb = nullptr;
            globalCarDataBase.paramunistr = nullptr;
            globalCarColorDatabase.colours = nullptr;
        }
        EXPECT_EQ(careerCarName1(&car), nullptr) << pass;
        EXPECT_EQ(careerCarMakerName(&car), nullptr) << pass;
        EXPECT_EQ(careerCarPrice(&car), -1) << pass;
        EXPECT_EQ(careerCarShopFlags(&car), 0) << pass;
        EXPECT_EQ(careerCarColour(&car), 0u) << pass;
        EXPECT_EQ(careerCarDriveTrain(&car), nullptr) << pass;
        EXPECT_EQ(careerCarAspiration(&car), nullptr) << pass;
    }
    // Hooks the caller gives stay; the others read the database.
    CareerSources sources;
    sources.carPrice = [](const GarageCar*) { return int32_t(7); };
    fillCareerCarData(&sources);
    EXPECT_EQ(sources.carPrice(&gtr_), 7);  // a hook already given stays
    EXPECT_EQ(sources.shopFlags, careerCarShopFlags);
    EXPECT_EQ(sources.carCode, careerCarCode);
}

TEST_F(CareerCarDataTest, TheConditionIsReadAndServicedInPlace) {
    // The condition as the save keeps it, after the owned-part flags: 617285 steps of 2 m, worn
    // oil, dirt, and reserved bytes that no service touches.
    dynamics::CarCondition worn;
    worn.setOdometer(617285);
    worn.setOil(1e9f);
    worn.setDirt(0.5f);
    worn.reserved[3] = 0x5A;
    std::memcpy(gtr_.record.information + kzqx_game::kCarConditionOffset, &worn, sizeof worn);
    const int32_t savedSystem = activeUnits.system;
    activeUnits.system = 0;
    EXPECT_EQ(careerCarOdometerTenths(&gtr_), 12345u);  // 1234.5 km
    activeUnits.system = 1;
    EXPECT_EQ(careerCarOdometerTenths(&gtr_), 7716u);  // 771.6 miles
    EXPECT_EQ(careerCarOdometerTenths(nullptr), 0u);
    activeUnits.system = savedSystem;

    // The garage's oil gauge: 1 worn out at the limit, 0 once changed; nothing without a car.
    EXPECT_EQ(careerCarOilLevel(&gtr_), 1.0f);
    EXPECT_EQ(careerCarOilLevel(nullptr), 0.0f);
    careerChangeOil(&gtr_);
    EXPECT_EQ(careerCarOilLevel(&gtr_), 0.0f);
    careerWashCar(&gtr_);
    dynamics::CarCondition expected = worn;
    expected.changeOil();
    expected.setDirt(0);
    dynamics::CarCondition now;
    std::memcpy(&now, gtr_.record.information + kzqx_game::kCarConditionOffset, sizeof now);
    EXPECT_EQ(std::memcmp(&now, &expected, sizeof now), 0);
    EXPECT_FALSE(now.oilWornOut());
    EXPECT_EQ(now.reserved[3], 0x5A);
    // The owned-part flags before it are not touched.
    for (int i = 0; i < kzqx_game::kCarConditionOffset; ++i) EXPECT_EQ(gtr_.record.information[i], 0) << i;
}

// The wheel shop fits a wheel by its code (0 the stock wheel) and leaves the car's other parts.
TEST_F(CareerCarDataTest, AWheelIsFittedByItsCodeAndTheStockWheelByZero) {
    const std::vector<uint8_t> before(gtr_.record.equipment, gtr_.record.equipment + sizeof gtr_.record.equipment);
    careerSetWheelCode(&gtr_, nameToCode("wheel_rays"));
    CarInformation fitted = carInformationOf(gtr_.record);
    EXPECT_EQ(fitted.parts[kFieldWheel], nameToCode("wheel_rays"));
    EXPECT_FALSE(fitted.hasStockWheel());
    careerSetWheelCode(&gtr_, 0);
    EXPECT_TRUE(carInformationOf(gtr_.record).hasStockWheel());
    EXPECT_EQ(std::vector<uint8_t>(gtr_.record.equipment, gtr_.record.equipment + sizeof gtr_.record.equipment), before)
        << "back to the stock wheel, the record is as it was";
    careerSetWheelCode(nullptr, 1);  // no car: nothing
}

}  // namespace
}  // namespace kzqx_menu

TEST(CareerCarData, TheShopRulesFollowTheSettingsAtEachCheck) {
    kzqx_menu::CareerSources sources;
    kzqx_menu::fillCareerCarData(&sources);
    ASSERT_NE(sources.buyNotForSale, nullptr);
    ASSERT_NE(sources.unrestrictedWheels, nullptr);
    settings_set_buy_not_for_sale(true);
    EXPECT_TRUE(sources.buyNotForSale());
    EXPECT_FALSE(sources.unrestrictedWheels());
    settings_set_buy_not_for_sale(false);
    settings_set_unrestricted_wheels(true);
    EXPECT_FALSE(sources.buyNotForSale()) << "a change made in the settings menu counts at the next check";
    EXPECT_TRUE(sources.unrestrictedWheels());
    settings_set_unrestricted_wheels(false);
}
