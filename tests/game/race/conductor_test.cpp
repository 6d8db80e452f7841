// The dynamics conductor: the stage order of a tick, slowed-down playback, lap and checkpoint
// crossings timed inside the tick, the order, catch-up, sector gaps, lap records, snapshots
// from a damaged entry, and a whole race run twice to the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <string>
#include <vector>

#include "../dynamics/car_parts_fixture.h"
#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "demo_car_database.h"
#include "game/cars/race_database.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/race_lap_records.h"
#include "game/race/conductor/race_order.h"
#include "game/race/setup/saved_race.h"
#include "race_doubles.h"
#include "sqlite_fixtures.h"

using dynamics::CarDynamics;

namespace {

std::vector<std::string>& stageLog() {
    static std::vector<std::string> log;
    return log;
}

template <int S>
void logStage(CarDynamics& car, void*) {
    stageLog().push_back(std::to_string(S) + ":" + std::to_string(car.carIndex));
}

// A conductor whose stages, collisions and distances are scripted by the test.
class ScriptedConductor : public DynamicsConductor {
public:
    ScriptedConductor() {
        dynamics::CarStageTable t{};
        t.stage[1] = logStage<1>, t.stage[2] = logStage<2>, t.stage[3] = logStage<3>, t.stage[4] = logStage<4>;
        t.stage[5] = logStage<5>, t.stage[6] = logStage<6>, t.stage[7] = logStage<7>, t.stage[8] = logStage<8>;
        t.stage[9] = logStage<9>, t.stage[10] = logStage<10>, t.stage[11] = logStage<11>, t.stage[12] = logStage<12>;
        t.stage[13] = logStage<13>, t.stage[14] = logStage<14>, t.stage[15] = logStage<15>, t.stage[16] = logStage<16>;
        t.stage[17] = logStage<17>;
        setStageTable(t);
        for (auto& d : distance) d = -1.0f;
    }
    void collide() override { stageLog().push_back("collide"); }
    void afterCarStages() override { stageLog().push_back("after"); }
    void advanceClock() override {
        stageLog().push_back("clock");
        DynamicsConductor::advanceClock();
    }
    float courseDistanceOfCar(int i) const override { return distance[i] >= 0.0f ? distance[i] : cars[i].courseDistance; }
    void startLinePassed(int car, uint32_t ms, int rest, float fraction) override {
        starts.push_back({car, ms, rest, fraction});
    }
    int skipsSectorRecords() const override { return timed; }
    void runCatchUp() { catchUpAcross(); }
    void lap(int car) { lapUpdate(car); }

    struct Start {
        int car;
        uint32_t ms;
        int rest;
        float fraction;
    };
    std::vector<Start> starts;
    float distance[kConductorCars];
    int timed = 0;
};

class ConductorTest : public ::testing::Test {
protected:
    void SetUp() override {
        stageLog().clear();
        physics_use_pool(&noWorkers);  // stage by stage on this thread unless a test says otherwise
        ASSERT_TRUE(fx.course.loaded());
    }
    void TearDown() override { physics_use_pool(nullptr); }
    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx;
};

TEST_F(ConductorTest, TickRunsEachStageOverAllCarsAroundTheCollisions) {
    fx.addCars(2);
    ScriptedConductor c;
    fx.start(c);
    stageLog().clear();
    c.step(0);
    std::vector<std::string> want;
    for (int s = 1; s <= 12; ++s) {
        for (int car = 0; car < 2; ++car) want.push_back(std::to_string(s) + ":" + std::to_string(car));
    }
    want.push_back("collide");
    for (int s = 13; s <= 17; ++s) {
        for (int car = 0; car < 2; ++car) want.push_back(std::to_string(s) + ":" + std::to_string(car));
    }
    want.push_back("after");
    want.push_back("clock");
    EXPECT_EQ(stageLog(), want);
    EXPECT_EQ(c.raceClock, 50u);

    // A part-tick for the ghost steps car 1 alone, with no collisions, kind rules or clock.
    stageLog().clear();
    c.step(1);
    for (const auto& entry : stageLog()) EXPECT_EQ(entry.back(), '1') << entry;
    EXPECT_EQ(stageLog().size(), 17u);
    EXPECT_EQ(c.raceClock, 50u);
}

TEST_F(ConductorTest, EachDriverLearnsTheCarsAroundItAndHowFastItClosesOnTheOneAhead) {
    fx.addCars(4);
    ScriptedConductor c;
    fx.start(c);
    // All heading along +x (forward (1, 0), right (0, -1)), 4 m long on either side of their
    // centre, 1.8 m wide: car 0 (the player) at 10 m/s, car 1 10 m behind it at 22 m/s, car 2
    // beside car 1 three metres to its right, car 3 far behind.
    const float at[4][3] = {{100, 0, 10}, {90, 0, 22}, {90, -3, 22}, {40, 0, 22}};
    for (int i = 0; i < 4; ++i) {
        dynamics::CarDynamics& car = c.car(i);
        car.noCollision = 0;
        car.raceFlags = 0;
        car.driverKind = uint8_t(i == 0 ? 0 : 1);
        car.raceState = 0;
        car.timeScale = 1.0f;
        car.params.bodyFront = car.params.bodyRear = 2.0f;
        car.params.width = 1.8f;
        car.params.height = 1.3f;
        std::memset(car.rotation, 0, sizeof car.rotation);
        car.rotation[0][0] = 1.0f, car.rotation[1][1] = -1.0f, car.rotation[2][2] = 1.0f;
        car.position[0] = at[i][0], car.position[1] = at[i][1], car.position[2] = 0.0f;
        car.velocity[0] = at[i][2], car.velocity[1] = 0.0f;
    }
    c.step(0);
    using namespace carAi;
    const uint8_t (&n1)[8] = c.car(1).driver.neighbours;
    EXPECT_EQ(n1[kAhead], 2);
    EXPECT_EQ(n1[kRight], 2);
    EXPECT_EQ(n1[kAheadRight], 1);
    EXPECT_EQ(n1[kLeft], 0);
    EXPECT_EQ(n1[kBehind], 0);  // car 3 is 50 m back
    EXPECT_EQ(c.car(1).driver.danger, 1.0f);  // 6 m apart, closing at 12 m/s
    EXPECT_EQ(c.car(2).driver.neighbours[kLeft], 2);
    EXPECT_EQ(c.car(2).driver.neighbours[kAheadLeft], 2);
    EXPECT_EQ(c.car(2).driver.danger, 0.0f);  // car 0 is not in its way
    EXPECT_EQ(c.car(0).driver.neighbours[kBehind], 2);
    EXPECT_EQ(c.car(0).driver.danger, 0.0f);  // the player's own car is not warned
    // Slowed to half time by the catch-up, car 1 closes at 1 m/s: 6 s away, no danger.
    c.car(1).timeScale = 0.5f;
    c.step(0);
    EXPECT_EQ(c.car(1).driver.danger, 0.0f);
    EXPECT_EQ(c.car(1).driver.neighbours[kAhead], 2);
}

TEST_F(ConductorTest, HalfRatePlaybackStepsAllCarsOnEverySecondTick) {
    fx.addCars(3);
    ScriptedConductor c;
    fx.start(c, 1);
    c.playbackRate = 0.5f;
    std::vector<int> steppedTicks;
    for (int tick = 0; tick < 8; ++tick) {
        stageLog().clear();
        c.step(0);
        int cars = 0;
        for (const auto& e : stageLog()) cars += e.rfind("1:", 0) == 0;
        EXPECT_TRUE(cars == 0 || cars == 3) << tick;
        if (cars) steppedTicks.push_back(tick);
    }
    EXPECT_EQ(steppedTicks, (std::vector<int>{0, 2, 4, 6}));
}

// The options' hooks find a car's race through the running conductor: only its own cars, by
// index and address; its playback rate; and nothing once it is gone.
TEST_F(ConductorTest, TheRunningRaceIsFoundByItsCarsUntilItEnds) {
    fx.addCars(3);
    dynamics::CarDynamics stranger{};
    {
        ScriptedConductor c;
        fx.start(c, 1);
        ASSERT_NE(c.organization, nullptr);
        for (int i = 0; i < 3; ++i) c.car(i).carIndex = uint8_t(i);  // as the cars' set-up numbers them
        EXPECT_EQ(DynamicsConductor::runningOrganization(), c.organization);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(DynamicsConductor::organizationOf(c.car(i)), c.organization) << i;
        stranger.carIndex = 1;
        EXPECT_EQ(DynamicsConductor::organizationOf(stranger), nullptr) << "another car at a race index";
        stranger.carIndex = 5;
        EXPECT_EQ(DynamicsConductor::organizationOf(stranger), nullptr) << "an index past the race's cars";
        EXPECT_EQ(DynamicsConductor::runningPlaybackRate(), 1.0f);
        c.playbackRate = 0.25f;
        EXPECT_EQ(DynamicsConductor::runningPlaybackRate(), 0.25f);
    }
    EXPECT_EQ(DynamicsConductor::runningOrganization(), nullptr);
    EXPECT_EQ(DynamicsConductor::runningPlaybackRate(), 1.0f);
    stranger.carIndex = 0;
    EXPECT_EQ(DynamicsConductor::organizationOf(stranger), nullptr);
}

// A race kind that leaves its course for a menu frees the course and hands its arena on.
TEST_F(ConductorTest, TheOrganizationUnloadsItsCourseIntoTheArena) {
    ASSERT_TRUE(fx.course.loaded());
    EXPECT_EQ(raceCourseArena().freeCount(), 0);
    EXPECT_EQ(&fx.organization.unloadCourse(), &raceCourseArena());
    EXPECT_FALSE(fx.course.loaded());
    EXPECT_EQ(raceCourseArena().freeCount(), 1) << "its unit free again";
}

TEST_F(ConductorTest, CrossingsAreTimedInsideTheTick) {
    fx.addCars(1);
    ScriptedConductor c;
    fx.start(c);
    CarDynamics& car = c.car(0);
    ASSERT_EQ(car.lap, 0);  // the grid stands behind the line
    c.raceClock = 3000;     // 1 s
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    c.lap(0);
    ASSERT_EQ(c.starts.size(), 1u);
    EXPECT_EQ(c.starts[0].ms, (3000u + 25u) / 3u);
    EXPECT_EQ(c.starts[0].rest, 25);
    EXPECT_FLOAT_EQ(c.starts[0].fraction, 0.5f);
    EXPECT_EQ(car.lap, 1);
    EXPECT_EQ(car.sector, 0);

    // The first checkpoint (1000 m), reached exactly at the end of the tick: the full 50 units.
    car.lapStart = 1000;
    car.courseDistance = 980.0f;
    c.distance[0] = 1000.0f;
    c.raceClock = 6000;
    displayEvents().clear();
    c.lap(0);
    EXPECT_EQ(car.sector, 1);
    ASSERT_FALSE(displayEvents().empty());
    EXPECT_EQ(displayEvents()[0].kind, kDisplayCheckPoint);
    EXPECT_EQ(displayEvents()[1].a, int((6000 + 50) / 3 - 1000));

    // Backing over the line and driving forward over it again gains no lap.
    car.courseDistance = 5.0f;
    c.distance[0] = 2995.0f;
    EXPECT_EQ(compareCars(car, car), 0);
    c.lap(0);
    EXPECT_EQ(car.lapsBack, 1);
    EXPECT_TRUE(car.raceFlags & 1);
    c.distance[0] = 5.0f;
    c.lap(0);
    EXPECT_EQ(car.lapsBack, 0);
    EXPECT_EQ(car.lap, 1);
    EXPECT_FALSE(car.raceFlags & 1);

    // A completed lap: lap time from the sub-tick crossing, reported and kept by the entry of a
    // counted car (one that takes part in contacts).
    car.noCollision = 0;
    car.sector = 2;
    car.lapStart = 1000;
    car.courseDistance = 2980.0f;
    c.distance[0] = 20.0f;
    c.raceClock = 30000;
    displayEvents().clear();
    c.lap(0);
    const uint32_t ms = (30000 + 25) / 3;
    EXPECT_EQ(car.lap, 2);
    EXPECT_EQ(car.bestLap, ms - 1000);
    EXPECT_EQ(car.lapStart, ms);
    EXPECT_EQ(fx.cars[0]->lapTimes.lapAt(0), ms - 1000);
    EXPECT_EQ(fx.organization.bestTimes.lap(), ms - 1000);

    // A lap with a rule flag shows its time but is no record.
    car.ruleFlags = 2;
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    c.raceClock = 33000;
    c.lap(0);
    EXPECT_EQ(fx.cars[0]->lapTimes.storedLaps(), 2);
    EXPECT_EQ(fx.organization.bestTimes.lap(), ms - 1000);
    EXPECT_EQ(car.ruleFlags, 0);  // a penalty spoils one lap only
}

// A race run to the 1000 m course mode on the 3000 m loop: the course's own checkpoints give way to
// the mode's lines (400 m a checkpoint, 1000 m the finish), the race has no lap count, and the car's
// first crossing of the finish ends its race.
TEST_F(ConductorTest, CourseModeLinesReplaceTheLapsAndTheFirstFinishEndsTheRace) {
    ConductorServices& s = conductorServices();
    s.courseMode = [](const RaceOrganization& o) { return int(o.courseMode); };
    s.courseModeLines = [](const RaceOrganization&, float, float lines[3]) {
        lines[0] = 400.0f, lines[1] = 1000.0f;
        return 2;
    };
    fx.organization.courseMode = 3;
    fx.addCars(1);
    ScriptedConductor c;
    c.options.laps = 5;
    fx.start(c);
    EXPECT_EQ(c.lapCount(), 0);
    EXPECT_EQ(c.checkpointCountOp(), 2);
    EXPECT_EQ(c.checkpointDistanceOp(0), 400.0f);
    EXPECT_EQ(c.checkpointDistanceOp(1), -1.0f);
    EXPECT_EQ(c.finishLineDistance(), 1000.0f);
    CarDynamics& car = c.car(0);
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    c.lap(0);
    ASSERT_EQ(car.lap, 1);
    car.lapStart = 0;
    car.courseDistance = 390.0f;
    c.distance[0] = 410.0f;
    c.raceClock = 3000;
    displayEvents().clear();
    c.lap(0);
    EXPECT_EQ(car.sector, 1);
    ASSERT_FALSE(displayEvents().empty());
    EXPECT_EQ(displayEvents()[0].kind, kDisplayCheckPoint);
    EXPECT_FALSE(car.finished);
    car.courseDistance = 990.0f;
    c.distance[0] = 1010.0f;
    c.raceClock = 9000;
    c.lap(0);
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(car.bestLap, (9000u + 25u) / 3u);
    // Past the finish nothing more is timed.
    car.courseDistance = 990.0f;
    c.lap(0);
    EXPECT_EQ(car.bestLap, (9000u + 25u) / 3u);
}

// Each lap update asks for message 0 while the car runs forwards, then, for a car under
// automatic driving (race state 1) that has not finished, 4 (5 with its input flag set).
TEST_F(ConductorTest, AutomaticDrivingAsksForItsMessageEachLapUpdate) {
    fx.addCars(1);
    ScriptedConductor c;
    fx.start(c);
    static std::vector<int> codes;
    conductorServices().setMessage = [](CarDynamics&, int code) { codes.push_back(code); };
    struct Case {
        int raceState, finished, inputFlag;
        std::vector<int> want;
    };
    const Case cases[] = {
        {0, 0, 0, {0}}, {0, 0, 1, {0}}, {1, 0, 0, {0, 4}}, {1, 0, 1, {0, 5}}, {1, 1, 0, {0}}, {3, 0, 0, {0}},
    };
    for (const Case& k : cases) {
        CarDynamics& car = c.car(0);
        car.raceState = uint8_t(k.raceState);
        car.finished = uint8_t(k.finished);
        car.inputFlag = decltype(car.inputFlag)(k.inputFlag);
        car.courseDistance = 500.0f;
        c.distance[0] = 510.0f;
        codes.clear();
        c.lap(0);
        EXPECT_EQ(codes, k.want) << k.raceState << " " << k.finished << " " << k.inputFlag;
    }
}

// A car running backwards within its lap: above 5 km/h a player's car that touches nothing and
// drives itself is shown "wrong way" (code 1); below 3 km/h the message is taken down (code 0);
// in between nothing is asked. The speed counts the side speed too.
TEST_F(ConductorTest, WrongWayMessageOnlyForAFreePlayerCarAbove5Kmh) {
    fx.addCars(1);
    ScriptedConductor c;
    fx.start(c);
    static std::vector<int> codes;
    conductorServices().setMessage = [](CarDynamics&, int code) { codes.push_back(code); };
    struct Case {
        float speed, sideSpeed, contact;
        int driverKind, raceState;
        std::vector<int> want;
    };
    const Case cases[] = {
        {3.0f, 0.0f, 0.0f, 0, 0, {1}},  {1.0f, 1.2f, 0.0f, 0, 0, {1}},  // 1.56 m/s with the side speed
        {3.0f, 0.0f, 0.5f, 0, 0, {}},   {3.0f, 0.0f, 0.0f, 1, 0, {}},   {3.0f, 0.0f, 0.0f, 0, 3, {}},
        {1.0f, 0.0f, 0.0f, 0, 0, {}},   {0.5f, 0.0f, 0.0f, 0, 0, {0}},
    };
    for (const Case& k : cases) {
        CarDynamics& car = c.car(0);
        car.speed = k.speed;
        car.sideSpeed = k.sideSpeed;
        car.contactStrength = k.contact;
        car.driverKind = uint8_t(k.driverKind);
        car.raceState = uint8_t(k.raceState);
        car.courseDistance = 510.0f;
        c.distance[0] = 500.0f;
        codes.clear();
        c.lap(0);
        EXPECT_EQ(codes, k.want) << k.speed << " " << k.sideSpeed << " " << k.contact << " " << k.driverKind << " "
                                 << k.raceState;
        EXPECT_NE(car.raceFlags & 1, 0) << "moving backwards";
    }
}

TEST_F(ConductorTest, DemoEndsOnThe181stTickFromCarZerosFinish) {
    fx.addCars(1);
    ScriptedConductor c;
    c.options.laps = 1;
    fx.start(c, 2);
    CarDynamics& car = c.car(0);
    car.lap = 1;
    car.phase = 0.0f;
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    fx.organization.queue.clear();
    c.step(0);  // the finishing tick
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(fx.organization.eventCount(5), 1);
    int tick = 1;
    while (fx.organization.eventCount(1) == 0 && tick < 400) {
        c.step(0);
        ++tick;
    }
    EXPECT_EQ(tick, 181);
}

TEST_F(ConductorTest, OrderPutsTheUnfinishedCarAheadAndKeepsTies) {
    fx.addCars(3);
    ScriptedConductor c;
    fx.start(c);
    for (int i = 0; i < 3; ++i) {
        c.car(i).lap = 2;
        c.car(i).lapsBack = 0;
        c.car(i).courseDistance = 100.0f;
        c.car(i).finished = 0;
    }
    c.car(0).finished = 1;
    c.car(0).lapStart = 5000;
    c.sortOrder();
    EXPECT_EQ(c.order[0], 1);  // level cars keep their order
    EXPECT_EQ(c.order[1], 2);
    EXPECT_EQ(c.order[2], 0);
    EXPECT_EQ(c.car(0).racePosition, 3);
    c.car(2).lapsBack = 1;  // effectively a lap down
    c.sortOrder();
    EXPECT_EQ(c.order[2], 2);
}

// compareCars: > 0 when the first car is ahead.
TEST(RaceOrder, CompareCarsByLapsDistanceAndFinish) {
    struct Car {
        int lap, lapsBack;
        float distance;
        int finished;
        uint32_t lapStart;
    };
    struct Case {
        Car a, b;
        int want;
    };
    const Case cases[] = {
        {{3, 0, 100.0f, 0, 0}, {2, 0, 2900.0f, 0, 0}, 1},       // a lap more
        {{3, 1, 2900.0f, 0, 0}, {2, 0, 100.0f, 0, 0}, 1},       // three laps less one back: level, farther on
        {{3, 1, 100.0f, 0, 0}, {2, 0, 2900.0f, 0, 0}, -1},
        {{2, 0, 100.0f, 0, 0}, {2, 0, 100.0f, 0, 0}, 0},
        {{2, 0, 100.0f, 1, 500}, {2, 0, 50.0f, 0, 0}, -1},      // the car still racing is ahead
        {{2, 0, 50.0f, 0, 0}, {2, 0, 100.0f, 1, 500}, 1},
        {{3, 0, 5.0f, 1, 70000}, {3, 0, 9.0f, 1, 71000}, 1},    // both finished: the earlier finish
        {{3, 0, 9.0f, 1, 71000}, {3, 0, 5.0f, 1, 70000}, -1},
        {{3, 0, 5.0f, 1, 70000}, {3, 0, 9.0f, 1, 70000}, 0},
        {{4, 0, 5.0f, 1, 90000}, {3, 0, 9.0f, 1, 70000}, 1},    // laps first, finished or not
    };
    for (const Case& k : cases) {
        auto make = [](const Car& from) {
            auto car = std::make_unique<CarDynamics>();
            car->lap = decltype(car->lap)(from.lap);
            car->lapsBack = decltype(car->lapsBack)(from.lapsBack);
            car->courseDistance = from.distance;
            car->finished = decltype(car->finished)(from.finished);
            car->lapStart = from.lapStart;
            return car;
        };
        const int got = compareCars(*make(k.a), *make(k.b));
        EXPECT_EQ((got > 0) - (got < 0), k.want) << &k - cases;
    }
}

// relativeGap: the laps and metres by which the first car is ahead of the second, counting
// lines crossed backwards off each, with a part lap carried into metres (a 1000 m course).
TEST(RaceOrder, RelativeGapInLapsAndMetres) {
    struct Case {
        int lapA, backA;
        float distanceA;
        int lapB, backB;
        float distanceB;
        int laps;
        float metres;
    };
    const Case cases[] = {
        {3, 0, 500.0f, 2, 0, 700.0f, 0, 800.0f},   // a lap on but short of it: 800 m ahead
        {2, 0, 700.0f, 3, 0, 500.0f, 0, -800.0f},
        {2, 0, 100.0f, 4, 0, 50.0f, -1, -950.0f},  // nearly two laps behind
        {5, 0, 50.0f, 3, 0, 100.0f, 1, 950.0f},
        {4, 0, 900.0f, 2, 0, 100.0f, 2, 800.0f},   // ahead in both: nothing carried
        {3, 0, 100.0f, 3, 1, 900.0f, 0, 200.0f},   // the second car is a line back
        {3, 1, 500.0f, 2, 0, 500.0f, 0, 0.0f},
        {3, 2, 500.0f, 2, 1, 400.0f, 0, 100.0f},
        {2, 0, 300.0f, 2, 0, 300.0f, 0, 0.0f},
    };
    for (const Case& k : cases) {
        auto a = std::make_unique<CarDynamics>(), b = std::make_unique<CarDynamics>();
        a->lap = decltype(a->lap)(k.lapA);
        a->lapsBack = decltype(a->lapsBack)(k.backA);
        a->courseDistance = k.distanceA;
        b->lap = decltype(b->lap)(k.lapB);
        b->lapsBack = decltype(b->lapsBack)(k.backB);
        b->courseDistance = k.distanceB;
        int laps = 99;
        float metres = -1.0f;
        relativeGap(*a, *b, 1000.0f, laps, metres);
        EXPECT_EQ(laps, k.laps) << &k - cases;
        EXPECT_FLOAT_EQ(metres, k.metres) << &k - cases;
    }
}

TEST_F(ConductorTest, FinishedCarsAreOrderedByTheirFinish) {
    fx.addCars(4);
    ScriptedConductor c;
    fx.start(c);
    const uint32_t finish[4] = {9000, 7000, 8000, 7000};
    for (int i = 0; i < 4; ++i) {
        c.car(i).lap = 4;
        c.car(i).lapsBack = 0;
        c.car(i).courseDistance = 30.0f + float(i);
        c.car(i).finished = 1;
        c.car(i).lapStart = finish[i];
    }
    c.sortOrder();
    EXPECT_EQ(std::vector<int>(c.order, c.order + 4), (std::vector<int>{1, 3, 2, 0}));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.car(c.order[i]).racePosition, i + 1);
}

