// The end of a car's race and the start of a timed one, as the conductor runs them with the game's
// own services: a race to a course mode's finish line placed and timed by the finishing times,
// the race states and drives a finish hands the car to, the rolling start of the timed runs on the
// racing line, and the battles' settings from the organisation's race options.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "demo_car_database.h"
#include "game/cars/race_database.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/setup/race_entry_car.h"
#include "support/log_capture.h"

using dynamics::CarDynamics;

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLoopRadius = 500.0 / kPi;  // the loop's half circles

// The loop's centre line at a course distance (the ground frame: the first straight along +x at
// y = 0 from the line at x = 0, left-hand half circles around (+-500, R)): position and heading.
void loopCentre(double s, double& x, double& y, double& heading) {
    s = std::fmod(std::fmod(s, 3000.0) + 3000.0, 3000.0);
    const double r = kLoopRadius;
    if (s < 500.0) {
        x = s, y = 0.0, heading = -kPi / 2;
    } else if (s < 1000.0) {
        const double a = (s - 500.0) / r;
        x = 500.0 + r * std::sin(a), y = r - r * std::cos(a), heading = -kPi / 2 + a;
    } else if (s < 2000.0) {
        x = 500.0 - (s - 1000.0), y = 2.0 * r, heading = kPi / 2;
    } else if (s < 2500.0) {
        const double a = (s - 2000.0) / r;
        x = -500.0 - r * std::sin(a), y = r + r * std::cos(a), heading = kPi / 2 + a;
    } else {
        x = -500.0 + (s - 2500.0), y = 0.0, heading = -kPi / 2;
    }
}

// A car placed on the racing line (the loop's centre line) `before` metres before the start line,
// heading for the line's point 10 m further on.
void expectOnTheLineBefore(const dynamics::CarDynamics& car, double before) {
    double x, y, heading, x10, y10;
    loopCentre(3000.0 - before, x, y, heading);
    loopCentre(3000.0 - before + 10.0, x10, y10, heading);
    EXPECT_NEAR(car.position[0], x, 0.05);
    EXPECT_NEAR(car.position[1], y, 0.05);
    EXPECT_NEAR(car.yaw, std::atan2(x - x10, y10 - y), 1e-3);
}

// The arcade races' conductor with no car stages: the cars stand where the test puts them, and
// their distances along the course are the test's.
class StillSinglePlayer : public DynamicsConductorSinglePlayer {
public:
    StillSinglePlayer() {
        setStageTable(dynamics::CarStageTable{});
        for (auto& d : distance) d = -1.0f;
    }
    float courseDistanceOfCar(int i) const override { return distance[i] >= 0.0f ? distance[i] : cars[i].courseDistance; }
    float distance[kConductorCars];
};

// Races on the loop, made as Edit changes it (nothing: as the fixture has it).
template <void (*Edit)(coursebuild::Course&) = nullptr>
class LoopRaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        physics_use_pool(&noWorkers);
        ASSERT_TRUE(fx.course.loaded());
    }
    void TearDown() override { physics_use_pool(nullptr); }
    GameFpMode fp;
    PhysicsPool noWorkers{0};
    RaceFixture fx{Edit};
};
using ConductorFinishTest = LoopRaceTest<>;

