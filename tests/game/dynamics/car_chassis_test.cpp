// The chassis step, tyre slip, tyre wear and the tyre check on hand-filled car records, in the
// game threads' arithmetic mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "quiet_race_fixture.h"
#include "car_spec_fixture.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_tyres.h"
#include "game_fp_mode.h"
#include "support/log_capture.h"

using namespace dynamics;

namespace {

class TestRace : public RaceWithoutExtras {
public:
    const TyreWearSettings& tyreWear() const override { return wear; }
    int offRoadMarks() const override { return marks; }
    int startMode() const override { return mode; }
    int courseSurface() const override { return 0; }
    bool pitLanesApply() const override { return true; }
    const CourseRoadView& road() const override { return none; }
    float courseDistanceOf(const CarDynamics&) const override { return 0.0f; }
    int lineSample(float, float[3], float&, int32_t&) const override { return 0; }
    bool pitStart(int, float[3], float&, int32_t&) const override { return false; }
    int checkpointCount() const override { return 1; }
    float checkpointDistance(int) const override { return -1.0f; }
    float courseLength() const override { return 3000.0f; }
    const CurveHeader* rollingResistanceCurve() const override { return rolling; }

    TyreWearSettings wear{};
    const CurveHeader* rolling = nullptr;
    int marks = 1;
    int mode = 0;
    CourseRoadView none;
};

class ChassisTest : public ::testing::Test {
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
        car->clutchEngage = 1.0f;
        for (auto& w : car->wheel) {
            w.load = 3000.0f;
            w.slipScale = 1.0f;
        }
    }
    GameFpMode fp;
    TestRace race;
    std::unique_ptr<CarDynamics> car;
};

TEST_F(ChassisTest, SlowCarHeldByABrakeComesToRestAtOnce) {
    for (const float handbrake : {1.0f, 0.0f}) {
        SetUp();
        car->speed = 0.1f;
        car->velocity[1] = 0.1f;
        car->handbrake = handbrake;
        carDynamicsStep(*car, race);
        if (handbrake > 0.0f) {
            EXPECT_EQ(car->speed, 0.0f);
            EXPECT_EQ(car->velocity[1], 0.0f);
            EXPECT_EQ(car->wheel[2].contactFlags & 2, 2);
        } else {
            EXPECT_FLOAT_EQ(car->speed, 0.1f);  // no brake: it keeps rolling
            EXPECT_FLOAT_EQ(car->velocity[1], 0.1f);
        }
    }
}

TEST_F(ChassisTest, BrakingThatWouldReverseTheCarStopsItAtExactlyZero) {
    car->speed = 0.5f;
    for (auto& w : car->wheel) w.brakingForce = -20000.0f;
    carLongitudinalMotion(*car);
    EXPECT_EQ(car->speed, 0.0f);
    EXPECT_FLOAT_EQ(car->accel, -0.5f * 60.0f);
    // Gentle braking only slows it.
    car->speed = 20.0f;
    car->accel = 0.0f;
    for (auto& w : car->wheel) w.brakingForce = -100.0f;
    carLongitudinalMotion(*car);
    EXPECT_GT(car->speed, 19.0f);
    EXPECT_LT(car->speed, 20.0f);
}

TEST_F(ChassisTest, YawRateIsHeldWithinOneTurnASecond) {
    for (const float side : {1e9f, -1e9f}) {
        car->yawRate = 0.0f;
        car->wheel[0].lateralForce = car->wheel[1].lateralForce = side;
        carYawMotion(*car, 0);
        EXPECT_FLOAT_EQ(std::fabs(car->yawRate), 6.28318531f);
    }
    // In the air nothing turns the car.
    car->yawRate = 1.0f;
    carYawMotion(*car, 1);
    EXPECT_EQ(car->yawRate, 1.0f);
    EXPECT_EQ(car->lateralAccel, 0.0f);
}