// Each car 50 m behind the one before it, with the reference car at the front.
void chain(DynamicsConductor& c, int n) {
    c.DynamicsConductor::catchUp = CatchUpParams{0.1f, 15.0f, 30.0f, 0.1f, 20.0f, 40.0f};
    c.timeScaleMul = 1.0f;
    c.options.enemyBoostType = 0;
    for (int i = 0; i < n; ++i) {
        c.car(i).lap = 1;
        c.car(i).lapsBack = 0;
        c.car(i).courseDistance = 2900.0f - 50.0f * float(i);
        c.car(i).driverKind = i == 0 ? 0 : 2;
        c.car(i).finished = 0;
        c.order[i] = i;
    }
}

class ChainConductor : public ScriptedConductor {
public:
    int catchUpKind() const override { return options.enemyBoostType; }
};

TEST_F(ConductorTest, ChainCatchUpCompoundsAndIsClampedOnlyAboveSixCars) {
    struct Case {
        int cars;
        float last;
    };
    for (const Case k : {Case{6, std::pow(1.1f, 5.0f)}, Case{7, 1.1f}}) {
        RaceFixture f;
        f.addCars(k.cars);
        ChainConductor c;
        f.start(c);
        chain(c, k.cars);
        c.runCatchUp();
        EXPECT_NEAR(c.car(k.cars - 1).timeScale, k.last, 1e-4) << k.cars;
        EXPECT_NEAR(c.car(1).timeScale, 1.1f, 1e-5) << k.cars;
    }
}

TEST_F(ConductorTest, CatchUpSlowsACarAheadOfTheReference) {
    fx.addCars(2);
    ChainConductor c;
    fx.start(c);
    chain(c, 2);
    c.options.enemyBoostType = 1;
    c.car(1).courseDistance = 2900.0f + 22.5f;  // 22.5 m ahead: halfway from 15 to 30 m
    c.order[0] = 1, c.order[1] = 0;
    c.runCatchUp();
    EXPECT_NEAR(c.car(1).timeScale, 0.95f, 1e-5);
}

// Neighbours: each car ahead of the reference against the car just behind it, each car behind
// against the car just ahead, each on its own (no compounding). Gaps 20, 25 | 30, 35 m with the
// reference third: slowed 1 - (20 - 15) / 15 x 0.1 and 1 - (25 - 15) / 15 x 0.1, boosted
// 1 + (30 - 20) / 20 x 0.1 and 1 + (35 - 20) / 20 x 0.1.
TEST_F(ConductorTest, NeighbourCatchUpTakesEachCarAgainstItsNeighbour) {
    fx.addCars(5);
    ChainConductor c;
    fx.start(c);
    chain(c, 5);
    c.options.enemyBoostType = 2;
    const float distance[5] = {2900.0f, 2880.0f, 2855.0f, 2825.0f, 2790.0f};
    for (int i = 0; i < 5; ++i) {
        c.car(i).courseDistance = distance[i];
        c.car(i).driverKind = i == 2 ? 0 : 2;
        c.car(i).timeScale = 1.0f;
    }
    c.runCatchUp();
    const float want[5] = {1.0f - 0.1f / 3.0f, 1.0f - 0.2f / 3.0f, 1.0f, 1.05f, 1.075f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.car(i).timeScale, want[i], 1e-5) << i;

    // With the reference car at the front only the cars behind it move.
    for (int i = 0; i < 5; ++i) {
        c.car(i).driverKind = i == 0 ? 0 : 2;
        c.car(i).timeScale = 1.0f;
    }
    c.runCatchUp();
    const float front[5] = {1.0f, 1.0f, 1.025f, 1.05f, 1.075f};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(c.car(i).timeScale, front[i], 1e-5) << i;
}

// The battle kinds' chain of six cars (below the clamp), car 1 35 m behind the reference and each
// car after it 50 m behind the one before: the split-screen battle compounds the boost along the
// chain like the base; the link battle caps each car's factor at 1 + boostGain (a factor below it
// is kept), and the capped car's time scale is the cap x timeScaleMul.
template <class Kind>
class CatchUpOf : public Kind {
public:
    void runCatchUp() { this->catchUpAcross(); }
};

TEST_F(ConductorTest, LinkBattleCapsTheCompoundedBoostTheSplitBattleKeeps) {
    struct Case {
        const char* kind;
        std::unique_ptr<DynamicsConductor> conductor;
        void (*run)(DynamicsConductor&);
        float scale[6];  // each car's time scale, x timeScaleMul 0.5
    };
    const float b = 1.1f;
    const float p = 1.075f;  // car 1 35 m behind: 1 + (35 - 20) / 20 x 0.1, below the cap
    Case cases[] = {
        {"split battle", std::make_unique<CatchUpOf<DynamicsConductorBattle2P>>(),
         [](DynamicsConductor& c) { static_cast<CatchUpOf<DynamicsConductorBattle2P>&>(c).runCatchUp(); },
         {1.0f, 0.5f * p, 0.5f * p * b, 0.5f * p * b * b, 0.5f * p * b * b * b, 0.5f * p * b * b * b * b}},
        {"link battle", std::make_unique<CatchUpOf<DynamicsConductorBattleMP>>(),
         [](DynamicsConductor& c) { static_cast<CatchUpOf<DynamicsConductorBattleMP>&>(c).runCatchUp(); },
         {1.0f, 0.5f * p, 0.55f, 0.55f, 0.55f, 0.55f}},
    };
    for (Case& k : cases) {
        RaceFixture f;
        f.addCars(6);
        DynamicsConductor& c = *k.conductor;
        f.start(c);
        chain(c, 6);
        for (int i = 1; i < 6; ++i) c.car(i).courseDistance = 2865.0f - 50.0f * float(i - 1);
        c.timeScaleMul = 0.5f;
        for (int i = 0; i < 6; ++i) c.car(i).timeScale = 1.0f;
        k.run(c);
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(c.car(i).timeScale, k.scale[i], 1e-5) << k.kind << " car " << i;
    }
}

