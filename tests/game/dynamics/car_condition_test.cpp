// The car's condition and the engine's power factor, with the limits of the car constant table.
#include <gtest/gtest.h>

#include <cstring>

#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_global_params.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

// Checks a car's wear counters and the engine power they leave. Engine wear and oil age are signed
// floats that start negative and climb with the distance driven, so the sign and size of a counter
// select its phase, and limits read from the shared constant table bound both. The power factor is
// the product of an engine term and an oil term, which is why this helper sets just those two
// fields. The last test runs the whole per-frame step, which feeds one distance to the odometer,
// trip, engine and oil.
CarCondition condition(float engine, float oil) {
    CarCondition c;
    c.engine = engine;
    c.oil = oil;
    return c;
}

}  // namespace

TEST(CarCondition, IsThirtyTwoZeroBytesWhenNew) {
    CarCondition c;
    uint8_t zero[32] = {};
    EXPECT_EQ(std::memcmp(&c, zero, 32), 0);
}

TEST(CarCondition, LimitsComeFromTheConstantTable) {
    GameFpMode fp;
    const CarConditionParams p = CarConditionParams::get();
    EXPECT_EQ(p.breakInStart, -300000.0f);
    EXPECT_FLOAT_EQ(p.breakInLoss, 0.03f);
    EXPECT_EQ(p.wearStart, 500000.0f);
    EXPECT_EQ(p.wearLimit, 600000.0f);
    EXPECT_FLOAT_EQ(p.wearLoss, 0.02f);
    EXPECT_EQ(p.oilBonusStart, -100000.0f);
    EXPECT_FLOAT_EQ(p.oilBonus, 0.05f);
    EXPECT_EQ(p.oilLimit, 300000.0f);
    EXPECT_EQ(p.oilWornOut, 300000.0f);
    // Fresh oil starts 200000 below oilBonusStart, so the full bonus lasts that long before it
    // fades towards zero.
    EXPECT_EQ(carConditionFreshOil(), -300000.0f);
}

TEST(CarCondition, ConversionRunsOnceSoLaterTableChangesDoNothing) {
    CarConditionParams::load();
    ASSERT_NE(carGlobalParams[kGlobalConditionConverted], 0);
    // The table is global to the test program, so the byte is put back afterwards.
    const uint8_t saved = carGlobalParams[kGlobalWearStart];
    carGlobalParams[kGlobalWearStart] = 1;
    EXPECT_EQ(CarConditionParams::get().wearStart, 500000.0f);
    carGlobalParams[kGlobalWearStart] = saved;
}

// One count is 2 m: 3.9 m adds one and returns 1.9 m for the caller to carry. A negative distance
// changes nothing, and at the ceiling the rest is dropped.
TEST(CarCondition, OdometerCountsWholeTwoMetreStepsAndCarriesTheRest) {
    GameFpMode fp;
    const struct {
        uint32_t start;
        float metres;
        uint32_t odometer;
        float carry;
    } cases[] = {
        {0, 3.9f, 1, 1.9f},       {0, 1.5f, 0, 1.5f},  {0, 0.0f, 0, 0.0f},   {7, -4.0f, 7, 0.0f},
        {3999999909u, 10.0f, 3999999910u, 0.0f},      {3999999900u, 4.5f, 3999999902u, 0.5f},
        // A sum past the 32-bit word is clamped, never wrapped to a small count.
        {3999999000u, 1.0e9f, 3999999910u, 0.0f}, {100, 1.0e12f, 3999999910u, 0.0f},
    };
    for (const auto& c : cases) {
        CarCondition k;
        k.odometer = c.start;
        EXPECT_NEAR(k.addDistance(c.metres), c.carry, 1e-5) << c.start << " + " << c.metres;
        EXPECT_EQ(k.odometer, c.odometer) << c.start << " + " << c.metres;
    }
}

TEST(CarCondition, OdometerSetAndShownInTenthsOfTheUnit) {
    CarCondition c;
    c.setOdometer(4000000000u);
    EXPECT_EQ(c.odometer, 3999999910u);
    c.setOdometer(1000);
    // 1000 counts are 2000 m, so 20 tenths of a kilometre; unit 1 gives 12, as 1.24 miles would.
    EXPECT_EQ(c.odometerTenths(0), 20u);
    EXPECT_EQ(c.odometerTenths(1), 12u);
}

