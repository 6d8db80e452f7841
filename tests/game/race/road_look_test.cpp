// The scripted player's look at the road: the wheel angle it aims at, the key it holds, the speed
// at which the keys still turn the wheels far enough, and the demo races driven on the keys by
// that look round the demo loop: the player's car off the walls, every car round its lap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "demo_car_test.h"
#include "game/cars/race_database.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/conductor/pod_rules.h"
#include "game/race/conductor/road_look.h"
#include "game/race/setup/race_entry_car.h"

using dynamics::CarDynamics;

namespace road_look_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;
constexpr double kLoopRadius = 500.0 / kPi;

// The distance of a point from the loop's centre line (the first straight along +x at y = 0,
// left-hand half circles around (+-500, R)), where the computer drivers' line runs.
double offCentre(double x, double y) {
    const double r = kLoopRadius;
    if (x > 500.0) return std::fabs(std::hypot(x - 500.0, y - r) - r);
    if (x < -500.0) return std::fabs(std::hypot(x + 500.0, y - r) - r);
    return std::min(std::fabs(y), std::fabs(y - 2.0 * r));
}

// What the player's pad gives the race on the keys: cross (the accelerator) at full pressure,
// square (the brake) likewise, the arrow keys steering by two, a digital steering.
class KeyControls : public HeldControls {
public:
    void press(const RoadLook& look) {
        controls = RaceControls{};
        controls.steer = int16_t(2 * look.steer);
        if (look.brake) {
            controls.brake = 255 * 16;
            controls.flags = 4;
        } else if (!look.lift) {
            controls.throttle = 255 * 16;
            controls.flags = 2;
        }
    }
};

