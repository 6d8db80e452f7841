// Engine torque and the turbo, the engine, steering and brake-heat stages, the drivetrain and the
// gear choice, each against the formulas evaluated here, and a whole car driven from its controls
// on a flat road against an independent model of its acceleration; in the game threads'
// arithmetic mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "car_spec_fixture.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_drivetrain.h"
#include "game/dynamics/car_engine_stage.h"
#include "game/dynamics/car_engine_torque.h"
#include "game/dynamics/car_gear_choice.h"
#include "game/dynamics/car_gearbox_kinds.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_hybrid.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_suspension.h"
#include "game/dynamics/car_tyres.h"
#include "game_fp_mode.h"
#include "quiet_race_fixture.h"
#include "support/log_capture.h"

using namespace dynamics;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr float kRpm = 0.10471976f;

class DriveRace : public QuietRace {
public:
    DriveRace() { length = 3000.0f; }
    void readControls(CarDynamics&, RaceControls& out) override { out = controls; }

    RaceControls controls{};
};

float gMultiplier[3] = {1.0f, 1.0f, 1.0f};
int chartGearFor(const CarDynamics& car, float v);
float testMultiplier(int kind, const CarDynamics&) { return gMultiplier[kind]; }

class DriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        carGlobalParamsReset();
        carSetChassisHooks(CarChassisHooks{});
        carSetGameplayMultiplier(testMultiplier);
        carSetRevLimiter(nullptr);
        gMultiplier[0] = gMultiplier[1] = gMultiplier[2] = 1.0f;
        car = makeCar(MadeUpRows{});
    }
    void TearDown() override { carSetGameplayMultiplier(nullptr); }

    std::unique_ptr<CarDynamics> makeCar(const MadeUpRows& rows, int shiftMode = 0) {
        std::unique_ptr<CarDynamics> c(new CarDynamics());
        std::memset(static_cast<void*>(c.get()), 0, sizeof(CarDynamics));
        spec = specFromRows(rows);
        fitRoadTyres(spec);
        fitSuspension(spec);
        CarSetupArgs a;
        a.spec = &spec;
        a.transmissionMode = shiftMode;
        carDynamicsSetup(*c, a, race);
        return c;
    }

    // One tick of the built stages in their order; the position is left to the collisions, which
    // a straight run on a flat road does not need.
    void tick(CarDynamics& c) {
        carEngineStep(c, race);
        carControlsStep(c, race);
        carSteerWheels(c);
        carTyreForces(c, race);
        carDynamicsStep(c, race);
        carBrakeHeatStep(c);
        carDynamicsPostStep(c, race);
    }

    void fullThrottle() {
        race.controls = RaceControls{};
        race.controls.flags = 2;
        race.controls.throttle = 4096;
    }

    GameFpMode fp;
    DriveRace race;
    CarSpec spec{};
    std::unique_ptr<CarDynamics> car;
};

// --- engine torque, turbo and rev limiter ----------------------------------------------------------

TEST_F(DriveTest, NetTorqueFollowsThrottleLimiterAndPowerMultiplier) {
    const int limit = car->params.engine.revLimitRpm;
    const struct {
        float x;
        int rpm;
        uint8_t latched;
        float multiplier;
        uint8_t latchedAfter;
    } cases[] = {
        {1.0f, 4000, 0, 1.0f, 0},          {0.5f, 4000, 0, 1.0f, 0},
        {0.0f, 4000, 0, 1.5f, 0},          // closed: minus the friction, whatever the multiplier
        {1.0f, 4000, 0, 1.5f, 0},          {1.0f, limit, 0, 1.0f, 1},  // reaches the limit: cut
        {1.0f, limit - 400, 1, 1.0f, 1},   // latched until 500 below
        {1.0f, limit - 501, 1, 1.0f, 0},   {0.3f, limit - 1, 0, 1.0f, 0},
    };
    for (const auto& c : cases) {
        car->rpm = int16_t(c.rpm);
        car->engineSpeed = float(c.rpm) * kRpm;
        car->limiterLatched = c.latched;
        car->engineTorque = 300.0f;
        car->engineFriction = 40.0f;
        gMultiplier[1] = c.multiplier;
        const float gross = c.latchedAfter ? 0.0f : (300.0f + 40.0f) * c.x;
        float want = gross - 40.0f;
        if (want > 0.0f) want *= c.multiplier;
        EXPECT_NEAR(engineTorqueTurbo(*car, c.x), want, 1e-3f) << c.x << " " << c.rpm;
        EXPECT_EQ(car->limiterLatched, c.latchedAfter) << c.rpm;
        EXPECT_EQ(car->turboSoundLevel, 0);
        EXPECT_EQ(car->boostThrottle, c.x);
    }
}

bool halfLimiter(CarDynamics&, float pair[2]) {
    pair[0] = 0.5f;
    return true;
}

TEST_F(DriveTest, TheRealisticLimiterGivesItsOwnFactor) {
    carSetRevLimiter(halfLimiter);
    car->rpm = car->params.engine.revLimitRpm;  // the stock limiter would cut here
    car->engineTorque = 200.0f;
    car->engineFriction = 20.0f;
    EXPECT_NEAR(engineTorqueAt(*car, 0.8f), (200.0f + 20.0f) * 0.5f * 0.8f - 20.0f, 1e-3f);
    EXPECT_EQ(car->limiterLatched, 0);
}

TEST_F(DriveTest, TurboSpoolsUpAndBlowsOffOncePerLift) {
    CarEngine& e = car->params.engine;
    e.boostMax = 0.6f;
    e.boost[0] = 0.6f;
    e.boostPeakRpm[0] = 4000;
    e.boostResponse[0] = 3.0f;
    e.boostCurvature[0] = 0.6f / (4000.0f * 4000.0f);
    car->engineTorque = 250.0f;
    car->engineFriction = 30.0f;
    car->stepTime = kDt;
    car->rpm = 4000;
    car->engineSpeed = 4000.0f * kRpm;
    const float b = carBoostCapped(e, 4000.0f, 4000.0f);  // 1.6 at the engine's own speed
    ASSERT_NEAR(b, 1.6f, 1e-5f);
    // Full throttle: the turbine spools towards the engine; the throttle passed on is the boost
    // ratio, never above 1.
    float lastTurbine = 0.0f;
    for (int t = 0; t < 240; ++t) {
        const float before = car->boostThrottle;
        const float turbine = float(car->turbineRpm[0]);
        const int step = int((4000.0f * before / b - turbine) * 3.0f * kDt);
        const float h = carBoostCapped(e, turbine + float(step), 0.0f);
        const float passed = b <= h ? 1.0f : h / b;
        EXPECT_NEAR(engineTorqueTurbo(*car, 1.0f), (250.0f + 30.0f) * passed - 30.0f, 1e-2f) << t;
        EXPECT_EQ(float(car->turbineRpm[0]), turbine + float(step)) << t;
        EXPECT_GE(float(car->turbineRpm[0]), lastTurbine);
        lastTurbine = float(car->turbineRpm[0]);
        EXPECT_EQ(car->blowOffStrength, 0.0f);
    }
    EXPECT_GT(car->boostThrottle, 0.8f);
    EXPECT_EQ(car->turbineRpmShown, car->turbineRpm[0]);
    // Lifting below 0.75 blows off once, by the boost above 0.8.
    const float boosted = car->boostThrottle;
    engineTorqueTurbo(*car, 0.5f);
    EXPECT_NEAR(car->blowOffStrength, (boosted - 0.8f) * 0.00390625f, 1e-7f);
    for (float x : {0.2f, 0.0f, 0.6f, 0.85f}) {
        engineTorqueTurbo(*car, x);
        EXPECT_EQ(car->blowOffStrength, 0.0f) << x;  // no second one before the throttle is back above 0.9
    }
    engineTorqueTurbo(*car, 1.0f);
    const float again = car->boostThrottle;  // back above 0.9: the next lift blows off again
    ASSERT_GT(again, 0.8f);
    engineTorqueTurbo(*car, 0.1f);
    EXPECT_GE(car->blowOffStrength, 0.0f);
    EXPECT_NEAR(car->blowOffStrength, (again - 0.8f) * 0.00390625f, 1e-7f);
    EXPECT_EQ(car->blowOffLatch, 1);
    // A standing engine with a quick turbine: one step would take it below 0, where it stops.
    e.boostResponse[0] = 100.0f;
    car->rpm = 0;
    car->engineSpeed = 0.0f;
    engineTorqueTurbo(*car, 0.0f);
    EXPECT_EQ(car->turbineRpm[0], 0);
    EXPECT_EQ(car->turboSoundLevel, 1);
}

TEST_F(DriveTest, TurboSoundGrowsWithBoostAndTorque) {
    CarEngine& e = car->params.engine;
    e.boostMax = 1.0f;
    e.boost[0] = 1.0f;
    e.boostPeakRpm[0] = 3000;
    e.boostResponse[0] = 1.0f;
    e.boostCurvature[0] = 1.0f / (3000.0f * 3000.0f);
    car->rpm = 3000;
    car->engineSpeed = 3000.0f * kRpm;
    car->turbineRpm[0] = 3000;
    car->stepTime = kDt;
    const struct {
        float previous, torque;
    } cases[] = {{1.5f, 700.0f}, {1.5f, 294.0f}, {0.7f, 700.0f}, {2.0f, 100.0f},
                 {2.0f, 700.0f}, {0.8f, 700.0f}, {0.76f, 600.0f}};  // held at 127; at least 1
    for (const auto& c : cases) {
        car->boostThrottle = c.previous;
        car->engineTorque = c.torque;
        car->engineFriction = 0.0f;
        const float torque = engineTorqueTurbo(*car, 1.0f);
        float a = c.previous - 0.75f;
        int want = 1;
        if (a > 0.0f && torque > 0.0f) {
            if (torque < 588.0f) a *= torque / 588.0f;
            want = std::min(127, std::max(1, int(a * a * 128.0f)));
        }
        EXPECT_EQ(car->turboSoundLevel, want) << c.previous << " " << c.torque;
    }
}