// A race to a course mode's line 400 m on: four cars cross it at made-up times, car 2 first,
// then the player's car 0, car 3 and car 1. A car that has crossed is ahead of every car still
// on its way, and the finished cars stand in the order of their finishing times; each entry's
// time is the time it took to the line, so the result board's gaps are the differences of those
// times; the player's place (what the career books its prize for) is second.
TEST_F(ConductorFinishTest, ACourseModeRacesPlacesAndGapsFollowTheFinishTimes) {
    ConductorServices& s = conductorServices();
    s.courseMode = [](const RaceOrganization& o) { return int(o.courseMode); };
    s.courseModeLines = [](const RaceOrganization&, float, float lines[3]) {
        lines[0] = 400.0f;
        return 1;
    };
    fx.organization.courseMode = 3;
    fx.addCars(4);
    StillSinglePlayer c;
    fx.start(c);
    ASSERT_EQ(c.finishLineDistance(), 400.0f);
    for (int i = 0; i < 4; ++i) {
        CarDynamics& car = c.car(i);
        car.noCollision = 0;  // every car is counted
        car.lap = 1;
        car.lapStart = 0;
        car.finished = 0;
        car.courseDistance = 380.0f;
        c.distance[i] = 380.0f + float(i);  // car 3 leads the field on the way, car 0 is last
    }
    fx.organization.countdownFrames = 0;
    c.raceClock = 0;
    c.step(0);
    ASSERT_EQ(c.order[0], 3);
    // Each car crosses the line halfway through its tick: its time is the clock before the tick
    // plus 25 of the tick's 50 units, in milliseconds.
    struct Finish {
        int car, tick;
    };
    const Finish finishes[] = {{2, 600}, {0, 660}, {3, 700}, {1, 900}};
    std::vector<uint32_t> time(4);
    for (const Finish& f : finishes) {
        while (c.raceClock < uint32_t(f.tick) * 50u) c.step(0);
        time[size_t(f.car)] = (c.raceClock + 25u) / 3u;
        c.car(f.car).courseDistance = 390.0f;
        c.distance[f.car] = 410.0f;
        c.step(0);
        EXPECT_TRUE(c.car(f.car).finished) << f.car;
        EXPECT_EQ(c.car(f.car).lapStart, time[size_t(f.car)]) << f.car;
        EXPECT_EQ(c.car(f.car).bestLap, time[size_t(f.car)]) << f.car;
        if (f.car == 2) {
            // The first car in is ahead of the cars still running.
            EXPECT_EQ(c.order[0], 2);
            EXPECT_EQ(c.car(2).racePosition, 1);
        }
    }
    const int want[4] = {2, 0, 3, 1};
    for (int p = 0; p < 4; ++p) {
        EXPECT_EQ(c.order[p], want[p]) << p;
        EXPECT_EQ(c.car(want[p]).racePosition, p + 1) << p;
    }
    // The result board's bars in race order, each with its entry's time to the line.
    fx.organization.entries->sortByPosition();
    std::vector<int> bars;
    std::vector<uint32_t> times;
    for (const RaceEntryCar* e = fx.organization.entries->positionFirst; e; e = e->behindCar) {
        bars.push_back(e->index);
        times.push_back(e->lapTimes.totalTime());
        EXPECT_EQ(e->lapTimes.lapsCounted(), 1) << e->index;
    }
    EXPECT_EQ(bars, std::vector<int>(want, want + 4));
    for (int p = 0; p < 4; ++p) EXPECT_EQ(times[size_t(p)], time[size_t(want[p])]) << p;
    EXPECT_EQ(times[1] - times[0], 1000u);  // 60 ticks after the winner
    EXPECT_EQ(times[3] - times[0], 5000u);
    int playerPlace = 0;
    while (bars[size_t(playerPlace)] != 0) ++playerPlace;
    EXPECT_EQ(playerPlace, 1);
    // Every car finished: the race's finish events, one a car.
    EXPECT_EQ(fx.organization.eventCount(5), 4);
}

// With the finish line on a race that shows nothing (the organisation's no-display flag, a race
// run only for its recording), the line ends nothing.
TEST_F(ConductorFinishTest, ARaceShowingNothingIgnoresTheCourseModesLine) {
    ConductorServices& s = conductorServices();
    s.courseMode = [](const RaceOrganization&) { return 3; };
    s.courseModeLines = [](const RaceOrganization&, float, float lines[3]) {
        lines[0] = 400.0f;
        return 1;
    };
    fx.addCars(1);
    StillSinglePlayer c;
    fx.start(c);
    fx.organization.noDisplay = 1;
    CarDynamics& car = c.car(0);
    car.lap = 1;
    car.courseDistance = 390.0f;
    c.distance[0] = 410.0f;
    fx.organization.countdownFrames = 0;
    c.step(0);
    EXPECT_FALSE(car.finished);
    EXPECT_EQ(car.lap, 1);
}

