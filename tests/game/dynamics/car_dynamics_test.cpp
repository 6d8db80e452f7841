// The car record's set-up, small queries and the order of the per-frame stages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/dynamics/car_stages.h"

using namespace dynamics;

namespace {

std::unique_ptr<CarDynamics> filledCar() {
    auto car = std::make_unique<CarDynamics>();
    std::memset(static_cast<void*>(car.get()), 0xA5, sizeof *car);
    return car;
}

struct Trace {
    std::vector<std::string> steps;
};

template <int N>
void record(CarDynamics& car, void* context) {
    static_cast<Trace*>(context)->steps.push_back(std::to_string(N) + ":" + std::to_string(car.carIndex));
}

template <int... N>
CarStageTable tableOf(Trace& trace, std::integer_sequence<int, N...>) {
    CarStageTable table{};
    ((table.stage[N + 1] = &record<N + 1>), ...);
    table.collisions = [](CarDynamics* const*, int count, void* context) {
        static_cast<Trace*>(context)->steps.push_back("collisions:" + std::to_string(count));
    };
    table.context = &trace;
    return table;
}

}  // namespace

TEST(CarDynamicsRecord, LapRecordPartEndsAtTheBattery) {
    EXPECT_EQ(kCarLapRecordBytes, offsetof(CarDynamics, batteryEnergy));
    EXPECT_LT(offsetof(CarDynamics, bestLap), kCarLapRecordBytes);
    EXPECT_LT(offsetof(CarDynamics, shownSpeed), kCarLapRecordBytes);
    EXPECT_GT(offsetof(CarDynamics, podNewFace), kCarLapRecordBytes);
    EXPECT_EQ(offsetof(CarDynamics, params), 4 * sizeof(RaceLink));
}