// --- the engine stage, steering and brake heat -----------------------------------------------------

TEST_F(DriveTest, EngineStageTorqueIsTheCurveTimesTheConditionsFactor) {
    const Curve<16>& curve = car->params.engine.torque;
    const float factor = carEnginePowerFactor(car->condition);
    const float x0 = curve.x[2], x1 = curve.x[3], y0 = curve.y[2], y1 = curve.y[3];
    const struct {
        float w, want;
    } cases[] = {{x0, y0 * factor}, {(x0 + x1) * 0.5f, (y0 + y1) * 0.5f * factor}, {x1, y1 * factor}};
    for (const auto& c : cases) {
        car->engineSpeed = c.w;
        carEngineStep(*car, race);
        EXPECT_NEAR(car->engineTorque, c.want, 1e-3f) << c.w;
        EXPECT_NEAR(car->engineFriction, car->params.engine.friction * c.w, 1e-4f);
    }
    EXPECT_NEAR(carEngineTorqueAt(car->params.engine, nullptr, x0), y0 * carEnginePowerFactor(CarCondition{}), 1e-3f);
}

TEST_F(DriveTest, GripLimitFromLoadWearAxleSurfaceCamberAndMultiplier) {
    CarDynamicsParams& p = car->params;
    p.axleGrip[0] = 1.1f;
    p.axleGrip[1] = 0.9f;
    race.wear = TyreWearSettings{-100.0f, 0.1f, 100.0f, 0.05f, 200.0f, 0.1f, 400.0f, 0.3f, 0.9f, 1.0f};
    for (auto& set : p.tyreSet) {
        set.surfaceGrip[kWearFloorSlot] = 0.5f;  // a grippy tyre's wear floor
        // Grip falls with the load per metre of tread.
        set.load.x[0] = 0.0f, set.load.x[1] = 40000.0f;
        set.load.y[0] = 1.2f, set.load.y[1] = 0.8f;
        set.load.link(2);
    }
    const struct {
        float load;
        uint8_t surface;
        float wear;
        float roll;
        float multiplier;
        bool wearOn;
    } cases[] = {
        {3000.0f, 0, 50.0f, 0.0f, 1.0f, true},  {5000.0f, 2, 150.0f, 0.02f, 1.0f, true},
        {1500.0f, 5, 300.0f, -0.03f, 0.8f, true}, {4000.0f, 0, 300.0f, 0.0f, 1.2f, false},
    };
    for (const auto& c : cases) {
        if (!c.wearOn) race.wear.maxWear = 0.0f;
        car->roll = c.roll;
        car->bodyRoll = 0.0f;
        gMultiplier[2] = c.multiplier;
        for (int i = 0; i < 4; ++i) {
            car->wheel[i].load = c.load;
            car->wheel[i].surface = c.surface;
            car->wheel[i].tyreWear = c.wear;
            car->wheel[i].wearGrip = 0.5f;  // what tyre wear off leaves alone
        }
        carGripLimits(*car, race);
        for (int i = 0; i < 4; ++i) {
            const int axle = i >> 1;
            const TyreData& set = tyreSetFor(p, i, c.surface);
            float h = set.load.at(c.load / p.gearbox.tyreWidth[axle]) * c.load;
            float grip = 0.5f;
            if (c.wearOn) {
                // Between the good and the maximum wear, or the terminal and the good.
                if (c.wear >= 200.0f) grip = 1.0f - 0.1f - (0.3f - 0.1f) * (c.wear - 200.0f) / 200.0f;
                else if (c.wear >= 100.0f) grip = 1.0f - 0.05f - (0.1f - 0.05f) * (c.wear - 100.0f) / 100.0f;
                else grip = 1.0f - c.wear / 100.0f * 0.05f;
                h *= grip;
            }
            EXPECT_NEAR(car->wheel[i].wearGrip, grip, 1e-5f) << i;
            const float camber = (i & 1) ? p.staticCamber[axle] + c.roll : p.staticCamber[axle] - c.roll;
            const float want = h * p.axleGrip[axle] * set.surfaceGrip[c.surface] * p.camberGripCurve[axle].at(camber) * c.multiplier;
            EXPECT_NEAR(car->wheel[i].gripLimit, want, std::fabs(want) * 1e-5f + 1e-3f) << i << " " << c.load;
        }
    }
}

TEST_F(DriveTest, TyreWearGripAndGaugeOverTheWearBands) {
    const TyreWearSettings s{-100.0f, 0.1f, 100.0f, 0.05f, 200.0f, 0.1f, 400.0f, 0.3f, 0.9f, 1.0f};
    const float floor = tyreSetFor(car->params, 0, 0).surfaceGrip[kWearFloorSlot];
    const struct {
        float wear, grip;
        int gauge;
        float wearAfter;
    } cases[] = {
        {-200.0f, 1.0f, 128, -200.0f},
        {-50.0f, 1.0f - 0.5f * 0.1f, uint8_t(int(0.5f * -63.9f)), -50.0f},
        {-100.0f, 0.9f, 193, -100.0f},
        {0.0f, 1.0f, 0, 0.0f},
        {50.0f, 1.0f - 0.5f * 0.05f, int(0.5f * 31.9f), 50.0f},
        {150.0f, 1.0f - 0.05f - 0.05f * 0.5f, 32 + int(0.5f * 31.9f), 150.0f},
        {300.0f, 1.0f - 0.1f - 0.2f * 0.5f, 64 + int(0.5f * 63.9f), 300.0f},
        {500.0f, 0.7f, 127, 400.0f},
    };
    for (const auto& c : cases) {
        for (auto& w : car->wheel) w.tyreWear = c.wear, w.surface = 0;
        EXPECT_EQ(carTyreWearGrip(*car, s), 1);
        EXPECT_NEAR(car->wheel[0].wearGrip, std::max(c.grip, floor), 1e-5f) << c.wear;
        EXPECT_EQ(car->wheel[0].wearGauge, c.gauge) << c.wear;
        EXPECT_EQ(car->wheel[0].tyreWear, c.wearAfter);
    }
    // The wear floor: a worn tyre never grips less than min(1, 1.25 / the set's grip).
    const TyreWearSettings harsh{-100.0f, 0.1f, 100.0f, 0.5f, 200.0f, 0.8f, 400.0f, 0.95f, 0.9f, 1.0f};
    for (auto& w : car->wheel) w.tyreWear = 1000.0f;
    carTyreWearGrip(*car, harsh);
    EXPECT_NEAR(car->wheel[0].wearGrip, std::max(0.05f, floor), 1e-5f);
    // Off, or in the pit lane: nothing changes.
    car->wheel[0].wearGrip = 0.25f;
    EXPECT_EQ(carTyreWearGrip(*car, TyreWearSettings{}), 0);
    car->raceFlags = kRaceFlagInPitLane;
    EXPECT_EQ(carTyreWearGrip(*car, s), 0);
    EXPECT_EQ(car->wheel[0].wearGrip, 0.25f);
}

TEST_F(DriveTest, TravelDirectionAndSlipGateBySpeed) {
    const struct {
        float a, b, gate;
    } cases[] = {
        {0.2f, 0.1f, 0.0f},                                 // under 1 km/h
        {1.0f / 3.6f * 0.99f, 0.0f, 0.0f},                    // 1 km/h and below
        {1.0f, 1.0f, (std::sqrt(2.0f) - 0.2777778f) * 0.4f},  // between
        {10.0f / 3.6f, 0.0f, 1.0f},                           // 10 km/h
        {-20.0f, 3.0f, 1.0f},
    };
    for (const auto& c : cases) {
        for (auto& w : car->wheel) {
            w.groundVelocity[0] = c.a;
            w.groundVelocity[1] = c.b;
            w.travelDirection = 0.7f;
        }
        carTravelDirections(*car);
        EXPECT_NEAR(car->wheel[2].slipGate, c.gate, 1e-5f) << c.a;
        const float want = c.gate != 0.0f ? std::atan2(-c.b, c.a) : 0.0f;
        EXPECT_NEAR(car->wheel[2].travelDirection, want, 1e-6f) << c.a;
    }
}

TEST_F(DriveTest, WheelsSteerByAckermannAndToe) {
    CarDynamicsParams& p = car->params;
    p.ackermann[0] = 1.2f;
    p.ackermann[1] = 0.8f;
    p.toeAngle[0] = 0.01f;
    p.toeAngle[1] = -0.02f;
    const struct {
        float steer;
        float want[4];
    } cases[] = {
        {0.3f, {0.3f * 1.2f - 0.01f, 0.3f * 0.8f + 0.01f, 0.02f, -0.02f}},
        {-0.3f, {-0.3f * 0.8f - 0.01f, -0.3f * 1.2f + 0.01f, 0.02f, -0.02f}},
        {0.0f, {-0.01f, 0.01f, 0.02f, -0.02f}},
    };
    for (const auto& c : cases) {
        car->steer = c.steer;
        carSteerWheels(*car);
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(car->wheel[i].steerAngle, c.want[i], 1e-6f) << c.steer << " " << i;
            EXPECT_NEAR(car->tyre[i].steerSin, std::sin(c.want[i]), 1e-6f);
            EXPECT_NEAR(car->tyre[i].steerCos, std::cos(c.want[i]), 1e-6f);
        }
    }
}

