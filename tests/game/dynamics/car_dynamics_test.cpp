// The car record's set-up, small queries and the order of the per-frame stages.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_stages.h"

using namespace dynamics;

namespace {

// Checks the car record's memory layout and set-up, its small queries, the stage runner, the
// end-of-race rules and the computer driver's skill values, mostly with tables of inputs and
// expected results. The set-up tests start from a record filled with junk bytes, so a field that a
// function fails to write shows up. The stage tests fill a table with recording functions that
// append to one Trace through the table's context pointer, then compare the whole sequence. Two
// pieces of state live outside the cars, the conductor query and the rearm counter, and the tests
// using them reset them.
std::unique_ptr<CarDynamics> filledCar() {
    auto car = std::make_unique<CarDynamics>();
    // 0xA5 is non-zero in each byte, so memory that should be cleared cannot pass by already being
    // zero. The cast to void* marks the raw overwrite of a class object as deliberate.
    std::memset(static_cast<void*>(car.get()), 0xA5, sizeof *car);
    return car;
}

struct Trace {
    std::vector<std::string> steps;
};

// The stage number is a template argument because a plain function has nowhere else to keep it:
// each N gives a separate function with its number built in. A step reads as "stage:car index", so
// stage 3 on car 5 gives "3:5".
template <int N>
void record(CarDynamics& car, void* context) {
    static_cast<Trace*>(context)->steps.push_back(std::to_string(N) + ":" + std::to_string(car.carIndex));
}

// The pack counts from 0 while stages count from 1, so the fold writes slots 1 to the pack's size
// and leaves slot 0 as the empty braces set it. The table keeps a pointer to the trace, which must
// therefore outlive it.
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
    // Four links come first and the parameters follow without a gap. The init test below relies on
    // this when it starts its byte scan at params.
    EXPECT_EQ(offsetof(CarDynamics, params), 4 * sizeof(RaceLink));
}

// Init takes the conductor, the organization and the car's own link, in that order: 7, 9 and 3.
// The distinct numbers reveal swapped arguments.
TEST(CarDynamicsRecord, InitKeepsTheTwoLinksAndClearsEverythingElse) {
    auto car = filledCar();
    const uint32_t oldOrganization = car->organization;
    carDynamicsInit(*car, 7, 9, 3);
    // Guards the test itself: had the junk fill already read as 9, the next check would prove
    // nothing.
    EXPECT_NE(oldOrganization, 9u);
    EXPECT_EQ(car->organization, 9u);
    EXPECT_EQ(car->conductor, 7u);
    EXPECT_EQ(car->driver.conductor, 7u);
    EXPECT_EQ(car->driver.car, 3u);
    EXPECT_EQ(car->course, 0u);
    EXPECT_EQ(car->driver.lines, 0u);
    EXPECT_EQ(car->driver.danger, 0.0f);
    const auto* bytes = reinterpret_cast<const uint8_t*>(car.get());
    // Scanning raw bytes instead of named fields also covers padding and fields added later, so
    // init has to clear the memory as a block. The first 8 bytes of the driver are skipped because
    // they hold 7 and 3, checked above.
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
    // Marks the far end of the reserved bytes, so a copy that stops short fails the memcmp.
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
    // This call changes the wheels alone: the pedal keeps 0.75 while the four inputs drop to 0.25.
    carSetBrakeInputs(*car, 0.25f);
    EXPECT_EQ(car->brake, 0.75f);
    for (const auto& w : car->wheel) EXPECT_EQ(w.brakeInput, 0.25f);
}

TEST(CarDynamicsRecord, DrawStateAndLapNumber) {
    CarDynamics car{};
    // In these rows a zero noCollision gives 3 whether or not the race has begun. With it set, a
    // race not yet begun gives 1, and a begun one gives 0 or 2 depending on driver kind and race
    // state.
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
        // The casts to int make the message show numbers, since a uint8_t would print as a
        // character.
        EXPECT_EQ(carDynamicsState(car, s.begun), s.state) << int(s.noCollision) << int(s.driverKind) << int(s.raceState);
    }
    // The number shown never drops below 1, and a finished car shows the lap it completed, not the
    // one it has just entered: lap 4 with finished set shows 3.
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
    // 1000 times 0.621371, the miles in a kilometre.
    EXPECT_NEAR(carTripDistanceShown(car, 1), 621.371f, 1e-3);
    EXPECT_EQ(carTripDistanceShown(car, 0), 1000.0f);
    // The limit itself counts as off. 0.25 is exact in a float, so this tests the boundary without
    // rounding.
    car.handbrake = 0.25f;
    EXPECT_FALSE(carHandbrakeOn(car));
    car.handbrake = 0.26f;
    EXPECT_TRUE(carHandbrakeOn(car));
}