// The slip factor and fade of the table's values, written out: floor 0.5 at standstill to 1 at
// 100 km/h; slip fades to 0 below 20 km/h.
float factor(float speed) { return std::fabs(speed) >= 27.777779f ? 1.0f : 0.5f * std::fabs(speed) / 27.777779f + 0.5f; }
float fade(float e, float u) { return std::fabs(u) < 5.5555558f ? e * std::fabs(u) / 5.5555558f : e; }

// Automatic gear choice between reverse and first: from reverse into first when rolling
// forwards over 1 km/h or with any throttle; from a forward gear into reverse when rolling
// backwards over 1 km/h or when reverse is asked for.
TEST_F(ChassisTest, AutomaticGearTakesFirstFromReverseAndReverseFromAForwardGear) {
    struct Case {
        int gear, reverse;
        float speed, throttle;
        int want;
    };
    const Case cases[] = {
        {0, 0, 0.0f, 0.5f, 1}, {0, 0, 0.3f, 0.0f, 1},  {0, 0, 0.2f, 0.0f, 0},  {0, 0, -3.0f, 0.0f, 0},
        {2, 0, -0.3f, 0.0f, 0}, {2, 0, -0.2f, 0.0f, 2}, {2, 1, 10.0f, 1.0f, 0}, {0, 1, 3.0f, 1.0f, 0},
    };
    for (const Case& k : cases) {
        car->gear = uint8_t(k.gear);
        car->reverseRequest = decltype(car->reverseRequest)(k.reverse);
        car->speed = k.speed;
        car->engineThrottle = k.throttle;
        carAutoGear(*car);
        EXPECT_EQ(car->gear, k.want) << k.gear << " " << k.reverse << " " << k.speed << " " << k.throttle;
    }
}

TEST_F(ChassisTest, SlipStateTable) {
    struct Case {
        bool velocityModel;
        float w, v;
        int direction, side;
        float ratio;
    };
    const Case cases[] = {
        {false, 10.0f, 10.0f, 1, 1, 0.0f},                                  // rolling with the ground: driving, no slip
        {false, 10.0f, 8.0f, 1, 1, -2.0f * factor(8.0f) / 10.0f},           // driving
        {false, 10.0f, 12.0f, -1, -1, 2.0f * factor(12.0f) / 12.0f},        // braking
        {false, 0.0f, 5.0f, -1, -1, fade(1.0f, 5.0f)},                      // locked wheel, slow: faded
        {false, 2.5f, 2.0f, 1, 1, fade(-0.5f * factor(2.0f) / 2.5f, 2.5f)},  // below 20 km/h
        {false, -5.0f, -3.0f, 1, -1, fade(2.0f * factor(-3.0f) / -5.0f, -5.0f)},
        {true, 10.0f, 15.0f, -1, -1, 5.0f / 13.888887f},
        {true, 10.0f, 5.0f, 1, 1, -5.0f / 13.888887f},
        {true, -10.0f, -5.0f, 1, -1, -5.0f / 13.888887f},
        {true, -10.0f, -15.0f, -1, 1, 5.0f / 13.888887f},            // backwards, braking
        {false, -5.0f, -8.0f, -1, 1, 3.0f * factor(-8.0f) / 8.0f},  // backwards, braking, past the fade
    };
    for (const Case& k : cases) {
        TyreData set = car->params.tyreSet[0];
        set.slipVelocityModel = k.velocityModel;
        TyreState tyre{};
        WheelState wheel{};
        wheel.rollSpeed = k.w;
        carSlipState(tyre, wheel, k.v, set, k.v);
        EXPECT_EQ(tyre.slipDirection, k.direction) << k.w << " " << k.v;
        EXPECT_EQ(tyre.slipSide, k.side) << k.w << " " << k.v;
        EXPECT_NEAR(wheel.slipRatio, k.ratio, 1e-5) << k.w << " " << k.v;
    }
}