// The split-screen battle keeps each checkpoint's passings in time order and reports the gaps
// to the first car through, once; a car a lap down hears how many laps.
TEST_F(ConductorTest, SplitBattleReportsSectorGapsOnceInTimeOrder) {
    fx.addCars(3);
    DynamicsConductorBattle2P c;
    fx.start(c);
    DynamicsConductor& base = c;
    base.recordSectorPassing(1, 2, 1, 20400, 0);
    base.recordSectorPassing(0, 2, 1, 20100, 0);
    base.recordSectorPassing(2, 2, 1, 20250, 0);
    displayEvents().clear();
    c.afterLapUpdate();
    struct Gap {
        int car, ms;
    };
    const Gap want[] = {{2, 150}, {0, -150}, {1, 300}};
    ASSERT_EQ(displayEvents().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(displayEvents()[i].kind, kDisplayTimeDiff) << i;
        EXPECT_EQ(displayEvents()[i].car, want[i].car) << i;
        EXPECT_EQ(displayEvents()[i].a, want[i].ms) << i;
    }
    displayEvents().clear();
    c.afterLapUpdate();
    EXPECT_TRUE(displayEvents().empty());
    base.recordSectorPassing(1, 0, 1, 21000, 0);
    ASSERT_EQ(displayEvents().size(), 1u);
    EXPECT_EQ(displayEvents()[0].kind, kDisplayLapDiff);
    EXPECT_EQ(displayEvents()[0].a, 2);
}

// In the split-screen battle the first car home hands the other player's car to the computer
// driver; a computer car stays as it is, and the finishing player keeps driving its own. In the
// link battle each console's player drives its own car to the end: a finish hands over nobody.
TEST_F(ConductorTest, ABattleFinishHandsTheOtherPlayerToTheComputer) {
    struct Case {
        const char* kind;
        std::unique_ptr<DynamicsConductor> conductor;
        int otherPlayerAfter;  // car 0's driver once car 1 has finished
    };
    Case cases[] = {{"split screen", std::make_unique<DynamicsConductorBattle2P>(), 2},
                    {"link", std::make_unique<DynamicsConductorBattleMP>(), 0}};
    fx.addCars(3);
    for (Case& k : cases) {
        SCOPED_TRACE(k.kind);
        DynamicsConductor& c = *k.conductor;
        fx.start(c);
        c.options.laps = 3;
        const int kinds[3] = {0, 0, 1};
        for (int i = 0; i < 3; ++i) {
            c.car(i).driverKind = uint8_t(kinds[i]);
            c.car(i).finished = 0;
            c.car(i).raceState = 0;
            c.order[i] = i;
        }
        c.lapCompleted(1, 2, 0, 60000, 30000, 0, 0.5f);  // not the last lap: nothing changes
        EXPECT_EQ(c.car(0).driverKind, 0);
        EXPECT_FALSE(c.car(1).finished);
        c.lapCompleted(1, 3, 0, 90000, 30000, 0, 0.5f);
        EXPECT_TRUE(c.car(1).finished);
        EXPECT_EQ(c.car(1).driverKind, 0);
        EXPECT_EQ(c.car(0).driverKind, k.otherPlayerAfter);
        EXPECT_EQ(c.car(2).driverKind, 1);
    }
    // With a time limit and no lap count only the leader finishes on reaching it.
    DynamicsConductorBattle2P timed;
    fx.start(timed);
    timed.options.laps = 0;
    timed.options.timeLimit = 1;  // a minute
    for (int i = 0; i < 3; ++i) {
        timed.car(i).driverKind = 0;
        timed.car(i).finished = 0;
        timed.car(i).raceState = 0;
        timed.order[i] = i;
    }
    timed.lapCompleted(1, 5, 0, 61000, 30000, 0, 0.5f);
    EXPECT_EQ(timed.car(0).driverKind, 0) << "car 1 is not the leader";
    timed.lapCompleted(0, 5, 0, 61000, 30000, 0, 0.5f);
    EXPECT_EQ(timed.car(1).driverKind, 2);
}

// With a time limit the leader finishes on the first lap completed at or after the limit; a car
// behind it finishes only once the leader has.
TEST_F(ConductorTest, TimeLimitFinishesTheLeaderFirstThenTheOthers) {
    fx.addCars(2);
    ScriptedConductor c;
    c.options.laps = 0;
    c.options.timeLimit = 1;  // a minute: 60000 ms
    fx.start(c);
    for (int i = 0; i < 2; ++i) {
        CarDynamics& car = c.car(i);
        car.lap = 3;
        car.lapsBack = 0;
        car.finished = 0;
        car.raceState = 0;
        c.order[i] = i;
    }
    // Crossing from 2990 m to 10 m: half the tick, 25 clock units, ms = (clock + 25) / 3.
    auto cross = [&](int i, uint32_t clock) {
        c.car(i).courseDistance = 2990.0f;
        c.distance[i] = 10.0f;
        c.raceClock = clock;
        c.lap(i);
    };
    cross(1, 179975);  // 60000 ms, but not the leader
    EXPECT_FALSE(c.car(1).finished);
    cross(0, 179972);  // 59999 ms
    EXPECT_FALSE(c.car(0).finished);
    EXPECT_EQ(c.car(0).lap, 4);
    cross(0, 179975);  // 60000 ms
    EXPECT_TRUE(c.car(0).finished);
    cross(1, 180500);
    EXPECT_TRUE(c.car(1).finished);
}

TEST_F(ConductorTest, SectorGapsAreReportedAgainstTheFirstCarThrough) {
    fx.addCars(3);
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    sectorPassingRecord(c, 2, 1, 0, 10500);
    sectorPassingRecord(c, 1, 1, 0, 10000);
    sectorPassingRecord(c, 0, 1, 0, 10200);
    displayEvents().clear();
    c.afterLapUpdate();
    ASSERT_EQ(displayEvents().size(), 3u);
    EXPECT_EQ(displayEvents()[0].car, 0);
    EXPECT_EQ(displayEvents()[0].a, 200);
    EXPECT_EQ(displayEvents()[1].car, 1);
    EXPECT_EQ(displayEvents()[1].a, -200);
    EXPECT_EQ(displayEvents()[2].car, 2);
    EXPECT_EQ(displayEvents()[2].a, 500);
    displayEvents().clear();
    c.afterLapUpdate();
    EXPECT_TRUE(displayEvents().empty());
    // A car a lap down hears how many laps.
    sectorPassingRecord(c, 2, 0, 0, 11000);
    ASSERT_EQ(displayEvents().size(), 1u);
    EXPECT_EQ(displayEvents()[0].kind, kDisplayLapDiff);
    EXPECT_EQ(displayEvents()[0].a, 1);
}

// A lap-record input of full records into the given entries, at the given frame.
LapRecordInput fullRecordsInto(std::vector<LapRecordEntry>& entries, int32_t frame) {
    LapRecordInput input;
    input.entries = entries.data();
    input.entryCount = int32_t(entries.size());
    input.fullRecords = 1;
    input.frameCounter = frame;
    return input;
}

TEST_F(ConductorTest, RecordingRunWritesLapRecordEntries) {
    fx.addCars(1);
    ScriptedConductor c;
    c.timed = 1;
    fx.start(c);
    std::vector<LapRecordEntry> entries(4);
    LapRecordInput input = fullRecordsInto(entries, 120);
    c.lapInputs[0] = &input;
    fx.organization.recordingRun = 1;
    fx.organization.fullRecord = 1;
    CarDynamics& car = c.car(0);
    car.raceState = 0;
    car.driverKind = 0;
    c.raceClock = 3000;
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    c.lap(0);
    EXPECT_EQ(entries[0].rest, 25);
    EXPECT_FLOAT_EQ(entries[0].fraction, 0.5f);
    EXPECT_EQ(entries[0].startFrame, 120);
    EXPECT_EQ(entries[0].clockPhase, (3000 + 50) % 3);
    EXPECT_EQ(std::memcmp(entries[0].car, &car, 64), 0);

    input.frameCounter = 3720;
    car.lapStart = 1008;
    car.courseDistance = 2990.0f;
    c.distance[0] = 10.0f;
    c.raceClock = 183000;
    fx.organization.queue.clear();
    c.lap(0);
    EXPECT_EQ(fx.organization.eventCount(13), 1);
    EXPECT_EQ(entries[0].lapTime, int((183000 + 25) / 3 - 1008));
    EXPECT_EQ(entries[0].lapFrames, 3600);
}

// A standing start with full records writes lap-record entry 0 of a timed car on the last frame
// of the countdown: the whole tick (fraction 1) and no units left over. Not before that frame,
// nor without full records.
TEST_F(ConductorTest, StandingStartRecordsItsFirstEntryAsTheCountdownEnds) {
    fx.addCars(1);
    const struct {
        int countdown, full;
        bool written;
    } cases[] = {{1, 1, true}, {2, 1, false}, {0, 1, false}, {1, 0, false}};
    for (const auto& k : cases) {
        DynamicsConductorMachineTest c;
        fx.start(c);
        ASSERT_EQ(c.isStandingStart(), 1);
        std::vector<LapRecordEntry> entries(2);
        for (auto& e : entries) e.rest = 77, e.fraction = -1.0f;
        LapRecordInput input = fullRecordsInto(entries, 90);
        c.lapInputs[0] = &input;
        fx.organization.fullRecord = k.full;
        fx.organization.countdownFrames = k.countdown;
        CarDynamics& car = c.car(0);
        car.raceState = 0;
        car.driverKind = 0;
        c.advanceClock();
        SCOPED_TRACE(testing::Message() << "countdown " << k.countdown << ", full records " << k.full);
        EXPECT_EQ(entries[0].rest, k.written ? 0 : 77);
        EXPECT_EQ(entries[0].fraction, k.written ? 1.0f : -1.0f);
        if (k.written) {
            EXPECT_EQ(entries[0].startFrame, 90);
        }
        EXPECT_EQ(entries[1].rest, 77);
    }
}

TEST_F(ConductorTest, SnapshotFromADamagedEntryStaysInsideTheRecord) {
    fx.addCars(1);
    ScriptedConductor c;
    fx.start(c);
    LapRecordEntry entry;
    c.saveCarSnapshot(entry, 0);
    CarDynamics damaged;
    std::memcpy(static_cast<void*>(&damaged), entry.car, kCarSnapshotBytes);
    damaged.params.engine.torque.header.count = 100000;
    damaged.params.engine.torque.header.xOffset = 0x40000000;
    damaged.params.tyreSet[2].slip.yOffset = -0x40000000;
    damaged.params.tyreIndex[1][3] = 200;
    damaged.params.gearbox.gearCount = 90;
    damaged.gear = 200;
    damaged.sector = 99;
    damaged.roadSection = 1234567;
    damaged.probe[2].section = -77;
    damaged.wheel[1].surface = 250;
    damaged.organization = 0xDEAD;
    damaged.carIndex = 9;
    std::memcpy(entry.car, &damaged, kCarSnapshotBytes);
    entry.rest = 30;
    c.raceClock = 3000;
    c.restoreCarSnapshot(0, entry);
    const CarDynamics& car = c.car(0);
    EXPECT_EQ(car.organization, DynamicsConductor::kOrganizationLink);
    EXPECT_EQ(car.carIndex, 0);
    EXPECT_EQ(car.params.engine.torque.header.count, 16);
    EXPECT_EQ(car.params.engine.torque.header.xs(), car.params.engine.torque.x);
    EXPECT_EQ(car.params.tyreSet[2].slip.ys(), car.params.tyreSet[2].mu);
    EXPECT_LE(car.params.tyreIndex[1][3], 5);
    EXPECT_LE(car.params.gearbox.gearCount, 7);
    EXPECT_LE(car.gear, car.params.gearbox.gearCount);
    EXPECT_LE(car.sector, 4);
    EXPECT_EQ(car.roadSection, -1);
    EXPECT_EQ(car.probe[2].section, -1);
    EXPECT_LT(car.wheel[1].surface, 16);
    EXPECT_EQ(car.lapStart, (30u + 3000u) / 3u);
    (void)car.params.engine.torque.at(500.0f);
}

TEST_F(ConductorTest, RollingStartAtAHundredGivesTheGearAndAClampedEngine) {
    struct Case {
        std::vector<int> ratios;
    };
    for (const auto& ratios : {std::vector<int>{3300, 3500, 2100, 1450, 1100, 900}, std::vector<int>{3300, 3500}}) {
        RaceFixture f;
        fixtureRows().ratios = ratios;
        f.addCars(1);
        DynamicsConductor c;
        c.options.launchSpeed = 100;
        f.start(c);
        const CarDynamics& car = c.car(0);
        EXPECT_FLOAT_EQ(car.speed, 100.0f * 0.2777778f);
        const auto& g = car.params.gearbox;
        // The lowest gear whose road speed at the upshift rpm less 500 is above the speed: the
        // engine's angular speed over the gear's ratio per metre of the driven tyre's radius.
        int want = g.gearCount;
        for (int i = 1; i <= g.gearCount; ++i) {
            if ((g.shiftRpm[0] - 500.0) * 2.0 * 3.14159265358979 / 60.0 / g.ratio[i] * g.tyreRadius[g.primaryAxle] > car.speed) {
                want = i;
                break;
            }
        }
        if (g.gearCount <= 1) want = g.gearCount;
        EXPECT_EQ(car.gear, want) << ratios.size();
        const float rad = 0.10471976f;
        EXPECT_GE(car.engineSpeed, car.params.engine.idleRpm * rad);
        EXPECT_LE(car.engineSpeed, car.params.engine.revLimitRpm * rad + 1e-3f);
        if (ratios.size() == 2) {
            EXPECT_FLOAT_EQ(car.engineSpeed, car.params.engine.revLimitRpm * rad);
        }
        EXPECT_EQ(car.clutchState, 1);
    }
}

// A rolling start from 200 m before the line puts the car on the computer cars' racing line
// there: the loop's centre line at 2800 m, on its last straight (z = 0, x = -200), moving.
TEST_F(ConductorTest, ARollingStartTakesItsPlaceOnTheRacingLine) {
    RaceFixture f;
    f.addCars(1);
    DynamicsConductorTimeTrial c;
    c.options.launchSpeed = 100;
    c.options.launchPoint = -200;
    f.start(c);
    const CarDynamics& car = c.car(0);
    EXPECT_NEAR(car.position[0], -200.0f, 3.0f);
    EXPECT_NEAR(car.position[1], 0.0f, 0.5f);
    EXPECT_NEAR(c.courseDistanceOfCar(0), 2800.0f, 3.0f);
    EXPECT_FLOAT_EQ(car.speed, 100.0f * 0.2777778f);
}

