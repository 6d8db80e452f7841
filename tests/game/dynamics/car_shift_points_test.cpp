// The automatic gearbox's shift points and the tachometer's needle, on hand-filled car records:
// when the gearbox changes up and down by the engine's rpm, the pedals and the wheels, and how
// the shown rpm follows the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_gear_choice.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

class ShiftPointsTest : public ::testing::Test {
protected:
    void SetUp() override {
        car.reset(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        GearCalc& g = car->params.gearbox;
        g.gearCount = 5;
        g.driveKind = kDriveRear;
        // Up at 7000 rpm; down out of gears 2 to 5 below 3000, 4000, 4500 and 5000 rpm.
        g.shiftRpm[0] = 7000;
        g.shiftRpm[1] = 3000;
        g.shiftRpm[2] = 4000;
        g.shiftRpm[3] = 4500;
        g.shiftRpm[4] = 5000;
        for (int i = 0; i <= 5; ++i) g.ratioOverRadius[i] = 40.0f / float(i + 1);
        car->params.engine.revLimitRpm = 7500;
        car->params.engine.idleRpm = 800;
        // Every tyre set grips best at 10 % slip either way.
        for (auto& t : car->params.tyreSet) t.negativePeakSlip = -0.1f;
        car->stepTime = 1.0f / 60.0f;
        car->clutchState = 1;
        car->speed = 10.0f;  // well below any gear's rev-limit speed
        car->engineThrottle = 0.5f;
        for (auto& w : car->wheel) {
            w.load = 3000.0f;
            w.slipScale = 1.0f;
        }
    }
    GameFpMode fp;
    std::unique_ptr<CarDynamics> car;
};

// The plain automatic gearbox (transmission mode 0): one gear up above the upshift rpm (never from
// the top gear, where it is 20000), one down below the gear's own downshift rpm; with the
// throttle pedal beyond a quarter the downshift rpm is 500 lower (the gearbox holds a gear the
// driver is accelerating in); off the throttle or braking it is not raised (0 rpm each).
TEST_F(ShiftPointsTest, TheAutomaticGearboxShiftsAtItsRpmsAndHoldsTheGearUnderThrottle) {
    struct Case {
        int gear, rpm;
        float pedal, brake;
        int want;
    };
    const Case cases[] = {
        {3, 7001, 0.5f, 0.0f, 4},   {3, 7000, 0.5f, 0.0f, -1},  {5, 7001, 0.5f, 0.0f, -1},  {1, 7001, 0.5f, 0.0f, 2},
        {3, 3999, 0.2f, 0.0f, 2},   {3, 4000, 0.2f, 0.0f, -1},  {3, 3999, 0.25f, 0.0f, 2},  // a quarter is not beyond
        {3, 3999, 0.3f, 0.0f, -1},  {3, 3600, 0.3f, 0.0f, -1},  {3, 3501, 0.3f, 0.0f, -1},  {3, 3499, 0.3f, 0.0f, 2},
        {3, 3999, 0.0f, 0.0f, 2},   {3, 4000, 0.0f, 0.0f, -1},  {3, 4000, 0.0f, 0.9f, -1},  {3, 3999, 0.0f, 0.9f, 2},
        {5, 4999, 0.2f, 0.0f, 4},   {5, 4501, 1.0f, 0.0f, -1},  {5, 4499, 1.0f, 0.0f, 4},   {2, 2999, 0.2f, 0.0f, 1},
        {2, 2501, 1.0f, 0.0f, -1},  {4, 4200, 0.6f, 0.0f, -1},  {4, 3999, 0.6f, 0.0f, 3},   {1, 100, 0.0f, 1.0f, -1},
    };
    for (const Case& k : cases) {
        car->gear = uint8_t(k.gear);
        car->rpm = int16_t(k.rpm);
        car->throttlePedal = k.pedal;
        car->brake = k.brake;
        car->shiftTimer = 0;
        EXPECT_EQ(carAutoGearChoice(*car, false), k.want) << "gear " << k.gear << " at " << k.rpm << " rpm, pedal " << k.pedal
                                                          << ", brake " << k.brake;
    }
}

// Past the upshift rpm the gearbox still waits while a driven wheel it checks is in the air or
// spins (its slip below the tyre's peak slip of driving): the rear wheels of a rear-drive car, the
// front ones of a front-drive car, all four of a four-wheel drive.
TEST_F(ShiftPointsTest, TheGearboxWaitsForItsDrivenWheelsToGrip) {
    struct Case {
        int driveKind, wheel;
        float load, slip;
        int want;
    };
    const Case cases[] = {
        {kDriveRear, 2, 0.0f, 0.0f, -1},     {kDriveRear, 3, 3000.0f, -0.11f, -1}, {kDriveRear, 3, 3000.0f, -0.09f, 4},
        {kDriveRear, 0, 0.0f, 0.0f, 4},      {kDriveFront, 0, 0.0f, 0.0f, -1},     {kDriveFront, 2, 0.0f, 0.0f, 4},
        {kDriveCentreDiff, 1, 0.0f, 0.0f, -1}, {kDriveCentreDiff, 3, 3000.0f, -0.2f, -1},
        {kDriveCentreDiff, 0, 0.0f, 0.0f, -1}, {kDriveType7, 0, 0.0f, 0.0f, -1}, {kDriveType7, 2, 3000.0f, -0.2f, -1},
        {kDriveFrontPrimary, 1, 0.0f, 0.0f, -1}, {kDriveFrontPrimary, 3, 0.0f, 0.0f, 4},
    };
    for (const Case& k : cases) {
        SetUp();
        car->params.gearbox.driveKind = uint8_t(k.driveKind);
        car->gear = 3;
        car->rpm = 7100;
        car->throttlePedal = 1.0f;
        car->wheel[k.wheel].load = k.load;
        car->wheel[k.wheel].slipRatio = k.slip;
        EXPECT_EQ(carAutoGearChoice(*car, false), k.want) << "drive " << k.driveKind << ", wheel " << k.wheel;
    }
}

// Whatever the rpm says, a car faster than its gear allows at the rev limit plus 500 rpm takes
// the next gear; and no gear is chosen with the clutch out, a manual request pending or the shift
// timer running (which counts down).
TEST_F(ShiftPointsTest, TheRevLimitsSpeedForcesAnUpshiftAndTheClutchAndTimerHoldTheGear) {
    car->gear = 2;
    car->rpm = 3500;
    car->throttlePedal = 1.0f;
    const float limit = 8000.0f * 6.2831855f / 60.0f / car->params.gearbox.ratioOverRadius[2];
    car->speed = limit * 1.001f;
    EXPECT_EQ(carAutoGearChoice(*car, false), 3);
    car->speed = limit * 0.999f;
    EXPECT_EQ(carAutoGearChoice(*car, false), -1);
    car->rpm = 7200;
    car->clutchState = 3;
    EXPECT_EQ(carAutoGearChoice(*car, false), -1);
    car->clutchState = 1;
    car->shiftRequest = 1;
    EXPECT_EQ(carAutoGearChoice(*car, false), -1);
    car->shiftRequest = 0;
    car->shiftTimer = 2;
    EXPECT_EQ(carAutoGearChoice(*car, false), -1);
    EXPECT_EQ(car->shiftTimer, 1);
    EXPECT_EQ(carAutoGearChoice(*car, false), -1);
    EXPECT_EQ(carAutoGearChoice(*car, false), 3);
}

// Reverse and standstill in the plain automatic gearbox, before any rpm rule: a reverse request
// takes reverse (no change in it); in reverse, rolling forward above 1 km/h takes first; rolling
// back above 1 km/h in a forward gear with no throttle takes reverse; with throttle under 1 km/h
// first (no change in it).
TEST_F(ShiftPointsTest, TheAutomaticGearboxsReverseAndStandstill) {
    struct Case {
        const char* name;
        int gear, reverse;
        float speed, throttle;
        int want;
    };
    const Case cases[] = {
        {"reverse asked in third", 3, 1, 10.0f, 0.5f, 0},  {"reverse asked in first", 1, 1, 0.0f, 0.5f, 0},
        {"reverse asked in reverse", 0, 1, -2.0f, 0.5f, -1}, {"reverse rolling forward", 0, 0, 0.5f, 0.0f, 1},
        {"rolling back in second, no throttle", 2, 0, -2.0f, 0.0f, 0},
        {"rolling back slowly in second", 2, 0, -0.2f, 0.0f, -1},
        {"pulling away in third", 3, 0, 0.1f, 0.5f, 1},   {"pulling away in first", 1, 0, 0.1f, 0.5f, -1},
        {"rolling back in second, throttle", 2, 0, -2.0f, 0.5f, 1},
    };
    for (const Case& k : cases) {
        SetUp();
        car->gear = uint8_t(k.gear);
        car->reverseRequest = uint8_t(k.reverse);
        car->speed = k.speed;
        car->engineThrottle = k.throttle;
        car->rpm = 4200;  // no gear's shift point
        EXPECT_EQ(carChooseGear(*car), k.want) << k.name;
    }
    // Transmission mode 1: a reverse request in reverse changes nothing.
    SetUp();
    car->shiftMode = 1;
    car->gear = 0;
    car->reverseRequest = 1;
    EXPECT_EQ(carChooseGear(*car), -1);
    car->gear = 2;
    EXPECT_EQ(carChooseGear(*car), 0);
}

// The automatic gearbox with requests (mode 2) takes the gear the speed calls for plus the
// kickdown level, and none when that is the gear it is in.
TEST_F(ShiftPointsTest, TheKickdownGearboxKeepsAGearItIsIn) {
    car->shiftMode = 2;
    car->throttlePedal = 1.0f;  // kickdown level 0 wanted
    car->speed = 10.0f;
    const int forSpeed = carGearForSpeed(*car, 10.0f);
    ASSERT_GE(forSpeed, 1);
    car->gear = uint8_t(forSpeed);
    EXPECT_EQ(carChooseGear(*car), -1);
    car->gear = uint8_t(forSpeed == 1 ? 2 : 1);
    EXPECT_EQ(carChooseGear(*car), forSpeed);
}

// A shift request moves one gear, up or down, in every mode that reads it (mode 1 and the manual
// and sequential modes 3 to 6), never past first (reverse below it only in the sequential mode 5)
// nor the top gear; a change starts the shift timer, which lets
// the next call choose nothing. A reverse request in the manual modes takes reverse from a
// forward gear the same way.
TEST_F(ShiftPointsTest, ShiftRequestsMoveOneGearAtATime) {
    struct Case {
        int mode, gear, request;
        int want;
    };
    const Case cases[] = {
        {1, 3, -1, 2}, {1, 3, 1, 4}, {1, 5, 1, -1}, {1, 1, -1, -1}, {3, 4, -1, 3}, {3, 2, 1, 3},
        {4, 1, -1, -1}, {6, 5, 1, -1},  {5, 1, -1, 0}, {5, 0, 1, 1},  {5, 4, -1, 3}, {3, 0, 1, 1},
    };
    for (const Case& k : cases) {
        car->driverKind = 0;
        car->raceState = 0;
        car->shiftMode = uint8_t(k.mode);
        car->gear = uint8_t(k.gear);
        car->shiftRequest = int8_t(k.request);
        car->reverseRequest = 0;
        car->throttlePedal = 0.0f;
        car->shiftTimer = 0;
        EXPECT_EQ(carChooseGear(*car), k.want) << "mode " << k.mode << " gear " << k.gear << " request " << k.request;
        if (k.want >= 0) {
            EXPECT_EQ(car->shiftTimer, 1) << k.mode;
            car->shiftRequest = 0;
            car->gear = uint8_t(k.want);
            EXPECT_EQ(carChooseGear(*car), -1) << "the timer's call, mode " << k.mode;
            EXPECT_EQ(car->shiftTimer, 0);
        }
    }
    // Reverse from third in a manual mode, then a free call.
    car->shiftMode = 3;
    car->gear = 3;
    car->shiftRequest = 0;
    car->reverseRequest = 1;
    car->shiftTimer = 0;
    EXPECT_EQ(carChooseGear(*car), 0);
    car->gear = 0;
    car->reverseRequest = 0;
    EXPECT_EQ(carChooseGear(*car), -1);
    car->shiftRequest = 1;
    EXPECT_EQ(carChooseGear(*car), 1);
    // The sequential mode reads no reverse request, so one does not hold its timer.
    car->shiftMode = 5;
    car->gear = 2;
    car->shiftRequest = 0;
    car->reverseRequest = 1;
    car->shiftTimer = 1;
    EXPECT_EQ(carChooseGear(*car), -1);
    EXPECT_EQ(car->shiftTimer, 0);
    car->shiftRequest = 1;
    EXPECT_EQ(carChooseGear(*car), 3);
}

// The tachometer's needle follows the engine as a sprung and damped pointer: its rate gains
// (rpm - shown) x 1000 less the rate x 50 a second, and the needle moves by the rate. After a
// step of 1000 rpm it moves as that law gives, step by step (a quarter of the way in the first
// sixtieth of a second, half in the second), never swings past the new rpm (a needle damped at 25
// would swing 7 % past it) and settles within 1 % in a quarter of a second.
TEST(ShownRpm, TheNeedleFollowsTheEngineDampedAndSettles) {
    GameFpMode fp;
    auto car = std::make_unique<CarDynamics>();
    std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
    car->stepTime = 1.0f / 60.0f;
    car->rpm = 2000;
    carShownRpmReset(*car);
    EXPECT_EQ(car->shownRpm, 2000.0f);
    EXPECT_EQ(car->shownRpmRate, 0.0f);
    car->rpm = 3000;
    double shown = 2000.0, rate = 0.0, peak = 0.0;
    int settled = -1;
    for (int step = 1; step <= 60; ++step) {
        rate += ((3000.0 - shown) * 1000.0 - rate * 50.0) / 60.0;
        shown += rate / 60.0;
        carShownRpmStep(*car);
        if (step <= 10) {
            EXPECT_NEAR(car->shownRpm, shown, 0.05) << step;
        }
        if (step == 1) {
            EXPECT_NEAR(car->shownRpm, 2277.8f, 0.05f);
        } else if (step == 2) {
            EXPECT_NEAR(car->shownRpm, 2524.7f, 0.05f);
        }
        peak = std::max(peak, double(car->shownRpm));
        if (settled < 0 && std::fabs(car->shownRpm - 3000.0f) < 10.0f) {
            bool stays = true;
            double s = shown, r = rate;
            for (int k = 0; k < 60 && stays; ++k) {
                r += ((3000.0 - s) * 1000.0 - r * 50.0) / 60.0;
                s += r / 60.0;
                stays = std::fabs(s - 3000.0) < 10.0;
            }
            if (stays) settled = step;
        }
    }
    EXPECT_NEAR(car->shownRpm, 3000.0f, 1.0f);
    EXPECT_LE(peak, 3000.5);
    EXPECT_GT(settled, 0);
    EXPECT_LE(settled, 15);
}

}  // namespace