// The discs heat with the braking power, the brake's torque times the wheel's turning speed (its
// rim speed over the tyre's radius), and cool with the air over them; the global table's
// constants: heating 1 / (7 x 9800), cooling 1 / (20 x 0.1 x 100) from 100 km/h of air plus the
// wheel's speed, on the heat plus 0.05.
TEST_F(DriveTest, BrakesHeatWithBrakingPowerAndCoolWithSpeed) {
    const float k1 = 1.0f / (7.0f * 9800.0f), k2 = 1.0f / (20.0f * 0.1f * 100.0f), c0 = 100.0f / 3.6f, c3 = 0.05f;
    const CarDynamicsParams& p = car->params;
    ASSERT_GT(p.gearbox.tyreRadius[0], 0.2f);
    const struct {
        float brake, speed, heat;
    } cases[] = {{1.0f, 0.0f, 0.0f}, {1.0f, 30.0f, 0.2f}, {0.0f, 0.0f, 0.6f}, {0.0f, 50.0f, 0.6f}, {1.0f, 80.0f, 0.999f}};
    for (const auto& c : cases) {
        for (auto& w : car->wheel) w.brakeInput = c.brake, w.rollSpeed = -c.speed, w.brakeHeat = c.heat;
        car->stepTime = kDt;
        carBrakeHeatStep(*car);
        for (int i = 0; i < 4; ++i) {
            const float turning = c.speed / p.gearbox.tyreRadius[i >> 1];
            const float q = c.heat + (p.brakeTorque[i >> 1] * c.brake * turning * k1 - (c0 + c.speed) * k2 * (c3 + c.heat)) * kDt;
            EXPECT_NEAR(car->wheel[i].brakeHeat, std::min(1.0f, std::max(0.0f, q)), 1e-6f) << c.speed;
        }
    }
    // A stationary car with the brake on does not heat; a hot brake cools faster at speed.
    for (auto& w : car->wheel) w.brakeInput = 1.0f, w.rollSpeed = 0.0f, w.brakeHeat = 0.0f;
    carBrakeHeatStep(*car);
    EXPECT_EQ(car->wheel[0].brakeHeat, 0.0f);
    float cooled[2];
    for (int k = 0; k < 2; ++k) {
        for (auto& w : car->wheel) w.brakeInput = 0.0f, w.rollSpeed = k ? 40.0f : 0.0f, w.brakeHeat = 0.5f;
        carBrakeHeatStep(*car);
        cooled[k] = car->wheel[0].brakeHeat;
    }
    EXPECT_LT(cooled[1], cooled[0]);
    car->wheel[1].brakeHeat = 0.5f;
    car->brakeHeatPrev[1] = 0.9f;
    EXPECT_NEAR(carBrakeHeatShown(*car, 1, 0.25f), 0.6f * 0.6f, 1e-6f);
}

// A hard stop from 100 km/h makes the front discs glow (their heat above a half, so the drawing's
// glow, the heat squared, shows), and standing afterwards they cool again; a run without braking
// leaves them cold.
TEST_F(DriveTest, AHardStopMakesTheDiscsGlowAndTheyCoolAfterwards) {
    for (const bool braking : {true, false}) {
        SetUp();
        carRollingStart(*car, 100.0f / 3.6f);
        race.controls = RaceControls{};
        race.controls.brake = braking ? 1 : 0;
        float hottest = 0.0f;
        for (int t = 0; t < 60 * 6 && car->speed > 0.1f; ++t) {
            tick(*car);
            hottest = std::max(hottest, car->wheel[0].brakeHeat);
        }
        if (!braking) {
            EXPECT_EQ(hottest, 0.0f);
            continue;
        }
        EXPECT_LT(car->speed, 0.1f);
        EXPECT_GT(hottest, 0.5f);
        EXPECT_LE(hottest, 1.0f);
        race.controls.brake = 0;
        const float stopped = car->wheel[0].brakeHeat;
        for (int t = 0; t < 60 * 5; ++t) tick(*car);
        EXPECT_LT(car->wheel[0].brakeHeat, stopped * 0.6f);
    }
}

// --- drivetrain --------------------------------------------------------------------------------------

TEST_F(DriveTest, ClutchSlipFactorAndTheSlippingClutchsTorque) {
    const struct {
        float rpm, want;
    } cases[] = {{0.0f, 1.0f}, {400.0f, 1.0f}, {-400.0f, 1.0f}, {900.0f, 1.05f}, {1500.0f, 1.125f}, {6000.0f, 1.125f}};
    for (const auto& c : cases) EXPECT_NEAR(clutchSlipFactor(c.rpm * kRpm), c.want, 1e-5f) << c.rpm;
    // A slipping clutch passes 0.05 of the full-throttle torque plus the slip factor times the
    // engine's torque; shifting, the clutch's capacity; negative with the engine side slower.
    CarDynamicsParams& p = car->params;
    const struct {
        uint8_t state;
        float slipRpm, want;
    } clutch[] = {
        {2, 400.0f, 0.05f * 300.0f + 1.0f * 300.0f},
        {2, 1500.0f, 0.05f * 300.0f + 1.125f * 300.0f},
        {2, -1500.0f, -(0.05f * 300.0f + 1.125f * 300.0f)},
        {3, 800.0f, 2.0f * *std::max_element(p.engine.torque.y, p.engine.torque.y + p.engine.torque.header.count)},
    };
    for (const auto& c : clutch) {
        car->gear = 1;
        car->clutchState = c.state;
        car->engineThrottle = 1.0f;
        car->engineTorque = 300.0f;
        car->engineFriction = 0.0f;
        car->rpm = 3000;
        car->engineSpeed = 3000.0f * kRpm;
        car->clutchSpeedGearbox = 2000.0f * kRpm;
        car->clutchSpeedEngine = car->clutchSpeedGearbox + c.slipRpm * kRpm;
        for (auto& t : car->tyre) t.reactionTorque = 0.0f;
        carDriveTorqueStep(*car);
        EXPECT_NEAR(car->axleDrive[1], c.want * p.gearbox.ratio[1], std::fabs(c.want) * 1e-4f) << int(c.state) << " " << c.slipRpm;
        EXPECT_NEAR(car->engineSpeed, 3000.0f * kRpm + (300.0f - c.want) * p.gearbox.invFlywheel * kDt, 1e-3f);
    }
}

TEST_F(DriveTest, EachDriveKindSplitsTheTorqueAsItsCouplingSays) {
    const float split = 0.3f;
    struct Case {
        uint8_t kind;
        float handbrake, steer, gripUse, front, rear;
        float frontShare;  // of the gearbox's output torque; negative: a fixed torque given below
        float frontDrive, rearDrive;
        uint8_t frontFlags, rearFlags;
    };
    const float out = 300.0f * car->params.gearbox.ratio[1];
    const float k5 = 1.25f - 0.5f;
    const float x5 = 0.5f * split * k5;
    const Case cases[] = {
        {kDriveRear, 0, 0, 0, 10, 10, 0.0f, 0, 0, 0, 8},
        {kDriveFront, 0, 0, 0, 10, 10, 1.0f, 0, 0, 8, 0},
        {kDriveFrontPrimary, 0, 0, 0, 10, 8, -1.0f, out - 2.0f * split, 2.0f * split, 8, 4},
        {kDriveCentreDiff, 0, 0, 0, 10, 10, 0.5f, 0, 0, 4, 8},
        {kDriveSplit, 0, 0, 0, 10, 10, split, 0, 0, 4, 8},
        {kDriveSplit, 0.5f, 0, 0, 10, 10, 0.0f, 0, 0, 0, 8},  // the handbrake opens it
        {kDriveSpeedSensing, 0, 0, 0.5f, 10, 10.5f, x5 * 0.5f, 0, 0, 4, 8},
        {kDriveSteerSensing, 0, 0.1f, 0, 10, 10, (1.0f - 0.1f * split) * 0.5f, 0, 0, 4, 8},
        {kDriveType7, 0, 0, 0, 10, 10, split, 0, 0, 4, 8},
        {kDriveType6, 0, 0, 0, 10, 10, 1.0f - split, 0, 0, 8, 4},
    };
    for (const Case& c : cases) {
        SetUp();
        GearCalc& g = car->params.gearbox;
        g.driveKind = c.kind;
        g.split = split;
        g.couplingTorque = 2000.0f;
        g.diffCode[0] = c.kind == kDriveRear ? 0 : 2;
        g.diffCode[1] = c.kind == kDriveFront ? 0 : 2;
        car->couplingLocked = 0;
        car->gear = 1;
        car->clutchState = 1;
        car->engineThrottle = 1.0f;
        car->engineTorque = 300.0f;
        car->engineFriction = 0.0f;
        car->handbrake = c.handbrake;
        car->steer = c.steer;
        car->gripUse = c.gripUse;
        car->frontAxleSpeed = c.front;
        car->rearAxleSpeed = c.rear;
        for (auto& w : car->wheel) w.contactFlags = 0;
        for (auto& t : car->tyre) t.reactionTorque = 0.0f;
        carDriveTorqueStep(*car);
        const float f = c.frontShare >= 0.0f ? out * c.frontShare : c.frontDrive;
        const float r = c.frontShare >= 0.0f ? out - f : c.rearDrive;
        EXPECT_NEAR(car->axleDrive[0], f, 0.01f) << int(c.kind);
        EXPECT_NEAR(car->axleDrive[1], r, 0.01f) << int(c.kind);
        EXPECT_EQ(car->wheel[0].contactFlags & 12, c.frontFlags) << int(c.kind);
        EXPECT_EQ(car->wheel[3].contactFlags & 12, c.rearFlags) << int(c.kind);
        EXPECT_NEAR(car->driveTorqueShown, 300.0f, 1e-3f);
        if (c.kind == kDriveRear) {
            EXPECT_EQ(car->frontAxleSpeed, 10.0f);  // the front axle is not driven
        }
        if (c.kind == kDriveFront) {
            EXPECT_EQ(car->rearAxleSpeed, 10.0f);
        }
    }
}

