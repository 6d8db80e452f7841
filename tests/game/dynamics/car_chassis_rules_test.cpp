// The chassis rules a driver feels, each checked against the rule written out in the test: the
// brakes' flags on the wheels, when a requested clutch starts to take up, and rolling resistance
// slowing a coasting car by its force over the car's mass, a wheel's camber and its contact's
// offset across the car. Run in the game threads' arithmetic mode on the made-up car.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "car_spec_fixture.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_suspension.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

class ChassisRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        carGlobalParamsReset();
        carSetChassisHooks(CarChassisHooks{});
        car.reset(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        CarSpec spec = specFromRows(MadeUpRows{});
        carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
        car->stepTime = 1.0f / 60.0f;
        car->invStepTime = 60.0f;
        car->timeScale = 1.0f;
        car->gear = 1;
        for (auto& w : car->wheel) w.load = 3000.0f;
    }
    GameFpMode fp;
    std::unique_ptr<CarDynamics> car;
};

// Bit 1: a brake torque acts on the wheel (the foot brake on all four, the handbrake on the rear
// two); bit 0: the wheel carries no load.
TEST_F(ChassisRulesTest, WheelsAreFlaggedBrakedAndUnloaded) {
    ASSERT_GT(car->params.brakeTorque[0], 0.0f);
    ASSERT_GT(car->params.handbrakeTorque, 0.0f);
    const struct {
        int wheel;
        float brake, handbrake, load;
        int flags;
    } cases[] = {
        {0, 0.5f, 0, 3000, 2}, {1, 0, 0, 3000, 0}, {1, 0, 0, 0, 1},   {0, 1, 0, 0, 3},
        {2, 0, 1, 3000, 2},    {3, 0, 0.5f, 0, 3}, {0, 0, 1, 3000, 0}, {3, 0, 0, 3000, 0},
    };
    for (const auto& c : cases) {
        SetUp();
        car->clutchEngage = 1.0f;
        car->wheel[c.wheel].brakeInput = c.brake;
        car->wheel[c.wheel].load = c.load;
        car->handbrake = c.handbrake;
        carBrakeTorques(*car);
        EXPECT_EQ(car->wheel[c.wheel].contactFlags, c.flags)
            << "wheel " << c.wheel << " brake " << c.brake << " handbrake " << c.handbrake << " load " << c.load;
    }
}

// A requested clutch on a moving car (past 10 km/h in the gear's own direction) takes up once
// the throttle is past a quarter; on a car not so moving, once the engine turns faster than the
// clutch-meet rpm; else the request is dropped.
TEST_F(ChassisRulesTest, ARequestedClutchTakesUpByThrottleWhenRollingElseByRpm) {
    const int meet = int(car->params.gearbox.clutchMeetRpm);
    ASSERT_GT(meet, 0);
    const float tenKmh = 10.0f / 3.6f;
    const struct {
        int gear;
        float speed, throttle;
        int rpm;
        int state;
        float engage;
    } cases[] = {
        {1, tenKmh + 1, 0.3f, 0, 2, 1},     {1, tenKmh + 1, 0.25f, meet + 900, 0, 1},
        {1, tenKmh + 1, 0.1f, 0, 0, 1},     {0, -tenKmh - 1, 0.5f, 0, 2, 1},
        {1, tenKmh - 1, 0.9f, meet - 1, 0, 0}, {1, tenKmh - 1, 0, meet + 1, 2, 1},
        {1, tenKmh - 1, 0, meet, 0, 0},     {0, tenKmh + 1, 0.9f, 0, 0, 0},
        {1, -tenKmh - 1, 0.9f, 0, 0, 0},    {0, -tenKmh + 1, 0, meet + 1, 2, 1},
        {1, 2.777778f, 0.9f, 0, 0, 0},      {0, -2.777778f, 0.9f, 0, 0, 0},  // 10 km/h itself is not past it
    };
    for (const auto& c : cases) {
        SetUp();
        car->params.gearbox.gearboxType = kGearboxStepped;
        car->clutchState = 0;
        car->clutchEngage = 1.0f;
        car->gear = c.gear;
        car->speed = c.speed;
        car->engineThrottle = c.throttle;
        car->rpm = int16_t(c.rpm);
        carClutchEngagement(*car);
        EXPECT_EQ(car->clutchState, c.state) << "gear " << c.gear << " speed " << c.speed << " throttle " << c.throttle
                                             << " rpm " << c.rpm;
        EXPECT_EQ(car->clutchEngage, c.engage) << "gear " << c.gear << " speed " << c.speed;
    }
}