TEST(CarDynamicsRecord, InitKeepsTheTwoLinksAndClearsEverythingElse) {
    auto car = filledCar();
    const uint32_t oldOrganization = car->organization;
    carDynamicsInit(*car, 7, 9, 3);
    EXPECT_NE(oldOrganization, 9u);
    EXPECT_EQ(car->organization, 9u);
    EXPECT_EQ(car->conductor, 7u);
    EXPECT_EQ(car->driver.conductor, 7u);
    EXPECT_EQ(car->driver.car, 3u);
    EXPECT_EQ(car->course, 0u);
    EXPECT_EQ(car->driver.lines, 0u);
    EXPECT_EQ(car->driver.danger, 0.0f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(car.get());
    for (size_t i = offsetof(CarDynamics, params); i < sizeof(CarDynamics); ++i) {
        if (i >= offsetof(CarDynamics, driver) && i < offsetof(CarDynamics, driver) + 8) continue;  // the driver's links
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
}

TEST(CarDynamicsRecord, ConditionCopiedInWithTheCarryCleared) {
    auto car = filledCar();
    CarCondition c;
    c.odometer = 1234;
    c.dirt = 0.5f;
    c.reserved[15] = 7;
    carSetCondition(*car, c);
    EXPECT_EQ(std::memcmp(&car->condition, &c, sizeof c), 0);
    EXPECT_EQ(car->odometerCarry, 0.0f);
    EXPECT_EQ(carDirtShown(*car, false), 0.5f);
    EXPECT_EQ(carDirtShown(*car, true), 0.0f);
}

TEST(CarDynamicsRecord, BrakeSetsThePedalAndEveryWheel) {
    auto car = filledCar();
    carSetBrake(*car, 0.75f);
    EXPECT_EQ(car->brake, 0.75f);
    for (const auto& w : car->wheel) EXPECT_EQ(w.brakeInput, 0.75f);
    carSetBrakeInputs(*car, 0.25f);
    EXPECT_EQ(car->brake, 0.75f);
    for (const auto& w : car->wheel) EXPECT_EQ(w.brakeInput, 0.25f);
}

TEST(CarDynamicsRecord, DrawStateAndLapNumber) {
    CarDynamics car{};
    const struct {
        uint8_t noCollision, driverKind, raceState;
        bool begun;
        int state;
    } states[] = {
        {0, 1, 5, false, 3}, {0, 0, 0, true, 3}, {1, 0, 0, false, 1}, {2, 1, 0, true, 0},
        {1, 0, 1, true, 0},  {1, 0, 0, true, 2}, {2, 2, 3, true, 2},
    };
    for (const auto& s : states) {
        car.noCollision = s.noCollision;
        car.driverKind = s.driverKind;
        car.raceState = s.raceState;
        EXPECT_EQ(carDynamicsState(car, s.begun), s.state) << int(s.noCollision) << int(s.driverKind) << int(s.raceState);
    }
    const struct {
        int16_t lap;
        uint8_t finished;
        int shown;
    } laps[] = {{0, 0, 1}, {-1, 1, 1}, {1, 0, 1}, {3, 0, 3}, {4, 1, 3}};
    for (const auto& l : laps) {
        car.lap = l.lap;
        car.finished = l.finished;
        EXPECT_EQ(carLapNumber(car), l.shown) << l.lap;
    }
    car.tripDistance = 1000.0f;
    EXPECT_NEAR(carTripDistanceShown(car, 1), 621.371f, 1e-3);
    EXPECT_EQ(carTripDistanceShown(car, 0), 1000.0f);
    car.handbrake = 0.25f;
    EXPECT_FALSE(carHandbrakeOn(car));
    car.handbrake = 0.26f;
    EXPECT_TRUE(carHandbrakeOn(car));
}

TEST(CarStages, EveryStageRunsForAllCarsBeforeTheNextWithCollisionsAfterTwelve) {
    Trace trace;
    const CarStageTable table = tableOf(trace, std::make_integer_sequence<int, kStageCount>{});
    auto a = std::make_unique<CarDynamics>(), b = std::make_unique<CarDynamics>();
    a->carIndex = 0;
    b->carIndex = 5;
    CarDynamics* cars[] = {a.get(), b.get()};
    carRunStageSequence(cars, 2, table);
    std::vector<std::string> expected;
    for (int s = 1; s <= 17; ++s) {
        if (s == 13) expected.push_back("collisions:2");
        expected.push_back(std::to_string(s) + ":0");
        expected.push_back(std::to_string(s) + ":5");
    }
    EXPECT_EQ(trace.steps, expected);
}

TEST(CarStages, AWorkerRunsTheFirstTwelveForOneCarInTheSameOrder) {
    Trace trace;
    const CarStageTable table = tableOf(trace, std::make_integer_sequence<int, kStageCount>{});
    auto car = std::make_unique<CarDynamics>();
    car->carIndex = 4;
    carRunFirstHalf(*car, table);
    ASSERT_EQ(trace.steps.size(), 12u);
    for (int s = 1; s <= 12; ++s) EXPECT_EQ(trace.steps[size_t(s - 1)], std::to_string(s) + ":4");
}

TEST(CarStages, NamesInSequenceOrder) {
    const char* names[] = {"carDynamicsSavePrevious", "carHybridFrameReset", "carPodFaceStep", "carEngineStep",
                           "carControlsStep", "carPodSitStep", "carSteerWheels", "carTyreForces", "carApplyControls",
                           "carDynamicsStep", "carBrakeHeatStep", "carClearFrameEvents", "carActiveWingStep",
                           "carDynamicsPostStep", "carTyreWearStep", "carCourseOutCheck", "carWheelEffectsStep"};
    for (int s = 1; s <= kStageCount; ++s) EXPECT_STREQ(carStageName(s), names[s - 1]);
    EXPECT_STREQ(carStageName(0), "");
    EXPECT_STREQ(carStageName(18), "");
    EXPECT_EQ(kStageActiveWing, kFirstHalfStages + 1);
}
