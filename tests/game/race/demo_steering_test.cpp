// The demo disc's car steered by the player, as the game builds it from the demo database: rolling
// at 40 km/h on the loop's first straight, a key or the stick turns its front wheels to the angle
// its pad steering curve allows at that speed (through the steering servo's rates), and the car
// turns: its heading changes the way it is steered, its yaw rate is the one the steering asks
// while the tyres grip and never more than their grip allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "../dynamics/game_fp_mode.h"
#include "conductor_fixture.h"
#include "demo_car_test.h"
#include "game/cars/race_database.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/setup/race_entry_car.h"

using dynamics::CarDynamics;

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr double kDt = 1.0 / 60.0;

// The demo car's pad curve as its STEER row lays it out (PadX km/h, PadY x 0.2 degree), at a
// speed in m/s: the steering range of keys and sticks.
double padRange(double speed) {
    const double x[6] = {0, 20, 50, 90, 140, 220}, y[6] = {175, 140, 40, 12, 5, 2};
    const double kmh = std::max(0.0, speed) * 3.6;
    double lock = y[5];
    for (int i = 1; i < 6; ++i) {
        if (kmh <= x[i]) {
            lock = y[i - 1] + (y[i] - y[i - 1]) * (kmh - x[i - 1]) / (x[i] - x[i - 1]);
            break;
        }
    }
    return std::min(lock * 0.2, 35.0) * kDegree;  // never beyond the row's 35 degrees of lock
}

// The steering servo: spring 100, damping 5, centring 50 on the way back; outward and returning
// rates of the keys on tarmac, 30 and 120 degrees a second.
struct Servo {
    double steer = 0.0, rate = 0.0;
    void step(double target) {
        double a = (target - steer) * 100.0 - rate * 5.0;
        double bound = 30.0 * kDegree;
        if ((steer > 0.0 && target < steer) || (steer < 0.0 && target > steer)) {
            a -= steer * 50.0;
            bound = 120.0 * kDegree;
        }
        rate = std::clamp(rate + a * kDt, -bound, bound);
        const double next = steer + rate * kDt;
        if ((target >= steer && target <= next) || (target <= steer && target >= next)) {
            steer = target;
            rate = 0.0;
        } else {
            steer = next;
        }
    }
};

// The demo car rolling at 40 km/h on the loop's first straight under the player's controls.
struct DemoCarOnTheStraight {
    DemoCarOnTheStraight() {
        RaceDataBase race;
        fx.addCars(1);
        loaded = race.select(nameToCode("ARC_A1")) && race.setupEntryCar(1, fx.cars[0]->information);  // car_b1
        conductorServicesReset();  // the game's own build sheet from the car's parts
        fx.cars[0]->input = &input;
        conductor.options.launchSpeed = 40;
        fx.start(conductor);
        car().raceState = 0;
        fx.organization.countdownFrames = 0;
    }
    ~DemoCarOnTheStraight() { fx.cars[0]->input = nullptr; }
    CarDynamics& car() { return conductor.car(0); }

    RaceFixture fx;
    HeldControls input;
    DynamicsConductorSinglePlayer conductor;
    bool loaded = false;
};

class DemoSteeringTest : public DemoCarTest {};

// A key held left, then right: the front wheels turn at the keys' 30 degrees a second towards the
// pad curve's range at the car's speed (14.7 degrees at 40 km/h, a little more as the car slows),
// exactly as the servo gives it; the heading turns that way by well over a quarter of a radian in
// a second, and the car corners no harder than its tyres' grip (their best side force about g).
TEST_F(DemoSteeringTest, AKeyTurnsTheWheelsToThePadsRangeAndTheCarTurns) {
    double headings[2] = {};
    for (int side = 0; side < 2; ++side) {
        DemoCarOnTheStraight run;
        ASSERT_TRUE(run.loaded);
        CarDynamics& car = run.car();
        ASSERT_NEAR(car.speed, 40.0 / 3.6, 1e-3);
        ASSERT_NEAR(car.params.steerLock, 35.0 * kDegree, 1e-5);
        const double sign = side == 0 ? 1.0 : -1.0;
        run.input.controls.steer = int16_t(side == 0 ? 2 : -2);  // left on the keys is positive
        Servo servo;
        const double yaw0 = car.yaw;
        double fastest = 0.0;
        for (int t = 0; t < 60; ++t) {
            servo.step(sign * padRange(car.speed));
            run.conductor.step(0);
            ASSERT_NEAR(car.steer, servo.steer, 2e-4) << "tick " << t << (side ? " right" : " left");
            fastest = std::max(fastest, std::fabs(double(car.yawRate) * double(car.speed)));
        }
        EXPECT_NEAR(padRange(40.0 / 3.6), 44.0 / 3.0 * kDegree, 1e-6);
        EXPECT_GT(std::fabs(car.steer), 14.0 * kDegree);
        headings[side] = double(car.yaw) - yaw0;
        EXPECT_GT(sign * headings[side], 0.25) << (side ? "right" : "left");
        EXPECT_LT(fastest, 1.2 * 9.8);
    }
    // The road's camber aside, both ways turn alike.
    EXPECT_NEAR(headings[0], -headings[1], 0.15 * headings[0]);
}

// The stick a quarter of the way to the right (the car stands on the left of the road): the
// wheels settle at a quarter of the pad's range (3.7 degrees at 40 km/h), and the car, well within
// its grip, turns at the yaw rate that steering asks (its speed times the sine of the angle over
// the wheelbase, less a little understeer); in two seconds its heading has turned by that rate
// over the time steered.
TEST_F(DemoSteeringTest, TheStickSteersInProportionAndTheCarYawsAsTheSteeringAsks) {
    DemoCarOnTheStraight run;
    ASSERT_TRUE(run.loaded);
    CarDynamics& car = run.car();
    run.input.controls.flags = 1;  // analog steering
    run.input.controls.device = 3;
    run.input.controls.steer = -1024;
    const double yaw0 = car.yaw;
    double turned = 0.0;
    for (int t = 0; t < 120; ++t) {
        run.conductor.step(0);
        turned += double(car.yawRate) * kDt;
        if (t >= 60) {
            EXPECT_NEAR(car.steer, -0.25 * padRange(car.speed), 2e-3) << t;
            const double asked = car.speed * std::sin(std::fabs(car.steer)) / car.params.wheelbase;
            EXPECT_LT(car.yawRate, -0.85 * asked) << t;
            EXPECT_GT(car.yawRate, -1.02 * asked) << t;
        }
    }
    const double heading = double(car.yaw) - yaw0;
    EXPECT_NEAR(heading, turned, 0.01);
    const double asked = car.speed * std::sin(0.25 * padRange(car.speed)) / car.params.wheelbase;
    EXPECT_LT(heading, -asked * 1.6);
    EXPECT_GT(heading, -asked * 2.05);
    EXPECT_LT(car.understeer, 0.15f);
}

}  // namespace