// What a finish hands a car to, by the race state it asks for (the game's own setters): a car
// that finishes a lap race (3) is driven on at half speed on the computer cars' line, the player's
// car with its driver's skill for the course afresh; the licence's stop test (1) brings the car to
// a stop, where the driver holds it; a failed time trial (2) stops it in the pit lane's drive; a
// car in the pits keeps the pit's drive.
TEST_F(ConductorFinishTest, TheRaceStatesAfterAFinish) {
    fx.addCars(2);
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 0;
    fx.start(c);
    const dynamics::CarDriverState fresh = c.car(0).driver;
    struct Case {
        int kind, driverKind, raceState;
        int wantState, wantLine;
        float wantSpeedScale;
    };
    const Case cases[] = {
        {3, 0, 0, 1, 6, 0.5f},  // the player's car: its driver again, then slowed down
        {3, 1, 0, 1, 7, 0.5f},  // a computer car keeps its driver's skill and line, and slows down
        {1, 0, 0, 6, 6, 1.0f},  // the first finishing drive, onto the racing line
        {2, 0, 0, 7, 7, 1.0f},  // the pit lane's finishing drive keeps its line
        {3, 1, 3, 3, 7, 0.3f},  // in its pit box: left as it is
    };
    for (const Case& k : cases) {
        CarDynamics& car = c.car(0);
        car.driver = fresh;
        car.driver.line = 7;
        car.driver.speedScale = 0.3f;  // what a race's percentages may leave
        car.driver.cornerScale = 1.5f;
        car.driverKind = uint8_t(k.driverKind);
        car.raceState = uint8_t(k.raceState);
        car.finished = 0;
        EXPECT_EQ(conductorServices().setRaceState(car, k.kind), k.wantState) << k.kind << "/" << k.driverKind;
        EXPECT_EQ(car.raceState, k.wantState) << k.kind;
        EXPECT_TRUE(car.finished);
        EXPECT_EQ(car.driver.line, k.wantLine) << k.kind << "/" << k.driverKind;
        if (k.raceState == 0 && k.driverKind == 0) {
            EXPECT_FLOAT_EQ(car.driver.speedScale, k.wantSpeedScale) << k.kind;
            // The built-in skill of tarmac: corners at full scale (x 0.8 when slowed down).
            EXPECT_FLOAT_EQ(car.driver.cornerScale, k.kind == 3 ? 0.8f : 1.0f) << k.kind;
        } else if (k.raceState == 0) {
            EXPECT_FLOAT_EQ(car.driver.speedScale, 0.5f);
            EXPECT_FLOAT_EQ(car.driver.cornerScale, 1.2f);
        }
    }
}

// The finishing drives as the race runs them: the player's car, finished by the first finishing
// drive, is braked to a stand on the racing line and held there by its driver (race state 8);
// a car finished at half speed keeps driving round on the line.
TEST_F(ConductorFinishTest, AFinishedCarIsDrivenToAStopOrOnAtHalfSpeed) {
    fx.addCars(2);
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 100;  // both cars rolling on the first straight
    fx.start(c);
    for (int i = 0; i < 2; ++i) {
        c.car(i).raceState = 0;
        c.car(i).driverKind = uint8_t(i == 0 ? 0 : 1);
    }
    fx.organization.countdownFrames = 0;
    conductorServices().setRaceState(c.car(0), 1);
    conductorServices().setRaceState(c.car(1), 3);
    float slowest = 1e9f;
    for (int t = 0; t < 60 * 12; ++t) {
        c.step(0);
        if (t > 60 * 8) slowest = std::min(slowest, c.car(1).speed);
    }
    EXPECT_EQ(c.car(0).raceState, 8);
    EXPECT_LT(std::fabs(c.car(0).speed), 0.5f);
    EXPECT_EQ(c.car(1).raceState, 1);
    EXPECT_GT(slowest, 20.0f / 3.6f);  // still driving round
    EXPECT_EQ(c.car(0).handbrake, 1.0f);
}