TEST_F(DriveTest, AxlesTurnByTorqueOverInertiaAndBrakingNeverReversesThem) {
    GearCalc& g = car->params.gearbox;
    car->gear = 2;
    car->clutchState = 1;
    car->engineThrottle = 0.5f;
    car->engineTorque = 200.0f;
    car->engineFriction = 20.0f;
    car->rearAxleSpeed = 30.0f;
    car->tyre[2].reactionTorque = -100.0f;
    car->tyre[3].reactionTorque = -120.0f;
    carDriveTorqueStep(*car);
    const float out = ((200.0f + 20.0f) * 0.5f - 20.0f) * g.ratio[2];
    const float inertia = g.shaftTerm[1] + g.flywheel * g.ratio[2] * g.ratio[2];
    EXPECT_NEAR(car->rearAxleSpeed, 30.0f + (out - 220.0f) / inertia * kDt, 1e-3f);
    // A braked axle slows without stopping while it keeps its direction.
    car->rearAxleSpeed = 30.0f;
    car->wheel[2].contactFlags = 2;
    car->tyre[2].reactionTorque = -100.0f;
    car->tyre[3].reactionTorque = 0.0f;
    carDriveTorqueStep(*car);
    EXPECT_NEAR(car->rearAxleSpeed, 30.0f + (out - 100.0f) / inertia * kDt, 1e-3f);
    // Braking hard on a slowly turning axle stops it at 0, and a standing braked axle stays.
    car->clutchState = 0;
    car->rearAxleSpeed = 0.5f;
    car->wheel[2].contactFlags = 2;
    car->tyre[2].reactionTorque = -5000.0f;
    carDriveTorqueStep(*car);
    EXPECT_EQ(car->rearAxleSpeed, 0.0f);
    car->tyre[2].reactionTorque = 5000.0f;
    carDriveTorqueStep(*car);
    EXPECT_EQ(car->rearAxleSpeed, 0.0f);
}

TEST_F(DriveTest, CentreDifferentialMovesTheMeanAndTheHalfDifference) {
    GearCalc& g = car->params.gearbox;
    g.driveKind = kDriveCentreDiff;
    g.split = 0.4f;
    g.diffCode[0] = g.diffCode[1] = 2;
    car->gear = 1;
    car->clutchState = 1;
    car->engineThrottle = 1.0f;
    car->engineTorque = 100.0f;
    car->engineFriction = 0.0f;
    const float out = 100.0f * g.ratio[1];
    const float inertia = g.shaftTerm[0] + g.shaftTerm[1] + g.flywheel * g.ratio[1] * g.ratio[1];
    const struct {
        float front, rear, rf, rr;
    } cases[] = {{20.0f, 18.0f, -50.0f, -80.0f}, {20.0f, 20.01f, 2000.0f, -40.0f}, {18.0f, 20.0f, -300.0f, 0.0f}};
    for (const auto& c : cases) {
        car->frontAxleSpeed = c.front;
        car->rearAxleSpeed = c.rear;
        car->tyre[0].reactionTorque = c.rf, car->tyre[1].reactionTorque = 0.0f;
        car->tyre[2].reactionTorque = c.rr, car->tyre[3].reactionTorque = 0.0f;
        carDriveTorqueStep(*car);
        const float mean = (c.front + c.rear) * 0.5f + (c.rf + out + c.rr) / inertia * kDt;
        const float half = (c.front - c.rear) * 0.5f;
        float h = half + ((c.rf - c.rr) - (c.front - c.rear) * 0.4f) * g.invShaftSum * kDt;
        if (h * half < 0.0f) h = 0.0f;  // the difference never turns round in one step
        EXPECT_NEAR(car->frontAxleSpeed, mean + h, 1e-4f) << c.rr;
        EXPECT_NEAR(car->rearAxleSpeed, mean - h, 1e-4f) << c.rr;
        EXPECT_NEAR(car->axleDrive[0], out * 0.5f, 1e-3f);
        EXPECT_NEAR(car->axleDrive[1], out * 0.5f, 1e-3f);
    }
}

TEST_F(DriveTest, CentreCouplingReleasesBeyondItsMaximumTorque) {
    GearCalc& g = car->params.gearbox;
    g.driveKind = kDriveSplit;
    g.split = 0.5f;
    g.couplingTorque = 500.0f;
    g.diffCode[0] = g.diffCode[1] = 2;
    car->gear = 1;
    car->clutchState = 1;
    car->engineThrottle = 1.0f;
    car->engineTorque = 20.0f;
    car->engineFriction = 0.0f;
    car->frontAxleSpeed = car->rearAxleSpeed = 20.0f;
    const float out = 20.0f * g.ratio[1];
    ASSERT_LT(out, 500.0f);
    // Within the maximum torque it holds both axles as one.
    car->couplingLocked = 1;
    for (auto& t : car->tyre) t.reactionTorque = 0.0f;
    carDriveTorqueStep(*car);
    EXPECT_EQ(car->couplingLocked, 1);
    EXPECT_EQ(car->frontAxleSpeed, car->rearAxleSpeed);
    EXPECT_NEAR(car->axleDrive[0], out * 0.5f, 1e-3f);
    // Holding them would take more: it lets go.
    car->tyre[0].reactionTorque = out - 550.0f - out;
    carDriveTorqueStep(*car);
    EXPECT_EQ(car->couplingLocked, 0);
    EXPECT_NEAR(car->axleDrive[0], 0.5f * out, 1e-3f);  // the factor's share again
}

TEST_F(DriveTest, ALockingCouplingPassesItsMaximumTorqueTowardsTheSlowerAxle) {
    GearCalc& g = car->params.gearbox;
    g.split = 0.3f;
    g.couplingTorque = 2000.0f;
    g.diffCode[0] = g.diffCode[1] = 2;
    car->gear = 1;
    car->clutchState = 1;
    car->engineTorque = 100.0f;
    car->engineFriction = 0.0f;
    const float out = 100.0f * g.ratio[1];
    const struct {
        uint8_t kind;
        float throttle, gripUse, front, rear, frontDrive;
    } cases[] = {
        {kDriveSplit, 0.0f, 0.0f, 12.0f, 10.0f, -2000.0f},  // no drive: locked, the rear primary slower
        {kDriveSplit, 0.0f, 0.0f, 10.0f, 12.0f, 2000.0f},
        {kDriveSpeedSensing, 1.0f, 0.0f, 12.0f, 10.0f, -2000.0f},  // little cornering: locked
    };
    for (const auto& c : cases) {
        g.driveKind = c.kind;
        car->couplingLocked = 0;
        car->engineThrottle = c.throttle;
        car->gripUse = c.gripUse;
        car->frontAxleSpeed = c.front;
        car->rearAxleSpeed = c.rear;
        for (auto& t : car->tyre) t.reactionTorque = 0.0f;
        carDriveTorqueStep(*car);
        const float drive = c.throttle * out;
        EXPECT_NEAR(car->axleDrive[0], c.frontDrive, 1e-2f) << int(c.kind) << " " << c.front;
        EXPECT_NEAR(car->axleDrive[1], drive - c.frontDrive, 1e-2f);
    }
}

TEST_F(DriveTest, KickdownLevelFallsAfterTwelveFramesAndRisesAfterSixty) {
    const struct {
        float throttle, brake;
        uint8_t level;
        int frames;
        uint8_t after;
    } cases[] = {
        {1.0f, 0.0f, 2, 12, 2},   // wanting 0: twelve frames are not enough
        {1.0f, 0.0f, 2, 13, 1},   // the thirteenth lowers it by one
        {0.1f, 0.0f, 0, 60, 0},   // wanting 2: sixty frames are not enough
        {0.1f, 0.0f, 0, 61, 1},
        {0.1f, 1.0f, 1, 40, 0},   // the brake fully down wants 0
        {0.0f, 0.0f, 2, 100, 2},  // no throttle: it stays
    };
    for (const auto& c : cases) {
        car->kickdownLevel = c.level;
        car->kickdownCount = 0;
        car->kickdownTimer = 0;
        car->throttlePedal = c.throttle;
        car->brake = c.brake;
        for (int f = 0; f < c.frames; ++f) carKickdownStep(*car);
        EXPECT_EQ(car->kickdownLevel, c.after) << c.throttle << " " << c.frames;
    }
    // In mode 2 the automatic gearbox takes the gear for the speed plus the level.
    car->shiftMode = 2;
    car->clutchState = 1;
    car->gear = 2;
    car->speed = 20.0f;
    car->rpm = 4000;
    car->throttlePedal = car->engineThrottle = 0.5f;
    car->brake = 0.0f;
    car->shiftTimer = 0;
    car->kickdownLevel = 1;
    car->kickdownCount = 0;
    EXPECT_EQ(carChooseGear(*car), std::min<int>(chartGearFor(*car, 20.0f) + 1, car->params.gearbox.gearCount));
}

TEST_F(DriveTest, DifferentialsGiveEachWheelItsSpeed) {
    const float radius = car->params.gearbox.tyreRadius[1];
    const float inv = car->params.gearbox.wheelTerm[1];
    struct Case {
        uint8_t code;
        float left, right, reactionL, reactionR, drive;
        uint8_t locked;
    };
    const Case cases[] = {
        {1, 9.0f, 11.0f, -50.0f, -80.0f, 100.0f, 0},  // locked: both at the axle's speed
        {2, 9.5f, 10.5f, -50.0f, -80.0f, 100.0f, 0},  // open
        {3, 9.5f, 10.5f, -50.0f, -80.0f, 100.0f, 0},  // torque-sensing, open
        {3, 10.0f, 10.0f, -50.0f, -60.0f, 100.0f, 1},  // torque-sensing, holding
        {5, 9.0f, 11.0f, -50.0f, -80.0f, 100.0f, 0},  // viscous
    };
    for (const Case& c : cases) {
        SetUp();
        GearCalc& g = car->params.gearbox;
        g.diffCode[1] = c.code;
        float* k = g.diffCoefficient[1];
        k[0] = c.code == 5 ? 4.0f : 20.0f;
        k[1] = c.code == 5 ? 30.0f : 0.2f;
        k[2] = 0.1f;
        car->diffLocked[1] = c.locked;
        car->rearAxleSpeed = 10.0f / radius;
        car->axleDrive[1] = c.drive;
        car->wheel[2].rollSpeed = c.left;
        car->wheel[3].rollSpeed = c.right;
        car->tyre[2].reactionTorque = c.reactionL;
        car->tyre[3].reactionTorque = c.reactionR;
        carDifferentialsStep(*car);
        const float axle = 10.0f;
        float l = c.reactionL, r = c.reactionR;
        const float d = c.left - c.right;
        float wantL, wantR;
        if (c.code == 1 || (c.code == 3 && c.locked && std::fabs(l - r) <= 2.0f * std::max(20.0f, c.drive * 0.2f))) {
            wantL = wantR = axle;
        } else {
            float t = 0.0f;
            if (c.code == 3) t = std::max(20.0f, c.drive * 0.2f);
            if (c.code == 5) t = std::min(4.0f, d * d) * 30.0f;
            if (d > 0.0f) l -= t, r += t;
            if (d < 0.0f) l += t, r -= t;
            float h = (l - r) * inv * 0.5f * kDt + d * 0.5f;
            if (h * d < 0.0f) h = 0.0f;
            wantL = axle + h;
            wantR = axle - h;
        }
        EXPECT_NEAR(car->wheel[2].rollSpeed, wantL, 1e-4f) << int(c.code);
        EXPECT_NEAR(car->wheel[3].rollSpeed, wantR, 1e-4f) << int(c.code);
    }
    // An undriven axle's wheels roll by their own reactions; a braked one stops at 0.
    SetUp();
    const GearCalc& g = car->params.gearbox;
    car->wheel[0].rollSpeed = 5.0f;
    car->tyre[0].reactionTorque = 30.0f;
    car->wheel[1].rollSpeed = 0.01f;
    car->wheel[1].contactFlags = 2;
    car->tyre[1].reactionTorque = -3000.0f;
    carDifferentialsStep(*car);
    EXPECT_NEAR(car->wheel[0].rollSpeed, 5.0f + 30.0f * g.wheelTerm[0] * kDt, 1e-5f);
    EXPECT_EQ(car->wheel[1].rollSpeed, 0.0f);
}