class PitStartConductor : public DynamicsConductor {
public:
    void startPlacement(int i, int& kind, float&, float&) override { kind = i == 0 ? 6 : 7; }
};

TEST_F(ConductorTest, PitStartsWaitInTheirPitBoxes) {
    fx.addCars(2);
    PitStartConductor c;
    fx.start(c);
    for (int i = 0; i < 2; ++i) {
        const CarDynamics& car = c.car(i);
        EXPECT_EQ(car.raceState, 3) << i;
        EXPECT_EQ(car.pitHold, 120) << i;
        float p[3], h;
        int32_t s;
        ASSERT_TRUE(c.pitStart(i, p, h, s));
        EXPECT_FLOAT_EQ(car.position[0], p[0]) << i;
        EXPECT_FLOAT_EQ(car.yaw, h) << i;
    }
    EXPECT_EQ(c.car(0).sector, 0);
    EXPECT_EQ(c.car(0).lap, 0);
}

// Pit starts: cars 0 and 1 by kind 6, cars 2 and 3 by kind 7.
class PitKindsConductor : public DynamicsConductor {
public:
    void startPlacement(int i, int& kind, float&, float&) override { kind = i < 2 ? 6 : 7; }
};

// The lap state a pit start leaves on the 3000 m loop (checkpoints at 1000 m and 2000 m). A
// pit-box start (kind 6) has crossed nothing yet: lap 0, checkpoint 0, and once backwards across
// the line when its box lies past half the lap. Kind 7 takes the common rule: the next checkpoint
// is the first one beyond the car, with lap 1; beyond the last one the car stands behind the line
// (lap 0, checkpoint 0).
TEST_F(ConductorTest, PitStartsLeaveTheLapAndCheckpointOfTheirKind) {
    fx.addCars(4);
    PitKindsConductor c;
    fx.start(c);
    for (int i = 0; i < 4; ++i) {
        const CarDynamics& car = c.car(i);
        SCOPED_TRACE(testing::Message() << "car " << i << " at " << car.courseDistance);
        EXPECT_EQ(car.raceState, 3);
        if (i < 2) {
            EXPECT_EQ(car.lap, 0);
            EXPECT_EQ(car.sector, 0);
            EXPECT_EQ(car.lapsBack, car.courseDistance > 1500.0f ? 1 : 0);
        } else {
            const bool pastLast = car.courseDistance > 2000.0f;
            EXPECT_EQ(car.lap, pastLast ? 0 : 1);
            EXPECT_EQ(car.sector, pastLast ? 0 : car.courseDistance > 1000.0f ? 1 : 0);
            EXPECT_EQ(car.lapsBack, 0);
        }
    }
}

TEST_F(ConductorTest, BattleTyreWearOptionTurnsTyreWearOnExceptOnDirt) {
    struct Case {
        int wear, kind;
        float maxWear, goodWear;
    };
    for (const Case k : {Case{1, 0, 210000.0f, 180000.0f}, Case{0, 0, 0.0f, 0.0f}, Case{1, 2, 0.0f, 0.0f}}) {
        RaceFixture f;
        static int wear, kind;
        wear = k.wear, kind = k.kind;
        conductorServices().battleTyreWear = [](const RaceOrganization&) { return wear; };
        conductorServices().courseKind = [](const RaceOrganization&) { return kind; };
        f.addCars(2);
        DynamicsConductorBattle2P c;
        f.start(c);
        EXPECT_EQ(c.tyreWearParams.maxWear, k.maxWear) << k.wear << " " << k.kind;
        EXPECT_EQ(c.tyreWearParams.goodWear, k.goodWear) << k.wear << " " << k.kind;
        if (k.maxWear != 0.0f) {
            EXPECT_EQ(c.car(0).wheel[0].tyreWear, -20000.0f);  // new tyres start before their wear
            EXPECT_FLOAT_EQ(c.car(0).wheel[0].wearGrip, 0.94f);
        }
    }
}

TEST_F(ConductorTest, FreePracticeStartsFromThePitsAndOrdersByBestLap) {
    fx.addCars(16);
    fx.cars[3]->bestLap = 61000;
    DynamicsConductorFreePractice c;
    fx.start(c);
    EXPECT_EQ(c.car(0).raceState, 3);  // car 0 waits in its pit box
    EXPECT_EQ(c.car(3).bestLap, 61000u);  // the entry's stored best
    struct Case {
        int car;
        float distance;
    };
    // d = 2980 m of room; with 16 cars the ones beyond the fifth spread from 1300 m on.
    for (const Case k : {Case{1, -500.0f}, Case{5, -1300.0f}, Case{6, -(1300.0f + 1680.0f / 11.0f)},
                         Case{15, -(1300.0f + 1680.0f * 10.0f / 11.0f)}}) {
        int kind = 0;
        float distance = 0.0f, speed = 0.0f;
        c.startPlacement(k.car, kind, distance, speed);
        EXPECT_EQ(kind, 5) << k.car;
        EXPECT_FLOAT_EQ(speed, 120.0f) << k.car;
        EXPECT_NEAR(distance, k.distance, 1e-3) << k.car;
    }
    int kind = 0;
    float distance = 1.0f, speed = 0.0f;
    c.startPlacement(0, kind, distance, speed);
    EXPECT_EQ(kind, 6);  // the pit box
    EXPECT_EQ(distance, 0.0f);
    for (int i = 0; i < 16; ++i) c.car(i).bestLap = kNoRaceTime;
    c.car(7).bestLap = 70000;
    c.car(2).bestLap = 65000;
    c.car(9).bestLap = 70000;
    c.sortOrder();
    EXPECT_EQ(c.order[0], 2);
    EXPECT_EQ(c.order[1], 7);
    EXPECT_EQ(c.order[2], 9);  // equal best laps keep their order
    EXPECT_EQ(c.car(9).racePosition, 3);
    EXPECT_EQ(c.currentLapTime(0), 0u);  // before its first lap
}

// Free practice places its cars by their grid numbers; a damaged grid (two cars on one place, a
// place out of range) leaves places open, which the cars not yet placed take in index order.
TEST_F(ConductorTest, FreePracticeFillsTheGridsOpenPlacesInIndexOrder) {
    fx.addCars(4);
    DynamicsConductorFreePractice c;
    fx.start(c);
    const struct {
        int numbers[4];
        int order[4];
    } cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 3}},
        {{3, 2, 1, 0}, {3, 2, 1, 0}},
        {{1, 1, 0, 3}, {2, 0, 1, 3}},   // car 1 finds place 1 taken: the first open one is 2
        {{9, -1, 0, 0}, {2, 0, 1, 3}},  // out of range and doubled
    };
    for (const auto& k : cases) {
        for (int i = 0; i < 4; ++i) fx.organization.entry(i)->startNumber = k.numbers[i];
        c.resetOrder();
        for (int place = 0; place < 4; ++place) {
            EXPECT_EQ(c.order[place], k.order[place]) << k.numbers[0] << k.numbers[1] << k.numbers[2] << k.numbers[3];
            EXPECT_EQ(c.car(c.order[place]).racePosition, place + 1);
        }
    }
}

// A single-player race with start style 3 rolls every car off at 80 km/h; only the player's car
// (car 0) gets the driven start (kind 8), the others keep the kind they were given.
TEST_F(ConductorTest, SinglePlayerRollingStartDrivesOnlyThePlayersCar) {
    fx.addCars(3);
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    fx.organization.startStyle = 3;
    for (int car = 0; car < 3; ++car) {
        int kind = 4;
        float distance = -25.0f, speed = 0.0f;
        c.startPlacement(car, kind, distance, speed);
        EXPECT_EQ(kind, car == 0 ? 8 : 4) << car;
        EXPECT_FLOAT_EQ(speed, 80.0f) << car;
        EXPECT_FLOAT_EQ(distance, -25.0f) << car;
    }
}

// Before a race's row overwrites them, a single-player race has its own built-in options: a
// rolling start at 80 km/h and a mild catch-up both ways.
TEST(ConductorDefaults, SinglePlayerStartsFromItsBuiltInOptions) {
    const DynamicsConductorSinglePlayer c;
    EXPECT_EQ(c.options.launchSpeed, 80);
    EXPECT_EQ(c.options.enemyDtMasterVolume, 100);
    EXPECT_EQ(c.options.enemyBoostType, 2);
    EXPECT_EQ(c.options.fastEnemyRestrainMax, 10);
    EXPECT_EQ(c.options.fastEnemyRestrainThreshold1, 15);
    EXPECT_EQ(c.options.fastEnemyRestrainThreshold2, 3);
    EXPECT_EQ(c.options.slowEnemyBoostMax, 10);
    EXPECT_EQ(c.options.slowEnemyBoostThreshold1, 20);
    EXPECT_EQ(c.options.slowEnemyBoostThreshold2, 4);
    EXPECT_EQ(c.options.twPitTireGripDown, 100);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.options.enemyMuVolumeF[i], 100) << i;
        EXPECT_EQ(c.options.enemySkillA[i], 100) << i;
    }
}

// At a checkpoint a free-practice car is shown its gap to the stored split of that checkpoint,
// for a lap without a rule flag and when a split is stored; then the checkpoint report.
TEST_F(ConductorTest, FreePracticeCheckpointShowsTheGapToTheStoredSplit) {
    fx.addCars(1);
    DynamicsConductorFreePractice c;
    fx.start(c);
    fx.organization.bestTimes.times[0] = 20000;
    fx.organization.bestTimes.times[1] = 41000;
    struct Case {
        int checkpoint, ruleFlags;
        uint32_t lapTime;
        std::vector<int> gaps;
    };
    const Case cases[] = {
        {0, 0, 21500, {1500}}, {1, 0, 40000, {-1000}}, {0, 2, 21500, {}}, {2, 0, 60000, {}},  // nothing stored at 2
    };
    for (const Case& k : cases) {
        c.car(0).ruleFlags = uint8_t(k.ruleFlags);
        displayEvents().clear();
        c.checkpointPassed(0, 1, k.checkpoint, 0, 0, k.lapTime);
        std::vector<int> gaps;
        bool reported = false;
        for (const auto& e : displayEvents()) {
            if (e.kind == kDisplayTimeDiff) gaps.push_back(e.a);
            reported = reported || e.kind == kDisplayCheckPoint;
        }
        EXPECT_EQ(gaps, k.gaps) << k.checkpoint << " " << k.ruleFlags;
        EXPECT_TRUE(reported);
    }
}

// The checkpoint report of every kind that passes it on as it is carries the lap before the one
// being driven and the checkpoint's index (the race's, free practice's, free run's and the machine
// test's): a car passing checkpoint 1 on its third lap shows lap 2.
TEST_F(ConductorTest, CheckpointReportsCarryThePreviousLapAndTheCheckpoint) {
    fx.addCars(1);
    DynamicsConductor race;
    DynamicsConductorFreePractice practice;
    DynamicsConductorFreeRun freeRun;
    DynamicsConductorMachineTest machine;
    DynamicsConductor* kinds[] = {&race, &practice, &freeRun, &machine};
    for (DynamicsConductor* c : kinds) {
        fx.start(*c);
        displayEvents().clear();
        c->checkpointPassed(0, 3, 1, 0, 0, 21500);
        std::vector<std::pair<int, int>> reports;  // {lap, checkpoint}
        for (const auto& e : displayEvents()) {
            if (e.kind == kDisplayCheckPoint) reports.push_back({e.a, e.b});
        }
        EXPECT_EQ(reports, (std::vector<std::pair<int, int>>{{2, 1}})) << (c - kinds[0]);
    }
    // A licence test counts its checkpoints through all its laps: checkpoint 1 of the third lap
    // is the run's checkpoint 2 x the count + 1.
    DynamicsConductorLicense licence;
    fx.start(licence);
    const int n = licence.checkpointCountOp();
    ASSERT_GT(n, 1);
    displayEvents().clear();
    licence.checkpointPassed(0, 3, 1, 0, 0, 21500);
    std::vector<int> indices;
    for (const auto& e : displayEvents()) {
        if (e.kind == kDisplayCheckPoint) indices.push_back(e.b);
    }
    EXPECT_EQ(indices, std::vector<int>{2 * n + 1});
}

// Free practice tells the player of a lap faster than the session's best (information kind 2)
// and of car 0 crossing the start line (kind 3); a slower lap and the other cars' crossings
// tell nothing.
TEST_F(ConductorTest, FreePracticeTellsANewBestLapAndTheSessionsStart) {
    fx.addCars(2);
    DynamicsConductorFreePractice c;
    fx.start(c);
    fx.organization.bestTimes.times[LapSplitTimes::kLap] = 62000;
    auto informations = [] {
        std::vector<std::pair<int, int>> kinds;  // {car, kind}
        for (const auto& e : displayEvents()) {
            if (e.kind == kDisplayInformation) kinds.push_back({e.car, e.a});
        }
        return kinds;
    };
    const uint32_t best = 62000;
    struct Case {
        int car;
        uint32_t lapTime;
        std::vector<std::pair<int, int>> told;
    };
    const Case cases[] = {{0, best - 1, {{0, 2}}}, {1, best - 500, {{1, 2}}}, {0, best, {}}, {0, best + 1, {}}};
    for (const Case& k : cases) {
        displayEvents().clear();
        c.lapCompleted(k.car, 2, 0, 200000, k.lapTime, 0, 0.0f);
        EXPECT_EQ(informations(), k.told) << k.car << " " << k.lapTime;
    }
    displayEvents().clear();
    c.startLinePassed(1, 1000, 0, 0.0f);
    EXPECT_TRUE(informations().empty());
    c.startLinePassed(0, 1000, 0, 0.0f);
    EXPECT_EQ(informations(), (std::vector<std::pair<int, int>>{{0, 3}}));
}

// The gap to the best lap is shown for a clean lap only: a penalty spoils it.
TEST_F(ConductorTest, APenaltyLapShowsNoGapToTheBest) {
    fx.addCars(1);
    DynamicsConductorFreePractice c;
    fx.start(c);
    fx.organization.bestTimes.times[LapSplitTimes::kLap] = 62000;
    for (int flags : {0, 1, 2}) {
        displayEvents().clear();
        c.car(0).ruleFlags = uint8_t(flags);
        c.lapCompleted(0, 2, 0, 200000, 63500, 0, 0.0f);
        std::vector<int> gaps;
        for (const auto& e : displayEvents()) {
            if (e.kind == kDisplayTimeDiff) gaps.push_back(e.a);
        }
        EXPECT_EQ(gaps, flags == 0 ? std::vector<int>{1500} : std::vector<int>{}) << flags;
    }
}

class TimeTrialScripted : public DynamicsConductorTimeTrial {
public:
    float courseDistanceOfCar(int) const override { return next; }
    void lap(int car) { lapUpdate(car); }
    float next = 0.0f;
};