TEST(CarCondition, EngineWearStopsAtItsLimit) {
    GameFpMode fp;
    CarCondition c;
    c.engine = 599990.0f;
    c.addEngineWear(50.0f);
    EXPECT_EQ(c.engine, 600000.0f);
    c.setEngineWear(700000.0f);
    EXPECT_EQ(c.engine, 600000.0f);
    c.resetEngine();
    EXPECT_EQ(c.engine, -300000.0f);
}

TEST(CarCondition, FreshOilThatRunsOutIsWornOutAtOnce) {
    GameFpMode fp;
    const struct {
        float start, metres, result;
    } cases[] = {{-1.0f, 2.0f, 300000.0f}, {299999.0f, 5.0f, 300000.0f}, {-10.0f, 5.0f, -5.0f}, {0.0f, 5.0f, 5.0f}};
    for (const auto& k : cases) {
        CarCondition c;
        c.oil = k.start;
        c.ageOil(k.metres);
        EXPECT_EQ(c.oil, k.result) << k.start << " + " << k.metres;
    }
    CarCondition c;
    c.oil = 299999.0f;
    EXPECT_FALSE(c.oilWornOut());
    c.ageOil(1.0f);
    EXPECT_TRUE(c.oilWornOut());
}

TEST(CarCondition, OilLevelRunsFromFreshToWornOut) {
    GameFpMode fp;
    CarCondition c;
    c.changeOil();
    EXPECT_EQ(c.oil, -300000.0f);
    EXPECT_EQ(c.oilLevel(), 0.0f);
    c.setOil(-150000.0f);
    // The level reaches half midway between fresh and zero; a straight scale up to 300000 would
    // give 0.25 here.
    EXPECT_FLOAT_EQ(c.oilLevel(), 0.5f);
    c.setOil(400000.0f);
    EXPECT_EQ(c.oil, 300000.0f);
    EXPECT_EQ(c.oilLevel(), 1.0f);
}

TEST(CarCondition, DirtNeverPassesItsCeiling) {
    CarCondition c;
    c.addDirt(0.5f);
    c.addDirt(0.5f);
    EXPECT_FLOAT_EQ(c.dirt, 0.8f);
    c.setDirt(1.0f);
    EXPECT_FLOAT_EQ(c.dirt, 0.8f);
    c.setDirt(0.0f);
    EXPECT_EQ(c.dirt, 0.0f);
}

// Both terms are linear between their limits: engine 550000 is halfway through the wear span and
// loses half of 0.02, and oil at -50000 keeps half of the 0.05 bonus.
TEST(EnginePowerFactor, FollowsBreakInWearAndOil) {
    GameFpMode fp;
    const struct {
        float engine, oil;
        double factor;
    } cases[] = {
        {0.0f, 0.0f, 1.0},
        {-300000.0f, -300000.0f, 0.97 * 1.05},
        {-400000.0f, 0.0f, 0.97},
        {-150000.0f, 0.0f, 0.985},
        {550000.0f, 100.0f, 0.99},
        {600000.0f, 0.0f, 0.98},
        {500000.0f, -50000.0f, 1.025},
        {0.0f, -100000.0f, 1.05},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(carEnginePowerFactor(condition(c.engine, c.oil)), c.factor, 2e-6) << c.engine << " " << c.oil;
    }
    // Resetting the engine leaves the oil at zero, so no bonus hides the 3% break-in loss.
    CarCondition bought;
    bought.resetEngine();
    EXPECT_NEAR(carEnginePowerFactor(bought), 0.97, 2e-6);
}

TEST(CarConditionDriveStep, ReversingWearsTheEngineButAddsNoDistance) {
    GameFpMode fp;
    CarCondition c;
    float carry = 0.0f, trip = 7999999.0f;
    carConditionDriveStep(c, carry, trip, 120.0f, 1.0f / 60.0f);  // 2 m
    EXPECT_EQ(c.odometer, 1u);
    EXPECT_NEAR(carry, 0.0f, 1e-5);
    // Floats near 8,000,000 are 0.5 apart, hence the wide tolerance.
    EXPECT_NEAR(trip, 1.0f, 0.5f);  // wrapped at 8,000,000 m
    EXPECT_NEAR(c.engine, 2.0f, 1e-5);
    // This is -1 m: engine and oil age by its absolute value, going from 2 to 3.
    carConditionDriveStep(c, carry, trip, -60.0f, 1.0f / 60.0f);
    EXPECT_EQ(c.odometer, 1u);
    EXPECT_NEAR(c.engine, 3.0f, 1e-5);
    EXPECT_NEAR(c.oil, 3.0f, 1e-5);
}