TEST_F(DriveTest, ActiveDifferentialSpeedsUpTheOuterWheel) {
    GearCalc& g = car->params.gearbox;
    g.diffCode[1] = 6;
    g.diffCoefficient[1][0] = 100.0f;
    car->speed = 20.0f;
    car->steer = 0.1f;
    car->wheel[2].rollSpeed = car->wheel[3].rollSpeed = 20.0f;
    for (auto& t : car->tyre) t.reactionTorque = 0.0f;
    carActiveDiffs(*car);
    const float d = std::min(1.0f, 0.1f * 3.8197186f) * 100.0f;
    EXPECT_NEAR(car->tyre[3].reactionTorque, 0.4375f * d, 1e-4f);  // the right wheel is below 1.125 x the mean
    EXPECT_NEAR(car->tyre[2].reactionTorque, -0.5625f * d, 1e-4f);
    car->speed = 60.0f;  // above 180 km/h nothing
    for (auto& t : car->tyre) t.reactionTorque = 0.0f;
    carActiveDiffs(*car);
    EXPECT_EQ(car->tyre[3].reactionTorque, 0.0f);
}

// Both active kinds (6 and 7) on either axle turn the right wheel towards 1.125 x the axle's mean
// speed steering to the positive side, 0.875 x to the negative side: 0.4375 d onto the slower side
// and 0.5625 d off the faster, d full at 15 degrees of steering; other kinds, no steering or a
// wheel already at the target, nothing.
TEST_F(DriveTest, ActiveDifferentialsTurnTheRightWheelTowardsTheSteeringsTarget) {
    const float full = 100.0f, part = 0.1f * 3.8197186f * 100.0f;
    struct Case {
        int axle, kind;
        float steer, left, right;
        float leftTorque, rightTorque;
    };
    const Case cases[] = {
        {1, 6, 0.5f, 10.0f, 10.0f, -0.5625f * full, 0.4375f * full},   // right below 11.25
        {0, 7, 0.5f, 8.0f, 12.0f, 0.4375f * full, -0.5625f * full},    // right above 11.25
        {1, 7, -0.1f, 10.0f, 10.0f, 0.4375f * part, -0.5625f * part},  // right above 8.75
        {0, 6, 0.5f, 8.75f, 11.25f, 0.0f, 0.0f},                       // right at the target
        {1, 6, 0.0f, 8.0f, 12.0f, 0.0f, 0.0f},                         // no steering
        {1, 2, 0.5f, 10.0f, 10.0f, 0.0f, 0.0f},                        // an open differential
        {0, 3, 0.5f, 10.0f, 10.0f, 0.0f, 0.0f},                        // a limited-slip one
    };
    for (const Case& k : cases) {
        GearCalc& g = car->params.gearbox;
        g.diffCode[0] = g.diffCode[1] = 2;
        g.diffCode[k.axle] = uint8_t(k.kind);
        g.diffCoefficient[0][0] = g.diffCoefficient[1][0] = 100.0f;
        car->speed = 20.0f;
        car->steer = k.steer;
        for (auto& w : car->wheel) w.rollSpeed = 10.0f;
        car->wheel[2 * k.axle].rollSpeed = k.left;
        car->wheel[2 * k.axle + 1].rollSpeed = k.right;
        for (auto& t : car->tyre) t.reactionTorque = 0.0f;
        carActiveDiffs(*car);
        EXPECT_NEAR(car->tyre[2 * k.axle].reactionTorque, k.leftTorque, 1e-3f) << k.axle << " " << k.kind << " " << k.steer;
        EXPECT_NEAR(car->tyre[2 * k.axle + 1].reactionTorque, k.rightTorque, 1e-3f) << k.axle << " " << k.kind << " " << k.steer;
        EXPECT_EQ(car->tyre[2 * (1 - k.axle)].reactionTorque, 0.0f) << "the other axle " << k.axle;
    }
}

// The boost gauge is the mean of its last value and this step's: the boost times the throttle,
// plus a floor of at least 0.0625 for the part of the throttle that is closed.
TEST_F(DriveTest, TheBoostGaugeAveragesItsLastValueWithThisStepsBoost) {
    CarEngine& e = car->params.engine;
    e.boostMax = 0.6f;
    e.boost[0] = 0.6f;
    e.boostPeakRpm[0] = 4000;
    e.boostResponse[0] = 0.0f;  // the turbine keeps its speed
    e.boostCurvature[0] = 0.6f / (4000.0f * 4000.0f);
    car->engineTorque = 250.0f;
    car->engineFriction = 30.0f;
    car->stepTime = kDt;
    car->turbineRpm[0] = 3000;
    const float h = carBoostCapped(e, 3000.0f, 0.0f);
    struct Case {
        int rpm;
        float x, before, after;
    };
    const Case cases[] = {
        {2000, 0.0f, 1.0f, (0.5f - 2000.0f / 16384.0f + 1.0f) * 0.5f},
        {8000, 0.0f, 0.2f, (0.0625f + 0.2f) * 0.5f},  // the floor
        {2000, 1.0f, 0.4f, (h + 0.4f) * 0.5f},
        {4000, 0.5f, 0.0f, ((0.5f - 4000.0f / 16384.0f) * 0.5f + h * 0.5f) * 0.5f},
    };
    for (const Case& k : cases) {
        car->rpm = int16_t(k.rpm);
        car->engineSpeed = float(k.rpm) * kRpm;
        car->boostGauge = k.before;
        engineTorqueTurbo(*car, k.x);
        EXPECT_NEAR(car->boostGauge, k.after, 1e-5f) << k.rpm << " " << k.x;
        EXPECT_EQ(car->turbineRpm[0], 3000);
    }
}

// --- gear choice -------------------------------------------------------------------------------------

// The gear a speed calls for in the gear chart's units: the lowest gear whose chart speed at the
// upshift rpm less 500 is above the speed.
int chartGearFor(const CarDynamics& car, float v) {
    GearChart chart{};
    carGearChart(car.params.gearbox, car.params.engine, chart);
    const float up = float(car.params.gearbox.shiftRpm[0]);
    for (int i = 1; i < chart.count; ++i) {
        if (chart.gear[i].highSpeed / up * (up - 500.0f) > v) return i;
    }
    return chart.count;
}

TEST_F(DriveTest, TheGearForASpeedUsesTheGearChartsUnits) {
    GearChart chart{};
    carGearChart(car->params.gearbox, car->params.engine, chart);
    ASSERT_EQ(chart.count, 5);
    for (float kmh : {5.0f, 40.0f, 80.0f, 100.0f, 140.0f, 180.0f, 260.0f, 400.0f}) {
        const float v = kmh / 3.6f;
        const int gear = carGearForSpeed(*car, v);
        EXPECT_EQ(gear, chartGearFor(*car, v)) << kmh;
        // The engine in that gear turns below the upshift rpm.
        if (gear < chart.count) {
            EXPECT_LT(v / chart.gear[gear].highSpeed * float(car->params.gearbox.shiftRpm[0]), 6500.0f);
        }
    }
    EXPECT_EQ(carGearForSpeed(*car, 100.0f / 3.6f), 3);
    EXPECT_EQ(carGearForSpeed(*car, -1.0f), 0);
    // A rolling start at 100 km/h: third gear, and the engine turns as the chart says.
    carRollingStart(*car, 100.0f / 3.6f);
    EXPECT_EQ(car->gear, 3);
    EXPECT_NEAR(float(car->rpm), 100.0f / 3.6f / chart.gear[3].highSpeed * float(car->params.gearbox.shiftRpm[0]), 2.0f);
}