TEST(CarStages, EveryStageRunsForAllCarsBeforeTheNextWithCollisionsAfterTwelve) {
    Trace trace;
    const CarStageTable table = tableOf(trace, std::make_integer_sequence<int, kStageCount>{});
    auto a = std::make_unique<CarDynamics>(), b = std::make_unique<CarDynamics>();
    // Index 5 differs from the car's place in the array, so the trace shows the record's own index
    // and not a loop counter.
    a->carIndex = 0;
    b->carIndex = 5;
    CarDynamics* cars[] = {a.get(), b.get()};
    carRunFirstHalf(cars, 2, table);
    carRunSecondHalf(cars, 2, table);
    std::vector<std::string> expected;
    // Builds 35 steps: 17 stages for two cars, plus one collision pass over both cars between
    // stages 12 and 13.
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
    // An exact count also rules out a collision entry, and the assert stops the test before the
    // loop could index past the end.
    ASSERT_EQ(trace.steps.size(), 12u);
    for (int s = 1; s <= 12; ++s) EXPECT_EQ(trace.steps[size_t(s - 1)], std::to_string(s) + ":4");
    EXPECT_EQ(kStageActiveWing, kFirstHalfStages + 1);
}

TEST(CarRaceEnd, CompleteByTimeLimitOrLaps) {
    CarDynamics car{};
    // A limit of 0 minutes means no time limit, otherwise a clock of 0 would already have reached
    // it. Two minutes are 120000 ms and count as reached at equality. In the last row 71583
    // minutes are 4294980000 ms, which 32 bits would wrap to 12704, and the clock would wrongly
    // pass it.
    const struct {
        uint8_t lapsBack;
        int16_t lap;
        float distance;
        uint32_t limitMinutes, clockMs;
        int32_t laps;
        bool complete;
    } cases[] = {
        {0, 3, 100.0f, 2, 120000, 3, true},     // the time limit reached, laps aside
        {1, 9, 900.0f, 2, 120000, 3, false},    // a car that crossed backwards never completes
        {0, 1, 100.0f, 2, 119999, 0, false},    // no lap count: only the limit ends it
        {0, 3, 600.0f, 0, 0, 3, true},          // past half the course: the lap count itself
        {0, 3, 400.0f, 0, 0, 3, false},         // placed before half the course: one lap more
        {0, 4, 400.0f, 0, 0, 3, true},
        {0, 2, 900.0f, 0, 0, 3, false},
        {0, 5, 0.0f, 71583, 0xFFFFFFFFu, 0, false},  // a limit beyond the clock's range is not wrapped
    };
    for (const auto& c : cases) {
        car.lapsBack = c.lapsBack;
        car.lap = c.lap;
        car.courseDistance = c.distance;
        CarRaceFacts facts;
        facts.timeLimitMinutes = c.limitMinutes;
        facts.raceClockMs = c.clockMs;
        facts.lapCount = c.laps;
        // Half of this is 500, so a distance of 600 completes on lap 3 and one of 400 needs lap 4.
        facts.courseLength = 1000.0f;
        EXPECT_EQ(carRaceComplete(car, facts), c.complete) << c.lap << " " << c.distance << " " << c.clockMs;
    }
}

TEST(CarRaceEnd, ConductorAnswersTheCurrentLapTime) {
    CarDynamics car{};
    car.conductor = 7;
    car.carIndex = 3;
    carSetConductorQuery(nullptr);
    EXPECT_EQ(carConductorQuery(car), kNoLapTime);
    // Conductor 7 and index 3 combine to 7003, which shows that both arguments arrive in the right
    // order.
    carSetConductorQuery([](RaceLink conductor, int index) { return uint32_t(conductor * 1000 + index); });
    EXPECT_EQ(carConductorQuery(car), 7003u);
    // The query is not stored in the car, so it would otherwise stay set for later tests.
    carSetConductorQuery(nullptr);
}

namespace {
// Kept at namespace scope so that the lambda can count calls without capturing anything; the loop
// zeroes it before each case.
int rearmed = 0;
}  // namespace