// Each side of the classic slip has its own speed ramp: the braking side's (and a still wheel's)
// from its floor, the driving side's from its own. Floors 0.2 and 0.8 here, both up to 100 km/h.
TEST_F(ChassisTest, BrakingAndDrivingTyresTakeTheirOwnSideOfTheSlipRamp) {
    carGlobalParams[124] = 20;
    carGlobalParams[125] = 80;
    const float top = 100.0f * 0.2777778f;
    const auto braking = [&](float speed) { return 0.8f * std::fabs(speed) / top + 0.2f; };
    const auto driving = [&](float speed) { return 0.2f * std::fabs(speed) / top + 0.8f; };
    const struct {
        float w, v, scale;
    } cases[] = {
        {0.0f, 5.0f, braking(5.0f)},      // still wheel
        {10.0f, 8.0f, driving(8.0f)},     // forwards, driving
        {10.0f, 12.0f, braking(12.0f)},   // forwards, braking
        {-5.0f, -3.0f, driving(-3.0f)},   // backwards, driving
        {-5.0f, -8.0f, braking(-8.0f)},   // backwards, braking
        {10.0f, 40.0f, 1.0f},             // above the top speed
    };
    for (const auto& k : cases) {
        TyreData set = car->params.tyreSet[0];
        set.slipVelocityModel = false;
        TyreState tyre{};
        WheelState wheel{};
        wheel.rollSpeed = k.w;
        carSlipState(tyre, wheel, k.v, set, k.v);
        EXPECT_NEAR(wheel.slipScale, k.scale, 1e-5) << k.w << " " << k.v;
    }
}

// With the lateral-velocity tyre model the side force follows the sign of the wheel's velocity
// across it (sin(steer) x along + cos(steer) x across): a slide either way is pushed back
// against by the same amount; without a friction circle a wheel turning backwards pushes the
// other way.
TEST_F(ChassisTest, LateralVelocityModelPushesAgainstTheSlideEitherWay) {
    CarSpec spec = specFromRows(MadeUpRows{});
    fitRoadTyres(spec);
    carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
    const auto force = [&](float across, bool friction, float roll) {
        for (auto& set : car->params.tyreSet) set.latVelocityModel = 1, set.noFrictionCircle = friction ? 0 : 1;
        for (auto& w : car->wheel) {
            w.slipGate = 1.0f;
            w.gripLimit = 3000.0f;
            w.secondMu = 100.0f;
            w.steerAngle = 0.0f;
            w.rollSpeed = roll;
            w.groundVelocity[0] = 20.0f;
            w.groundVelocity[1] = across;
        }
        carLateralForces(*car);
        return car->wheel[0].lateralForce;
    };
    for (const bool friction : {true, false}) {
        const float right = force(1.5f, friction, 20.0f), left = force(-1.5f, friction, 20.0f);
        EXPECT_GT(right, 0.0f) << friction;
        EXPECT_FLOAT_EQ(left, -right) << friction;
    }
    EXPECT_FLOAT_EQ(force(1.5f, false, -20.0f), -force(1.5f, false, 20.0f));
    EXPECT_FLOAT_EQ(force(1.5f, true, -20.0f), force(1.5f, true, 20.0f));
}

TEST_F(ChassisTest, TyresWearOnTheRoadButNotOnKerbsOrInTheAir) {
    race.wear.maxWear = 420000.0f;
    race.wear.rateLimit = 1.0f;
    for (auto& set : car->params.tyreSet) set.wearRate = 0.5f;
    for (auto& w : car->wheel) {
        w.tyreSoundLevel = 1.0f;
        w.tyreWear = 100.0f;
    }
    car->wheel[0].surface = 1;     // kerb
    car->wheel[1].load = 0.0f;     // in the air
    car->wheel[2].load = 9000.0f;  // heavily loaded on the road
    carTyreWearStep(*car, race);
    EXPECT_EQ(car->wheel[0].tyreWear, 100.0f);
    EXPECT_EQ(car->wheel[1].tyreWear, 100.0f);
    EXPECT_GT(car->wheel[2].tyreWear, 100.0f);
    // k = 9000 x 0.4 / width - 1960 with the width in metres; g = 0.5.
    const float k = 9000.0f * 0.4f / car->params.gearbox.tyreWidth[1] - 1960.0f;
    EXPECT_NEAR(car->wheel[2].tyreWear, 100.0f + 0.5f * k / 60.0f, 0.05f);
    EXPECT_EQ(car->wheel[2].wearRate, 127);
    // Without tyre wear in the race nothing changes.
    race.wear.maxWear = 0.0f;
    const float before = car->wheel[2].tyreWear;
    carTyreWearStep(*car, race);
    EXPECT_EQ(car->wheel[2].tyreWear, before);
}