TEST_F(DriveTest, ManualSequentialAndPitHoldGearChoices) {
    const int top = car->params.gearbox.gearCount;
    const struct {
        uint8_t mode, gear;
        int8_t shift;
        uint8_t reverse;
        uint16_t pitHold;
        int want;
    } cases[] = {
        {5, 1, -1, 0, 0, 0},     // sequential: down from first is reverse
        {5, 0, 1, 0, 0, 1},      {5, 0, -1, 0, 0, -1},
        {3, 1, -1, 0, 0, -1},    // manual: nothing below first
        {4, 1, -1, 0, 0, -1},    {6, 1, -1, 0, 0, -1},
        {3, 2, 1, 0, 0, 3},      {4, uint8_t(top), 1, 0, 0, -1},
        {3, 0, 1, 0, 0, 1},      // up from reverse: first
        {3, 3, 0, 1, 0, 0},      // a reverse request from a forward gear
        {6, 3, 0, 1, 0, 0},      {5, 3, 0, 1, 0, -1},  // sequential does not read it
        {1, 2, 1, 0, 0, 3},      {1, 2, 0, 1, 0, 0},
        {3, 3, 1, 0, 20, 1},     // the pit hold: first gear, requests ignored
        {5, 1, -1, 1, 20, -1},
        {7, 2, 1, 0, 0, -1},
    };
    for (const auto& c : cases) {
        car->shiftMode = c.mode;
        car->gear = c.gear;
        car->shiftRequest = c.shift;
        car->reverseRequest = c.reverse;
        car->pitHold = c.pitHold;
        car->shiftTimer = 0;
        EXPECT_EQ(carChooseGear(*car), c.want) << int(c.mode) << " " << int(c.gear) << " " << int(c.shift);
    }
    // Button requests (mode 1) in reverse under throttle: the gear for the speed, at least first.
    car->shiftMode = 1;
    car->pitHold = 0;
    car->shiftRequest = 0;
    car->reverseRequest = 0;
    car->gear = 0;
    car->throttlePedal = 0.5f;
    car->speed = 20.0f;
    EXPECT_EQ(carChooseGear(*car), chartGearFor(*car, 20.0f));
    car->speed = -3.0f;
    EXPECT_EQ(carChooseGear(*car), 1);
    car->throttlePedal = 0.0f;
    EXPECT_EQ(carChooseGear(*car), -1);
    // A held request changes one gear: the timer holds at 1 while it stays.
    car->shiftMode = 3;
    car->gear = 2;
    car->pitHold = 0;
    car->reverseRequest = 0;
    car->shiftRequest = 1;
    car->shiftTimer = 0;
    int changes = 0;
    for (int t = 0; t < 30; ++t) {
        const int g = carChooseGear(*car);
        if (g >= 0) car->gear = uint8_t(g), ++changes;
    }
    EXPECT_EQ(changes, 1);
    car->shiftRequest = 0;
    EXPECT_EQ(carChooseGear(*car), -1);  // the timer runs out on release
    car->shiftRequest = 1;
    EXPECT_EQ(carChooseGear(*car), 4);
}

TEST_F(DriveTest, AutomaticShiftsByRpmAndNeverUpWithADrivenWheelInTheAir) {
    GearCalc& g = car->params.gearbox;
    car->shiftMode = 0;
    car->clutchState = 1;
    car->gear = 2;
    car->speed = 20.0f;
    car->engineThrottle = 0.5f;
    car->throttlePedal = 0.5f;
    const int up = g.shiftRpm[0], down = g.shiftRpm[1];
    const int top = g.gearCount;
    ASSERT_EQ(top, 5);
    const struct {
        int gear, rpm;
        float pedal, rearLoad, rearSlip;
        int want;
    } cases[] = {
        {2, up + 1, 0.5f, 3000.0f, 0.0f, 3},
        {2, up, 0.5f, 3000.0f, 0.0f, -1},
        {2, up + 1, 0.5f, 0.0f, 0.0f, -1},    // a rear wheel in the air
        {2, up + 1, 0.5f, 3000.0f, -50.0f, -1},  // a rear wheel spinning
        {2, down - 1, 0.1f, 3000.0f, 0.0f, 1},
        {2, down - 1, 0.5f, 3000.0f, 0.0f, -1},  // under throttle the downshift waits 500 rpm more
        {2, down - 501, 0.5f, 3000.0f, 0.0f, 1},
        {3, g.shiftRpm[2] - 1, 0.1f, 3000.0f, 0.0f, 2},  // each gear has its own downshift rpm
        {3, g.shiftRpm[2], 0.1f, 3000.0f, 0.0f, -1},
        {top, up + 1, 0.5f, 3000.0f, 0.0f, -1},   // the top gear never shifts up
        {top, 9000, 0.5f, 3000.0f, 0.0f, -1},
        {1, 1000, 0.1f, 3000.0f, 0.0f, -1},       // nor first down
        {1, up + 1, 0.5f, 3000.0f, 0.0f, 2},
    };
    for (const auto& c : cases) {
        car->gear = uint8_t(c.gear);
        car->speed = 10.0f;  // below every gear's rev-limit speed
        car->rpm = int16_t(c.rpm);
        car->throttlePedal = c.pedal;
        car->shiftTimer = 0;
        for (auto& w : car->wheel) w.load = 3000.0f, w.slipRatio = 0.0f, w.slipScale = 1.0f;
        car->wheel[3].load = c.rearLoad;
        car->wheel[3].slipRatio = c.rearSlip;
        EXPECT_EQ(carChooseGear(*car), c.want) << c.gear << " " << c.rpm << " " << c.rearLoad;
    }
    car->gear = 2;
    // Past the rev limit in its gear the next one up, in the gear chart's units.
    car->rpm = 3000;
    car->speed = (float(car->params.engine.revLimitRpm) + 600.0f) * kRpm / g.ratioOverRadius[2];
    EXPECT_EQ(carChooseGear(*car), 3);
    // A computer car always uses the automatic gearbox.
    car->shiftMode = 3;
    car->driverKind = 1;
    car->rpm = int16_t(up + 1);
    car->speed = 20.0f;
    EXPECT_EQ(carChooseGear(*car), 3);
}

// --- the whole car -------------------------------------------------------------------------------------

struct Sample {
    float speed;
    int gear, rpm;
    uint8_t clutch;
    float slip;  // the left rear tyre's
};

TEST_F(DriveTest, FromRestTheCarReachesItsGearChartSpeedsAsTorqueRatioAndMassSay) {
    // An engine of half the made-up car's torque, which the tyres hold from second gear on, and
    // wheels without toe, which would drag the car along the road.
    MadeUpRows rows;
    for (int& t : rows.curveTorque) t /= 2;
    car = makeCar(rows);
    car->params.toeAngle[0] = car->params.toeAngle[1] = 0.0f;
    fullThrottle();
    GearChart chart{};
    carGearChart(car->params.gearbox, car->params.engine, chart);
    const CarDynamicsParams& p = car->params;
    const GearCalc& g = p.gearbox;
    std::vector<Sample> run;
    for (int t = 0; t < 60 * 40; ++t) {
        tick(*car);
        run.push_back({car->speed, car->gear, car->rpm, car->clutchState, car->wheel[2].slipRatio});
    }
    // The independent model: in a gear with the clutch locked the tyres push the car with their
    // force over the slip factor f (from half at rest to 1 at 100 km/h, the global table's
    // bytes): f x mass x a = (T x ratio - the rear axle's and the engine's inertia x the axle's
    // measured spin-up) / radius - the free front wheels' inertia x a / radius squared.
    const float r = g.tyreRadius[1];
    int checked = 0;
    for (size_t t = 60; t + 30 < run.size(); ++t) {
        const Sample& a = run[t];
        const Sample& b = run[t + 30];
        bool engaged = true;
        // The tyres hold: their slip stays in the curve's first, steady part.
        for (size_t k = t; k <= t + 30; ++k) {
            engaged = engaged && run[k].clutch == 1 && run[k].gear == a.gear && std::fabs(run[k].slip) < 0.15f;
        }
        if (!engaged || a.gear < 1 || a.rpm < 3000 || b.rpm > 6500) continue;
        const float w = float(a.rpm + b.rpm) * 0.5f * kRpm;
        // At full throttle the engine gives its curve's torque: friction only brakes a closed one.
        const float torque = p.engine.torque.at(w) * carEnginePowerFactor(car->condition);
        const float ratio = g.ratio[a.gear];
        const float front = 2.0f * g.wheelInertia[0] * g.tyreRadius[0] * g.tyreRadius[0];
        const float driven = g.shaftTerm[1] + g.flywheel * ratio * ratio;
        const float spin = float(b.rpm - a.rpm) * kRpm / ratio / (30.0f * kDt);  // the rear axle's
        const float v = (a.speed + b.speed) * 0.5f;
        const float f = v >= 100.0f / 3.6f ? 1.0f : 0.5f + 0.5f * v / (100.0f / 3.6f);
        // Where the engine could spin the driven tyres past their peak grip, the tyres decide.
        const float grip = car->wheel[2].gripLimit + car->wheel[3].gripLimit;
        if (torque * ratio / r / f > 0.9f * grip * tyreSetFor(p, 2, 0).peakMu) continue;
        const float want = (torque * ratio - driven * spin) / r / (f * p.mass + front / (r * r));
        const float got = (b.speed - a.speed) / (30.0f * kDt);
        EXPECT_NEAR(got, want, want * 0.12f) << "gear " << a.gear << " at " << a.speed;
        ++checked;
        t += 30;
    }
    EXPECT_GE(checked, 6);
    // Each upshift the tyres' grip allows comes at the chart's speed at the upshift rpm (less the
    // little they slip).
    int shifts = 0;
    for (size_t t = 1; t < run.size(); ++t) {
        if (run[t].gear != run[t - 1].gear + 1 || run[t - 1].gear < 1 || std::fabs(run[t].slip) > 0.15f) continue;
        // The tread turns at the chart's speed; the ground is slower by the slip over its factor f.
        // The tick that shifts has the engine just past the upshift rpm in the old gear.
        const Sample& at = run[t];
        const float tread = chart.gear[run[t - 1].gear].highSpeed / float(g.shiftRpm[0]) * float(at.rpm);
        const float f = std::min(1.0f, 0.5f + 0.5f * at.speed / (100.0f / 3.6f));
        const float want = tread * (1.0f + at.slip / f);
        EXPECT_GT(at.rpm, g.shiftRpm[0]);
        EXPECT_LE(at.rpm, g.shiftRpm[0] + 200);
        EXPECT_NEAR(at.speed, want, want * 0.03f) << "from gear " << run[t - 1].gear;
        ++shifts;
    }
    EXPECT_GE(shifts, 2);
    EXPECT_GT(run.back().speed, chart.gear[3].highSpeed);
}