TEST_F(ConductorTest, TimeTrialLapFinishesTheRunAndSetsTheRecord) {
    fx.addCars(1);
    TimeTrialScripted c;
    fx.start(c);
    CarDynamics& car = c.car(0);
    car.noCollision = 0;
    car.driverKind = 0;
    car.lap = 1;
    car.raceState = 0;
    car.lapStart = 1000;
    fx.organization.recordTime = 70000;
    fx.organization.recordPlace = 0;
    fx.organization.queue.clear();
    car.courseDistance = 2990.0f;
    c.next = 10.0f;
    c.raceClock = 195000;  // 65008 ms at the crossing
    c.lap(0);
    EXPECT_EQ(car.raceState, 1);  // finished at half speed: automatic driving
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(fx.organization.eventCount(5), 1);
    EXPECT_EQ(fx.organization.eventCount(19), 1);
    EXPECT_EQ(fx.organization.newRecord, 1);
    EXPECT_EQ(c.currentLapTime(0), car.bestLap);
    c.onRaceEnd();
    EXPECT_EQ(fx.organization.saveGhost, 1);
}

// At the end of a timed run the player's recording decides: one of more than 35999 frames, or
// one that ran out, keeps no record and no ghost; a shorter one keeps its record and saves the
// ghost when car 0 has a best lap.
TEST_F(ConductorTest, ATimedRunTooLongForItsRecordingKeepsNoRecord) {
    struct Case {
        int32_t frames;
        bool ended;
        int newRecord, saveGhost;
    };
    const Case cases[] = {{35999, false, 1, 1}, {36000, false, 0, 0}, {90000, false, 0, 0}, {1200, true, 0, 0}};
    fx.addCars(1);
    RaceFixture& race = fx;
    for (int kind = 0; kind < 2; ++kind) {
        for (const Case& k : cases) {
            SCOPED_TRACE(testing::Message() << (kind == 0 ? "time trial" : "licence") << " " << k.frames << (k.ended ? " ended" : ""));
            std::unique_ptr<DynamicsConductor> c;
            if (kind == 0) {
                c = std::make_unique<DynamicsConductorTimeTrial>();
            } else {
                c = std::make_unique<DynamicsConductorLicense>();
            }
            LapRecordInput playerIn;
            playerIn.frameCounter = k.frames;
            playerIn.ended = k.ended ? 1 : 0;
            c->lapInputs[0] = &playerIn;
            race.start(*c);
            c->car(0).bestLap = 64000;
            race.organization.newRecord = 1;
            race.organization.saveGhost = 0;
            c->onRaceEnd();
            EXPECT_EQ(race.organization.newRecord, k.newRecord);
            EXPECT_EQ(race.organization.saveGhost, k.saveGhost);
        }
    }
}

// With a second car the ghost is saved only when that car is no rival player or car 0 beat it: a
// computer car or a ghost (no collisions) never keeps car 0's run from becoming the ghost.
TEST_F(ConductorTest, ATimedRunsGhostIsSavedUnlessARivalPlayerWasFaster) {
    struct Case {
        const char* name;
        int driverKind, noCollision;
        uint32_t rivalBest;
        int saveGhost;
    };
    const Case cases[] = {
        {"a faster rival player", 0, 0, 63000, 0}, {"a slower rival player", 0, 0, 65000, 1},
        {"a faster computer car", 1, 0, 63000, 1}, {"a faster ghost", 0, 1, 63000, 1},
    };
    fx.addCars(3);
    for (const Case& k : cases) {
        DynamicsConductorTimeTrial c;
        LapRecordInput playerIn;
        playerIn.frameCounter = 1200;
        c.lapInputs[0] = &playerIn;
        fx.start(c);
        c.car(0).bestLap = 64000;
        c.car(1).bestLap = k.rivalBest;
        c.car(1).driverKind = uint8_t(k.driverKind);
        c.car(1).noCollision = uint8_t(k.noCollision);
        c.car(2).driverKind = 0;
        c.car(2).noCollision = 1;
        fx.organization.saveGhost = 0;
        c.onRaceEnd();
        EXPECT_EQ(fx.organization.saveGhost, k.saveGhost) << k.name;
    }
}

// The machine test keeps a record and a ghost of its timed runs only (0-400 m and 0-1000 m); its
// top-speed run keeps its speed alone. A lap line means nothing to it.
TEST_F(ConductorTest, TheMachineTestKeepsAGhostOfItsTimedRunsOnly) {
    struct Case {
        int laps;  // the test: 1 the 0-400 m, 2 the 0-1000 m, 0, 3 and above top speed
        int32_t frames;
        int newRecord, saveGhost;
    };
    const Case cases[] = {{1, 1200, 1, 1}, {2, 1200, 1, 1}, {1, 36000, 0, 0}, {0, 1200, 1, 0}, {3, 1200, 1, 0}, {5, 36000, 1, 0}};
    fx.addCars(1);
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "test " << k.laps << ", " << k.frames << " frames");
        DynamicsConductorMachineTest c;
        LapRecordInput playerIn;
        playerIn.frameCounter = k.frames;
        c.lapInputs[0] = &playerIn;
        fx.start(c);
        c.options.laps = k.laps;
        c.car(0).bestLap = 12500;
        fx.organization.newRecord = 1;
        fx.organization.saveGhost = 0;
        c.lapCompleted(0, 1, 12500, 12500, 12500, 0, 0.0f);
        intptr_t value = 0;
        for (int event = 0; event < 32; ++event) EXPECT_EQ(fx.organization.takeAndRemoveEvent(event, &value), 0) << event;
        c.onRaceEnd();
        EXPECT_EQ(fx.organization.newRecord, k.newRecord);
        EXPECT_EQ(fx.organization.saveGhost, k.saveGhost);
    }
}

TEST_F(ConductorTest, TimeTrialRunFailsWhenTheCarLeavesTheCourse) {
    fx.addCars(1);
    DynamicsConductorTimeTrial c;
    fx.start(c);
    CarDynamics& car = c.car(0);
    car.raceState = 0;
    car.finished = 0;
    fx.organization.startPending = 0;
    fx.organization.countdownFrames = 0;
    fx.organization.queue.clear();
    c.afterCarStages();
    EXPECT_EQ(fx.organization.eventCount(10), 0);
    car.ruleFlags = 2;
    c.afterCarStages();
    EXPECT_EQ(fx.organization.eventCount(10), 1);
    EXPECT_EQ(car.raceState, 7);  // the finishing drive in the pit lane
    EXPECT_TRUE(car.finished);
}

TEST_F(ConductorTest, CarsAskTheRunningConductorForLapTimeAndCompletion) {
    fx.addCars(2);
    auto kept = std::make_unique<CarDynamics>();
    {
        ScriptedConductor c;
        fx.start(c);
        c.raceClock = 30000;  // 10 s
        CarDynamics& car = c.car(1);
        car.lapStart = 100;
        EXPECT_EQ(dynamics::carConductorQuery(car), 9900u);
        c.options.laps = 2;
        c.options.timeLimit = 0;
        car.lapsBack = 0;
        car.lap = 2;
        car.courseDistance = 2000.0f;  // past half the course: the second lap is its last
        EXPECT_TRUE(c.raceComplete(1));
        car.courseDistance = 100.0f;  // before half: one lap more
        EXPECT_FALSE(c.raceComplete(1));
        car.lapsBack = 1;
        car.lap = 9;
        EXPECT_FALSE(c.raceComplete(1));
        *kept = car;
    }
    // Once its conductor is gone a car's query answers the empty time.
    EXPECT_EQ(dynamics::carConductorQuery(*kept), dynamics::kNoLapTime);
}

TEST_F(ConductorTest, GhostRestartsFromItsRecordedLapStart) {
    fx.addCars(2);
    DynamicsConductorFreeRun c;
    fx.start(c);
    std::vector<LapRecordEntry> entries(2);
    LapRecordInput in;
    in.entries = entries.data();
    in.entryCount = 2;
    CarDynamics& ghost = c.car(1);
    ghost.courseDistance = 123.0f;
    c.saveCarSnapshot(entries[0], 1);
    entries[0].fraction = 0.7f;
    entries[0].rest = 15;
    ghost.courseDistance = 2900.0f;
    c.raceClock = 3000;
    const uint32_t clock = c.raceClock;
    ghostRestart(c, &in, 1, 3, 0.2f);
    EXPECT_EQ(ghost.lap, 3);
    EXPECT_EQ(in.current, 1);
    EXPECT_EQ(ghost.lapStart, (15u + 3000u) / 3u);
    EXPECT_FLOAT_EQ(ghost.phase, 0.5f);  // 0.2 - 0.7, a tick later
    EXPECT_EQ(c.raceClock, clock);       // the ghost's part-tick leaves the clock alone
    // An ended recording leaves the ghost where it is.
    in.ended = 1;
    ghost.lap = 7;
    ghostRestart(c, &in, 1, 4, 0.2f);
    EXPECT_EQ(ghost.lap, 7);
}

TEST_F(ConductorTest, FreeRunLapBeatingTheStoredBestBecomesTheGhost) {
    fx.addCars(2);
    DynamicsConductorFreeRun c;
    std::vector<LapRecordEntry> player(4), ghost(4);
    LapRecordInput playerIn, ghostIn;
    playerIn.entries = player.data();
    playerIn.entryCount = 4;
    playerIn.frameCounter = 4000;
    ghostIn.entries = ghost.data();
    ghostIn.entryCount = 4;
    ghost[0].lapTime = 0;
    c.lapInputs[0] = &playerIn;
    c.lapInputs[1] = &ghostIn;
    fx.start(c);
    EXPECT_EQ(uint32_t(ghost[0].lapTime), dynamics::kNoLapTime);  // a best without a time is none
    ghost[0].lapTime = 70000;
    CarDynamics& car = c.car(0);
    car.ruleFlags = 0;
    c.lapCompleted(0, 2, 0, 130000, 65000, 10, 0.4f);
    EXPECT_EQ(fx.organization.newRecord, 1);
    EXPECT_EQ(fx.organization.saveGhost, 1);
    EXPECT_EQ(car.bestLap, 65000u);
    EXPECT_EQ(car.lapStart, 130000u);
    EXPECT_EQ(ghostIn.current, 1);  // the ghost restarted from its first entry
    // A slower lap keeps the stored best.
    fx.organization.newRecord = 0;
    c.lapCompleted(0, 3, 0, 200000, 70000, 10, 0.4f);
    EXPECT_EQ(fx.organization.newRecord, 0);
    // A lap past the recording's room keeps no time in it.
    playerIn.frameCounter = 36000;
    c.lapCompleted(0, 4, 0, 260000, 60000, 10, 0.4f);
    EXPECT_EQ(fx.organization.newRecord, 0);
}

// The hybrid (four-wheel drive of type 5) starts with a full battery and its energy-flow
// indicator is cleared every frame; another car has no battery and its indicator is its own.
TEST_F(ConductorTest, TheHybridStartsWithAFullBatteryAndClearsItsFlowEachFrame) {
    fx.addCars(2);
    conductorServices().entrySpec = [](const RaceEntryCar& e, int, int, dynamics::CarSpec& spec) {
        spec = specFromRows(fixtureRows());
        fitRoadTyres(spec);
        fitSuspension(spec);
        if (e.startNumber == 0) spec.layout = dynamics::kLayout4WD, spec.type4WD = 5;
        return true;
    };
    DynamicsConductorSinglePlayer c;
    c.car(0).hybridFlow = c.car(1).hybridFlow = 30;  // left from an earlier race
    fx.start(c);
    ASSERT_EQ(c.car(0).hybrid, 1);
    EXPECT_EQ(c.car(0).hybridFlow, 0);
    EXPECT_EQ(c.car(1).hybridFlow, 0);
    EXPECT_EQ(c.car(0).batteryEnergy, 1125.0f);
    EXPECT_EQ(c.car(0).batteryCapacity, 1125.0f);
    EXPECT_EQ(c.car(1).batteryEnergy, 0.0f);
    EXPECT_EQ(c.car(1).batteryCapacity, 0.0f);
    // Standing on the grid the hybrid's shaft motor only charges: the frame's flow is its own,
    // whatever the last frame left.
    c.car(0).hybridFlow = -100;
    c.car(1).hybridFlow = -20;
    c.step(0);
    EXPECT_GE(c.car(0).hybridFlow, 0);
    EXPECT_EQ(c.car(1).hybridFlow, -20);
}