TEST_F(ChassisTest, WornTyresSendComputerCarsToThePitsButNotThePlayer) {
    struct Case {
        int driverKind, startMode;
        uint8_t flags;
    };
    for (const Case k : {Case{1, 0, 0x0C}, Case{2, 0, 0x0C}, Case{0, 0, 0x04}, Case{1, 3, 0x04}}) {
        race.wear.maxWear = 420000.0f;
        race.wear.pitGrip = 0.91f;
        race.mode = k.startMode;
        car->raceFlags = 0;
        car->driverKind = uint8_t(k.driverKind);
        for (auto& w : car->wheel) {
            w.tyreWear = 1000.0f;
            w.wearGrip = 1.0f;
        }
        car->wheel[3].wearGrip = 0.8f;
        carCourseOutCheck(*car, race);
        EXPECT_EQ(car->raceFlags, k.flags) << k.driverKind << " " << k.startMode;
    }
}

// The check asks only on a course that marks worn tyres and not while a pit stop is asked for;
// a wheel fails only past its start wear (not negative) with its grip below the pit tyres'.
TEST_F(ChassisTest, TheTyreCheckFailsOnlyAWheelPastItsStartWearWithLessGripThanPitTyres) {
    struct Case {
        int marks;
        float wear, grip;
        uint8_t before, after;
    };
    const Case cases[] = {
        {1, 0.0f, 0.8f, 0x00, 0x0C},      // worn to 0 counts
        {0, 1000.0f, 0.8f, 0x00, 0x00},   // the course marks nothing
        {1, 1000.0f, 0.8f, 0x08, 0x08},   // a pit stop already asked for
        {1, 1000.0f, 0.91f, 0x00, 0x00},  // as good as pit tyres
        {1, -1.0f, 0.8f, 0x00, 0x00},     // not yet past the start wear
    };
    for (const Case& k : cases) {
        race.wear.maxWear = 420000.0f;
        race.wear.pitGrip = 0.91f;
        race.marks = k.marks;
        race.mode = 0;
        car->driverKind = 1;
        car->raceFlags = k.before;
        for (auto& w : car->wheel) {
            w.tyreWear = 1000.0f;
            w.wearGrip = 1.0f;
        }
        car->wheel[1].tyreWear = k.wear;
        car->wheel[1].wearGrip = k.grip;
        carCourseOutCheck(*car, race);
        EXPECT_EQ(car->raceFlags, k.after) << k.marks << " " << k.wear << " " << k.grip << " " << int(k.before);
    }
}

