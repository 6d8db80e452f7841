// The car's controls stage on hand-filled car records: digital pedals and their steps, the
// steering servo's rates, the back control and the reverse request, the pit hold, wheels and
// their pedal curve, the stepped gearbox's clutch command, and which drivers take the input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

// A race whose input gives the controls the test sets.
class ControlsRace : public CarRaceContext {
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