TEST(CarRaceEnd, RaceStateByKindAndThePitsKeepTheirDrive) {
    // States 2, 3 and 4 are kept whatever kind is asked for, with no slowing or rearming.
    // Otherwise kind 1 gives 6, kind 2 gives 7, kind 4 gives 7 in the pit lane and 1 outside it,
    // and kinds 0, 3 and 5 give 1. Only kind 3 slows the driver, and only driver kind 0 is
    // rearmed.
    const struct {
        int kind;
        uint8_t driverKind, raceState, raceFlags;
        int result;
        bool slowed, rearmed;
    } cases[] = {
        {1, 0, 0, 0, 6, false, true},  {2, 1, 0, 0, 7, false, false}, {3, 1, 0, 0, 1, true, false},
        {0, 1, 0, 0, 1, false, false}, {5, 0, 0, 0, 1, false, true},  {4, 1, 0, kRaceFlagInPitLane, 7, false, false},
        {4, 1, 0, 0, 1, false, false}, {1, 0, 2, 0, 2, false, false}, {1, 1, 3, 0, 3, false, false},
        {3, 0, 4, 0, 4, false, false}, {1, 1, 1, 0, 6, false, false}, {2, 2, 8, 0, 7, false, false},
    };
    CarRaceStateActions actions;
    actions.rearmDriver = [](CarDynamics&) { ++rearmed; };
    for (const auto& c : cases) {
        auto car = std::make_unique<CarDynamics>();
        std::memset(static_cast<void*>(car.get()), 0, sizeof *car);
        car->driverKind = c.driverKind;
        car->raceState = c.raceState;
        car->raceFlags = c.raceFlags;
        car->driver.speedScale = 1.0f;
        car->driver.cornerScale = 1.0f;
        rearmed = 0;
        EXPECT_EQ(carSetRaceState(*car, c.kind, actions), c.result) << c.kind << "/" << int(c.raceState);
        EXPECT_EQ(car->raceState, c.result);
        // Holds for the rows that keep their race state too.
        EXPECT_EQ(car->finished, 1);
        EXPECT_EQ(car->driver.speedScale, c.slowed ? 0.5f : 1.0f) << c.kind;
        EXPECT_EQ(rearmed, c.rearmed ? 1 : 0) << c.kind << "/" << int(c.raceState);
    }
    // A drive whose driver refuses the change leaves the race state as it was.
    auto car = std::make_unique<CarDynamics>();
    std::memset(static_cast<void*>(car.get()), 0, sizeof *car);
    car->driverKind = 1;
    CarRaceStateActions refusing;
    // Kind 1 gives 6 in the table above, so the 0 here comes from the refusal.
    refusing.finishDrive = [](CarDynamics&) { return 0; };
    EXPECT_EQ(carSetRaceState(*car, 1, refusing), 0);
}

// The built-in records of a course without its own: tarmac and wet the same, dirt with its own
// bytes 7 to 10; the rest zeros.
TEST(CarDriverSkill, BuiltInRecordsByCourseSurface) {
    const uint8_t tarmac[kSkillRecordBytes] = {100, 100, 100, 24, 100, 0, 90, 15, 40, 15, 5, 10, 0, 60, 100, 20, 9, 0, 80};
    const uint8_t dirt[kSkillRecordBytes] = {100, 100, 100, 24, 100, 0, 90, 30, 60, 0, 0, 10, 0, 60, 100, 20, 9, 0, 80};
    const struct {
        int surface;
        const uint8_t* record;
    } cases[] = {{0, tarmac}, {1, tarmac}, {2, dirt}};
    for (const auto& c : cases) {
        const uint8_t* got = carAiBuiltInSkill(c.surface);
        for (int i = 0; i < kSkillRecordBytes; ++i) EXPECT_EQ(got[i], c.record[i]) << "surface " << c.surface << " byte " << i;
    }
}

