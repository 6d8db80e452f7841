// The car's controls stage on hand-filled car records: digital pedals and their steps, the
// steering servo's rates, the back control and the reverse request, the pit hold, wheels and
// their pedal curve, the stepped gearbox's clutch command, and which drivers take the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "quiet_race_fixture.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

// A race whose input gives the controls the test sets.
class ControlsRace : public RaceWithoutExtras {
public:
    const TyreWearSettings& tyreWear() const override { return wear; }
    int offRoadMarks() const override { return 1; }
    int startMode() const override { return 0; }
    int courseSurface() const override { return surface; }
    bool pitLanesApply() const override { return true; }
    const CourseRoadView& road() const override { return none; }
    float courseDistanceOf(const CarDynamics&) const override { return 0.0f; }
    int lineSample(float, float[3], float&, int32_t&) const override { return 0; }
    bool pitStart(int, float[3], float&, int32_t&) const override { return false; }
    int checkpointCount() const override { return 1; }
    float checkpointDistance(int) const override { return -1.0f; }
    float courseLength() const override { return 3000.0f; }
    void readControls(CarDynamics&, RaceControls& out) override {
        out = controls;
        ++reads;
    }

    RaceControls controls{};
    int surface = 0;
    int reads = 0;
    TyreWearSettings wear{};
    CourseRoadView none;
};

constexpr float kLock = 0.6f;  // the full steering angle
constexpr float kDeg = 0.017453292f;

class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        car.reset(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        car->params.steerLock = kLock;
        // Flat steering ranges: pad 0.55 rad, wheel 0.5 rad, dirt 0.58 rad at any speed.
        const float ranges[3] = {0.55f, 0.5f, 0.58f};
        for (int k = 0; k < 3; ++k) {
            car->params.steer[k].x[0] = 0.0f;
            car->params.steer[k].y[0] = ranges[k];
            car->params.steer[k].link(1);
        }
        car->params.engine.idleRpm = 800;
        car->stepTime = 1.0f / 60.0f;
        car->gear = 1;
        car->clutchState = 1;
        car->rpm = 2000;
    }
    // One frame of the stage with these controls.
    void frame(const RaceControls& c) {
        race.controls = c;
        carControlsStep(*car, race);
    }
    // One frame with the brake pedal read as the clutch (control flag 4), from half engaged.
    void clutchPedalFrame(int16_t pedal) {
        car->clutchEngage = 0.5f;
        RaceControls c{};
        c.flags = 4;
        c.brake = pedal;
        frame(c);
    }
    GameFpMode fp;
    ControlsRace race;
    std::unique_ptr<CarDynamics> car;
};

RaceControls digital(int16_t steer, int16_t throttle, int16_t brake, int16_t back = 0, int16_t handbrake = 0) {
    RaceControls c{};
    c.steer = steer;
    c.throttle = throttle;
    c.brake = brake;
    c.altThrottle = back;
    c.handbrake = handbrake;
    return c;
}

TEST_F(ControlsTest, DigitalPedalsMoveBySixStepsAndTheHandbrakeAtOnce) {
    // Throttle and brake: a sixth a step, so six frames on and six off; the handbrake one each.
    struct Case {
        const char* name;
        RaceControls pressed;
        float CarDynamics::*value;
        int frames;
    };
    const Case cases[] = {
        {"throttle", digital(0, 1, 0), &CarDynamics::throttlePedal, 6},
        {"brake", digital(0, 0, 1), &CarDynamics::brake, 6},
        {"handbrake", digital(0, 0, 0, 0, 1), &CarDynamics::handbrake, 1},
    };
    for (const Case& k : cases) {
        SetUp();
        int on = 0;
        while ((*car).*k.value < 1.0f && on < 100) frame(k.pressed), ++on;
        EXPECT_EQ(on, k.frames) << k.name;
        EXPECT_EQ((*car).*k.value, 1.0f) << k.name;
        // The engine and the four brakes follow the pedals.
        EXPECT_EQ(car->engineThrottle, car->throttlePedal) << k.name;
        for (const auto& w : car->wheel) EXPECT_EQ(w.brakeInput, car->brake) << k.name;
        int off = 0;
        while ((*car).*k.value > 0.0f && off < 100) frame(RaceControls{}), ++off;
        EXPECT_EQ(off, k.frames) << k.name;
        EXPECT_EQ((*car).*k.value, 0.0f) << k.name;
    }
}