// Each force at one wheel turns the car by its arm: along the car at the wheel's track offset,
// across it at the axle's distance from the centre of gravity; a wheel travelling sideways turns
// its drag across the car and its side force along it.
TEST_F(ChassisTest, EachWheelsForcesTurnTheCarByTheirArms) {
    const float a = car->params.frontAxleToCg, b = car->params.cgToRearAxle;
    const float h0 = car->params.halfTrack[0], h1 = car->params.halfTrack[1];
    ASSERT_GT(a * b * h0 * h1, 0.0f);
    const float q = 1.5707964f;
    struct Case {
        int wheel;
        float side, drag, drive, travel;
        float torque, lateral;  // yaw torque (N m) and the force across the car (N)
    };
    const Case cases[] = {
        {0, 0.0f, 1000.0f, 0.0f, 0.0f, 1000.0f * h0, 0.0f},     // drag along the car: the track offset's arm
        {3, 0.0f, 0.0f, 1000.0f, 0.0f, 1000.0f * h1, 0.0f},     // drive along the car at the rear
        {2, 1000.0f, 0.0f, 0.0f, 0.0f, -1000.0f * b, -1000.0f},  // side force at the rear
        {1, 1000.0f, 0.0f, 0.0f, 0.0f, 1000.0f * a, -1000.0f},  // side force at the front
        {1, 0.0f, 1000.0f, 0.0f, q, -1000.0f * a, 1000.0f},     // sideways: the drag acts across
        {0, 1000.0f, 0.0f, 0.0f, q, 1000.0f * h0, 0.0f},        // sideways: the side force acts along
    };
    for (const Case& k : cases) {
        SetUp();
        const CarDynamicsParams& p = car->params;
        for (auto& w : car->wheel) w.gripLimit = 0.0f;  // no low-speed holding force
        WheelState& w = car->wheel[k.wheel];
        w.lateralForce = k.side;
        w.dragForce = k.drag;
        w.drivingForce = k.drive;
        w.travelDirection = k.travel;
        car->yawRate = 0.0f;
        carYawMotion(*car, 0);
        const float tolerance = 1e-3f * 1000.0f * std::max(a, h0) * p.invYawInertia;
        EXPECT_NEAR(car->yawAccel, k.torque * p.invYawInertia, tolerance) << "wheel " << k.wheel << " travel " << k.travel;
        EXPECT_NEAR(car->yawRate, k.torque * p.invYawInertia / 60.0f, tolerance / 60.0f) << "wheel " << k.wheel;
        EXPECT_NEAR(car->lateralAccel, k.lateral * p.invMass, 1e-3f * 1000.0f * p.invMass) << "wheel " << k.wheel;
    }
}

namespace {

int g_shiftAnswer = -1;  // -1: no realistic gear shift

}  // namespace

// A shifting link locks when the realistic gear shift says so (2) and not while it holds it
// (1); without it, when the engine has come to the wheels' speed. A shift whose gearbox side
// has fallen to idle opens the link; a slipping link (a start) stays slipping there.
TEST_F(ChassisTest, AShiftingLinkLocksWhenTheRealisticShiftOrTheEngineSpeedSaysSo) {
    struct Case {
        int answer, state;
        float wheelsRpm, engineRpm;
        int after;
    };
    const Case cases[] = {
        {2, 3, 3000.0f, 1200.0f, 1},   // lock now, the engine not yet there
        {1, 3, 3000.0f, 3500.0f, 3},   // held, although the engine crossed the wheels' speed
        {0, 3, 3000.0f, 3500.0f, 1},   // the own rule
        {-1, 3, 3000.0f, 3500.0f, 1},  // no realistic shift: the own rule
        {-1, 3, 3000.0f, 1200.0f, 3},  // still shifting
        {-1, 3, 300.0f, 1200.0f, 0},   // the gearbox side below idle: the shift opens the link
        {-1, 2, 300.0f, 1200.0f, 2},   // a slipping start stays slipping
    };
    for (const Case& k : cases) {
        SetUp();
        g_shiftAnswer = k.answer;
        CarChassisHooks hooks;
        if (k.answer >= 0) hooks.gearShiftStep = [](CarDynamics&) { return g_shiftAnswer; };
        carSetChassisHooks(hooks);
        car->gear = 2;
        const float ratio = car->params.gearbox.ratio[2];
        ASSERT_GT(ratio, 0.0f);
        ASSERT_GT(float(car->params.engine.idleRpm), 300.0f);
        car->frontAxleSpeed = car->rearAxleSpeed = k.wheelsRpm * 0.10471976f / ratio;
        const float wheels = carWheelTorqueInGear(*car);
        car->clutchState = uint8_t(k.state);
        car->engineSpeed = k.engineRpm * 0.10471976f;
        car->clutchSpeedEngine = 1200.0f * 0.10471976f;  // the engine below the wheels at the shift's start
        car->clutchSpeedGearbox = k.wheelsRpm > 1200.0f ? wheels : 300.0f * 0.10471976f;
        car->shiftTimer = 0;
        carEngineSpeedStep(*car);
        EXPECT_EQ(car->clutchState, k.after) << k.answer << " " << k.state << " " << k.wheelsRpm << " " << k.engineRpm;
        if (k.after == 1) {
            EXPECT_FLOAT_EQ(car->engineSpeed, wheels) << k.answer;
            EXPECT_EQ(car->shiftTimer, 12) << k.answer;
        }
    }
    carSetChassisHooks(CarChassisHooks{});
}