// Coasting with every wheel braked-flagged (so no wheel inertia joins the mass) and no other
// force, the car's speed changes by the rolling resistance over its mass in one step: forwards
// it slows, backwards it slows too.
TEST_F(ChassisRulesTest, RollingResistanceSlowsACoastingCarByItsForceOverTheMass) {
    Curve<kSpeedCurvePoints> table;
    carSpeedCurveFromGlobals(table);
    // 100 km/h lies between the global table's points at 58 km/h (0.015) and 116 km/h (0.032).
    const double coefficient = 0.015 + (100.0 - 58.0) / (116.0 - 58.0) * (0.032 - 0.015);
    const double load = 4 * 0.1 * 3000.0;
    for (const float direction : {1.0f, -1.0f}) {
        SetUp();
        const float v0 = direction * 100.0f / 3.6f;
        car->speed = v0;
        carRollingResistance(*car, &table.header);
        for (auto& w : car->wheel) w.contactFlags = 2;
        carLongitudinalMotion(*car);
        const double mass = car->params.mass;
        const double want = double(v0) - double(direction) * load * coefficient / mass / 60.0;
        EXPECT_NEAR(car->speed, want, 1e-4) << "direction " << direction;
        EXPECT_LT(std::fabs(car->speed), std::fabs(v0));
    }
}

}  // namespace

// A wheel's camber: its height over the axle's rest position times the camber gain, plus the
// static camber; a front wheel with caster adds k x its Ackermann ratio (k = caster sine x steer),
// the left wheel's first ratio when steering left (k >= 0) and its second when steering right, the
// right wheel subtracting the other way round. Rear wheels take no caster camber.
TEST_F(ChassisRulesTest, CamberFollowsHeightAndTheFrontWheelsCasterByTheirSteeringSide) {
    CarDynamicsParams& p = car->params;
    p.susp[0].restPosition = 0.1f;
    p.susp[1].restPosition = 0.2f;
    p.camberGain[0] = 0.5f;
    p.camberGain[1] = 0.25f;
    p.staticCamber[0] = -0.01f;
    p.staticCamber[1] = 0.02f;
    p.ackermann[0] = 1.2f;
    p.ackermann[1] = 0.8f;
    const struct {
        float caster;
        int wheel;
        float steer, camber;
    } cases[] = {
        // front: 0.04 x 0.5 - 0.01 = 0.01 before the caster; k = 0.2 x 0.5 = 0.1
        {0.2f, 0, 0.5f, 0.01f + 0.1f * 1.2f},
        {0.2f, 0, -0.5f, 0.01f - 0.1f * 0.8f},
        {0.2f, 1, 0.5f, 0.01f - 0.1f * 0.8f},
        {0.2f, 1, -0.5f, 0.01f + 0.1f * 1.2f},
        {0.0f, 0, 0.5f, 0.01f},
        {0.0f, 1, -0.5f, 0.01f},
        // rear: 0.04 x 0.25 + 0.02
        {0.2f, 2, 0.5f, 0.03f},
        {0.2f, 3, -0.5f, 0.03f},
    };
    for (const auto& c : cases) {
        p.casterSine = c.caster;
        car->steer = c.steer;
        const float height = c.wheel < 2 ? 0.14f : 0.24f;
        EXPECT_NEAR(carCamberAngle(*car, c.wheel, height), c.camber, 1e-6) << "wheel " << c.wheel << " steer " << c.steer;
    }
}

// The contact's offset across the car: the axle's half track, less (1 - cos(atan2(t, s))) x s for
// a swing arm s at height t over the rest position; negative for the left wheels (0 and 2).
TEST_F(ChassisRulesTest, LateralOffsetIsTheHalfTrackDrawnInByTheSwingArm) {
    CarDynamicsParams& p = car->params;
    p.halfTrack[0] = 0.75f;
    p.halfTrack[1] = 0.7f;
    p.susp[0].restPosition = 0.1f;
    p.susp[1].restPosition = 0.2f;
    p.swingArm[0] = 0.5f;
    p.swingArm[1] = 0.0f;
    const double arm = (1.0 - std::cos(std::atan2(0.05, 0.5))) * 0.5;
    const struct {
        int wheel;
        float height;
        double offset;
    } cases[] = {
        {0, 0.15f, -(0.75 - arm)}, {1, 0.15f, 0.75 - arm}, {1, 0.05f, 0.75 - arm}, {1, 0.1f, 0.75},
        {2, 0.5f, -0.7},           {3, 0.25f, 0.7},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(carLateralOffset(*car, c.wheel, c.height), c.offset, 1e-5) << "wheel " << c.wheel << " at " << c.height;
    }
}