TEST_F(ControlsTest, ButtonSteeringTurnsAtTheCoursesKeyRateAndReturnsFaster) {
    // Outward 30 degrees a second on tarmac and in the wet, 120 on dirt; back at up to 120.
    struct Case {
        int surface;
        float outward;
    };
    const Case cases[] = {{0, 30.0f * kDeg}, {1, 30.0f * kDeg}, {2, 120.0f * kDeg}};
    for (const Case& k : cases) {
        SetUp();
        race.surface = k.surface;
        int frames = 0;
        float fastest = 0.0f;
        while (car->steer < 0.5f && frames < 1000) {
            frame(digital(2, 0, 0));
            fastest = std::max(fastest, std::fabs(car->steerRate));
            ++frames;
        }
        EXPECT_LE(fastest, k.outward * 1.0001f) << k.surface;
        // From the centre to 0.5 rad takes at least 0.5 rad over the rate.
        EXPECT_GE(float(frames) / 60.0f, 0.5f / k.outward - 1.0f / 60.0f) << k.surface;
        EXPECT_EQ(car->steerMode, 1);
        EXPECT_EQ(car->steerPercent, 100);  // 0.5 rad is beyond 15 degrees
        // Released, it comes back to the centre exactly, never faster than 120 degrees a second.
        frames = 0;
        fastest = 0.0f;
        while (car->steer != 0.0f && frames < 1000) {
            frame(RaceControls{});
            fastest = std::max(fastest, std::fabs(car->steerRate));
            ++frames;
        }
        EXPECT_EQ(car->steer, 0.0f) << k.surface;
        EXPECT_LE(fastest, 120.0f * kDeg * 1.0001f) << k.surface;
        EXPECT_GE(float(frames) / 60.0f, 0.5f / (120.0f * kDeg) - 1.0f / 60.0f) << k.surface;
    }
    // Held on, it stops at the pad's range (0.55 rad, within the full 0.6) and the other way
    // at minus the range.
    SetUp();
    for (int i = 0; i < 300; ++i) frame(digital(2, 0, 0));
    EXPECT_FLOAT_EQ(car->steer, 0.55f);
    for (int i = 0; i < 300; ++i) frame(digital(-2, 0, 0));
    EXPECT_FLOAT_EQ(car->steer, -0.55f);
}