// An input that gives the same controls every tick and keeps what the race records into it.
class SteadyInput : public RaceEntryInput {
public:
    bool inUse() const override { return true; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override {
        out = controls;
        ++reads;
    }
    void recordInto(const RaceControls& c) override { recorded.push_back(c); }
    void setActuators(const uint8_t bytes[3]) override { std::memcpy(actuators, bytes, 3); }
    RaceControls controls{};
    uint8_t actuators[3] = {};
    int reads = 0;
    std::vector<RaceControls> recorded;
    AutomobileControlRecord::Manager manager;
};

TEST_F(ConductorTest, ThePlayersCarIsDrivenByItsEntrysInput) {
    fx.addCars(2);
    SteadyInput player;
    player.controls.throttle = 1;  // the accelerator held
    player.controls.steer = 2;     // and steering with a button
    fx.cars[0]->input = &player;
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    ASSERT_EQ(c.car(0).driverKind, 0);
    c.car(0).raceState = 0;  // the player drives from the first tick (no automatic start)
    // The made-up car has no steering: give it a lock and a range.
    c.car(0).params.steerLock = 0.6f;
    for (float& y : c.car(0).params.steer[dynamics::kSteerPad].y) y = 0.5f;
    c.car(0).params.steer[dynamics::kSteerPad].link(1);
    for (int t = 0; t < 6; ++t) c.step(0);
    EXPECT_EQ(player.reads, 6);  // once a tick
    EXPECT_EQ(c.car(0).throttlePedal, 1.0f);
    EXPECT_EQ(c.car(0).engineThrottle, 1.0f);
    EXPECT_GT(c.car(0).steer, 0.0f);
    // The opponent has no input: the computer driver drives it (without a course, straight on at full
    // throttle).
    EXPECT_EQ(c.car(1).driverKind, 2);
    EXPECT_EQ(c.car(1).throttlePedal, 1.0f);
    // The car's actuator bytes are worked out in its step and go back to its input each tick:
    // stale bytes (a large motor above its 127) do not reach the pad.
    const uint8_t stale[3] = {10, 200, 77};
    std::memcpy(c.car(0).actuators, stale, 3);
    c.step(0);
    EXPECT_EQ(std::memcmp(player.actuators, c.car(0).actuators, 3), 0);
    EXPECT_LE(player.actuators[1], 127);
    // Only the free run adds the player's controls to its ghost laps, and only live.
    EXPECT_TRUE(player.recorded.empty());
    for (int mode : {0, 1}) {
        DynamicsConductorFreeRun fr;
        fx.start(fr, mode);
        player.recorded.clear();
        fr.step(0);
        EXPECT_EQ(player.recorded.size(), mode == 0 ? 1u : 0u) << mode;
    }
    fx.cars[0]->input = nullptr;
}

// The player's car on the loop's straight for 180 ticks under steady controls.
struct DriveOutcome {
    float speed, distance, yaw;
};

DriveOutcome driveSteadily(RaceFixture& fx, int16_t throttle, int16_t steer) {
    SteadyInput player;
    player.controls.throttle = throttle;
    player.controls.steer = steer;
    fx.cars[0]->input = &player;
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    c.car(0).raceState = 0;
    // The made-up car has no steering: give it a lock and a range.
    c.car(0).params.steerLock = 0.6f;
    for (float& y : c.car(0).params.steer[dynamics::kSteerPad].y) y = 0.1f;
    c.car(0).params.steer[dynamics::kSteerPad].link(1);
    const float x0 = c.car(0).position[0], y0 = c.car(0).position[1], yaw0 = c.car(0).yaw;
    for (int t = 0; t < 180; ++t) c.step(0);
    const dynamics::CarDynamics& car = c.car(0);
    fx.cars[0]->input = nullptr;
    return {car.speed, std::hypot(car.position[0] - x0, car.position[1] - y0), car.yaw - yaw0};
}

TEST_F(ConductorTest, ThrottleDrivesThePlayersCarAwayAndSteeringTurnsIt) {
    fx.addCars(2);
    DriveOutcome runs[2][2];
    for (int throttle = 0; throttle < 2; ++throttle) {
        for (int steer = 0; steer < 2; ++steer) runs[throttle][steer] = driveSteadily(fx, int16_t(throttle), int16_t(steer * 2));
    }
    // The race starts rolling at 80 km/h. Off the throttle the car slows down; three seconds of
    // full throttle take it well above its start speed and further down the road.
    const float start = 80.0f / 3.6f;
    EXPECT_LT(runs[0][0].speed, start);
    EXPECT_GT(runs[1][0].speed, start + 15.0f / 3.6f);
    EXPECT_GT(runs[1][0].distance, runs[0][0].distance + 10.0f);
    // The road falls 0.5 m to the right over its 10 m width: unsteered, the car slides a little
    // down it and its heading follows, by far less than the steering turns it.
    EXPECT_NEAR(runs[0][0].yaw, 0.0f, 0.03f);
    EXPECT_NEAR(runs[1][0].yaw, 0.0f, 0.03f);
    // Steering to the left (positive) turns the heading the same way, with or without throttle.
    EXPECT_GT(runs[0][1].yaw, runs[0][0].yaw + 0.05f);
    EXPECT_GT(runs[1][1].yaw, runs[1][0].yaw + 0.05f);
}

// The demo disc's own car under full throttle, its build sheet made from the demo database as
// the game makes it: it drives away as its tyres and engine allow. The bounds come from the
// database's figures alone: the tyres' best grip (compound grip 100 % times the slip curve's top,
// 210 / 200) times g, and the engine's top torque (39.0 kgf m) through first gear (3.2 x 4.1) at
// the rim of a 205/45 R16 tyre (0.2955 m) over the car's weight (1200 kg), whichever is smaller.
TEST_F(ConductorTest, TheDemoCarDrivesAwayAsItsTyresAndEngineAllow) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    RaceDataBase race;
    ASSERT_TRUE(race.select(nameToCode("ARC_A1")));
    fx.addCars(1);
    ASSERT_TRUE(race.setupEntryCar(1, fx.cars[0]->information));  // car_b1 in stock form
    conductorServicesReset();  // the game's own build sheet from the car's parts
    SteadyInput player;
    player.controls.throttle = 1;
    fx.cars[0]->input = &player;
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 0;  // the demo race's standing start
    fx.start(c);
    dynamics::CarDynamics& car = c.car(0);
    ASSERT_EQ(car.frozen, 0) << "the car has a build sheet";
    car.raceState = 0;
    const float g = 9.80665f;
    const float grip = 1.0f * 210.0f / 200.0f * g;
    const float engine = 39.0f * g * 3.2f * 4.1f / 0.2955f / 1200.0f;
    const float most = std::min(grip, engine);
    float speed[4] = {};
    for (int second = 1; second <= 3; ++second) {
        for (int t = 0; t < 60; ++t) c.step(0);
        speed[second] = car.speed;
        const float gained = speed[second] - speed[second - 1];
        EXPECT_LE(gained, most * 1.05f) << "second " << second;
        EXPECT_GE(gained, most * 0.3f) << "second " << second;
    }
    EXPECT_GE(car.gear, 2);  // it has shifted up on the way
    EXPECT_GT(car.rpm, 3000);
    fx.cars[0]->input = nullptr;
}

// Plays a recording of controls, as a replay does.
class RecordedInput : public SteadyInput {
public:
    void read(RaceControls& out) override { player.nextFrame(out); }
    AutomobileControlRecord::Recorder player;
};

TEST_F(ConductorTest, TwoRunsOfTheSameRecordedControlsGiveTheSameCarsByteForByte) {
    fx.addCars(3);
    // Recorded controls: a launch, a lift, steering both ways, a brake and a shift request.
    std::vector<uint8_t> block(16384, 0);
    AutomobileControlRecord::Recorder rec;
    rec.attach(block.data(), uint32_t(block.size() - 8));
    rec.reset();
    const int frames = 400;
    for (int f = 0; f < frames + 1; ++f) {
        RaceControls r{};
        r.flags = 1 | 2;
        r.device = 3;
        r.throttle = int16_t(f < 250 ? 4096 : f < 300 ? 1500 : 0);
        r.steer = int16_t(f > 120 && f < 200 ? 1200 : f > 220 && f < 260 ? -900 : 0);
        r.brake = int16_t(f >= 300 ? 1 : 0);
        r.shift = int8_t(f == 150 ? 1 : 0);
        rec.record(r);
    }
    rec.finish();
    std::vector<uint8_t> records[2];
    for (auto& out : records) {
        RecordedInput player;
        player.player.attach(block.data(), uint32_t(block.size() - 8));
        player.player.reset();
        fx.cars[0]->input = &player;
        DynamicsConductorSinglePlayer c;
        fx.start(c);
        c.car(0).raceState = 0;
        for (int t = 0; t < frames; ++t) c.step(0);
        for (int i = 0; i < 3; ++i) {
            const auto* bytes = reinterpret_cast<const uint8_t*>(&c.car(i));
            out.insert(out.end(), bytes, bytes + sizeof(dynamics::CarDynamics));
        }
        EXPECT_GT(c.car(0).topSpeedReached, 30.0f / 3.6f);
        fx.cars[0]->input = nullptr;
    }
    ASSERT_EQ(records[0].size(), records[1].size());
    EXPECT_EQ(std::memcmp(records[0].data(), records[1].data(), records[0].size()), 0);
}

// An EVENT record of the race table, its rules at the columns' offsets.
std::vector<uint8_t> eventRecordOf(const std::vector<std::pair<int, int>>& bytes) {
    std::vector<uint8_t> row(504, 0);
    for (const auto& b : bytes) row[size_t(b.first)] = uint8_t(b.second);
    return row;
}

TEST(RaceRules, AnEventRecordGivesEveryRuleFromItsColumn) {
    // Offsets of the race table's record; each rule a value of its own.
    std::vector<std::pair<int, int>> bytes = {{408, 100}, {409, 5}, {410, 3}, {436, 90}, {437, 99}, {438, 2},
                                              {439, 11}, {440, 12}, {441, 13}, {442, 14}, {443, 15}, {444, 16},
                                              {445, 42}, {446, 30}, {447, 9}, {448, 2}, {449, 6}, {450, 30},
                                              {451, 5}, {480, 36}, {481, 15}, {484, 120}, {486, 0x38}, {487, 0xFF}};
    for (int i = 0; i < 24; ++i) bytes.push_back({412 + i, 50 + i});  // grips and skills by drive layout
    const std::vector<uint8_t> row = eventRecordOf(bytes);
    RaceRuleOptions o{};
    ASSERT_TRUE(raceRuleOptionsFromEventRow(row.data(), uint32_t(row.size()), o));
    EXPECT_EQ(o.launchSpeed, 100);
    EXPECT_EQ(o.laps, 5);
    EXPECT_EQ(o.licenseType, 3);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(o.enemyMuVolumeF[k], 50 + k);
        EXPECT_EQ(o.enemyMuVolumeR[k], 54 + k);
        EXPECT_EQ(o.enemySkillA[k], 58 + k);
        EXPECT_EQ(o.enemySkillB[k], 62 + k);
        EXPECT_EQ(o.enemySkillC[k], 66 + k);
        EXPECT_EQ(o.enemySkillC2[k], 70 + k);
    }
    EXPECT_EQ(o.enemyDtMasterVolume, 90);
    EXPECT_EQ(o.enemyBoostType, 2);
    EXPECT_EQ(o.fastEnemyRestrainMax, 11);
    EXPECT_EQ(o.fastEnemyRestrainThreshold1, 12);
    EXPECT_EQ(o.fastEnemyRestrainThreshold2, 13);
    EXPECT_EQ(o.slowEnemyBoostThreshold1, 14);  // the row keeps the boost's thresholds before its maximum
    EXPECT_EQ(o.slowEnemyBoostThreshold2, 15);
    EXPECT_EQ(o.slowEnemyBoostMax, 16);
    const uint8_t wear[9] = {o.twMaxTireWear,     o.twMaxTireGripDown,      o.twPitTireGripDown,
                             o.twInitialTireWear, o.twInitialTireGripDown,  o.twTerminalTireWear,
                             o.twTerminalTireGripDown, o.twGoodTireWear,    o.twGoodTireGripDown};
    const uint8_t wantWear[9] = {42, 30, 9, 2, 6, 30, 5, 36, 15};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(wear[i], wantWear[i]) << i;
    EXPECT_EQ(o.timeLimit, 120);
    EXPECT_EQ(o.launchPoint, -200);
    EXPECT_EQ(o.tyreWearMode, 0);  // the conductor's to set
    // A record cut short is not read at all.
    RaceRuleOptions kept{};
    kept.laps = 9;
    EXPECT_FALSE(raceRuleOptionsFromEventRow(row.data(), 503, kept));
    EXPECT_EQ(kept.laps, 9);
    EXPECT_FALSE(raceRuleOptionsFromEventRow(nullptr, 504, kept));
}

TEST_F(ConductorTest, TheEventsTyreWearNeedsItsGoodWearToTurnOn) {
    // The event's tyre-wear rules, with and without the good wear between terminal and maximum.
    struct Case {
        uint8_t good, goodGrip;
        bool on;
    };
    const Case cases[] = {{36, 15, true}, {0, 0, false}, {42, 15, false}, {36, 30, false}};
    for (const Case& k : cases) {
        raceDoubles().reset();
        RaceDoubles::Event e{kEvent, {}};
        const std::vector<uint8_t> row = eventRecordOf({{445, 42}, {446, 30}, {447, 9}, {448, 2}, {449, 6}, {450, 30},
                                                        {451, 5}, {480, k.good}, {481, k.goodGrip}, {409, 4}});
        ASSERT_TRUE(raceRuleOptionsFromEventRow(row.data(), uint32_t(row.size()), e.row.rules));
        raceDoubles().events.push_back(e);
        fx.organization.setRaceDataBase(new RaceDataBase());
        fx.organization.setEvent(kEvent);
        if (fx.cars.empty()) fx.addCars(2);
        DynamicsConductorSinglePlayer c;
        fx.start(c);
        EXPECT_EQ(c.options.laps, 4);
        EXPECT_EQ(c.options.tyreWearMode, 4);
        EXPECT_EQ(c.tyreWear().maxWear != 0.0f, k.on) << int(k.good) << " " << int(k.goodGrip);
        if (k.on) {
            EXPECT_FLOAT_EQ(c.tyreWear().maxWear, 420000.0f);
            EXPECT_FLOAT_EQ(c.tyreWear().goodWear, 360000.0f);
            EXPECT_FLOAT_EQ(c.tyreWear().goodGripLoss, 0.15f);
            EXPECT_FLOAT_EQ(c.tyreWear().pitGrip, 0.91f);
        }
    }
    fx.organization.setRaceDataBase(nullptr);
    raceDoubles().reset();
}

TEST_F(ConductorTest, TimedKindsEntrySetUp) {
    fx.addCars(3);
    fx.cars[0]->setupValue1 = 5;
    fx.cars[0]->setupValue2 = 6;
    fx.cars[1]->information.inputId = 1;  // the ghost's input
    DynamicsConductorTimeTrial tt;
    DynamicsConductorFreeRun fr;
    fx.start(tt);
    fx.start(fr);
    const struct {
        DynamicsConductor* c;
        int car, value, a, b, flag;
    } cases[] = {
        {&tt, 0, 6, 5, 0, 0}, {&tt, 1, 0, 0, 0, 1}, {&tt, 2, 0, 0, 1, 0},
        {&fr, 0, 6, 5, 0, 0}, {&fr, 1, 0, 0, 0, 2}, {&fr, 2, 0, 0, 2, 0},
    };
    for (const auto& k : cases) {
        int value = -1, a = -1, b = -1, flag = -1;
        k.c->entrySetup(k.car, value, a, b, flag);
        EXPECT_EQ(value, k.value) << k.car;
        EXPECT_EQ(a, k.a) << k.car;
        EXPECT_EQ(b, k.b) << k.car;
        EXPECT_EQ(flag, k.flag) << k.car;
    }
}

TEST_F(ConductorTest, LicenceRunFailsOffTheCourseAndFinishesAtTheLine) {
    fx.addCars(1);
    DynamicsConductorLicense c;
    fx.start(c);
    EXPECT_EQ(fx.organization.recordPlace, -2);
    c.options.licenseType = 2;
    CarDynamics& car = c.car(0);
    car.raceState = 0;
    car.finished = 0;
    fx.organization.startPending = 0;
    fx.organization.countdownFrames = 0;
    fx.organization.queue.clear();
    // Held in its countdown a car's faults are forgotten.
    fx.organization.countdownFrames = 5;
    car.ruleFlags = 1;
    c.advanceClock();
    EXPECT_EQ(car.ruleFlags, 0);
    EXPECT_EQ(fx.organization.eventCount(9), 0);
    fx.organization.countdownFrames = 0;
    car.ruleFlags = 2;
    c.advanceClock();
    EXPECT_EQ(fx.organization.eventCount(9), 1);
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(fx.organization.recordPlace, -1);

    // Another run: the finish line ends it; without a rank reached it counts as failed.
    car.finished = 0;
    car.raceState = 0;
    car.ruleFlags = 0;
    car.bestLap = dynamics::kNoLapTime;
    fx.organization.queue.clear();
    EXPECT_EQ(c.finishLinePassed(0, 1, 0, 50000, 42000), 1);
    EXPECT_EQ(fx.organization.eventCount(9), 1);
    EXPECT_EQ(fx.organization.recordPlace, 0) << "time over";
    EXPECT_EQ(fx.organization.recordTime, 42000u);
    EXPECT_EQ(car.bestLap, 42000u);
    EXPECT_EQ(c.currentLapTime(0), 42000u);  // a finished run shows its time
    c.options.licenseType = 3;
    EXPECT_EQ(c.finishLinePassed(0, 1, 0, 50000, 42000), 0);  // only type 2 ends at the line
}