TEST_F(ChassisTest, TyreWearRulesNeedTheirGoodWearBetweenTerminalAndMaximum) {
    TyreWearSettings s;
    const TyreWearRules battle{42, 30, 9, 2, 6, 30, 5, 36, 15};
    tyreWearSettingsFromRules(s, battle, true);
    EXPECT_EQ(s.maxWear, 420000.0f);
    EXPECT_EQ(s.goodWear, 360000.0f);
    EXPECT_EQ(s.startWear, -20000.0f);
    EXPECT_FLOAT_EQ(s.pitGrip, 0.91f);
    EXPECT_FLOAT_EQ(s.rateLimit, 1.0f);
    TyreWearRules noGood = battle;
    noGood.goodWear = 0;
    noGood.goodGripDown = 0;
    tyreWearSettingsFromRules(s, noGood, true);
    EXPECT_EQ(s.maxWear, 0.0f);
    tyreWearSettingsFromRules(s, battle, false);
    EXPECT_EQ(s.maxWear, 0.0f);
}

TEST_F(ChassisTest, SetUpWithoutALineOrSpeedLeavesTheCarStandingAtItsReferencePoint) {
    CarSpec spec = specFromRows(MadeUpRows{});
    CarSetupArgs a;
    a.spec = &spec;
    a.startKind = 2;  // a sampled start on a course without racing lines falls back to kind 0
    a.position[0] = 100.0f;
    a.position[1] = 50.0f;
    a.heading = 0.5f;
    LogCapture log;
    std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
    carDynamicsSetup(*car, a, race);
    const CarDynamicsParams& p = car->params;
    const float r = (p.bodyFront - p.bodyRear) * 0.5f;
    EXPECT_FLOAT_EQ(car->position[0], 100.0f + r * std::sin(0.5f));
    EXPECT_FLOAT_EQ(car->position[1], 50.0f - r * std::cos(0.5f));
    EXPECT_EQ(car->speed, 0.0f);
    EXPECT_EQ(car->engineSpeed, 0.0f);
    EXPECT_EQ(car->gear, 1);
    EXPECT_EQ(car->raceState, 0);  // the fallback is a start of kind 0 in every way
    EXPECT_EQ(car->bestLap, kNoLapTime);
    // A plain car has nothing to tell.
    EXPECT_FALSE(log.contains("[enhanced]"));
    car->params.gearbox.gearboxType = 1;
    car->params.kind = 7;
    carEnhancedLog(*car);
    EXPECT_TRUE(log.contains("[enhanced] gearbox: car 0 has gearbox type 1, CVT"));
    EXPECT_TRUE(log.contains("[enhanced] kind: car 0 has special kind 7 (active suspension)"));
}

TEST_F(ChassisTest, RollingResistanceFollowsTheGlobalTablesSpeedCurve) {
    Curve<kSpeedCurvePoints> table;
    carSpeedCurveFromGlobals(table);
    // 100 km/h lies between the points at 58 km/h (0.015) and 116 km/h (0.032).
    const float curveAt100 = 0.015f + (100.0f - 58.0f) / (116.0f - 58.0f) * (0.032f - 0.015f);
    const float load = 4 * 0.1f * 3000.0f;
    const struct {
        float speed;
        const CurveHeader* curve;
        float want;
    } cases[] = {
        {100.0f / 3.6f, &table.header, -load * curveAt100},
        {-100.0f / 3.6f, &table.header, load * curveAt100},
        {100.0f / 3.6f, nullptr, 0.0f},  // no curve: no resistance
        {0.0f, &table.header, 0.0f},
    };
    for (const auto& c : cases) {
        car->speed = c.speed;
        carRollingResistance(*car, c.curve);
        EXPECT_NEAR(car->rollingResistance, c.want, 0.05f) << c.speed;
    }
    // The step reads the race's curve.
    TestRace race;
    race.rolling = &table.header;
    car->speed = 100.0f / 3.6f;
    carRollingResistance(*car, race.rollingResistanceCurve());
    EXPECT_NEAR(car->rollingResistance, -load * curveAt100, 0.05f);
}