// Which rates turn the wheels: a stick works the key rates and pressure-sensitive buttons the
// stick's; on a dirt course a pad's rates and range follow the surface both front wheels share
// (loose surfaces 2 to 6 the dirt column, 12 to 15 the wet one, any other or a mixed pair tarmac).
TEST_F(ControlsTest, SteeringRatesByDeviceAndByTheFrontWheelsSurface) {
    struct Case {
        const char* name;
        uint8_t device, flags;
        int16_t steer;
        int course, front0, front1;
        float outward, range;
        int mode;
    };
    const float slow = 30.0f * kDeg, fast = 120.0f * kDeg;
    const Case cases[] = {
        {"stick", 3, 1, 4096, 0, 0, 0, slow, 0.55f, 1},
        {"pressure buttons", 2, 1, 4096, 0, 0, 0, fast, 0.55f, 2},
        {"keys, the least press", 0, 0, 1, 0, 0, 0, slow, 0.55f, 1},
        {"dirt course, loose 3 and 3", 0, 0, 1, 2, 3, 3, fast, 0.58f, 1},
        {"dirt course, loose 2 and 6", 0, 0, 1, 2, 2, 6, fast, 0.58f, 1},
        {"dirt course, 12 and 15", 0, 0, 1, 2, 12, 15, slow, 0.55f, 1},
        {"dirt course, 13 and 13", 0, 0, 1, 2, 13, 13, slow, 0.55f, 1},
        {"dirt course, 3 and 13", 0, 0, 1, 2, 3, 13, slow, 0.55f, 1},
        {"dirt course, 7 and 7", 0, 0, 1, 2, 7, 7, slow, 0.55f, 1},
        {"dirt course, 1 and 1", 0, 0, 1, 2, 1, 1, slow, 0.55f, 1},
        {"dirt course, 16 and 16", 0, 0, 1, 2, 16, 16, slow, 0.55f, 1},
        {"dirt course, a stick on 4 and 4", 3, 1, 4096, 2, 4, 4, fast, 0.58f, 1},
    };
    for (const Case& k : cases) {
        SetUp();
        race.surface = k.course;
        car->wheel[0].surface = uint8_t(k.front0);
        car->wheel[1].surface = uint8_t(k.front1);
        RaceControls c{};
        c.device = k.device;
        c.flags = k.flags;
        c.steer = k.steer;
        frame(c);
        // One frame of the servo from rest: its spring (100 per radian short of the range) for a
        // sixtieth of a second, bounded by the rate. The shown steering is the wheels' angle
        // (100 per 15 degrees), not the control's.
        const float turned = std::min(k.outward, k.range * 100.0f / 60.0f) / 60.0f;
        EXPECT_NEAR(car->steer, turned, 1e-6f) << k.name;
        EXPECT_EQ(car->steerPercent, int(turned / (15.0f * kDeg) * 100.0f)) << k.name;
        EXPECT_EQ(car->steerMode, k.mode) << k.name;
        float fastest = 0.0f;
        for (int i = 0; i < 300; ++i) {
            frame(c);
            fastest = std::max(fastest, std::fabs(car->steerRate));
        }
        EXPECT_NEAR(fastest, k.outward, k.outward * 1e-4f) << k.name;
        EXPECT_FLOAT_EQ(car->steer, k.range) << k.name;
    }
}

// A pad's range is widened to the direction the front wheels travel in when that lies beyond it,
// on that side only; the full steering angle still bounds it.
TEST_F(ControlsTest, APadSteersIntoTheFrontWheelsTravelBeyondItsRange) {
    struct Case {
        float travel;
        int16_t steer;
        float reached;
    };
    const Case cases[] = {
        {0.58f, 4096, 0.58f}, {0.58f, -4096, -0.55f}, {-0.58f, -4096, -0.58f}, {-0.58f, 4096, 0.55f},
        {0.7f, 4096, kLock},  {0.3f, 4096, 0.55f},
    };
    for (const Case& k : cases) {
        SetUp();
        car->wheel[0].travelDirection = k.travel - 0.02f;
        car->wheel[1].travelDirection = k.travel + 0.02f;
        RaceControls c{};
        c.device = 3;
        c.flags = 1;
        c.steer = k.steer;
        for (int i = 0; i < 300; ++i) frame(c);
        EXPECT_NEAR(car->steer, k.reached, 1e-6f) << k.travel << " " << k.steer;
    }
}