TEST(RoadLook, TheKeyMovesTheWheelsTowardTheAngleOrLetsThemComeBack) {
    struct Case {
        double wanted, steer;
        int key;
    };
    const double band = 0.05 * kDegree;
    const Case cases[] = {
        {0.0, 0.0, 0},                        // straight on
        {3 * band, 0.0, 1},                   // a bend to the left: left
        {-3 * band, 0.0, -1},                 // to the right: right
        {0.5 * band, 0.0, 0},                 // within the band: no key
        {-0.5 * band, 0.0, 0},
        {1.0 * kDegree, 0.5 * kDegree, 1},    // more lock to the left
        {0.5 * kDegree, 1.0 * kDegree, 0},    // less to the left: the key let go, the wheels come back
        {-0.5 * kDegree, 1.0 * kDegree, -1},  // the other way: right
        {-0.5 * kDegree, -1.0 * kDegree, 0},  // less to the right: let go
        {-1.0 * kDegree, -0.5 * kDegree, -1},
        {0.5 * kDegree, -1.0 * kDegree, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(roadLookKey(float(c.wanted), float(c.steer)), c.key) << c.wanted / kDegree << " against " << c.steer / kDegree;
}

// The angle that takes a car onto the point on a circle tangent to its heading: the circle's
// radius found by bisection (the point lies on it), and the bicycle's angle atan(L / R).
TEST(RoadLook, TheWheelsAimOnACircleThroughThePoint) {
    struct Case {
        double forward, left;
    };
    const Case cases[] = {{20, 1}, {20, -1}, {40, 3}, {12, 0.2}, {30, -8}, {45, 0}};
    const double wheelbase = 2.7;
    for (const Case& c : cases) {
        double want = 0.0;
        if (c.left != 0.0) {
            // The centre at (0, R) beside the car: |P - C| = R.
            const double side = c.left > 0 ? 1.0 : -1.0, l = std::fabs(c.left);
            double lo = 0.01, hi = 1e6;
            for (int i = 0; i < 200; ++i) {
                const double r = 0.5 * (lo + hi);
                (std::hypot(c.forward, l - r) > r ? lo : hi) = r;
            }
            want = side * std::atan(wheelbase / (0.5 * (lo + hi)));
        }
        EXPECT_NEAR(roadLookAngle(float(wheelbase), float(c.forward), float(c.left)), want, 1e-5) << c.forward << ", " << c.left;
    }
    // A point beside or behind the car: the wheels turned far toward it.
    EXPECT_GT(roadLookAngle(2.7f, -5.0f, 1.0f), 0.5f);
    EXPECT_LT(roadLookAngle(2.7f, 0.0f, -1.0f), -0.5f);
}

// The demo cars' pad curve (the STEER row's PadX km/h against PadY x 0.2 degree): the fastest
// speed, in the look's half metres a second, at which the keys still reach an angle, from the
// curve's straight pieces turned round.
TEST(RoadLook, TheKeysReachAnAngleUpToTheSpeedThePadCurveAllows) {
    const double kmh[6] = {0, 20, 50, 90, 140, 220}, lock[6] = {175, 140, 40, 12, 5, 2};
    dynamics::Curve<6> range{};
    for (int i = 0; i < 6; ++i) {
        range.x[i] = float(kmh[i] / 3.6);
        range.y[i] = float(lock[i] * 0.2 * kDegree);
    }
    range.link(6);
    for (const double degrees : {30.0, 10.0, 2.9, 1.5, 0.6}) {
        double at = 0.0;
        for (int i = 1; i < 6; ++i) {
            const double a = lock[i - 1] * 0.2, b = lock[i] * 0.2;
            if (degrees <= a && degrees >= b) at = kmh[i - 1] + (a - degrees) / (a - b) * (kmh[i] - kmh[i - 1]);
        }
        const double want = std::floor(at / 3.6 * 2.0) / 2.0;
        EXPECT_FLOAT_EQ(roadLookKeySpeed(range, float(degrees * kDegree)), float(want)) << degrees;
    }
    EXPECT_FLOAT_EQ(roadLookKeySpeed(range, float(36.0 * kDegree)), 0.0f);  // beyond the lock
}

class RoadLookRaceTest : public DemoCarTest {};

// The demo wagon on the keys as the look asks, alone and at the back of the arcade's first race
// and of the career's demo race (their grids of two columns 2.5 m either side of the line, 10 m a
// place, as the demo course's): every car comes round to the line again, and the player's car
// keeps to the road and never touches a wall on its lap. In the field it keeps its room to the
// cars ahead and never passes one (the computer cars, faster through the corners, would come up
// behind it and run into it).
TEST_F(RoadLookRaceTest, TheKeysTakeThePlayersCarRoundTheLoopOffTheWalls) {
    struct Race {
        const char* event;
        int cars;
    };
    for (const Race& r : {Race{"ARC_A1", 1}, Race{"ARC_A1", 6}, Race{"CDEM0001", 6}}) {
        SCOPED_TRACE(std::string(r.event) + " with " + std::to_string(r.cars) + " cars");
        RaceFixture fx;
        ASSERT_TRUE(fx.course.loaded());
        RaceDataBase race;
        ASSERT_TRUE(race.select(nameToCode(r.event)));
        fx.addCars(r.cars);
        for (int i = 0; i < r.cars; ++i) {
            // The wagon is the race's second opponent in the arcade race, its first in the career's.
            const int wagon = r.event[0] == 'A' ? 1 : 0;
            ASSERT_TRUE(race.setupEntryCar(i == 0 ? wagon : (i & 1), fx.cars[size_t(i)]->information));
            fx.cars[size_t(i)]->startNumber = (i + r.cars - 1) % r.cars;  // the player at the back
        }
        conductorServicesReset();
        conductorServices().gridPlace = [](const DynamicsConductor&, const RaceOrganization&, int n, float p[3], float& h) {
            p[0] = -5.0f - 10.0f * float(n), p[1] = (n & 1) ? -2.5f : 2.5f, p[2] = 0.3f;
            h = float(-kPi / 2);
        };
        KeyControls keys;
        fx.cars[0]->input = &keys;
        DynamicsConductorSinglePlayer c;
        c.options.launchSpeed = 0;
        fx.start(c);
        race_mode_pod_rules(c);  // as a race's start sets them: none here
        fx.organization.countdownFrames = 180;
        CarDynamics& car = c.car(0);
        double widest = 0.0;
        int left = 0, right = 0, braked = 0, ticks = 0, ahead = 0;
        bool allRound = false;
        while (!allRound && ticks < 60 * 200) {
            const RoadLook look = roadLook(c, 0);
            left += look.steer > 0, right += look.steer < 0, braked += look.brake;
            keys.press(look);
            c.step(0);
            if (fx.organization.countdownFrames > 0) --fx.organization.countdownFrames;
            ++ticks;
            if (car.lap == 1) widest = std::max(widest, offCentre(car.position[0], car.position[1]));
            ahead += car.lap <= 1 && car.racePosition != r.cars;
            allRound = true;
            for (int i = 0; i < r.cars; ++i) allRound = allRound && c.car(i).lap >= 2;
        }
        for (int i = 0; i < r.cars; ++i) EXPECT_GE(c.car(i).lap, 2) << "car " << i << " did not come round";
        EXPECT_EQ(c.playerWallTouches, 0);
        EXPECT_EQ(c.playerWallTicks, 0);
        EXPECT_LT(widest, 5.0 - 0.5 * double(car.params.width));  // within the 10 m road
        EXPECT_EQ(ahead, 0) << "ticks the player's car was ahead of a computer car";
        // Steered both ways on the keys, and braked for the two corners.
        EXPECT_GT(left, 60);
        EXPECT_GT(right, 60);
        EXPECT_GT(braked, 60);
        fx.cars[0]->input = nullptr;
    }
}

// The room the player keeps to a car ahead along the road: 20 m and a second of its own speed.
// Within it the player lifts off; it brakes when it would close to 12 m within 2 s, or is nearer
// than 12 m and closing. A car behind it and a ghost (which takes no contacts) are no obstacle.
// The player's car on the first straight, 100 m past the line, heading along it.
TEST_F(RoadLookRaceTest, ThePlayerKeepsItsRoomToTheCarAhead) {
    struct Case {
        const char* what;
        float speed, gap, otherSpeed;
        bool ghost, keepBack, brake;
    };
    const Case cases[] = {
        {"on the grid, 10 m behind", 0.0f, 10.0f, 0.0f, false, true, false},
        {"on the grid, 25 m behind", 0.0f, 25.0f, 0.0f, false, false, false},
        {"at the same speed, just within the room", 20.0f, 39.0f, 20.0f, false, true, false},
        {"at the same speed, just beyond it", 20.0f, 41.0f, 20.0f, false, false, false},
        {"closing at 10 m/s, 23 m to close", 20.0f, 35.0f, 10.0f, false, true, false},
        {"closing at 10 m/s, 19 m to close", 20.0f, 31.0f, 10.0f, false, true, true},
        {"11 m behind, closing slowly", 20.0f, 11.0f, 19.5f, false, true, true},
        {"11 m behind, the car ahead pulling away", 20.0f, 11.0f, 25.0f, false, true, false},
        {"the other car 5 m behind", 20.0f, 2995.0f, 30.0f, false, false, false},
        {"a ghost 10 m ahead", 20.0f, 10.0f, 0.0f, true, false, false},
    };
    RaceFixture fx;
    ASSERT_TRUE(fx.course.loaded());
    fx.addCars(2);
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    for (const Case& k : cases) {
        CarDynamics& car = c.car(0);
        CarDynamics& other = c.car(1);
        car.position[0] = 100.0f, car.position[1] = 0.0f;
        car.yaw = float(-kPi / 2);
        car.courseDistance = 100.0f;
        car.speed = k.speed;
        car.steerLimitLeft = -0.2f, car.steerLimitRight = 0.2f;  // the look's steering asks for none of it
        other.courseDistance = std::fmod(100.0f + k.gap, 3000.0f);
        other.speed = k.otherSpeed;
        other.noCollision = k.ghost;
        const RoadLook look = roadLook(c, 0);
        EXPECT_EQ(look.keepBack, k.keepBack) << k.what;
        EXPECT_EQ(look.brake, k.brake) << k.what;
        EXPECT_EQ(look.lift, k.keepBack || k.brake) << k.what;
    }
}

// The look the game's scripted player takes is the look of the running race's car 0 while its
// player drives it; under a race state or the computer driver there is none. Where the wheels
// are asked for more than nine tenths of their reach on either side, the player lifts off.
TEST_F(RoadLookRaceTest, TheRunningRacesPlayerLooksAndLiftsNearTheWheelsReach) {
    RaceFixture fx;
    ASSERT_TRUE(fx.course.loaded());
    fx.addCars(2);
    DynamicsConductorSinglePlayer c;
    fx.start(c);
    ASSERT_EQ(DynamicsConductor::running(), &c);
    CarDynamics& car = c.car(0);
    car.position[0] = 100.0f, car.position[1] = 0.0f;
    car.courseDistance = 100.0f;
    car.speed = 20.0f;
    c.car(1).courseDistance = 1000.0f;  // far ahead
    for (const float turned : {0.02f, -0.02f}) {
        car.yaw = float(-kPi / 2) + turned;  // to the left of the line: it aims right
        car.steerLimitLeft = -0.2f, car.steerLimitRight = 0.2f;
        const RoadLook look = roadLook(c, 0);
        ASSERT_LT(look.wanted * turned, 0.0f) << turned;
        EXPECT_FALSE(look.lift) << turned;
        const RoadLook running = runningRoadLook();
        EXPECT_EQ(running.steer, look.steer) << turned;
        EXPECT_EQ(running.wanted, look.wanted) << turned;
        for (const float share : {0.95f, 0.85f}) {
            car.steerLimitLeft = -std::fabs(look.wanted) / share, car.steerLimitRight = std::fabs(look.wanted) / share;
            EXPECT_EQ(roadLook(c, 0).lift, share > 0.9f) << turned << " at " << share << " of the reach";
        }
    }
    c.car(1).courseDistance = 110.0f;  // within its room: the running look lifts off
    EXPECT_TRUE(runningRoadLook().lift);
    car.raceState = 1;
    EXPECT_FALSE(runningRoadLook().lift) << "under a race state";
    car.raceState = 0;
    car.driverKind = 2;
    EXPECT_FALSE(runningRoadLook().lift) << "driven by the computer";
}

// The player's wall touches as the collisions report them, tick by tick: a run of ticks with a
// wall contact is one touch (however many corners touch in a tick), a tick without one ends it;
// a car contact, a computer car's wall and the player's car once the computer drives it (after
// its finish) are not counted.
TEST_F(RoadLookRaceTest, ThePlayersWallTouchesAreCountedByTheRunsOfTicks) {
    RaceFixture fx;
    ASSERT_TRUE(fx.course.loaded());
    fx.addCars(2);
    DynamicsConductorSinglePlayer c;
    c.setStageTable(dynamics::CarStageTable{});  // the cars stand where the grid puts them
    fx.start(c);
    fx.organization.countdownFrames = 0;
    CarDynamics& player = c.car(0);
    player.raceState = 0;
    // Per tick: the player's wall contacts, a car contact of the player, a computer car's wall.
    struct Tick {
        int walls, carContacts, otherWalls;
    };
    const Tick ticks[] = {{1, 0, 0}, {2, 0, 1}, {1, 1, 0}, {0, 1, 1}, {0, 0, 0}, {3, 0, 0}, {0, 0, 0}, {1, 0, 0}};
    for (const Tick& t : ticks) {
        c.step(0);
        for (int k = 0; k < t.walls; ++k) DynamicsConductor::carContact(player, 0, k, 100.0f);
        for (int k = 0; k < t.carContacts; ++k) DynamicsConductor::carContact(player, 1, 1, 20000.0f);
        for (int k = 0; k < t.otherWalls; ++k) DynamicsConductor::carContact(c.car(1), 0, 0, 100.0f);
    }
    EXPECT_EQ(c.playerWallTouches, 3);
    EXPECT_EQ(c.playerWallTicks, 5);
    // Driven by the computer after its finish: its walls are not the player's.
    player.raceState = 1;
    c.step(0);
    DynamicsConductor::carContact(player, 0, 0, 100.0f);
    EXPECT_EQ(c.playerWallTouches, 3);
    EXPECT_EQ(c.playerWallTicks, 5);
}

}  // namespace road_look_test