TEST(CarDriverSkill, BuiltInRecordsGiveTheDriversValues) {
    CarDriverState d{};
    carAiSetSkill(d, carAiBuiltInSkill(0));
    EXPECT_FLOAT_EQ(d.brakeTiming, 1.0f);
    EXPECT_FLOAT_EQ(d.cornerScale, 1.0f);
    EXPECT_FLOAT_EQ(d.cornerOffset, 0.0f);
    EXPECT_FLOAT_EQ(d.steerGain, 1.2f);
    EXPECT_FLOAT_EQ(d.saturationBrake, 0.0f);
    // 180 km/h is 50 m/s, so the rate is 1 / 50 = 0.02.
    EXPECT_NEAR(d.lookAheadRate, 1.0 / (180.0 / 3.6), 1e-6);  // 90 x 2 km/h
    EXPECT_FLOAT_EQ(d.lookAheadNear, 15.0f);
    EXPECT_FLOAT_EQ(d.lookAheadFar, 40.0f);
    EXPECT_FLOAT_EQ(d.aids.asc0, 0.15f);
    EXPECT_FLOAT_EQ(d.aids.brakeSlip, 0.05f);
    EXPECT_FLOAT_EQ(d.aids.fadeGain, 1.0f);
    EXPECT_FLOAT_EQ(d.aids.throttleGain, 6.0f);
    EXPECT_FLOAT_EQ(d.aids.slipTarget, 1.0f);
    EXPECT_EQ(d.aids.oversteerAid, 0);  // no axle mask
    EXPECT_FLOAT_EQ(d.frontGripShare, 1.0f);
    EXPECT_NEAR(d.cornerPush, 20.0 / 3.6, 1e-5);
    EXPECT_NEAR(d.steerRate, 90.0 * 3.14159265 / 180.0, 1e-5);
    EXPECT_FLOAT_EQ(d.cornerPushDelay, 0.0f);
    EXPECT_NEAR(d.pitLineSpeed, 80.0 / 3.6, 1e-5);
    EXPECT_FLOAT_EQ(d.speedScale, 1.0f);

    // Loading over the same driver shows that the earlier values are replaced: 15 becomes 30, 40
    // becomes 60 and 0.15 becomes 0.
    carAiSetSkill(d, carAiBuiltInSkill(2));
    EXPECT_FLOAT_EQ(d.lookAheadNear, 30.0f);
    EXPECT_FLOAT_EQ(d.lookAheadFar, 60.0f);
    EXPECT_FLOAT_EQ(d.aids.asc0, 0.0f);

    uint8_t record[kSkillRecordBytes] = {};
    // The timing is 100 divided by this byte, so 50 gives 2: a smaller byte means a larger value.
    record[0] = 50;
    record[18] = 60;
    record[19] = 0x41;  // oversteer bit 0 and understeer bit 6
    record[9] = 20;
    record[23] = 30;
    record[24] = 40;
    carAiSetSkill(d, record);
    EXPECT_FLOAT_EQ(d.brakeTiming, 2.0f);
    EXPECT_FLOAT_EQ(d.lookAheadRate, 0.0f);  // a zero byte does not divide
    EXPECT_NEAR(d.pitLineSpeed, 60.0 / 3.6, 1e-5);
    EXPECT_EQ(d.aids.oversteerAid, 1);
    EXPECT_EQ(d.aids.understeerAbs, 1);
    EXPECT_EQ(d.aids.understeerBits[2], 1);
    EXPECT_FLOAT_EQ(d.aids.slipTarget, 0.4f);

    carAiSlowDown(d);
    EXPECT_FLOAT_EQ(d.speedScale, 0.5f);
    EXPECT_FLOAT_EQ(d.cornerScale, 0.0f);
    CarDynamicsParams p{};
    // The two lifts add up to 0.98, and 0.98 / 9800 is 0.0001.
    p.weightForce = 9800.0f;
    p.liftFront = 0.49f;
    p.liftRear = 0.49f;
    carAiSetAeroFactor(d, p);
    EXPECT_FLOAT_EQ(d.aeroFactor, 0.0001f);
}

TEST(CarDriverSkill, EventModifiersAndTheDemosSpread) {
    // The values a, b and c are percentages and 0 leaves the driver's value alone; c2 is an offset
    // in km/h. In the second row 90 scales speed by 0.9, 50 gives a brake timing of 100 / 50 = 2,
    // and 110 scales cornering by 1.1.
    const struct {
        int a, b, c, c2;
        bool demo;
        int index;
        float speedScale, brakeTiming, cornerScale, cornerOffsetKmh, steerGain;
    } cases[] = {
        {0, 0, 0, 0, false, 0, 1.0f, 1.0f, 1.0f, 0.0f, 1.2f},          // nothing changes
        {90, 50, 110, 5, false, 0, 0.9f, 2.0f, 1.1f, 5.0f, 1.2f},
        {100, 100, 100, 0, false, 3, 1.0f, 1.0f, 1.0f, 0.0f, 1.2f},    // A of 100 keeps the scale
        // Demo car 1: steer x 103 %, C2 - (7 mod 5) x 2 = -4, B - 7, C - 4.
        {0, 0, 0, 0, true, 1, 1.0f, 100.0f / 93.0f, 0.96f, -4.0f, 1.2f * 1.03f},
        // Demo car 0: steer x 100 %, nothing else.
        {0, 0, 0, 0, true, 0, 1.0f, 1.0f, 1.0f, 0.0f, 1.2f},
    };
    for (const auto& c : cases) {
        CarDriverState d{};
        // Reloading for each case gives the modifiers the same base: scales of 1, no corner offset
        // and a steering gain of 1.2.
        carAiSetSkill(d, carAiBuiltInSkill(0));
        carAiApplyEventModifiers(d, c.a, c.b, c.c, c.c2, c.demo, c.index);
        EXPECT_FLOAT_EQ(d.speedScale, c.speedScale) << c.a << " " << c.index;
        EXPECT_FLOAT_EQ(d.brakeTiming, c.brakeTiming) << c.b << " " << c.index;
        EXPECT_FLOAT_EQ(d.cornerScale, c.cornerScale) << c.c << " " << c.index;
        EXPECT_NEAR(d.cornerOffset, c.cornerOffsetKmh / 3.6, 1e-5) << c.c2 << " " << c.index;
        EXPECT_FLOAT_EQ(d.steerGain, c.steerGain) << c.index;
    }
}