// A licence test numbers its checkpoints through the run: on the made-up loop (lines at 1000 m and
// 2000 m, and the line itself: three a lap) checkpoint k of lap n is 3 (n - 1) + k, and the line
// ending lap n is the last of that lap, 3 n - 1. Its lap timer stands at 0 before a flying
// start's first crossing and runs from then on.
TEST_F(ConductorTest, ALicenceNumbersItsCheckpointsThroughTheRun) {
    fx.addCars(1);
    DynamicsConductorLicense c;
    fx.start(c);
    c.options.licenseType = 2;
    CarDynamics& car = c.car(0);
    car.ruleFlags = 0;
    struct Case {
        bool line;
        int lap, checkpoint, shown;
    };
    const Case cases[] = {{false, 1, 0, 0}, {false, 1, 1, 1}, {true, 1, 0, 2}, {false, 2, 1, 4}, {true, 2, 0, 5}};
    for (const Case& k : cases) {
        displayEvents().clear();
        if (k.line) {
            c.lapCompleted(0, k.lap, 0, 50000, 20000, 0, 0.5f);
        } else {
            c.checkpointPassed(0, k.lap, k.checkpoint, 0, 50000, 20000);
        }
        int shown = -1;
        for (const auto& e : displayEvents()) {
            if (e.kind == kDisplayCheckPoint) shown = e.b;
        }
        EXPECT_EQ(shown, k.shown) << k.lap << " " << k.checkpoint << (k.line ? " at the line" : "");
    }
    c.options.launchSpeed = 100;
    car.finished = 0;
    car.lapStart = 4000;
    c.raceClock = 30000;  // 10000 ms
    car.lap = 0;
    EXPECT_EQ(c.currentLapTime(0), 0u);
    car.lap = 1;
    EXPECT_EQ(c.currentLapTime(0), 6000u);
}

// A licence test from a standing start times its run from car 0's crossing of the start line,
// which also ends car 0's hold at the line (race event 4); a flying start ignores the line.
TEST_F(ConductorTest, ALicenceStandingStartBeginsAtCarZerosCrossing) {
    fx.addCars(2);
    DynamicsConductorLicense c;
    fx.start(c);
    c.options.launchSpeed = 0;  // standing
    for (int i = 0; i < 2; ++i) c.car(i).raceState = 5;
    fx.organization.queue.clear();
    c.startLinePassed(1, 3000, 0, 0.0f);
    EXPECT_EQ(fx.organization.eventCount(4), 0) << "only car 0 posts the end of its hold";
    EXPECT_EQ(c.car(1).lapStart, 3000u);
    EXPECT_EQ(c.car(1).raceState, 0);
    c.startLinePassed(0, 4000, 0, 0.0f);
    EXPECT_EQ(fx.organization.eventCount(4), 1);
    EXPECT_EQ(c.car(0).lapStart, 4000u);
    EXPECT_EQ(c.car(0).raceState, 0);

    c.options.launchSpeed = 80;  // flying: the line changes nothing
    c.car(0).raceState = 5;
    fx.organization.queue.clear();
    c.startLinePassed(0, 9000, 0, 0.0f);
    EXPECT_EQ(fx.organization.eventCount(4), 0);
    EXPECT_EQ(c.car(0).lapStart, 4000u);
    EXPECT_EQ(c.car(0).raceState, 5);
}

// The gold, silver and bronze limits of the event: the first limit at or above the time gives the
// prize rank the race keeps (1 gold, 2 silver, 3 bronze); slower is time over, rank 0 with its time.
TEST_F(ConductorTest, ALicenceFinishKeepsItsPrizeRankOrTimeOverWithItsTime) {
    raceDoubles().reset();
    RaceDoubles::Event e{kEvent, {}};
    e.row.rankTimes[0] = 60000;
    e.row.rankTimes[1] = 70000;
    e.row.rankTimes[2] = 80000;
    raceDoubles().events.push_back(e);
    fx.organization.setRaceDataBase(new RaceDataBase());
    fx.organization.setEvent(kEvent);
    fx.addCars(1);
    const struct {
        uint32_t time;
        int place, failed;
    } cases[] = {{59999, 1, 0}, {60000, 1, 0}, {60001, 2, 0}, {70000, 2, 0},
                 {75000, 3, 0}, {80000, 3, 0}, {80001, 0, 1}, {200000, 0, 1}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.time);
        DynamicsConductorLicense c;
        fx.start(c);
        c.options.licenseType = 2;
        CarDynamics& car = c.car(0);
        car.raceState = 0;
        car.finished = 0;
        fx.organization.queue.clear();
        EXPECT_EQ(c.finishLinePassed(0, 1, 0, k.time + 1000, k.time), 1);
        EXPECT_EQ(fx.organization.recordPlace, k.place);
        EXPECT_EQ(fx.organization.recordTime, k.time);
        EXPECT_EQ(fx.organization.eventCount(9), k.failed);
    }
    fx.organization.setRaceDataBase(nullptr);
    raceDoubles().reset();
}

TEST_F(ConductorTest, AGhostJoiningTheRunningRaceMovesFromItsFirstTick) {
    fx.addCars(1);
    DynamicsConductor c;
    c.setStageTable(dynamics::CarStageTable{});  // nothing but the collisions moves a car
    fx.start(c);
    std::memcpy(static_cast<void*>(&c.car(1)), &c.car(0), sizeof(CarDynamics));
    CarDynamics& ghost = c.car(1);
    ghost.carIndex = 1;
    ghost.noCollision = 1;
    ghost.position[1] += 20.0f;
    ghost.velocity[0] = 6.0f;
    ghost.velocity[1] = 0.0f;
    ghost.yawRate = 0.0f;
    const float x = ghost.position[0];
    c.count = 2;
    c.step(0);
    EXPECT_NEAR(ghost.position[0], x + 6.0f * ghost.stepTime, 1e-4f);
}

// A machine test whose car's distance is scripted by the test.
class MachineTestScripted : public DynamicsConductorMachineTest {
public:
    float courseDistanceOfCar(int) const override { return next; }
    void lap(int car) { lapUpdate(car); }
    float next = 0.0f;
};

TEST_F(ConductorTest, MachineTestLinesByTest) {
    const struct {
        int laps, checkpoints;
        float first, second, finish;
    } cases[] = {
        {1, 1, -1.0f, -1.0f, 400.0f},    // 0-400 m: no checkpoint on the way
        {2, 2, 400.0f, -1.0f, 1000.0f},  // 0-1000 m: 400 m on the way
        {0, 3, 400.0f, 1000.0f, 6845.0f},
        {3, 3, 400.0f, 1000.0f, 6845.0f},
        {4, 3, 400.0f, 1000.0f, 6845.0f},  // beyond the tests: the top-speed run
        {200, 3, 400.0f, 1000.0f, 6845.0f},
    };
    DynamicsConductorMachineTest c;
    for (const auto& k : cases) {
        c.options.laps = uint8_t(k.laps);
        EXPECT_EQ(c.checkpointCountOp(), k.checkpoints) << k.laps;
        EXPECT_EQ(c.checkpointDistanceOp(0), k.first) << k.laps;
        EXPECT_EQ(c.checkpointDistanceOp(1), k.second) << k.laps;
        EXPECT_EQ(c.checkpointDistanceOp(2), -1.0f) << k.laps;
        EXPECT_EQ(c.finishLineDistance(), k.finish) << k.laps;
        EXPECT_EQ(c.lapCount(), 0);
        EXPECT_EQ(c.isStandingStart(), 1);
    }
}

TEST_F(ConductorTest, MachineTestEndsAtItsLineWithTimeOrTopSpeed) {
    fx.addCars(1);
    MachineTestScripted c;
    fx.start(c);
    CarDynamics& car = c.car(0);
    auto ready = [&](int laps) {
        c.options.laps = uint8_t(laps);
        car.noCollision = 0;
        car.driverKind = 0;
        car.raceState = 0;
        car.finished = 0;
        car.lap = 1;
        car.lapsBack = 0;
        car.sector = 0;
        car.lapStart = 0;
        car.bestLap = dynamics::kNoLapTime;
        fx.organization.queue.clear();
        fx.organization.newRecord = 0;
        displayEvents().clear();
    };

    // 0-400 m: the nose reaches 400 m a quarter into the tick at 12 s.
    ready(1);
    fx.organization.recordTime = 20000;
    fx.organization.recordPlace = 0;
    c.raceClock = 36000;
    car.courseDistance = 390.0f;
    c.next = 430.0f;
    c.lap(0);
    const uint32_t ms = (36000u + 12u) / 3u;
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(car.bestLap, ms);  // the lap report keeps the time
    EXPECT_EQ(c.currentLapTime(0), ms);
    EXPECT_EQ(fx.organization.eventCount(5), 1);
    EXPECT_EQ(fx.organization.newRecord, 1);
    // Finished, it crosses no more lines.
    car.courseDistance = 430.0f;
    c.next = 1200.0f;
    c.lap(0);
    EXPECT_EQ(fx.organization.eventCount(5), 1);

    // 0-1000 m: 400 m is a checkpoint on the way, 1000 m the end; a slower time is no record.
    ready(2);
    fx.organization.recordTime = 20000;
    c.raceClock = 30000;
    car.courseDistance = 390.0f;
    c.next = 410.0f;
    c.lap(0);
    EXPECT_EQ(car.sector, 1);
    EXPECT_FALSE(car.finished);
    ASSERT_EQ(displayEvents().size(), 2u);
    EXPECT_EQ(displayEvents()[0].kind, kDisplayCheckPoint);
    EXPECT_EQ(displayEvents()[1].a, int((30000 + 25) / 3));
    c.raceClock = 90000;
    car.courseDistance = 990.0f;
    c.next = 1010.0f;
    c.lap(0);
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(car.bestLap, (90000u + 25u) / 3u);
    EXPECT_EQ(fx.organization.newRecord, 0);

    // Top speed: the run ends at 6845 m with the car's best speed shown in km/h (thousandths).
    const UnitSettings keptUnits = activeUnits;
    activeUnits.system = 0;
    ready(3);
    car.topSpeedReached = 40.0f;
    car.distanceSpeed = 50.0f;
    c.raceClock = 300000;
    car.courseDistance = 6830.0f;
    c.next = 6850.0f;
    c.lap(0);
    EXPECT_TRUE(car.finished);
    EXPECT_EQ(car.topSpeedReached, 50.0f);
    EXPECT_EQ(car.bestLap, dynamics::kNoLapTime);  // no lap report
    ASSERT_FALSE(displayEvents().empty());
    EXPECT_EQ(displayEvents().back().kind, kDisplaySpeed);
    EXPECT_EQ(displayEvents().back().a, 180000);
    EXPECT_EQ(fx.cars[0]->topSpeed.speed, 50.0f);
    EXPECT_EQ(fx.organization.eventCount(5), 1);
    activeUnits = keptUnits;
}

TEST_F(ConductorTest, MachineTestTimesTheCarsNose) {
    fx.addCars(1);
    DynamicsConductorMachineTest c;
    fx.start(c);
    const CarDynamics& car = c.car(0);
    ASSERT_GT(car.params.bodyFront, 0.5f);
    const float centre = c.DynamicsConductor::courseDistanceOfCar(0);
    float nose = c.courseDistanceOfCar(0) - centre;
    if (nose < -1500.0f) nose += c.courseLength();  // the nose already over the line
    EXPECT_NEAR(nose, car.params.bodyFront, 0.01f);
}

// A licence test whose car's distance is scripted by the test.
class LicenceScripted : public DynamicsConductorLicense {
public:
    float courseDistanceOfCar(int) const override { return next; }
    void lap(int car) { lapUpdate(car); }
    float next = 0.0f;
};

TEST_F(ConductorTest, LicenceStopTestEndsStandingOnTheStopArea) {
    fx.addCars(1);
    DynamicsConductorLicense c;
    fx.start(c);
    c.options.licenseType = 1;
    CarDynamics& car = c.car(0);
    const struct {
        int wheelsOnArea;
        float speed, side;
        bool finishes;
        uint32_t units;  // of the tick at the stop
    } cases[] = {
        {4, 0.0f, 0.0f, true, 0},
        {4, 0.1388889f, 0.0f, true, 25},     // half a km/h: stopped half-way into the tick
        {4, 0.0f, -0.1388889f, true, 25},    // sliding sideways counts too
        {4, 0.28f, 0.0f, false, 0},          // just over 1 km/h is not stopped
        {3, 0.0f, 0.0f, false, 0},           // one wheel off the area
    };
    for (const auto& k : cases) {
        car.raceState = 0;
        car.finished = 0;
        car.ruleFlags = 0;
        car.bestLap = dynamics::kNoLapTime;
        car.lapStart = 1000;
        car.speed = k.speed;
        car.sideSpeed = k.side;
        for (int w = 0; w < 4; ++w) car.wheel[w].surfaceFlags = w < k.wheelsOnArea ? 1 : 0;
        fx.organization.startPending = 0;
        fx.organization.countdownFrames = 0;
        c.raceClock = 60000;
        c.advanceClock();
        EXPECT_EQ(bool(car.finished), k.finishes) << k.wheelsOnArea << " " << k.speed;
        if (k.finishes) {
            EXPECT_EQ(car.bestLap, (60000u + k.units) / 3u - 1000u) << k.speed;
            EXPECT_EQ(car.raceState, 6);  // the stop test hands the car to the finishing drive
        }
    }
}

TEST_F(ConductorTest, LicenceSectionsKeepOneLapRecordEntryEach) {
    fx.addCars(1);
    LicenceScripted c;
    std::vector<LapRecordEntry> entries(4);
    LapRecordInput in;
    in.entries = entries.data();
    in.entryCount = 4;
    in.fullRecords = 1;
    c.lapInputs[0] = &in;
    fx.start(c);
    c.options.licenseType = 3;
    c.options.laps = 3;
    ASSERT_EQ(c.lapsAreSections(), 1);
    fx.organization.recordingRun = 1;
    fx.organization.fullRecord = 1;
    fx.organization.countdownFrames = 0;
    CarDynamics& car = c.car(0);
    car.driverKind = 0;
    car.noCollision = 0;
    car.raceState = 0;
    car.finished = 0;
    car.lap = 1;
    car.sector = 0;
    car.recordSample = 0;
    car.lapStart = 0;
    // Three sections of 3000 m, each crossing the two markers and then the line at the end of
    // a tick; section s ends at 30 s x s.
    const float path[] = {990.0f, 1010.0f, 1990.0f, 2010.0f, 2990.0f, 0.0f};
    for (int s = 1; s <= 3; ++s) {
        for (int k = 0; k < 6; ++k) {
            c.raceClock = uint32_t(90000 * s - 50 * (5 - k));
            car.courseDistance = k == 0 ? 10.0f : path[k - 1];
            c.next = path[k];
            c.lap(0);
        }
    }
    EXPECT_TRUE(car.finished);
    // A section's entry is closed at its line with the run's time there; a section's sample
    // points write and close its own entry, and the last section ends the run before its line
    // closes it, so its entry holds its last sample (2000 m, half-way into the tick).
    EXPECT_EQ(entries[0].lapTime, int32_t((90000 + 50) / 3));
    EXPECT_EQ(entries[1].lapTime, int32_t((180000 + 50) / 3));
    EXPECT_EQ(entries[2].lapTime, int32_t((270000 - 100 + 25) / 3));
    for (int e = 0; e < 3; ++e) EXPECT_FLOAT_EQ(entries[size_t(e)].fraction, 0.5f) << e;
    EXPECT_EQ(entries[3].fraction, 0.0f);  // no fourth section
    EXPECT_EQ(entries[3].lapTime, 0);
}