// Each road surface slows a car by its own factor: the road and kerb 0.1, grass and dirt 0.2,
// gravel 0.3, sand 25.5; the other kinds the road's. One wheel on the surface, three on the road.
TEST_F(ChassisTest, EachSurfaceHasItsOwnRollingResistance) {
    Curve<kSpeedCurvePoints> table;
    carSpeedCurveFromGlobals(table);
    const double curveAt100 = 0.015 + (100.0 - 58.0) / (116.0 - 58.0) * (0.032 - 0.015);
    const struct {
        int surface;
        double factor;
    } cases[] = {
        {0, 0.1}, {1, 0.1}, {2, 0.2}, {3, 25.5}, {4, 0.3}, {5, 0.2}, {6, 0.1}, {7, 0.1},
        {8, 0.1}, {9, 0.1}, {12, 0.1}, {15, 0.1}, {16, 0.1}, {255, 0.1},
    };
    for (const auto& c : cases) {
        for (auto& w : car->wheel) w.surface = 0;
        car->wheel[2].surface = uint8_t(c.surface);
        car->speed = 100.0f / 3.6f;
        carRollingResistance(*car, &table.header);
        const double want = -(3 * 0.1 + c.factor) * 3000.0 * curveAt100;
        EXPECT_NEAR(car->rollingResistance, want, std::fabs(want) * 1e-5) << "surface " << c.surface;
    }
}

// The gameplay options' surface factor is asked with the game's own, and its answer is used.
TEST_F(ChassisTest, TheOptionsSurfaceFactorReplacesTheGamesOwn) {
    Curve<kSpeedCurvePoints> table;
    carSpeedCurveFromGlobals(table);
    const double curveAt100 = 0.015 + (100.0 - 58.0) / (116.0 - 58.0) * (0.032 - 0.015);
    CarChassisHooks hooks;
    // Sand at 1.5 (the player's), gravel doubled, the others as they are.
    hooks.surfaceFactor = [](int surface, float own) { return surface == 3 ? 1.5f : surface == 4 ? own * 2.0f : own; };
    carSetChassisHooks(hooks);
    const int surfaces[4] = {0, 3, 4, 2};
    for (int i = 0; i < 4; ++i) car->wheel[i].surface = uint8_t(surfaces[i]);
    car->speed = 100.0f / 3.6f;
    carRollingResistance(*car, &table.header);
    const double want = -(0.1 + 1.5 + 0.6 + 0.2) * 3000.0 * curveAt100;
    EXPECT_NEAR(car->rollingResistance, want, std::fabs(want) * 1e-5);
    carSetChassisHooks(CarChassisHooks{});
}

}  // namespace

namespace {

int g_clutchAnswer = 0;

}  // namespace