// What the head-up display shows of the controls: analog steering in hundredths of a full turn
// of the control, digital steering at either end; only the accelerator fully down (any press of
// a digital one) keeps the full-throttle flag that each frame starts with.
TEST_F(ControlsTest, TheShownSteeringAndFullThrottle) {
    struct Case {
        uint8_t flags;
        int16_t steer, throttle;
        int percent, full;
    };
    const Case cases[] = {
        {1 | 2, 2048, 4096, 50, 1}, {1 | 2, -4096, 4095, -100, 0}, {1, -1024, 1, -25, 1}, {0, 3, 0, 100, 0},
        {0, -2, 1, -100, 1},        {0, 0, 5, 0, 1},               {2, -7, 2048, -100, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        car->fullThrottle = 1;
        RaceControls c{};
        c.flags = k.flags;
        c.steer = k.steer;
        c.throttle = k.throttle;
        carControlsShown(*car, c);
        EXPECT_EQ(car->steerPercent, k.percent) << k.steer;
        EXPECT_EQ(car->fullThrottle, k.full) << k.throttle;
    }
    // A player's frame starts with the flag set, and a wheel's shown steering stays the
    // control's share (half of it here, while the wheels are at 0.3 rad, beyond 15 degrees).
    SetUp();
    car->wheelMode = 4;
    RaceControls wheel{};
    wheel.flags = 1 | 2;
    wheel.device = 4;
    wheel.steer = 2048;
    wheel.throttle = 4096;
    frame(wheel);
    EXPECT_EQ(car->fullThrottle, 1);
    EXPECT_EQ(car->steerPercent, 50);
    wheel.throttle = 4000;
    frame(wheel);
    EXPECT_EQ(car->fullThrottle, 0);
}

TEST_F(ControlsTest, TheBackControlAsksReverseByTransmissionMode) {
    struct Case {
        int mode;
        int16_t throttle, back;
        int reverse;
        int latch;  // after the frame
    };
    const Case cases[] = {
        {0, 0, 1, 1, 2},  // the back control drives the throttle
        {1, 1, 1, 1, 2},  // pressed as far as the accelerator: it drives
        {2, 1, 0, 0, 1},
        {4, 0, 1, 1, 0},  // manual: reverse asked, no throttle from it
        {3, 0, 1, 0, 0},  // the brake as the clutch pedal: engaged, the requests are cleared
        {5, 0, 1, 0, 0},  // sequential: the back control is not read
        {6, 1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        SetUp();
        car->shiftMode = uint8_t(k.mode);
        frame(digital(0, k.throttle, 0, k.back));
        EXPECT_EQ(car->reverseRequest, k.reverse) << k.mode;
        EXPECT_EQ(car->throttleLatch, k.latch) << k.mode;
    }
    // Letting go of a back control that drove the throttle asks reverse once more as it falls.
    SetUp();
    for (int i = 0; i < 3; ++i) frame(digital(0, 0, 0, 1));
    frame(RaceControls{});
    EXPECT_EQ(car->reverseRequest, 1);
    EXPECT_EQ(car->throttleLatch, 2);
    EXPECT_FLOAT_EQ(car->throttlePedal, 2.0f / 6.0f);
    // A digital accelerator let go while the back control is analog falls by the digital steps.
    SetUp();
    RaceControls pressed = digital(0, 1, 0);
    pressed.flags = 8;
    for (int i = 0; i < 6; ++i) frame(pressed);
    ASSERT_EQ(car->throttlePedal, 1.0f);
    RaceControls released{};
    released.flags = 8;
    frame(released);
    EXPECT_FLOAT_EQ(car->throttlePedal, 5.0f / 6.0f);
    EXPECT_EQ(car->throttleLatch, 1);
}

TEST_F(ControlsTest, ThePitHoldAndTheHShifterGateGiveNoRequests) {
    struct Case {
        int8_t shift;
        uint16_t pitHold;
        int16_t back;
        int8_t request;
        int reverse;
    };
    const Case cases[] = {
        {1, 0, 0, 1, 0}, {-1, 0, 0, -1, 0}, {1, 30, 1, 0, 0}, {-1, 30, 0, 0, 0}, {64 + 3, 0, 0, 0, 0}, {64 + 10, 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        car->pitHold = k.pitHold;
        RaceControls c = digital(0, 0, 0, k.back);
        c.shift = k.shift;
        frame(c);
        EXPECT_EQ(car->shiftRequest, k.request) << int(k.shift) << " " << k.pitHold;
        EXPECT_EQ(car->reverseRequest, k.reverse) << int(k.shift) << " " << k.pitHold;
    }
}

TEST_F(ControlsTest, WheelsSteerDirectlyAndTheirPedalsFollowTheCurve) {
    RaceControls c{};
    c.flags = 1 | 2 | 4;
    c.device = 4;
    c.steer = 2048;
    c.throttle = 2048;
    c.brake = 4096;
    // Mode 4: half the wheel is half the full angle; the pedals through 0.5 x^2 + 0.5 x.
    car->wheelMode = 4;
    frame(c);
    EXPECT_FLOAT_EQ(car->steer, 0.5f * kLock);
    EXPECT_EQ(car->steerMode, 0);
    EXPECT_FLOAT_EQ(car->throttlePedal, 0.375f);
    EXPECT_FLOAT_EQ(car->brake, 1.0f);
    // A mode past 4 does not steer.
    car->wheelMode = 5;
    frame(c);
    EXPECT_EQ(car->steer, 0.0f);
    // Modes 0 to 3 steer within limits that follow the range at 90 degrees a second.
    SetUp();
    car->wheelMode = 3;  // at least 8 degrees, not widened
    c.steer = 4096;
    frame(c);
    EXPECT_FLOAT_EQ(car->steerLimitRight, 90.0f * kDeg / 60.0f);
    EXPECT_FLOAT_EQ(car->steer, car->steerLimitRight);
    for (int i = 0; i < 60; ++i) frame(c);
    EXPECT_FLOAT_EQ(car->steerLimitRight, 0.5f);
    EXPECT_FLOAT_EQ(car->steer, 0.5f);
    // The second kind of wheel steers over the full angle from its predicted position: c + 2 (c - e).
    SetUp();
    c.device = 6;
    c.steer = 1000;
    frame(c);
    EXPECT_FLOAT_EQ(car->steer, 3000.0f / 4096.0f * kLock);
    EXPECT_EQ(car->steerInput, 1000);
    frame(c);
    EXPECT_FLOAT_EQ(car->steer, 1000.0f / 4096.0f * kLock);
    EXPECT_EQ(car->steerInputPrev, 1000);
    // On a dirt course a wheel keeps to the dirt range (0.58 rad here), whatever its front wheels
    // stand on.
    SetUp();
    race.surface = 2;
    car->wheel[0].surface = car->wheel[1].surface = 13;
    c.device = 4;
    c.steer = 4096;
    car->wheelMode = 0;
    for (int i = 0; i < 120; ++i) frame(c);
    EXPECT_FLOAT_EQ(car->steer, 0.58f);
}

TEST_F(ControlsTest, TheSteppedGearboxsClutchCommand) {
    struct Case {
        const char* name;
        int clutchState, rpm, mode;
        uint16_t pitHold;
        int16_t brake;  // analog, of 4096
        float engage;
    };
    const Case cases[] = {
        {"engaged above idle", 1, 2000, 0, 0, 0, 1.0f},
        {"engaged below idle", 1, 700, 0, 0, 0, 0.0f},
        {"open, brake off", 0, 700, 0, 0, 1000, 1.0f},
        {"open, braking", 0, 2000, 0, 0, 1024, 0.0f},
        {"pit hold", 1, 2000, 0, 30, 0, 0.0f},
        {"brake pedal as clutch", 1, 2000, 3, 0, 1024, 0.75f},
    };
    for (const Case& k : cases) {
        SetUp();
        car->clutchState = uint8_t(k.clutchState);
        car->rpm = int16_t(k.rpm);
        car->shiftMode = uint8_t(k.mode);
        car->pitHold = k.pitHold;
        clutchPedalFrame(k.brake);
        EXPECT_FLOAT_EQ(car->clutchEngage, k.engage) << k.name;
    }
    // As a clutch the brake pedal brakes nothing.
    EXPECT_EQ(car->brake, 0.0f);
}

// The clutch also opens for a shift or a back request in transmission mode 6, for the handbrake
// of a car driven by its rear axle, and, with an automatic clutch, for the handbrake at rest.
TEST_F(ControlsTest, TheClutchOpensForModeSixsRequestsAndForTheHandbrake) {
    struct Case {
        const char* name;
        int mode;
        int8_t shift;
        int16_t back, handbrake;
        int axle;
        uint8_t gearbox;
        float speed, engage;
    };
    const Case cases[] = {
        {"mode 6, up", 6, 1, 0, 0, 0, kGearboxStepped, 0.0f, 0.0f},
        {"mode 6, down", 6, -1, 0, 0, 0, kGearboxStepped, 0.0f, 0.0f},
        {"mode 6, the back control", 6, 0, 1, 0, 0, kGearboxStepped, 0.0f, 0.0f},
        {"mode 6, nothing asked", 6, 0, 0, 0, 0, kGearboxStepped, 0.0f, 1.0f},
        {"mode 4, up", 4, 1, 0, 0, 0, kGearboxStepped, 0.0f, 1.0f},
        {"rear-driven, handbrake", 0, 0, 0, 1, 1, kGearboxStepped, 0.0f, 0.0f},
        {"front-driven, handbrake", 0, 0, 0, 1, 0, kGearboxStepped, 0.0f, 1.0f},
        {"CVT at rest, handbrake", 0, 0, 0, 1, 0, kGearboxCvt, 0.0f, 0.0f},
        {"clutchless at rest, handbrake", 0, 0, 0, 1, 0, kGearboxClutchless, 0.0f, 0.0f},
        {"CVT rolling, handbrake", 0, 0, 0, 1, 0, kGearboxCvt, 5.0f, 1.0f},
        {"CVT at rest", 0, 0, 0, 0, 0, kGearboxCvt, 0.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SetUp();
        car->shiftMode = uint8_t(k.mode);
        car->params.gearbox.primaryAxle = uint8_t(k.axle);
        car->params.gearbox.gearboxType = k.gearbox;
        car->speed = k.speed;
        RaceControls c = digital(0, 0, 0, k.back, k.handbrake);
        c.shift = k.shift;
        frame(c);
        EXPECT_EQ(car->clutchEngage, k.engage) << k.name;
    }
}

// The automatic clutches' idle control: the engine gets at least the throttle that holds it
// against its friction, and a further 0.0005 a rpm below 500 over idle, unless the handbrake holds
// the car at rest; with no pedal in reverse gear it asks for reverse.
TEST_F(ControlsTest, TheAutomaticClutchsIdleControlKeepsTheEngineTurning) {
    struct Case {
        const char* name;
        uint8_t gearbox;
        int rpm, gear;
        float friction, speed;
        int16_t throttle, handbrake;
        uint8_t flags;
        float engine;
        int reverse;
    };
    const float digitalStep = 1.0f / 6.0f;
    const Case cases[] = {
        {"at idle", kGearboxCvt, 800, 1, 20.0f, 0.0f, 0, 0, 0, 0.1f + 500 * 0.0005f, 0},
        {"500 over idle", kGearboxCvt, 1300, 1, 20.0f, 0.0f, 0, 0, 0, 0.1f, 0},
        {"well over idle", kGearboxCvt, 2000, 1, 20.0f, 0.0f, 0, 0, 0, 0.0f, 0},
        {"stalled", kGearboxCvt, 0, 1, 20.0f, 0.0f, 0, 0, 0, 0.1f + 1300 * 0.0005f, 0},
        {"stalled, high friction", kGearboxCvt, 0, 1, 180.0f, 0.0f, 0, 0, 0, 1.0f, 0},
        {"clutchless at idle", kGearboxClutchless, 800, 1, 20.0f, 0.0f, 0, 0, 0, 0.35f, 0},
        {"stepped at idle", kGearboxStepped, 800, 1, 20.0f, 0.0f, 0, 0, 0, 0.0f, 0},
        {"handbrake at rest", kGearboxCvt, 800, 1, 20.0f, 0.0f, 0, 1, 0, 0.0f, 0},
        {"handbrake rolling", kGearboxCvt, 800, 1, 20.0f, 5.0f, 0, 1, 0, 0.35f, 0},
        {"accelerator past it", kGearboxCvt, 800, 1, 20.0f, 0.0f, 2048, 0, 2, 0.5f, 0},
        {"a digital press below it", kGearboxCvt, 800, 1, 20.0f, 0.0f, 1, 0, 0, 0.35f, 0},
        {"a digital press above it", kGearboxCvt, 2000, 1, 20.0f, 0.0f, 1, 0, 0, digitalStep, 0},
        {"reverse gear, no pedal", kGearboxCvt, 800, 0, 20.0f, 0.0f, 0, 0, 0, 0.35f, 1},
        {"reverse gear, accelerator", kGearboxCvt, 800, 0, 20.0f, 0.0f, 1, 0, 0, 0.35f, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        car->params.gearbox.gearboxType = k.gearbox;
        car->rpm = int16_t(k.rpm);
        car->gear = uint8_t(k.gear);
        car->speed = k.speed;
        car->engineFriction = k.friction;
        car->engineTorque = 200.0f - k.friction;
        RaceControls c = digital(0, k.throttle, 0, 0, k.handbrake);
        c.flags = k.flags;
        frame(c);
        EXPECT_NEAR(car->engineThrottle, k.engine, 1e-6f) << k.name;
        EXPECT_EQ(car->reverseRequest, k.reverse) << k.name;
    }
}

// What the clutch hooks saw of the last frame.
struct ClutchSeen {
    int requests = 0, inputs = 0, engagements = 0;
    int mode = -1;
    uint8_t clutchByte = 0;
    bool takesEngagement = false;
};
ClutchSeen& clutchSeen() {
    static ClutchSeen seen;
    return seen;
}

TEST_F(ControlsTest, TheRealisticClutchTakesPartAtItsThreePoints) {
    CarClutchHooks hooks;
    hooks.gearRequest = [](CarDynamics&, const RaceControls& r, int mode) {
        ++clutchSeen().requests;
        clutchSeen().mode = mode;
        return mode == 1 && r.clutch ? 3 : mode;  // the pedal makes mode 1 a clutch request
    };
    hooks.input = [](CarDynamics&, const RaceControls& r) {
        ++clutchSeen().inputs;
        clutchSeen().clutchByte = r.clutch;
    };
    hooks.engagement = [](CarDynamics& car) {
        ++clutchSeen().engagements;
        if (clutchSeen().takesEngagement) car.clutchEngage = 0.25f;
        return clutchSeen().takesEngagement;
    };
    carSetClutchHooks(hooks);
    struct Case {
        int mode;
        uint8_t clutch;
        bool takes;
        float engage;
    };
    const Case cases[] = {
        {1, 0, false, 1.0f},    // no pedal: the game's own command
        {1, 128, false, 0.75f}, // the pedal's request: the brake pedal (at a quarter) is the clutch
        {1, 128, true, 0.25f},  // the clutch sets the engagement itself
    };
    for (const Case& k : cases) {
        SetUp();
        clutchSeen() = ClutchSeen{};
        clutchSeen().takesEngagement = k.takes;
        car->shiftMode = uint8_t(k.mode);
        RaceControls c{};
        c.flags = 4;
        c.brake = 1024;
        c.clutch = k.clutch;
        frame(c);
        EXPECT_EQ(clutchSeen().requests, 1);
        EXPECT_EQ(clutchSeen().mode, k.mode);
        EXPECT_EQ(clutchSeen().inputs, 1);
        EXPECT_EQ(clutchSeen().clutchByte, k.clutch);
        EXPECT_EQ(clutchSeen().engagements, 1);
        EXPECT_FLOAT_EQ(car->clutchEngage, k.engage) << int(k.clutch) << " " << k.takes;
    }
    // A computer car's frame asks none of them.
    SetUp();
    clutchSeen() = ClutchSeen{};
    car->driverKind = 1;
    frame(RaceControls{});
    EXPECT_EQ(clutchSeen().requests + clutchSeen().inputs + clutchSeen().engagements, 0);
    carSetClutchHooks(CarClutchHooks{});
}

TEST_F(ControlsTest, OnlyAPlayerDrivingTakesTheInput) {
    struct Case {
        int driverKind, raceState;
        uint16_t pitHold;
        bool takes;
        float handbrake;
    };
    const Case cases[] = {
        {0, 0, 0, true, 0.0f},   {0, 1, 0, false, 0.0f}, {0, 1, 20, true, 0.0f},
        {1, 0, 0, false, 0.0f},  {2, 0, 0, false, 0.0f}, {0, 8, 0, false, 1.0f},
    };
    for (const Case& k : cases) {
        SetUp();
        car->driverKind = uint8_t(k.driverKind);
        car->raceState = uint8_t(k.raceState);
        car->pitHold = k.pitHold;
        race.reads = 0;
        frame(digital(0, 1, 0));
        EXPECT_EQ(race.reads, 1);  // every car's input is read once a frame
        EXPECT_EQ(car->throttlePedal > 0.0f, k.takes) << k.driverKind << " " << k.raceState;
        EXPECT_EQ(car->handbrake, k.handbrake) << k.driverKind << " " << k.raceState;
    }
    // The shown steering is smoothed toward the wheels' angle for the cars the driver steers.
    SetUp();
    car->driverKind = 1;
    car->steer = 15.0f * kDeg * 1.01f;
    car->steerPercent = 40;
    frame(RaceControls{});
    EXPECT_EQ(car->steerPercent, (0 + 2 * 100) / 3);
}

TEST(SteerToPercent, HundredPerFifteenDegreesHeldWithinAHundred) {
    const struct {
        float angle;
        int percent;
    } cases[] = {{0.0f, 0}, {0.05f, 19}, {-0.05f, -19}, {0.3f, 100}, {-1.0f, -100}};
    for (const auto& c : cases) EXPECT_EQ(steerToPercent(c.angle), c.percent) << c.angle;
}

}  // namespace

// The electric single-speed gearbox's clutch command and its creep: an eighth of throttle at
// standstill falling to none at 12 km/h, only with the command at 1; rolling back in a forward gear
// with no pedal asks for reverse.
TEST_F(ControlsTest, TheElectricGearboxsClutchAndCreep) {
    struct Case {
        const char* name;
        int clutchState, gear;
        float speed;
        int16_t brake;  // analog, of 4096
        uint16_t pitHold;
        float engage, throttle;
        int reverse;
    };
    const Case cases[] = {
        {"engaged at rest", 1, 1, 0.0f, 0, 0, 1.0f, 0.125f, 0},
        {"engaged at rest, braking", 1, 1, 0.0f, 2048, 0, 0.0f, 0.0f, 0},
        {"engaged, braking while moving", 1, 1, 10.0f, 2048, 0, 1.0f, 0.0f, 0},
        {"engaged at 7.2 km/h", 1, 1, 2.0f, 0, 0, 1.0f, 0.05f, 0},
        {"engaged at 12 km/h: no creep", 1, 1, 3.333333f, 0, 0, 1.0f, 0.0f, 0},
        {"open, a light brake", 0, 1, 0.0f, 205, 0, 1.0f, 0.125f, 0},
        {"open, braking", 0, 1, 0.0f, 820, 0, 0.0f, 0.0f, 0},
        {"in reverse backing at 7.2 km/h", 1, 0, -2.0f, 0, 0, 1.0f, 0.05f, 1},
        {"creeping back a little in gear", 1, 1, -0.2f, 0, 0, 1.0f, (3.333333f + 0.2f) / 26.666664f, 0},
        {"rolling back in gear", 1, 1, -1.0f, 0, 0, 1.0f, 0.0f, 1},
        {"pit hold", 1, 1, 0.0f, 0, 30, 0.0f, 0.0f, 0},
    };
    for (const Case& k : cases) {
        SetUp();
        car->params.gearbox.gearboxType = kGearboxSingle;
        car->clutchState = uint8_t(k.clutchState);
        car->gear = uint8_t(k.gear);
        car->speed = k.speed;
        car->pitHold = k.pitHold;
        clutchPedalFrame(k.brake);
        EXPECT_FLOAT_EQ(car->clutchEngage, k.engage) << k.name;
        EXPECT_NEAR(car->throttlePedal, k.throttle, 1e-6f) << k.name;
        EXPECT_EQ(car->reverseRequest, k.reverse) << k.name;
    }
}