// The cars wait on the grid while the start's countdown runs: the computer drivers rev their
// engines with the clutch open and no car moves (a car that rolled over the line then would
// never be credited with its start, and never finish). After the countdown every computer car
// crosses the line and begins its lap. The demo race's two opponents, among them the coupe that
// would otherwise creep forward.
TEST_F(ConductorFinishTest, TheCarsWaitOnTheGridUntilTheCountdownEnds) {
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    RaceDataBase race;
    ASSERT_TRUE(race.select(nameToCode("AEBT0001")));
    fx.addCars(3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(race.setupEntryCar(i == 0 ? 0 : i - 1, fx.cars[size_t(i)]->information));
    conductorServicesReset();
    // Two columns 2.5 m either side of the centre, 10 m between places, the first 5 m behind the
    // line.
    conductorServices().gridPlace = [](const DynamicsConductor&, const RaceOrganization&, int n, float p[3], float& h) {
        p[0] = -5.0f - 10.0f * float(n), p[1] = (n & 1) ? 2.5f : -2.5f, p[2] = 0.3f;
        h = float(-kPi / 2);
    };
    DynamicsConductorSinglePlayer c;
    c.options.launchSpeed = 0;
    fx.start(c);
    fx.organization.countdownFrames = 180;
    float x[3];
    for (int i = 0; i < 3; ++i) x[i] = c.car(i).position[0];
    for (int t = 0; t < 180; ++t) {
        c.step(0);
        --fx.organization.countdownFrames;
        for (int i = 1; i < 3; ++i) {
            ASSERT_NEAR(c.car(i).position[0], x[i], 0.01f) << "car " << i << " tick " << t;
            ASSERT_NEAR(c.car(i).speed, 0.0f, 0.01f) << i;
        }
    }
    for (int i = 1; i < 3; ++i) {
        EXPECT_GT(c.car(i).rpm, c.car(i).params.engine.idleRpm + 500) << "revving on the grid";
        EXPECT_EQ(c.car(i).lap, 0);
    }
    for (int t = 0; t < 60 * 5; ++t) c.step(0);
    for (int i = 1; i < 3; ++i) {
        EXPECT_LT(c.courseDistanceOfCar(i), 1000.0f) << i;
        EXPECT_EQ(c.car(i).lap, 1) << "car " << i << " began its lap at the line";
    }
}

// The time trial's rolling start on the loop: driven on the computer cars' racing line from 5 m
// before the entry of the last corner at least 400 m before the line (the second half circle,
// which starts 1000 m before it), at the speed its driver takes into that corner: the corner's
// grip speed from its radius and the car's tyres (no bank, no aerodynamic load on the made-up
// car). The run's clock starts when the car crosses the line, where the player takes over.
TEST_F(ConductorFinishTest, TheTimeTrialsRollingStartComesThroughTheLastCorner) {
    fx.addCars(1);
    DynamicsConductorTimeTrial c;
    fx.start(c);
    CarDynamics& car = c.car(0);
    int kind = -1;
    float distance = 0.0f, speed = -1.0f;
    c.gridPlacement(0, kind, distance, speed);
    EXPECT_EQ(kind, 4);
    EXPECT_FLOAT_EQ(distance, -1005.0f);
    expectOnTheLineBefore(car, 1005.0);
    EXPECT_NEAR(c.courseDistanceOfCar(0), 1995.0f, 0.5f);
    // The corner's speed: q^2 = c |r| (1 + k q^2) with the front tyres' grip c on the road
    // (their base force times the surface's grip) and k the aerodynamic factor, by two
    // substitutions; the corner's scale 1 and offset 0 of the built-in skill.
    const int road = 0;  // the loop's tarmac
    const dynamics::TyreData& front = dynamics::tyreSetFor(car.params, 0, road);
    const double grip = double(front.baseForce) * double(front.surfaceGrip[road]);
    const double k = (double(car.params.liftFront) + double(car.params.liftRear)) / double(car.params.weightForce);
    const double f = grip * kLoopRadius;
    double q2 = f;
    for (int i = 0; i < 2; ++i) q2 = f * (1.0 + k * q2);
    const double want = std::min(std::sqrt(q2), double(car.params.topSpeed));
    ASSERT_GT(want, 20.0 / 3.6);
    EXPECT_NEAR(car.speed, want, want * 1e-4);
    EXPECT_NEAR(car.velocity[0], -want, want * 1e-3);  // along the straight towards the corner
    EXPECT_EQ(car.raceState, 1);                       // driven until the line
    EXPECT_EQ(car.lap, 0);
    // Through the corner and down the straight on the road, to the line.
    fx.organization.countdownFrames = 0;
    fx.organization.startPending = 0;
    float widest = 0.0f;
    int ticks = 0;
    while (car.lap < 1 && ticks < 60 * 90) {
        c.step(0);
        ++ticks;
        const double s = c.courseDistanceOfCar(0);
        double cx, cy, ch;
        loopCentre(s, cx, cy, ch);
        widest = std::max(widest, float(std::hypot(car.position[0] - cx, car.position[1] - cy)));
    }
    EXPECT_EQ(car.lap, 1);
    EXPECT_LT(widest, 5.0f - 0.5f * car.params.width);  // within the 10 m road
    EXPECT_EQ(car.raceState, 0);  // the player's from the line on
    EXPECT_EQ(c.currentLapTime(0), c.raceClock / 3 - car.lapStart);
    EXPECT_LT(c.currentLapTime(0), 50u);
}

// A course's start record with a rolling start (bytes 25 and 26: 10 m and 5 km/h a step) starts
// the car there at that speed; the built-in records (a race without a course of its own records)
// have none.
TEST(ConductorStartRecords, ARecordsRollingStartAndTheBuiltInRecordsHaveNone) {
    uint8_t record[32] = {};
    float distance = 0.0f, speed = 0.0f;
    record[25] = 30;
    record[26] = 24;
    ASSERT_TRUE(DynamicsConductor::rollingStartOf(record, distance, speed));
    EXPECT_EQ(distance, -300.0f);
    EXPECT_EQ(speed, 120.0f);
    record[26] = 0;
    EXPECT_FALSE(DynamicsConductor::rollingStartOf(record, distance, speed));
    const DynamicsConductor race;
    for (int surface : {0, 1, 2, 255}) {
        EXPECT_FALSE(DynamicsConductor::rollingStartOf(race.startParams(surface, 0), distance, speed)) << surface;
        EXPECT_EQ(race.startParams(surface, 5), race.startParams(surface, 0));
        EXPECT_EQ(race.startParams(surface, 0)[1], 100) << surface;  // the built-in corner scale
    }
}

// The loop with start records of its own: the first (drive class 0, the made-up car's) with a
// corner scale of 85 % and a rolling start 300 m before the line at 120 km/h (bytes 25 and 26),
// the third (drive class 2) with a corner scale of 60 % and none.
void withStartRecords(coursebuild::Course& c) {
    const uint8_t skill[19] = {100, 100, 100, 24, 100, 0, 90, 15, 40, 15, 5, 10, 0, 60, 100, 20, 9, 0, 80};
    for (int n : {0, 2}) {
        std::vector<uint8_t>& record = c.startParams[size_t(n)];
        record.assign(32, 0);
        std::copy(std::begin(skill), std::end(skill), record.begin());
        record[1] = n == 0 ? 85 : 60;
    }
    c.startParams[0][25] = 30;
    c.startParams[0][26] = 24;
}

// The time trial on a course whose start record has a rolling start: the car starts on the
// computer cars' racing line 300 m before the line (the straight out of the last corner) at
// 120 km/h, driven until the line; its driver takes the skill of the course's record for its
// drive class, as a computer car does; beyond the four records, record 0 is read, and a drive
// class the course has no record for takes the built-in one.
using CourseStartRecordsTest = LoopRaceTest<withStartRecords>;

TEST_F(CourseStartRecordsTest, TheTimeTrialStartsRollingFromTheCoursesRecord) {
    fx.addCars(1);
    DynamicsConductorTimeTrial c;
    LogCapture log;
    fx.start(c);
    EXPECT_TRUE(log.contains("PC: race: car 0 starts rolling 300 m before the line at 120 km/h, from the course's start record"))
        << log.text();
    int kind = -1;
    float distance = 0.0f, speed = 0.0f;
    c.gridPlacement(0, kind, distance, speed);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(distance, -300.0f);
    EXPECT_EQ(speed, 120.0f);
    CarDynamics& car = c.car(0);
    expectOnTheLineBefore(car, 300.0);
    EXPECT_NEAR(car.speed, 120.0 / 3.6, 1e-3);
    EXPECT_EQ(car.raceState, 1);  // driven until the line
    ASSERT_EQ(car.params.driveClass, 0);
    EXPECT_FLOAT_EQ(car.driver.cornerScale, 0.85f);
    for (int n : {4, 6, -1}) EXPECT_EQ(c.startParams(0, n), c.startParams(0, 0)) << n;
    EXPECT_EQ(c.startParams(0, 2)[1], 60);
    EXPECT_EQ(c.startParams(0, 1)[1], 100);
    EXPECT_EQ(c.startParams(2, 3), dynamics::carAiBuiltInSkill(2));
    // It comes to the line and the player takes over there.
    fx.organization.countdownFrames = 0;
    fx.organization.startPending = 0;
    int ticks = 0;
    while (car.lap < 1 && ticks < 60 * 30) c.step(0), ++ticks;
    EXPECT_EQ(car.lap, 1);
    EXPECT_EQ(car.raceState, 0);
    // 300 m at about 120 km/h takes about 9 s.
    EXPECT_GT(ticks, 60 * 7);
    EXPECT_LT(ticks, 60 * 11);
}

// The free run starts as the time trial does; on a dirt course the window is 300 m before the line
// for corners of up to 200 m radius, so the loop's corners (159 m) still count.
TEST_F(ConductorFinishTest, TheFreeRunStartsRollingAsTheTimeTrialDoes) {
    fx.addCars(1);
    DynamicsConductorFreeRun c;
    fx.start(c);
    EXPECT_EQ(c.car(0).raceState, 1);
    EXPECT_NEAR(c.courseDistanceOfCar(0), 1995.0f, 0.5f);
    RaceFixture dirt;
    conductorServices().courseKind = [](const RaceOrganization&) { return 2; };
    dirt.addCars(1);
    DynamicsConductorFreeRun d;
    dirt.start(d);
    int kind = -1;
    float distance = 0.0f, speed = 0.0f;
    d.gridPlacement(0, kind, distance, speed);
    EXPECT_EQ(kind, 4);
    EXPECT_FLOAT_EQ(distance, -1005.0f);
}

// In the free run the player's car crossing the start line starts its lap there; a car held
// at the start is let go (its race state cleared, race event 4); another car only starts its lap.
TEST_F(ConductorFinishTest, TheFreeRunsStartLineLetsAHeldPlayerGo) {
    struct Case {
        const char* name;
        int cars, car, holdDown;
        bool event;
    };
    const Case cases[] = {
        {"the player held", 1, 0, 5, true},
        {"the player not held", 1, 0, 0, false},
        {"another car held", 2, 1, 5, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RaceFixture f;
        f.addCars(k.cars);
        DynamicsConductorFreeRun c;
        f.start(c);
        dynamics::CarDynamics& car = c.car(k.car);
        car.holdDown = int16_t(k.holdDown);
        car.raceState = 1;
        intptr_t value = -1;
        while (f.organization.takeAndRemoveEvent(4, &value)) {
        }
        c.startLinePassed(k.car, 4321, 0, 0.5f);
        EXPECT_EQ(car.lapStart, 4321u);
        EXPECT_EQ(f.organization.takeAndRemoveEvent(4, &value), k.event ? 1 : 0);
        if (k.event) {
            EXPECT_EQ(value, 0);
            EXPECT_EQ(car.holdDown, 0);
            EXPECT_EQ(car.raceState, 0);
        } else {
            EXPECT_EQ(car.holdDown, k.holdDown);
            EXPECT_EQ(car.raceState, 1);
        }
    }
}

// The battles' settings come from the organisation's race options (the fourth to sixth: tyre
// wear, grid offset in metres, catch-up), as the battle runners' race information copies them
// from the player's options.
TEST_F(ConductorFinishTest, TheBattlesSettingsComeFromTheRaceOptions) {
    struct Case {
        int wear, offset, catchUp;
        float maxWear, boostGain, car1;
    };
    const Case cases[] = {
        {1, 30, 1, 210000.0f, 0.15f, -30.0f},
        {0, 0, 2, 0.0f, 0.20f, 0.0f},
        {0, -40, 0, 0.0f, 0.0f, -10.0f},
    };
    for (const Case& k : cases) {
        RaceFixture f;
        f.addCars(2);
        f.organization.raceOptions[3] = k.wear;
        f.organization.raceOptions[4] = k.offset;
        f.organization.raceOptions[5] = k.catchUp;
        DynamicsConductorBattle2P c;
        f.start(c);
        // start() resets the organisation but keeps its race options.
        EXPECT_EQ(c.tyreWearParams.maxWear, k.maxWear) << k.wear;
        EXPECT_FLOAT_EQ(c.catchUp.boostGain, k.boostGain) << k.catchUp;
        EXPECT_EQ(c.catchUpKind(), k.catchUp ? 0 : 255) << k.catchUp;
        int kind = 0;
        float distance = 0.0f, speed = 0.0f;
        c.startPlacement(1, kind, distance, speed);
        EXPECT_EQ(kind, k.offset ? 1 : 0) << k.offset;
        EXPECT_EQ(distance, k.car1) << k.offset;
        if (k.offset) {
            c.startPlacement(0, kind, distance, speed);
            EXPECT_EQ(distance, k.offset > 0 ? -10.0f : -40.0f) << k.offset;
        }
    }
}

}  // namespace