TEST_F(DriveTest, HeldInFirstTheRevLimiterCutsAndGivesBackFiveHundredBelow) {
    car = makeCar(MadeUpRows{}, 4);  // manual: no shift without a request
    car->raceState = 0;
    fullThrottle();
    const int limit = car->params.engine.revLimitRpm;
    int cuts = 0, releases = 0, maxRpm = 0;
    int previous = car->rpm;
    uint8_t latched = 0;
    for (int t = 0; t < 60 * 15; ++t) {
        tick(*car);
        ASSERT_EQ(car->gear, 1);
        if (car->limiterLatched && !latched) {
            EXPECT_GE(previous, limit);
            ++cuts;
        }
        if (!car->limiterLatched && latched) {
            EXPECT_LT(previous, limit - 500);
            ++releases;
        }
        latched = car->limiterLatched;
        previous = car->rpm;
        maxRpm = std::max<int>(maxRpm, car->rpm);
    }
    EXPECT_GE(cuts, 2);
    EXPECT_GE(releases, 1);
    EXPECT_LE(maxRpm, limit + 10);
    // Its speed stays at first gear's chart speed at the rev limit.
    GearChart chart{};
    carGearChart(car->params.gearbox, car->params.engine, chart);
    const float atLimit = chart.gear[1].highSpeed / float(car->params.gearbox.shiftRpm[0]) * float(limit);
    EXPECT_NEAR(car->speed, atLimit, atLimit * 0.1f);
    // A scripted up request, then another held for half a second: two gears in all.
    race.controls.shift = 1;
    tick(*car);
    race.controls.shift = 0;
    for (int t = 0; t < 60; ++t) tick(*car);
    EXPECT_EQ(car->gear, 2);
    race.controls.shift = 1;
    for (int t = 0; t < 30; ++t) tick(*car);
    EXPECT_EQ(car->gear, 3);
}

TEST_F(DriveTest, ThrottleGainsSpeedAndSteeringTurnsTheWheelsForces) {
    // Off the throttle the car stays; on it, it drives away; with the steering held the front
    // wheels turn and the car yaws.
    float speed[2][2] = {}, yawRate[2][2] = {};
    for (int throttle = 0; throttle < 2; ++throttle) {
        for (int steer = 0; steer < 2; ++steer) {
            car = makeCar(MadeUpRows{});
            car->params.steerLock = 0.6f;
            for (float& y : car->params.steer[kSteerPad].y) y = 0.5f;
            car->params.steer[kSteerPad].link(1);
            race.controls = RaceControls{};
            race.controls.throttle = int16_t(throttle);
            race.controls.steer = int16_t(steer ? 2 : 0);
            for (int t = 0; t < 180; ++t) tick(*car);
            speed[throttle][steer] = car->speed;
            yawRate[throttle][steer] = car->yawRate;
        }
    }
    EXPECT_NEAR(speed[0][0], 0.0f, 1e-6f);  // rounding in the body's pitch and heave only
    EXPECT_GT(speed[1][0], 10.0f);
    EXPECT_EQ(yawRate[1][0], 0.0f);
    EXPECT_GT(yawRate[1][1], 0.05f);  // steering left turns left (positive headings)
}

}  // namespace

// --- the CVT, clutchless and electric gearboxes ---------------------------------------------------

TEST_F(DriveTest, EachGearboxTypeHoldsItsRatios) {
    // The stepped box keeps every gear's overall ratio; the CVT and the clutchless box hold the
    // gears above first as factors on the first gear's ratio; the electric drive has one gear.
    const float final = 4.1f;
    const std::vector<int> ratios = MadeUpRows{}.ratios;
    for (int type : {0, 1, 2, 3}) {
        MadeUpRows rows;
        rows.gearboxType = type;
        car = makeCar(rows);
        const GearCalc& g = car->params.gearbox;
        EXPECT_EQ(g.gearboxType, type);
        EXPECT_EQ(g.gearCount, type == 3 ? 1 : 5) << type;
        EXPECT_NEAR(g.ratio[1], 3.5f * final, 1e-3f) << type;
        for (int k = 2; k <= g.gearCount; ++k) {
            const float stepped = float(ratios[size_t(k)]) / 1000.0f * final;
            const float want = type == 1 || type == 2 ? float(ratios[size_t(k)]) / 3500.0f : stepped;
            EXPECT_NEAR(g.ratio[k], want, want * 1e-4f) << "type " << type << " gear " << k;
        }
    }
}

TEST_F(DriveTest, TheCvtHoldsTheEngineAtItsTargetRpmAndNeverShifts) {
    MadeUpRows rows;
    rows.gearboxType = 1;
    car = makeCar(rows);
    car->params.toeAngle[0] = car->params.toeAngle[1] = 0.0f;
    // The held rpm: the upshift less 500 (6500), below the rpm of the curve's maximum power.
    CarEngineFigures figures{};
    carPerformanceFigures(car->params.engine, figures, nullptr);
    ASSERT_GE(figures.maxPowerRpm, 6500);
    EXPECT_EQ(car->params.gearbox.cvtRpm, 6500);
    const float top = 900.0f / 3500.0f;
    fullThrottle();
    int held = 0;
    for (int t = 0; t < 60 * 40; ++t) {
        tick(*car);
        EXPECT_LE(car->gear, 1) << t;
        EXPECT_GE(car->ratioFactor, top - 1e-6f) << t;
        EXPECT_LE(car->ratioFactor, 1.0f) << t;
        // Once fast enough, the ratio moves and the engine stays at the held rpm.
        if (car->speed > 80.0f / 3.6f && car->clutchState == 1 && car->ratioFactor < 0.95f && car->ratioFactor > top) {
            EXPECT_NEAR(car->rpm, 6500, 150) << "at " << car->speed * 3.6f << " km/h";
            ++held;
        }
    }
    EXPECT_GT(held, 60 * 5);
}

TEST_F(DriveTest, TheClutchlessRatioFollowsANewGearAtItsRate) {
    MadeUpRows rows;
    rows.gearboxType = 2;
    car = makeCar(rows);
    CarDynamics& c = *car;
    c.clutchState = 1;
    c.gear = 2;
    c.ratioFactor = 1.0f;
    c.engineThrottle = c.throttlePedal = 1.0f;
    c.clutchSpeedGearbox = 400.0f;
    c.shiftTimer = 0;
    const float target = 2100.0f / 3500.0f;
    float want = 1.0f;
    for (int t = 0; t < 40; ++t) {
        c.engineSpeed = c.clutchSpeedGearbox * c.ratioFactor;
        c.shiftTimer = 0;
        CarDynamics copy = c;
        const float plain = engineTorqueTurbo(copy, 1.0f);
        // 1.5 x the factor a second, never past the gear's ratio.
        want = std::max(target, want - 1.5f * kDt * want);
        const float torque = cvtEngineTorque(c);
        ASSERT_NEAR(c.ratioFactor, want, 1e-5f) << t;
        EXPECT_NEAR(torque, plain * want, std::fabs(plain) * 1e-5f) << t;
        // Under the automatic gear choice no new gear comes while the ratio moves.
        EXPECT_EQ(c.shiftTimer, want > target ? 1 : 0) << t;
    }
    EXPECT_FLOAT_EQ(c.ratioFactor, target);
    // With the clutch open the factor is 1 again.
    c.clutchState = 2;
    cvtEngineTorque(c);
    EXPECT_EQ(c.ratioFactor, 1.0f);
}

TEST_F(DriveTest, TheElectricDriveGivesMotorTorqueAndShowsAnEngineSpeed) {
    MadeUpRows rows;
    rows.gearboxType = 3;
    car = makeCar(rows);
    CarDynamics& c = *car;
    const GearCalc& g = c.params.gearbox;
    const float drag = 195.99998f / 523.5987f;
    struct Case {
        int gear;
        float kmh, throttle, multiplier, engine;  // the engine speed before, rad/s
        float shown;                              // the shown rpm it settles at (-1: falls)
    } cases[] = {
        {1, 100.0f, 1.0f, 1.0f, 0.0f, 1000.0f + 0.75f * (7000.0f - 1000.0f)},
        {1, 130.0f, 1.0f, 1.0f, 0.0f, 7000.0f},
        {1, 60.0f, 0.0f, 1.0f, 300.0f, -1.0f},
        {1, 2.0f, 1.0f, 1.0f, 40.0f, -1.0f},
        {0, -20.0f, 1.0f, 2.0f, 300.0f, -1.0f},
    };
    for (const Case& k : cases) {
        gMultiplier[1] = k.multiplier;
        c.gear = uint8_t(k.gear);
        c.speed = k.kmh / 3.6f;
        c.rearAxleSpeed = c.speed / g.tyreRadius[1];
        c.engineThrottle = c.throttlePedal = k.throttle;
        c.engineSpeed = k.engine;
        const float a = c.rearAxleSpeed * g.ratio[k.gear];
        float torque = 0.0f;
        for (int t = 0; t < 600; ++t) {
            const float before = c.engineSpeed;
            carEngineStep(c, race);  // the engine's torque at its speed, as each tick
            torque = electricMotorTorque(c);
            if (k.shown < 0.0f) {
                EXPECT_LE(c.engineSpeed, before) << k.kmh << " km/h, tick " << t;
            }
        }
        const std::string at = std::to_string(k.kmh) + " km/h in gear " + std::to_string(k.gear);
        if (k.shown > 0.0f) {
            EXPECT_NEAR(c.engineSpeed / kRpm, k.shown, 150.0f) << at;
            EXPECT_LE(c.engineSpeed / kRpm, k.shown) << at;
        } else {
            EXPECT_LT(c.engineSpeed, 52.36f) << at;
        }
        if (k.throttle == 0.0f) {
            EXPECT_NEAR(torque, -a * drag, 1e-3f) << at;  // only the motor's drag
        } else if (k.gear == 0) {
            EXPECT_NEAR(torque, (293.99997f - a * drag) * k.multiplier, 1e-2f) << at;  // the motor still drives
        } else {
            // Settled, the engine's torque no longer speeds it up: all of it reaches the axle at
            // the ratio of the engine's speed to the motor's.
            const float engine = c.params.engine.torque.at(c.engineSpeed) * carEnginePowerFactor(c.condition);
            const float want = 293.99997f + engine * c.engineSpeed / a - a * drag;
            EXPECT_NEAR(torque, want, std::fabs(want) * 0.03f + 1.0f) << at;
        }
    }
}