// The player's clutch takes the gear change and the link's step when it says so, and decides a
// slipping link's lock; answer 0 leaves the game's own rules.
TEST_F(ChassisTest, ThePlayersClutchTakesTheLinkWhenItSaysSo) {
    CarClutchHooks hooks;
    hooks.shift = [](CarDynamics&) { return g_clutchAnswer != 0; };
    hooks.step = [](CarDynamics&) { return g_clutchAnswer != 0; };
    hooks.state = [](CarDynamics&, float) { return g_clutchAnswer; };
    carSetClutchHooks(hooks);
    struct Case {
        int answer;
        float engineRpm;  // the wheels impose 3,000 rpm
        float brake;
        int state;        // the link after the engine-speed step
    };
    const Case cases[] = {
        {0, 1200.0f, 0.9f, 0},  // own rules: braked near idle opens the link
        {1, 1200.0f, 0.9f, 2},  // the clutch's: no opening; the engine has not reached the wheels
        {1, 3500.0f, 0.0f, 1},  // the own lock test: the engine crossed the wheels' speed
        {2, 3500.0f, 0.0f, 2},  // keep slipping
        {3, 1200.0f, 0.0f, 1},  // lock now
    };
    for (const Case& k : cases) {
        SetUp();
        g_clutchAnswer = k.answer;
        car->gear = 2;
        const float ratio = car->params.gearbox.ratio[2];
        ASSERT_GT(ratio, 0.0f);
        car->frontAxleSpeed = car->rearAxleSpeed = 3000.0f * 0.10471976f / ratio;
        const float wheels = carWheelTorqueInGear(*car);
        car->clutchState = 2;
        car->engineSpeed = k.engineRpm * 0.10471976f;
        car->clutchSpeedEngine = 1200.0f * 0.10471976f;  // the engine below the wheels at the step's start
        car->clutchSpeedGearbox = wheels;
        car->brake = k.brake;
        carEngineSpeedStep(*car);
        EXPECT_EQ(car->clutchState, k.state) << k.answer << " " << k.engineRpm;
        if (k.state == 1) {
            EXPECT_FLOAT_EQ(car->engineSpeed, wheels) << k.answer;
        }
    }
    // A handled gear change and link step leave the car as it was.
    SetUp();
    g_clutchAnswer = 1;
    car->shiftMode = 1;
    car->shiftRequest = 1;
    car->gear = 2;
    carShift(*car);
    EXPECT_EQ(car->gear, 2);
    car->clutchState = 1;
    car->clutchEngage = 0.0f;
    carClutchEngagement(*car);
    EXPECT_EQ(car->clutchState, 1);
    g_clutchAnswer = 0;
    carClutchEngagement(*car);
    EXPECT_EQ(car->clutchState, 0);
    carShift(*car);
    EXPECT_EQ(car->gear, 3);
    carSetClutchHooks(CarClutchHooks{});
}

// The meters' rpm follows the engine's with a damped lag: a jump from 0 to 1,000 rpm shows
// 278, 525, 698 and 811 rpm over the first four 1/60 s frames and has settled within half a
// second; a reset shows the engine's rpm at once.
TEST_F(ChassisTest, TheMetersRpmFollowsTheEngineWithALag) {
    GameFpMode fp;
    car->rpm = 1000;
    car->shownRpm = 0.0f;
    car->shownRpmRate = 0.0f;
    const struct {
        int frame;
        float shown, rate;
    } frames[] = {{1, 277.778f, 16666.667f}, {2, 524.691f, 14814.815f}, {3, 697.874f, 10390.947f}, {4, 810.661f, 6767.261f}};
    int done = 0;
    for (const auto& k : frames) {
        for (; done < k.frame; ++done) carShownRpmStep(*car);
        EXPECT_NEAR(car->shownRpm, k.shown, 0.01f) << k.frame;
        EXPECT_NEAR(car->shownRpmRate, k.rate, 0.1f) << k.frame;
    }
    for (; done < 30; ++done) carShownRpmStep(*car);
    EXPECT_NEAR(car->shownRpm, 1000.0f, 0.01f);
    car->rpm = 4500;
    car->shownRpmRate = 300.0f;
    carShownRpmReset(*car);
    EXPECT_EQ(car->shownRpm, 4500.0f);
    EXPECT_EQ(car->shownRpmRate, 0.0f);
}

// The electric single-speed gearbox keeps no engine speed of its own: after a step its rpm is the
// engine's speed in rad/s x 60 / 2 pi, truncated; a stepped gearbox's rpm is left to its own rules.
TEST_F(ChassisTest, TheSingleSpeedGearboxsRpmIsTheEnginesSpeed) {
    for (const float speed : {0.0f, 104.72f, 523.6f, 837.76f}) {
        SetUp();
        car->params.gearbox.gearboxType = kGearboxSingle;
        car->clutchState = 1;
        car->engineSpeed = speed;
        car->rpm = 1234;
        carDynamicsStep(*car, race);
        EXPECT_EQ(car->rpm, int(double(car->engineSpeed) * 60.0 / (2.0 * 3.14159265358979)))
            << speed << " -> " << car->engineSpeed;
    }
}