TEST_F(ConductorTest, ContactFoulSpoilsOnlyCarZerosUnfinishedRun) {
    fx.addCars(2);
    DynamicsConductorTimeTrial tt;
    DynamicsConductorLicense li;
    const struct {
        int car, kind;
        float strength;
        bool finished, foul;
    } cases[] = {
        {0, 2, 0.0f, false, true},   // a contact with another car
        {0, 0, 21.0f, false, true},  // a wall hit harder than 10 m/s of the car's speed
        {0, 0, 20.0f, false, false}, // exactly 10 is no foul
        {0, 1, 1000.0f, false, false},
        {0, 2, 0.0f, true, false},   // after the finish
        {1, 2, 0.0f, false, false},  // only the player's run
    };
    for (DynamicsConductor* c : {static_cast<DynamicsConductor*>(&tt), static_cast<DynamicsConductor*>(&li)}) {
        fx.start(*c);
        for (const auto& k : cases) {
            for (int i = 0; i < 2; ++i) {
                c->car(i).ruleFlags = 0;
                c->car(i).finished = k.finished ? 1 : 0;
                c->car(i).params.invMass = 0.5f;
            }
            c->onContact(k.car, k.kind, 1 - k.car, k.strength);
            EXPECT_EQ(c->car(k.car).ruleFlags, k.foul ? 1 : 0) << k.car << " " << k.kind << " " << k.strength;
        }
    }
    // The other kinds know no contact foul.
    DynamicsConductorFreeRun fr;
    fx.start(fr);
    fr.car(0).ruleFlags = 0;
    fr.onContact(0, 2, 1, 0.0f);
    EXPECT_EQ(fr.car(0).ruleFlags, 0);
}

TEST_F(ConductorTest, CollisionContactsReachTheRulesAndTheSoundAtTheirHeardStrength) {
    fx.addCars(2);
    struct Heard {
        int car, kind, index;
        float strength;
    };
    static std::vector<Heard> heard;
    heard.clear();
    DynamicsConductorTimeTrial tt;
    fx.start(tt);
    conductorServices().contactSound = [](CarDynamics& car, int kind, int index, float strength) {
        heard.push_back({car.carIndex, kind, index, strength});
    };
    struct Case {
        int car, kind, index;
        float impulse;
        float strength;  // as the sound hears it
        bool foul;       // car 0's run spoilt (its inverse mass 0.5)
    };
    const Case cases[] = {
        {0, 0, 3, -21.0f, 21.0f, true},    // a wall hit: the impulse itself
        {0, 0, 9, 20.0f, 20.0f, false},    // exactly 10 m/s of the car's speed
        {0, 1, 8, 300000.0f, 20.0f, false}, // a car: the impulse over 15000, no foul
        {0, 2, 1, 0.5f, 0.5f, true},       // an object
        {1, 0, 2, 500.0f, 500.0f, false},  // only the player's run can be spoilt
    };
    for (const Case& k : cases) {
        heard.clear();
        for (int i = 0; i < 2; ++i) {
            tt.car(i).ruleFlags = 0;
            tt.car(i).params.invMass = 0.5f;
        }
        DynamicsConductor::carContact(tt.car(k.car), k.kind, k.index, k.impulse);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].car, k.car);
        EXPECT_EQ(heard[0].kind, k.kind);
        EXPECT_EQ(heard[0].index, k.index);
        EXPECT_FLOAT_EQ(heard[0].strength, k.strength) << k.kind << " " << k.impulse;
        EXPECT_EQ(tt.car(0).ruleFlags, k.foul ? 1 : 0) << k.kind << " " << k.impulse;
    }
    // A Pod shows a wall hit on its face.
    tt.car(1).params.kind = dynamics::kKindPod;
    tt.car(1).podHold = 0;
    tt.car(1).podTransition = 0;
    DynamicsConductor::carContact(tt.car(1), 0, 2, 500.0f);
    EXPECT_EQ(dynamics::carPodFace(tt.car(1)), 9);
    // A record of no running race is not heard.
    heard.clear();
    CarDynamics stray{};
    DynamicsConductor::carContact(stray, 0, 0, 100.0f);
    EXPECT_TRUE(heard.empty());
    // The game's own contact sound keeps the frame's strongest contact for the car's clash.
    conductorServicesReset();
    dynamics::carClearFrameEvents(tt.car(1));
    DynamicsConductor::carContact(tt.car(1), 0, 3, 30000.0f);
    DynamicsConductor::carContact(tt.car(1), 0, 5, 10000.0f);
    float one = 0.0f;
    int kind = -1, detail = -1;
    EXPECT_NEAR(dynamics::contact_sound_level(tt.car(1), &one, &kind, &detail), 0.6 * dynamics::soundTuning().contactGain, 1e-6);
    EXPECT_EQ(kind, 0);
    EXPECT_EQ(detail, 3);
}

// A race of eight cars for a minute, touching each other and the walls: the same bytes on a rerun. The cars' build sheets come
// from their parts in a synthetic car database, as the game builds them.
int raceContacts[2];  // wall, car
std::vector<uint8_t> runRace(int ticks, PhysicsPool* workers, bool throughSavedRecords = false) {
    raceContacts[0] = raceContacts[1] = 0;
    physics_use_pool(workers);
    RaceFixture f;
    const auto display = conductorServices().displayEvent;
    conductorServicesReset();
    conductorServices().displayEvent = display;
    // The collisions' contacts reach the cars' contact sounds through the running conductor.
    conductorServices().contactSound = [](CarDynamics&, int kind, int, float) { ++raceContacts[kind & 1]; };
    car_parts_fixture::MadeUpCar made;
    const std::string image = car_parts_fixture::databaseOf(made);
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(image.data());
    f.addCars(8);
    for (int i = 0; i < 8; ++i) {
        RaceEntryInformation& car = f.cars[size_t(i)]->information;
        car.carCode = nameToCode("test_car_01");
        for (int k = 0; k < dynamics::kCarPartSlots; ++k) car.parts[k] = car_parts_fixture::partsOf(k);
        std::memcpy(car.settings, made.settings, sizeof car.settings);
        car.settings[car_setting::maxSpeed] = 20 + i;  // a spread of final gearing
        if (throughSavedRecords) {
            // The car as a replay stores it and a played-back race gets it back.
            uint8_t record[saved_race::kCarRecordSize];
            saved_race::writeCar(record, *f.cars[size_t(i)]);
            static_cast<CarEquipments&>(car) = CarEquipments();
            EXPECT_TRUE(saved_race::checkCar(record, i));
            saved_race::readCar(record, *f.cars[size_t(i)]);
        }
    }
    DynamicsConductorSinglePlayer c;
    f.start(c);
    globalCarDataBase.paramdb = nullptr;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(c.car(i).frozen, 0) << i;
    for (int t = 0; t < ticks; ++t) {
        f.organization.step();
        c.step(0);
        f.organization.afterStep();
    }
    EXPECT_EQ(c.raceClock, uint32_t(ticks) * 50u);
    // The computer driver is a stand-in that does not steer: the cars meet the first bend's
    // outer wall and each other there, and the walls keep every one of them on the road.
    EXPECT_GT(raceContacts[0], 0);
    EXPECT_GT(raceContacts[1], 0);
    for (int i = 0; i < 8; ++i) EXPECT_GE(c.car(i).roadSection, 0) << i;
    EXPECT_GE(c.car(0).lap, 1);
    EXPECT_GT(c.car(0).tripDistance, 100.0f);
    std::vector<uint8_t> bytes(sizeof(CarDynamics) * 8);
    std::memcpy(bytes.data(), &c.car(0), bytes.size());
    return bytes;
}

TEST_F(ConductorTest, EightCarRaceRunsAMinuteToTheSameBytesTwice) {
    const auto first = runRace(3600, &noWorkers);
    const auto second = runRace(3600, &noWorkers);
    EXPECT_TRUE(first == second);
    // The cars' own stages on workers, car by car, give the same race as stage by stage.
    PhysicsPool workers(3);
    const auto onWorkers = runRace(3600, &workers);
    EXPECT_EQ(workers.jobs(), 3600);
    EXPECT_TRUE(first == onWorkers);
    physics_use_pool(&noWorkers);
}

TEST_F(ConductorTest, ARaceSetUpFromItsSavedCarRecordsRunsTheSame) {
    const auto direct = runRace(3600, &noWorkers);
    const auto fromRecords = runRace(3600, &noWorkers, true);
    EXPECT_TRUE(direct == fromRecords);
}

struct ThreadStageLog {
    std::mutex lock;
    std::vector<std::pair<std::string, std::thread::id>> entries;
};

ThreadStageLog& threadStageLog() {
    static ThreadStageLog log;
    return log;
}

template <int S>
void logStageThread(CarDynamics& car, void*) {
    ThreadStageLog& log = threadStageLog();
    std::lock_guard<std::mutex> hold(log.lock);
    log.entries.push_back({std::to_string(S) + ":" + std::to_string(car.carIndex), std::this_thread::get_id()});
}

TEST_F(ConductorTest, TwoInputsInUseKeepTheStagesOnTheGameThread) {
    fx.addCars(3);
    fx.cars[1]->information.inputId = 1;  // a ghost: a second input read this tick
    DynamicsConductor c;
    dynamics::CarStageTable t{};
    t.stage[1] = logStageThread<1>, t.stage[2] = logStageThread<2>, t.stage[3] = logStageThread<3>;
    t.stage[4] = logStageThread<4>, t.stage[5] = logStageThread<5>, t.stage[6] = logStageThread<6>;
    t.stage[7] = logStageThread<7>, t.stage[8] = logStageThread<8>, t.stage[9] = logStageThread<9>;
    t.stage[10] = logStageThread<10>, t.stage[11] = logStageThread<11>, t.stage[12] = logStageThread<12>;
    c.setStageTable(t);
    PhysicsPool workers(2);
    physics_use_pool(&workers);
    fx.start(c);
    threadStageLog().entries.clear();
    c.step(0);
    std::vector<std::string> want;
    for (int s = 1; s <= 12; ++s) {
        for (int car = 0; car < 3; ++car) want.push_back(std::to_string(s) + ":" + std::to_string(car));
    }
    std::vector<std::string> got;
    for (const auto& e : threadStageLog().entries) {
        got.push_back(e.first);
        EXPECT_EQ(e.second, std::this_thread::get_id()) << e.first;
    }
    EXPECT_EQ(got, want);

    // With one input in use every car still runs all twelve stages once, in order.
    fx.cars[1]->information.inputId = 0;
    threadStageLog().entries.clear();
    c.step(0);
    for (int car = 0; car < 3; ++car) {
        std::vector<std::string> mine;
        for (const auto& e : threadStageLog().entries) {
            if (e.first.substr(e.first.find(':') + 1) == std::to_string(car)) mine.push_back(e.first);
        }
        std::vector<std::string> stages;
        for (int s = 1; s <= 12; ++s) stages.push_back(std::to_string(s) + ":" + std::to_string(car));
        EXPECT_EQ(mine, stages) << car;
    }
    physics_use_pool(&noWorkers);
}

}  // namespace

// The loop's road as built: straights along x from -500 to 500 m at y = 0 and y = 2R, half
// circles of radius R = 500 / pi around (+-500, R); 10 m wide. How far a point lies from the
// road's centre line.
float offRoadCentre(float x, float y) {
    const float r = 500.0f / 3.14159265f;
    if (x > 500.0f) return std::fabs(std::hypot(x - 500.0f, y - r) - r);
    if (x < -500.0f) return std::fabs(std::hypot(x + 500.0f, y - r) - r);
    return y < r ? std::fabs(y) : std::fabs(y - 2.0f * r);
}

TEST_F(ConductorTest, TheDemoRacesComputerCarsLapTheLoopOnTheRoadWithoutPassingThroughEachOther) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    // The demo's race: the player's car and five opponents of its two presets.
    RaceDataBase race;
    fx.addCars(6);
    ASSERT_TRUE(race.select(nameToCode("ARC_A1")));
    ASSERT_TRUE(race.setupEntryCar(1, fx.cars[0]->information));
    ASSERT_TRUE(race.select(nameToCode("AEBT0001")));
    for (int i = 1; i < 6; ++i) ASSERT_TRUE(race.setupEntryCar(i == 1 || i == 4 ? 0 : 1, fx.cars[i]->information));
    conductorServicesReset();
    // The player drives off for three seconds and then leaves the car rolling, as the walk does.
    SteadyInput player;
    fx.cars[0]->input = &player;
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 0;
    fx.start(c);
    c.car(0).raceState = 0;
    // The band: the road's half width (10 m road) less half the car's body width.
    const float width = c.car(1).params.width;
    ASSERT_GT(width, 1.0f);
    const float band = 5.0f - 0.5f * width;
    float widest = 0.0f, nearest = 1e9f;
    uint32_t lapTime[6] = {};
    for (int t = 0; t < 60 * 100; ++t) {
        player.controls.throttle = t < 180 ? 1 : 0;
        c.step(0);
        for (int i = 1; i < 6; ++i) {
            const dynamics::CarDynamics& k = c.car(i);
            widest = std::max(widest, offRoadCentre(k.position[0], k.position[1]));
            if (k.lap >= 2 && lapTime[i] == 0) lapTime[i] = k.bestLap;
            for (int j = 0; j < i; ++j) {
                const dynamics::CarDynamics& o = c.car(j);
                nearest = std::min(nearest, std::hypot(k.position[0] - o.position[0], k.position[1] - o.position[1]));
            }
        }
    }
    EXPECT_LE(widest, band);
    // Cars that do not overlap keep the discs of their half widths apart.
    EXPECT_GE(nearest, width * 0.9f);
    // Every computer car laps: 3000 m at no more than the top speed and at least the corners'.
    for (int i = 1; i < 6; ++i) {
        EXPECT_GT(lapTime[i], 0u) << "car " << i;
        EXPECT_GT(lapTime[i], uint32_t(3000.0f / c.car(i).params.topSpeed * 1000.0f)) << "car " << i;
        EXPECT_LT(lapTime[i], 100000u) << "car " << i;
    }
    fx.cars[0]->input = nullptr;
}