// --- the hybrid ---------------------------------------------------------------------------------

TEST_F(DriveTest, TheHybridsBatteryFillsAtTheStartAndKeepsItsBounds) {
    MadeUpRows rows;
    rows.layout = 2;
    rows.type4WD = 5;
    LogCapture log;
    auto hybrid = makeCar(rows);
    EXPECT_TRUE(log.contains("[enhanced] rivodevo: car 0 is a Rivodevo hybrid, battery 1125 kJ\n")) << log.text();
    EXPECT_EQ(hybrid->batteryEnergy, 1125.0f);
    LogCapture plainLog;
    auto plain = makeCar(MadeUpRows{});
    EXPECT_FALSE(plainLog.contains("rivodevo")) << plainLog.text();
    EXPECT_EQ(plain->batteryCapacity, 0.0f);

    CarDynamics& c = *hybrid;
    // Charging: what fits, the flow indicator held at 100 and cleared by the frame's reset.
    c.batteryEnergy = 1100.0f;
    EXPECT_FLOAT_EQ(hybridCharge(c, 100.0f), 25.0f);
    EXPECT_EQ(c.batteryEnergy, 1125.0f);
    EXPECT_EQ(c.hybridFlow, 100);
    carHybridFrameReset(c);
    EXPECT_EQ(c.hybridFlow, 0);
    hybridCharge(c, 0.5f);  // 80 a kJ
    EXPECT_EQ(c.hybridFlow, 40);
    carHybridFrameReset(c);
    // Drawing: what there is, the indicator held at -100.
    c.batteryEnergy = 30.0f;
    EXPECT_FLOAT_EQ(hybridDischarge(c, 10.0f), 10.0f);
    EXPECT_FLOAT_EQ(hybridDischarge(c, 50.0f), 20.0f);
    EXPECT_EQ(c.batteryEnergy, 0.0f);
    EXPECT_EQ(c.hybridFlow, -100);
    // The charge level: 0 at 1 %, 1 from half charge, linear between.
    const struct {
        float energy, level;
    } levels[] = {{0.0f, 0.0f}, {11.25f, 0.0f}, {286.875f, 0.5f}, {562.5f, 1.0f}, {1125.0f, 1.0f}};
    for (const auto& l : levels) {
        c.batteryEnergy = l.energy;
        EXPECT_NEAR(hybridChargeLevel(c), l.level, 1e-5f) << l.energy;
    }
}

TEST_F(DriveTest, TheHybridsAssistDemandFollowsThrottleChargeAndGear) {
    car->hybrid = 1;
    carHybridReset(*car);
    CarDynamics& c = *car;
    c.engineTorque = 250.0f;
    c.engineFriction = 30.0f;
    c.rpm = 4000;
    c.clutchState = 1;
    // The engine's share of the power: its full-throttle power against twice the shaft motor's.
    const double p = 280.0 * 4000.0 * 0.000104790604;
    const double s = p / (p + 70.0);
    EXPECT_NEAR(hybridEngineShare(c), s, 1e-5);
    struct Case {
        const char* what;
        float throttle, energy;
        int gear;
        double demand;
    } cases[] = {
        {"full throttle, full battery, third gear", 1.0f, 1125.0f, 3, 1.0},
        {"full throttle in reverse is held at no assist", 1.0f, 1125.0f, 0, 0.0},
        {"at the engine's share: full regeneration", float(s), 1125.0f, 3, -1.0},
        {"an empty battery only charges", 1.0f, 11.0f, 3, -1.0},
        {"half way", float(s + (1.0 - s) * 0.25), 1125.0f, 3, -0.5},
        {"a quarter charged", 1.0f, 11.25f + (562.5f - 11.25f) * 0.25f, 4, -0.5},
    };
    for (const Case& k : cases) {
        c.engineThrottle = k.throttle;
        c.batteryEnergy = k.energy;
        c.gear = uint8_t(k.gear);
        EXPECT_NEAR(hybridAssistDemand(c), k.demand, 1e-4) << k.what;
    }
    // While the clutch slips the pedal counts, not the engine's throttle.
    c.batteryEnergy = 1125.0f;
    c.gear = 2;
    c.clutchState = 2;
    c.engineThrottle = 0.0f;
    c.throttlePedal = 1.0f;
    EXPECT_NEAR(hybridAssistDemand(c), 1.0, 1e-5);
}

TEST_F(DriveTest, TheHybridsIdlingEngineCarriesTheChargingLoadUntilTheBatteryIsFull) {
    car->hybrid = 1;
    carHybridReset(*car);
    CarDynamics& c = *car;
    c.engineTorque = 200.0f;
    c.engineFriction = 20.0f;
    c.engineSpeed = 1500.0f * kRpm;
    c.rpm = 1500;
    c.engineThrottle = 0.0f;
    // Full: the plain engine, nothing charged.
    const float plain = engineTorqueTurbo(c, 0.0f);
    EXPECT_FLOAT_EQ(hybridIdleTorque(c), plain);
    EXPECT_EQ(c.batteryEnergy, 1125.0f);
    // Half full: the generator's load, at most 70 kW and three quarters of the engine's torque;
    // the engine opens enough to carry it, plus a rise below 2000 rpm.
    c.batteryEnergy = 500.0f;
    const double load = std::min(70.0 * 9542.84 / 1500.0, 0.75 * 200.0);
    const double throttle = std::clamp((20.0 + load) / 220.0 + (2000.0 - 1500.0) * 0.0005, 0.0, 1.0);
    const double gross = 220.0 * throttle - 20.0;
    EXPECT_NEAR(hybridIdleTorque(c), gross - load, 0.05);
    EXPECT_NEAR(c.engineThrottle, throttle, 1e-5);
    EXPECT_NEAR(c.batteryEnergy, 500.0 + load * 1500.0 * 0.000104790604 / 60.0, 1e-3);
}

TEST_F(DriveTest, UnderTheHybridsAssistTheCarGainsSpeedAsTheMotorsTorqueAndMassSay) {
    // A rear-driven car run up to speed with its engine alone, then driven on twice from the same
    // state: as it is and as the hybrid with a full battery. The difference in speed gained is
    // the motors': the shaft motor's torque through the gear and the front motors' at the front
    // wheels, over the car's mass and the turning parts' inertia.
    MadeUpRows rows;
    for (int& t : rows.curveTorque) t /= 2;
    car = makeCar(rows);
    car->params.toeAngle[0] = car->params.toeAngle[1] = 0.0f;
    fullThrottle();
    for (int t = 0; t < 60 * 60 && !(car->speed > 30.0f && car->clutchState == 1 && car->shiftTimer == 0); ++t) tick(*car);
    ASSERT_GT(car->speed, 30.0f);
    auto hybrid = std::make_unique<CarDynamics>(*car);
    hybrid->hybrid = 1;
    carHybridReset(*hybrid);
    const CarDynamicsParams& p = car->params;
    const GearCalc& g = p.gearbox;
    const int gear = car->gear;
    // The tyres take a moment to take up the motors' torque: the gain is measured after it.
    constexpr int kSettle = 20, kTicks = 40;
    double rpmSum = 0.0, speedSum = 0.0, energy0 = 0.0;
    float v0 = 0.0f, vh0 = 0.0f;
    for (int t = 0; t < kSettle + kTicks; ++t) {
        if (t == kSettle) v0 = car->speed, vh0 = hybrid->speed, energy0 = hybrid->batteryEnergy;
        tick(*car);
        tick(*hybrid);
        ASSERT_EQ(hybrid->gear, gear);
        ASSERT_EQ(hybrid->clutchState, 1);
        ASSERT_EQ(car->gear, gear);
        if (t < kSettle) continue;
        rpmSum += hybrid->rpm;
        speedSum += hybrid->speed;
    }
    const double rpm = rpmSum / kTicks, v = speedSum / kTicks;
    // The shaft motor at full assist: 150 N m, or its 35 kW at this engine speed.
    const double shaft = std::min(150.0, 35.0 * 9542.84 / rpm);
    // The front motors: 20 kW each at the wheel's speed times their share of the asked power (the
    // shaft motor's 35 kW and the engine's, a quarter of it over their 40 kW), at most 300 N m.
    const double engine = p.engine.torque.at(float(rpm * kRpm)) * carEnginePowerFactor(car->condition);
    const double share = std::min(1.0, (35.0 + rpm * engine * 0.000104790604) * 0.25 / 40.0);
    const double front = std::min(300.0, 20.0 * g.tyreRadius[0] * 999.3238 / v * share);
    const double r = g.tyreRadius[1];
    const double ratio = g.ratio[gear];
    const double turning = 2.0 * g.wheelInertia[0] * g.tyreRadius[0] * g.tyreRadius[0] + g.shaftTerm[1] + g.flywheel * ratio * ratio;
    const double extra = (shaft * ratio / r + 2.0 * front / g.tyreRadius[0]) / (p.mass + turning / (r * r));
    const double gained = (hybrid->speed - vh0) - (car->speed - v0);
    const double want = extra * kTicks * kDt;
    EXPECT_NEAR(gained, want, want * 0.15) << "gear " << gear << " at " << v << " m/s";
    // The battery gave the motors' energy: 35 kW at most at the shaft and the front motors' power.
    const double drawn = energy0 - hybrid->batteryEnergy;
    const double power = shaft * rpm * 0.000104790604 + 2.0 * front * (v / g.tyreRadius[0]) / 999.3238 * 1.0;
    EXPECT_NEAR(drawn, power * kTicks * kDt, power * kTicks * kDt * 0.1);
    EXPECT_LT(hybrid->hybridFlow, 0);
}
