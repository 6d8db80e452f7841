// The stage after the collisions (suspension, body pose, distance), the air's forces and the moving
// wing, the read-outs and range checks, race states and driving aids, and the road's surface code,
// on a small car's record in the game threads' arithmetic mode. Expected values are worked out
// here from the car's build sheet and the rules' figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "quiet_race_fixture.h"
#include "car_spec_fixture.h"
#include "course_fixture.h"
#include "game/dynamics/car_aero.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_race_start.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/car_suspension.h"
#include "game/dynamics/course_road.h"
#include "game/dynamics/racing_lines.h"
#include "support/log_capture.h"

using namespace dynamics;

namespace {

constexpr double kDt = 1.0 / 60.0;
constexpr double kDegree = 3.14159265358979323846 / 180.0;

class TestRace : public RaceWithoutExtras {
public:
    const TyreWearSettings& tyreWear() const override { return wear; }
    int offRoadMarks() const override { return 1; }
    int startMode() const override { return 0; }
    int courseSurface() const override { return surface; }
    bool pitLanesApply() const override { return true; }
    const CourseRoadView& road() const override { return view; }
    float courseDistanceOf(const CarDynamics&) const override { return 0.0f; }
    int lineSample(float, float[3], float&, int32_t&) const override { return 0; }
    bool pitStart(int, float[3], float&, int32_t&) const override { return false; }
    int checkpointCount() const override { return 1; }
    float checkpointDistance(int) const override { return -1.0f; }
    float courseLength() const override { return 3000.0f; }
    void surfaceCounts(CarDynamics&, int special, int rough) override {
        onSpecial = special;
        onRough = rough;
    }

    TyreWearSettings wear{};
    CourseRoadView view;
    int surface = 0;
    int onSpecial = -1, onRough = -1;
};

// The cup car's build sheet: 1010 kg, 56 % on the front, springs of 60 (x 980 N/m), 120 (x 0.25 kg)
// of unsprung mass per wheel, ride heights as given (mm), and dampers of 6 (x 49 N) at 0.2 m/s and
// 18 at 0.8 m/s both ways.
CarSpec cupCar(int frontHeight = 100, int rearHeight = 100) {
    MadeUpRows rows;
    rows.id = "lupo_gti_cup_03";
    CarSpec spec = specFromRows(rows);
    spec.rideHeight[0] = uint8_t(frontHeight);
    spec.rideHeight[1] = uint8_t(rearHeight);
    for (auto& a : spec.susp) {
        a.boundSlowSpeed = a.reboundSlowSpeed = 20;
        a.boundForce1 = a.reboundForce1 = 6;
        a.boundFastSpeed = a.reboundFastSpeed = 80;
        a.boundForce2 = a.reboundForce2 = 18;
    }
    return spec;
}

class CarBodyTest : public ::testing::Test {
protected:
    void SetUp() override {
        carGlobalParamsReset();
        carRunawayReset();
        carSetReadoutSources(CarReadoutSources{});
        makeCar(100, 100);
    }
    void TearDown() override { carSetReadoutSources(CarReadoutSources{}); }
    void makeCar(int front, int rear) {
        car.reset(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        spec = cupCar(front, rear);
        // Twice: the tyre sets' base forces read the axle loads the first conversion leaves.
        carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
        carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
        carSetTimeScale(*car, 1.0f);
        for (auto& w : car->wheel) {
            w.slipScale = 1.0f;
            w.tyreSoundPitch = 1.0f;
        }
    }
    // The stage after the collisions, then what the collisions do to the height: the car rises and
    // falls by its vertical velocity (the ground is flat, so its place on it does not matter).
    void settle(int steps) {
        for (int i = 0; i < steps; ++i) {
            carDynamicsPostStep(*car, race);
            car->position[2] += car->velocity[2] * car->stepTime;
        }
    }
    GameFpMode fp;
    TestRace race;
    CarSpec spec{};
    std::unique_ptr<CarDynamics> car;
};

// ---- Suspension and body pose ----

TEST_F(CarBodyTest, CarAtRestSettlesOnItsSpringsToThePoseItsRideHeightsGive) {
    const struct {
        int front, rear;
    } cases[] = {{100, 100}, {90, 130}, {140, 100}};
    for (const auto& k : cases) {
        makeCar(k.front, k.rear);
        car->yaw = 0.4f;
        car->position[0] = 12.0f;
        car->position[1] = -3.0f;
        car->position[2] = 0.35f;
        settle(1800);
        // The build sheet: mass = weight + 120 kg, 4 x 30 kg unsprung, 56 % of the sprung weight on the
        // front axle; each spring carries half its axle's sprung weight.
        const double mass = 1010.0 + 120.0, unsprung = 120 * 0.25;
        const double sprung = mass - 4 * unsprung;
        const double axle[2] = {sprung * 9.8 * 0.56, sprung * 9.8 * 0.44};
        const double k0 = 60 * 980.0;
        const double L = 2318 * 0.001;
        const double a = car->params.frontAxleToCg;
        const double hf = k.front * 0.001, hr = k.rear * 0.001;
        const double pitch = std::atan((hf - hr) / L);
        const double z = hf * std::cos(pitch) - a * std::sin(pitch);
        SCOPED_TRACE(k.front * 1000 + k.rear);
        EXPECT_NEAR(car->pitch, pitch, 2e-4);
        EXPECT_NEAR(car->roll, 0.0, 2e-4);
        EXPECT_NEAR(car->position[2], z, 1e-3);
        EXPECT_NEAR(car->velocity[2], 0.0, 1e-3);
        for (int i = 0; i < 4; ++i) {
            const double load = axle[i >> 1] / 2 + unsprung * 9.8;
            EXPECT_NEAR(car->wheel[i].load, load, load * 0.01) << i;
            EXPECT_NEAR(car->wheel[i].height, -(axle[i >> 1] / 2) / k0, 1e-3) << i;
        }
        // The ground under it is flat: its ground plane lies level at the ground's height.
        EXPECT_FLOAT_EQ(car->bodyPitch, 0.0f);
        EXPECT_FLOAT_EQ(car->bodyPosition[2], 0.0f);
    }
}

// Wheels pressed past their bump limit lift the body out: by the depths c below the limit, it
// rolls by atan2(left - right, mean track) with left = (c2 - c0) x rear share + c0 (right the
// same of wheels 1 and 3) and pitches by atan2((c0 + c1) / 2 - (c2 + c3) / 2, wheelbase); with both
// pairs unequal it rises by half the smaller of each pair.
TEST_F(CarBodyTest, BottomedWheelsLiftTheBodyByTheirDepthsBelowTheBumpLimit) {
    const struct {
        const char* name;
        std::vector<int> raised;  // wheels whose ground rises 3 cm
    } cases[] = {{"front left", {0}}, {"both front", {0, 1}}, {"both left", {0, 2}}, {"rear right", {3}}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        makeCar(100, 100);
        car->position[2] = 0.35f;
        settle(1800);
        carSuspensionInputs(*car);
        CarDynamicsParams& p = car->params;
        for (int a = 0; a < 2; ++a) p.susp[a].bumpLimit = car->suspensionInput[2 * a] - 0.01f;
        for (int i : k.raised) car->wheel[i].groundBase += 0.03f;
        carSuspensionInputs(*car);
        ASSERT_NE(car->bottomed & 0x0F, 0);
        const float pitch = car->pitch, roll = car->roll, z = car->position[2];
        carBottomOut(*car);
        double c[4];
        for (int i = 0; i < 4; ++i) c[i] = std::max(0.0, double(p.susp[i >> 1].bumpLimit) - car->suspensionInput[i]);
        for (int i = 0; i < 4; ++i) {
            const bool raised = std::find(k.raised.begin(), k.raised.end(), i) != k.raised.end();
            EXPECT_EQ(c[i] > 0.0, raised) << "wheel " << i;
        }
        const double left = (c[2] - c[0]) * p.rearShare + c[0], right = (c[3] - c[1]) * p.rearShare + c[1];
        const double front = (c[0] + c[1]) / 2, rear = (c[2] + c[3]) / 2;
        EXPECT_NEAR(car->roll - roll, std::atan2(left - right, double(p.meanTrack)), 1e-5);
        EXPECT_NEAR(car->pitch - pitch, std::atan2(front - rear, double(p.wheelbase)), 1e-5);
        if (left != right && front != rear) {
            EXPECT_NEAR(car->position[2] - z, std::min(left, right) / 2 + std::min(front, rear) / 2, 1e-5);
        }
    }
}

TEST_F(CarBodyTest, SlopedGroundTiltsTheBodyPoseByTheWheelsHeights) {
    // Ground heights under the wheels (front left, front right, rear left, rear right).
    const struct {
        float g[4];
    } cases[] = {{{0.2f, 0.2f, 0.0f, 0.0f}}, {{0.3f, 0.0f, 0.3f, 0.0f}}, {{0.5f, 0.1f, 0.2f, -0.2f}}};
    for (const auto& k : cases) {
        for (int i = 0; i < 4; ++i) car->wheel[i].groundHeight = k.g[i];
        carBodyPose(*car);
        const double L = 2318 * 0.001;
        const double share = car->params.rearShare;
        const double left = (k.g[2] - k.g[0]) * share + k.g[0], right = (k.g[3] - k.g[1]) * share + k.g[1];
        EXPECT_NEAR(car->bodyPitch, std::atan2((k.g[0] + k.g[1] - k.g[2] - k.g[3]) / 2.0, L), 1e-6);
        EXPECT_NEAR(car->bodyRoll, std::atan2(left - right, car->params.meanTrack), 1e-6);
        EXPECT_NEAR(car->bodyPosition[2], (left + right) / 2, 1e-6);
    }
}

TEST_F(CarBodyTest, WheelAboveItsExtensionHangsWithoutLoad) {
    car->position[2] = 0.1f;
    settle(1);
    car->wheel[3].groundBase = car->wheel[3].groundHeight = -1.0f;  // a hole under the rear right wheel
    carContactOffsets(*car);
    carTiltRatio(*car);
    carSuspensionForces(*car);
    const SuspensionParams& s = car->params.susp[1];
    EXPECT_EQ(car->wheel[3].load, 0.0f);
    EXPECT_EQ(car->wheel[3].height, s.extensionLimit);
    EXPECT_NEAR(car->wheel[3].spring, -120 * 0.25 * 9.8, 1e-3);
    EXPECT_GT(car->wheel[2].load, 0.0f);
}

TEST_F(CarBodyTest, PitchAndRollStopAtAQuarterTurn) {
    const struct {
        float pitch, pitchRate, roll, rollRate;
    } cases[] = {{0.78f, 1.5f, 0.0f, 0.0f}, {-0.78f, -1.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.78f, 1.5f}, {0.0f, 0.0f, -0.78f, -3.0f}};
    for (const auto& k : cases) {
        car->pitch = k.pitch;
        car->pitchRate = k.pitchRate;
        car->roll = k.roll;
        car->rollRate = k.rollRate;
        carPitchRollHeave(*car);
        EXPECT_LE(std::fabs(car->pitch), 0.78539817f);
        EXPECT_LE(std::fabs(car->roll), 0.78539817f);
        if (k.pitchRate != 0.0f) {
            EXPECT_EQ(car->pitchRate, 0.0f);
            EXPECT_NEAR(std::fabs(car->pitch), 0.785398, 1e-6);
        }
        if (k.rollRate != 0.0f) {
            EXPECT_EQ(car->rollRate, 0.0f);
            EXPECT_NEAR(std::fabs(car->roll), 0.785398, 1e-6);
        }
    }
}

// The rake fix's rotation: the body's with its pitch less the rake of its ride heights.
bool levelledBody(const CarDynamics& car, float rows[3][3]) {
    const float rake = std::atan2(car.params.rideHeight[0] - car.params.rideHeight[1], car.params.wheelbase);
    carRotationRows(rows, car.pitch - rake, car.roll, car.yaw);
    return true;
}

TEST_F(CarBodyTest, RakeFixDirectsTheSuspensionForceAndARollingStartAlongTheLevelledBody) {
    makeCar(90, 130);
    car->position[2] = 0.1f;
    settle(600);
    const double rake = std::atan((0.090 - 0.130) / (2318 * 0.001));
    ASSERT_NEAR(car->pitch, rake, 2e-4);  // standing nose down by its rake on flat ground
    const CarDynamics rest = *car;
    // Without the fix the springs push along the tilted body's up axis, forwards and up.
    carPitchRollHeave(*car);
    const double dy = car->velocity[1] - rest.velocity[1], dz = car->velocity[2] - rest.velocity[2];
    EXPECT_NEAR(dy / (dz + 9.8 * kDt), -std::tan(rake), 1e-3);
    // With it, straight up.
    CarChassisHooks hooks;
    hooks.rakeFix = levelledBody;
    carSetChassisHooks(hooks);
    *car = rest;
    carPitchRollHeave(*car);
    EXPECT_NEAR(car->velocity[1] - rest.velocity[1], 0.0, 1e-5);
    EXPECT_NEAR(car->velocity[2] - rest.velocity[2], dz, 1e-4);

    // A rolling start at 20 m/s heading 0.7 on a car pitched 0.1: along the levelled forward axis.
    const double y = 0.7, p = 0.1 - rake;
    for (bool fix : {false, true}) {
        carSetChassisHooks(fix ? hooks : CarChassisHooks{});
        *car = rest;
        car->pitch = 0.1f;
        car->yaw = float(y);
        car->velocity[2] = 0.0f;
        carRollingStart(*car, 20.0f);
        const double c = fix ? std::cos(p) : 1.0;
        EXPECT_NEAR(car->velocity[0], -20.0 * std::sin(y) * c, 1e-3) << fix;
        EXPECT_NEAR(car->velocity[1], 20.0 * std::cos(y) * c, 1e-3) << fix;
        EXPECT_NEAR(car->velocity[2], fix ? 20.0 * std::sin(p) : 0.0, 1e-3) << fix;
    }
    carSetChassisHooks(CarChassisHooks{});
}

TEST_F(CarBodyTest, DamperForceFollowsItsFittedLawUpToOneMetrePerSecond) {
    const SuspensionParams& s = car->params.susp[0];
    // The fitted law through the build sheet's two points: sqrt(d v + b^2) - |b|, from the stored
    // (-b^2/d, -|b|, sqrt d).
    auto law = [](const float fit[3], double v) {
        const double d = double(fit[2]) * fit[2];
        const double b = fit[1];
        return std::sqrt(d * v + b * b) - std::fabs(b);
    };
    for (const double v : {-2.0, -1.0, -0.3, -0.05, 0.0, 0.05, 0.4, 1.0, 3.0}) {
        const double expected = v < 0 ? law(s.bound, std::min(1.0, -v)) : -law(s.rebound, std::min(1.0, v));
        EXPECT_NEAR(carDamperForce(s, float(v)), expected, std::fabs(expected) * 1e-4 + 1e-3) << v;
    }
    EXPECT_GT(carDamperForce(s, -0.2f), 0.0f);  // bound pushes the body up
}

TEST_F(CarBodyTest, PitStopHoldLiftsTheCarOverThirtyFramesAndHoldsIt) {
    car->position[2] = 0.1f;
    settle(600);
    const float rest = car->position[2];
    const struct {
        int timer;
        float lift;
    } cases[] = {{300, 0.0f}, {285, 0.15f}, {271, 0.29f}, {270, 0.29999998f}, {150, 0.29999998f}, {30, 0.29999998f}};
    for (const auto& k : cases) {
        car->pitHold = uint16_t(k.timer);
        carDynamicsPostStep(*car, race);
        EXPECT_NEAR(carPitLift(k.timer), k.lift, 1e-6) << k.timer;
        if (k.lift > rest) {
            EXPECT_FLOAT_EQ(car->position[2], k.lift) << k.timer;
            EXPECT_EQ(car->velocity[2], 0.0f);
            EXPECT_EQ(car->pitch, 0.0f);
        }
    }
    EXPECT_EQ(carPitLift(29), 0.0f);
    // In the last thirty frames the car is let down onto its springs.
    car->pitHold = 20;
    const float vz = car->velocity[2];
    carDynamicsPostStep(*car, race);
    EXPECT_LT(car->velocity[2], vz - 0.1f);  // it falls from its jacks
}

TEST_F(CarBodyTest, ReversingAddsNothingToTheTripButWearsTheEngine) {
    for (const float v : {20.0f, -20.0f}) {
        makeCar(100, 100);
        car->position[2] = 0.1f;
        settle(1);
        car->velocity[0] = v * car->bodyRotation[0][0];
        car->velocity[1] = v * car->bodyRotation[0][1];
        car->velocity[2] = 0.0f;
        const float engine = car->condition.engine;
        car->shownSpeed = 0.0f;
        car->tripDistance = 0.0f;
        carDistanceStep(*car);
        EXPECT_NEAR(car->speed, v, 1e-4);
        EXPECT_NEAR(car->tripDistance, v > 0 ? v * kDt : 0.0, 1e-5) << v;
        EXPECT_NEAR(car->topSpeedReached, 20.0, 1e-4);
        EXPECT_NE(car->condition.engine, engine) << v;
        // The shown speed climbs at most 111.1 m/s a second.
        EXPECT_NEAR(car->shownSpeed, 111.111115 * kDt, 1e-4);
        car->shownSpeed = 19.5f;
        carDistanceStep(*car);
        EXPECT_NEAR(car->shownSpeed, 20.0, 1e-4);
        // Every wheel rolls with the ground.
        for (const auto& w : car->wheel) EXPECT_NEAR(w.rollSpeed, v, 1e-3);
    }
}

TEST_F(CarBodyTest, SpeedIsMeasuredAlongTheGroundPlaneUnderTheCar) {
    for (const float slope : {0.0f, 0.3f, -0.2f}) {
        carRotationRows(car->bodyRotation, slope, 0.0f, 0.5f);
        for (int k = 0; k < 3; ++k) car->velocity[k] = 12.0f * car->bodyRotation[0][k] + 3.0f * car->bodyRotation[1][k];
        carDistanceStep(*car);
        EXPECT_NEAR(car->speed, 12.0, 1e-4) << slope;
        EXPECT_NEAR(car->sideSpeed, 3.0, 1e-4) << slope;
    }
}

TEST_F(CarBodyTest, TyreForcesAlongTheCarPitchAndHeaveIt) {
    car->position[2] = 0.1f;
    settle(600);
    const CarDynamics rest = *car;
    carPitchRollHeave(*car);
    const float pitchRate = car->pitchRate, vz = car->velocity[2];
    const struct {
        float drive[4], brake[4];
    } cases[] = {{{1000, 1000, 0, 0}, {0, 0, 0, 0}}, {{0, 0, 0, 0}, {-800, -800, -600, -600}}, {{0, 0, 500, 700}, {-100, 0, 0, 0}}};
    const CarDynamicsParams& p = car->params;
    for (const auto& k : cases) {
        *car = rest;
        double F[4];
        for (int i = 0; i < 4; ++i) {
            car->wheel[i].drivingForce = k.drive[i];
            car->wheel[i].brakingForce = k.brake[i];
            car->tyre[i].steerCos = 1.0f;
            F[i] = (double(k.drive[i]) + k.brake[i]) * p.gearbox.tyreWidth[i >> 1];
        }
        carPitchRollHeave(*car);
        const double P = p.heaveRate[0] * (F[0] + F[1]) + p.heaveRate[1] * (F[2] + F[3]);
        const double H = (F[0] + F[1]) / p.frontAxleToCg - (F[2] + F[3]) / p.cgToRearAxle;
        EXPECT_NEAR(car->pitchRate - pitchRate, P * kDt, 1e-6 + std::fabs(P * kDt) * 1e-3);
        EXPECT_NEAR(car->velocity[2] - vz, H * p.invSprungMass * kDt * car->rotation[2][2], 1e-5);
    }
}

TEST_F(CarBodyTest, AccelerationAndCorneringMoveTheLoadBetweenTheWheels) {
    car->position[2] = 0.1f;
    settle(600);
    const struct {
        float force, lateral, front, rear;
    } cases[] = {{0, 0, 0, 0}, {3000, 0, 0, 0}, {-5000, 0, 0, 0}, {0, 6, 0, 0}, {2000, -4, 800, 1200}};
    for (const auto& k : cases) {
        car->forceSum = k.force;
        car->lateralAccel = k.lateral;
        car->downforceFront = k.front;
        car->downforceRear = k.rear;
        carSuspensionForces(*car);
        const double L = k.force * car->params.pitchLever;
        const double T = -k.lateral * car->params.rollLever;
        double f[4];
        for (int i = 0; i < 4; ++i) f[i] = car->wheel[i].spring;
        const double qf = 0.0, qr = 0.0;  // the car sits level: no anti-roll force
        EXPECT_NEAR(car->suspensionForce[0], f[0] - qf - k.front / 2 + L + T, 0.5) << k.force << " " << k.lateral;
        EXPECT_NEAR(car->suspensionForce[1], qf + f[1] - k.front / 2 + L - T, 0.5);
        EXPECT_NEAR(car->suspensionForce[2], f[2] - qr - k.rear / 2 - L + T, 0.5);
        EXPECT_NEAR(car->suspensionForce[3], qr + f[3] - k.rear / 2 - L - T, 0.5);
    }
    // Accelerating loads the front springs' share here and unloads the rear; cornering to the right
    // (negative lateral acceleration) loads the left.
    EXPECT_GT(car->params.pitchLever, 0.0f);
    EXPECT_GT(car->params.rollLever, 0.0f);
}

TEST_F(CarBodyTest, TurningCarsWheelsMoveAsARigidBody) {
    car->position[2] = 0.1f;
    settle(1);
    car->velocity[0] = 15.0f * car->bodyRotation[0][0];
    car->velocity[1] = 15.0f * car->bodyRotation[0][1];
    car->velocity[2] = 0.0f;
    car->yawRate = 0.5f;
    carDistanceStep(*car);
    const double hf = (1430 - 2 * spec.trackOffset[0]) * 0.001 / 2;
    const double a = car->params.frontAxleToCg, b = car->params.cgToRearAxle;
    EXPECT_NEAR(car->wheel[0].groundVelocity[0], 15.0 - hf * 0.5, 1e-4);
    EXPECT_NEAR(car->wheel[1].groundVelocity[0], 15.0 + hf * 0.5, 1e-4);
    EXPECT_NEAR(car->wheel[0].groundVelocity[1], -a * 0.5, 1e-4);
    EXPECT_NEAR(car->wheel[3].groundVelocity[1], b * 0.5, 1e-4);
    const double hr = (1420 - 2 * spec.trackOffset[1]) * 0.001 / 2;
    EXPECT_NEAR(car->wheel[2].groundVelocity[0], 15.0 - hr * 0.5, 1e-4);
    EXPECT_NEAR(a + b, 2.318, 1e-4);
}

TEST_F(CarBodyTest, RollingWheelsGiveTheAxlesTheirSpeed) {
    const float invRadius[2] = {car->params.gearbox.invRadius[0], car->params.gearbox.invRadius[1]};
    // Wheels held by their brakes (contact flags set) keep their own speed; an undriven axle always
    // follows its wheels.
    const struct {
        uint8_t flags[4];
        uint8_t diff[2];
        bool front, rear;
    } cases[] = {{{0, 0, 0, 0}, {1, 1}, true, true}, {{2, 2, 2, 2}, {1, 1}, false, false}, {{2, 0, 2, 2}, {1, 1}, true, false},
                 {{2, 2, 2, 2}, {0, 1}, true, false}, {{2, 2, 2, 2}, {1, 0}, false, true}};
    for (const auto& k : cases) {
        carRotationRows(car->bodyRotation, 0.0f, 0.0f, 0.0f);
        car->velocity[0] = 0.0f;
        car->velocity[1] = 10.0f;
        car->velocity[2] = 0.0f;
        car->yawRate = 0.0f;
        car->params.gearbox.diffCode[0] = k.diff[0];
        car->params.gearbox.diffCode[1] = k.diff[1];
        car->frontAxleSpeed = car->rearAxleSpeed = -1.0f;
        for (int i = 0; i < 4; ++i) {
            car->wheel[i].contactFlags = k.flags[i];
            car->wheel[i].steerAngle = i < 2 ? 0.2f : 0.0f;
            car->wheel[i].rollSpeed = 4.0f;
        }
        carDistanceStep(*car);
        // A steered wheel rolls with the ground along its own heading.
        const double front = k.flags[0] == 0 ? 10.0 * std::cos(0.2) : 4.0;
        const double front1 = k.flags[1] == 0 ? 10.0 * std::cos(0.2) : 4.0;
        EXPECT_NEAR(car->wheel[0].rollSpeed, front, 1e-4);
        EXPECT_NEAR(car->frontAxleSpeed, k.front ? (front + front1) / 2 * invRadius[0] : -1.0, 1e-3);
        const double rear = k.flags[2] == 0 ? 10.0 : 4.0;
        EXPECT_NEAR(car->rearAxleSpeed, k.rear ? rear * invRadius[1] : -1.0, 1e-3);
    }
    // Sliding sideways, a steered wheel's roll takes the side speed too.
    car->velocity[0] = 2.0f;
    for (auto& w : car->wheel) w.contactFlags = 0;
    carDistanceStep(*car);
    EXPECT_NEAR(car->wheel[0].rollSpeed, 10.0 * std::cos(0.2) - 2.0 * std::sin(0.2), 1e-4);
}

// ---- Set-up at the race start ----

TEST_F(CarBodyTest, StartSetUpStandsTheCarOnItsRideHeightsWithItsCamberAndTrack) {
    makeCar(90, 130);
    CarSetupArgs args;
    args.spec = &spec;
    args.heading = 0.7f;
    args.position[0] = 3.0f;
    args.position[1] = 4.0f;
    carDynamicsSetup(*car, args, race);
    const double L = 2318 * 0.001;
    EXPECT_NEAR(car->pitch, std::atan((0.090 - 0.130) / L), 1e-4);  // nose down by its rake
    EXPECT_EQ(car->roll, 0.0f);
    EXPECT_NEAR(car->position[2], car->params.meanRideHeight * std::cos(car->pitch), 1e-5);
    const double camber = -(10 * 0.1) * kDegree;  // the build sheet's 1.0 degree, leaning in
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(car->wheel[i].camber, camber, 1e-6) << i;
        const double half = ((i < 2 ? 1430 : 1420) - 2 * spec.trackOffset[i >> 1]) * 0.001 / 2;
        EXPECT_NEAR(car->wheel[i].lateralOffset, (i & 1) ? half : -half, 1e-6) << i;
    }
    // The computer driver has its skill for the course.
    EXPECT_EQ(car->driver.speedScale, 1.0f);
    EXPECT_GT(car->driver.steerGain, 0.0f);
}

TEST_F(CarBodyTest, RollingStartAboveTheRaisingSpeedStartsWithTheWingUp) {
    const struct {
        int kind, kmh;
        float position;
        int raised;
    } cases[] = {{8, 120, 1.0f, 1}, {8, 100, 0.0f, 0}, {2, 80, 1.0f, 1}, {10, 110, 0.0f, 0}, {9, 50, 0.0f, 0}, {0, 200, 0.0f, 0}};
    for (const auto& k : cases) {
        makeCar(100, 100);
        CarSetupArgs args;
        args.spec = &spec;
        args.startSpeedKmh = k.kmh;
        carDynamicsSetup(*car, args, race);
        car->params.kind = uint8_t(k.kind);
        carMovingWingStart(*car);
        EXPECT_EQ(car->wingPosition, k.position) << k.kind << " " << k.kmh;
        EXPECT_EQ(car->wingRaised, k.raised) << k.kind << " " << k.kmh;
    }
    car->params.kind = 9;
    car->speed = 19.0f;
    carMovingWingStart(*car);
    EXPECT_NEAR(car->wingPosition, (19.0 - 15.64597) / 6.7054167, 1e-5);
}

// The running values a reset starts away from zero, by differential and drivetrain kind and by
// who drives in which transmission mode.
TEST_F(CarBodyTest, ResetRunStateStartsItsExceptionsAtTheirValues) {
    const struct {
        int diffFront, diffRear, drive;
        int front, rear, coupling;
    } locks[] = {{0, 0, 0, 0, 0, 0}, {3, 0, 4, 1, 0, 1}, {4, 4, 5, 1, 1, 1}, {5, 2, 6, 0, 0, 1},
                 {2, 3, 3, 0, 1, 0}, {1, 5, 7, 0, 0, 0}};
    for (const auto& k : locks) {
        car->params.gearbox.diffCode[0] = uint8_t(k.diffFront);
        car->params.gearbox.diffCode[1] = uint8_t(k.diffRear);
        car->params.gearbox.driveKind = uint8_t(k.drive);
        car->diffLocked[0] = car->diffLocked[1] = car->couplingLocked = 7;
        carResetRunState(*car);
        EXPECT_EQ(car->diffLocked[0], k.front) << k.diffFront;
        EXPECT_EQ(car->diffLocked[1], k.rear) << k.diffRear;
        EXPECT_EQ(car->couplingLocked, k.coupling) << k.drive;
    }
    // A gear-change delay of 12 for a computer car, a car under a race state, or modes 0 and 2.
    const struct {
        int driver, state, mode, delay;
    } delays[] = {{0, 0, 0, 12}, {0, 0, 1, 0}, {0, 0, 2, 12}, {0, 0, 3, 0}, {0, 0, 6, 0},
                  {1, 0, 1, 12}, {2, 0, 3, 12}, {0, 3, 1, 12}};
    for (const auto& k : delays) {
        car->driverKind = uint8_t(k.driver);
        car->raceState = uint8_t(k.state);
        car->shiftMode = uint8_t(k.mode);
        car->shiftTimer = 99;
        carResetRunState(*car);
        EXPECT_EQ(car->shiftTimer, k.delay) << k.driver << " " << k.state << " " << k.mode;
    }
    car->ruleFlags = car->raceFlags = 0xFF;
    car->engineSoundLevel[0] = car->engineSoundLevel[1] = 3;
    car->actuators[2] = 0;
    car->gear = 4;
    car->topSpeedReached = 50.0f;
    carResetRunState(*car);
    EXPECT_EQ(car->ruleFlags, 0);
    EXPECT_EQ(car->raceFlags, 0);
    EXPECT_EQ(car->engineSoundLevel[0], 127);
    EXPECT_EQ(car->engineSoundLevel[1], 127);
    EXPECT_EQ(car->actuators[2], 128);
    EXPECT_EQ(car->gear, 1);
    EXPECT_EQ(car->topSpeedReached, 0.0f);
    EXPECT_EQ(car->clutchEngage, 1.0f);
    EXPECT_EQ(car->steerLimitLeft, -car->params.steerLock);
    EXPECT_EQ(car->steerLimitRight, car->params.steerLock);
}

// A rolling start with a turbocharger: its turbines start at the engine's rpm, the second only on
// a car that has two.
TEST_F(CarBodyTest, RollingStartSpinsUpTheTurbinesItHas) {
    for (const float second : {0.0f, 0.6f}) {
        makeCar(100, 100);
        car->params.engine.boostMax = 0.8f;
        car->params.engine.boost[0] = 0.8f;
        car->params.engine.boost[1] = second;
        carRollingStart(*car, 100.0f / 3.6f);
        ASSERT_GT(car->rpm, 0);
        EXPECT_EQ(car->turbineRpm[0], car->rpm);
        EXPECT_EQ(car->turbineRpm[1], second > 0.0f ? car->rpm : 0) << second;
        EXPECT_EQ(car->turbineRpmShown, car->rpm);
        EXPECT_EQ(car->boostThrottle, 1.0f);
        EXPECT_EQ(car->boostThrottlePrev, 1.0f);
        EXPECT_EQ(car->clutchState, 1);
    }
}

TEST(CarStartValues, WheelModeKeepsZeroToFourAndStoresZeroForOthers) {
    const struct {
        int value, stored;
    } cases[] = {{0, 0}, {1, 1}, {4, 4}, {5, 0}, {-1, 0}, {255, 0}};
    for (const auto& k : cases) {
        CarDynamics car;
        std::memset(static_cast<void*>(&car), 0, sizeof car);
        car.wheelMode = 9;
        carSetWheelMode(car, k.value);
        EXPECT_EQ(car.wheelMode, k.stored) << k.value;
    }
}

// A race whose checkpoints, car distance, racing-line sample and pit start the case chooses.
class StartRace : public TestRace {
public:
    float courseDistanceOf(const CarDynamics&) const override { return distance; }
    int lineSample(float, float p[3], float& heading, int32_t&) const override {
        p[0] = 5.0f, p[1] = 6.0f, p[2] = 0.0f;
        heading = 0.0f;
        return lineSign;
    }
    bool pitStart(int, float p[3], float& heading, int32_t&) const override {
        p[0] = 1.0f, p[1] = 2.0f, p[2] = 0.0f;
        heading = 0.0f;
        return true;
    }
    int startMode() const override { return mode; }
    int checkpointCount() const override { return 4; }
    // The last checkpoint, at the course's length, is not one the count less one takes.
    float checkpointDistance(int k) const override { return k < 3 ? 100.0f * float(k + 1) : 3000.0f; }
    float distance = 0.0f;
    int lineSign = 1;
    int mode = 0;
};

TEST_F(CarBodyTest, StartLapStateByDistanceDirectionAndStartKind) {
    const struct {
        int kind, sign;
        float distance;
        int sector, lap, lapsBack;
    } cases[] = {
        {0, 1, 150.0f, 1, 1, 0},    // before the second checkpoint
        {0, 1, 50.0f, 0, 1, 0},     // before the first
        {0, 1, 350.0f, 0, 0, 0},    // past the last one counted
        {1, 1, 250.0f, 2, 1, 0},    // on the racing line
        {1, -1, 150.0f, 0, 0, 0},   // on the racing line, backwards
        {6, 1, 150.0f, 0, 0, 0},    // the pit start
        {6, 1, 2000.0f, 0, 0, 1},   // the pit start past half the course: crossed once backwards
        {7, 1, 2000.0f, 0, 0, 0},   // the other pit start counts by the checkpoints
        {7, 1, 150.0f, 1, 1, 0},
    };
    for (const auto& k : cases) {
        StartRace start;
        start.distance = k.distance;
        start.lineSign = k.sign;
        makeCar(100, 100);
        car->lapsBack = 5;
        CarSetupArgs args;
        args.spec = &spec;
        args.startKind = k.kind;
        args.carIndex = 2;
        carDynamicsSetup(*car, args, start);
        EXPECT_EQ(car->sector, k.sector) << k.kind << " " << k.distance;
        EXPECT_EQ(car->lap, k.lap) << k.kind << " " << k.distance;
        EXPECT_EQ(car->lapsBack, k.lapsBack) << k.kind << " " << k.distance;
        EXPECT_EQ(car->racePosition, 3);
        EXPECT_EQ(car->pitHold, k.kind >= 6 ? 120 : 0) << k.kind;
    }
}

// A computer car and a recorded car take the race's percentages for their drive class (0 RWD, 1
// FWD, 2 4WD, 3 GTR); the player's car does not. In start mode 2 a recorded car's steering is
// varied by its index: car 1 steers at 103 %.
TEST_F(CarBodyTest, ComputerCarsTakeTheRacesPercentagesForTheirDriveClass) {
    const struct {
        uint8_t layout, type4WD;
        int driveClass;
    } layouts[] = {{kLayoutFR, 0, 0}, {kLayoutFF, 0, 1}, {kLayout4WD, 1, 2}, {kLayout4WD, 3, 3}, {kLayoutMR, 0, 0}};
    for (const auto& l : layouts) {
        for (const int driver : {0, 1, 2}) {
            StartRace start;
            makeCar(100, 100);
            spec.layout = l.layout;
            spec.type4WD = l.type4WD;
            CarSetupArgs args;
            args.spec = &spec;
            args.driverKind = driver;
            for (int c = 0; c < 4; ++c) args.aiSkill[0][c] = 41 + 10 * c;
            carDynamicsSetup(*car, args, start);
            const float expected = driver == 0 ? 1.0f : float(41 + 10 * l.driveClass) / 100.0f;
            EXPECT_FLOAT_EQ(car->driver.speedScale, expected) << int(l.layout) << " " << driver;
        }
    }
    float steer[2][3] = {};
    for (const int mode : {0, 2}) {
        for (const int driver : {0, 1, 2}) {
            StartRace start;
            start.mode = mode;
            makeCar(100, 100);
            CarSetupArgs args;
            args.spec = &spec;
            args.driverKind = driver;
            args.carIndex = 1;
            carDynamicsSetup(*car, args, start);
            steer[mode / 2][driver] = car->driver.steerGain;
        }
    }
    EXPECT_FLOAT_EQ(steer[1][0], steer[0][0]);
    EXPECT_FLOAT_EQ(steer[1][1], steer[0][1]);
    EXPECT_FLOAT_EQ(steer[1][2], steer[0][2] * 1.03f);
}

// The player's automatic start: kinds 2, 3, 4 and 8 switch it on with a gear-change delay of 12
// (the transmission mode alone would give none) and kinds 3 and 8 a countdown. (This course has
// no racing lines, so the computer driver does not take the car over.)
TEST_F(CarBodyTest, PlayersAutomaticStartByStartKind) {
    const struct {
        int kind, driver, delay, countdown;
    } cases[] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 12, 0}, {3, 0, 12, 180}, {5, 0, 0, 0}, {8, 0, 12, 300}, {3, 1, 12, 0}};
    for (const auto& k : cases) {
        StartRace start;
        makeCar(100, 100);
        CarSetupArgs args;
        args.spec = &spec;
        args.startKind = k.kind;
        args.driverKind = k.driver;
        args.transmissionMode = 1;
        carDynamicsSetup(*car, args, start);
        EXPECT_EQ(car->shiftTimer, k.delay) << k.kind << " " << k.driver;
        EXPECT_EQ(car->holdDown, k.countdown) << k.kind << " " << k.driver;
    }
}

// ---- The road's surface code ----

int zoneSurface(int code, int second) {
    // The Part's remap in a special zone: 0 and 7 to 12, 1 to 13, 9 to 14.
    static const int kZone[16] = {12, 13, 2, 3, 4, 5, 6, 12, 8, 14, 10, 11, 12, 13, 14, 15};
    return (second & 2) && code < 16 ? kZone[code] : code;
}

TEST(RoadSurfaceCode, SpecialZoneRemapsItsFourCodes) {
    const struct {
        int code, second, expected;
    } cases[] = {{0, 2, 12}, {7, 2, 12}, {1, 2, 13}, {9, 2, 14}, {3, 2, 3}, {12, 2, 12}, {0, 0, 0}, {7, 1, 7},
                 {1, 3, 13}, {9, 0, 9}, {9, 6, 14}, {1, 253, 1}};
    for (const auto& k : cases) EXPECT_EQ(roadSurfaceCode(k.code, k.second), k.expected) << k.code << " " << k.second;
}

// The loop with every section's triangles on one of the remapped codes; the builder gives each
// triangle the section number as its second code, so sections 2, 3, 6, 7, ... are special zones.
coursebuild::Course zonedLoop(std::vector<int>& codes) {
    auto c = loop3000();
    coursebuild::addLoopLines(c, 1000.0f, 500.0f);
    const int kCodes[5] = {0, 7, 1, 9, 4};
    codes.clear();
    for (size_t s = 0; s < c.sections.size(); ++s) {
        codes.push_back(kCodes[s % 5]);
        for (auto& t : c.sections[s].triangles) t.surface = int16_t(codes.back());
    }
    return c;
}

TEST(RoadSurfaceCode, RacingLinesAndStartWheelsTakeTheZonesSurface) {
    GameFpMode fp;
    std::vector<int> codes;
    const auto course = zonedLoop(codes);
    LoadedCourse loaded(coursebuild::build(course));
    ASSERT_TRUE(loaded.relocate());
    const CourseRoadView road = courseRoadView(loaded.block);
    DriverLines lines;
    carAi::attachRacingLines(lines, loaded.block, road);
    int zoned = 0;
    for (int line : {0, 1, 2, 6, 7}) {
        const int n = lines.counts[line];
        const course::LinePoint* p = lines.points[line];
        ASSERT_GT(n, 0) << line;
        for (int k = 0; k < n; ++k) {
            // The road's own answer under the point: the triangle's raw codes.
            RoadContact c{};
            c.x = p[k].x;
            c.z = -p[k].y;
            c.section = p[k].section;
            roadContact(road, c);
            ASSERT_EQ(c.offRoad, 0);
            EXPECT_EQ(c.surface, codes[c.section]);
            const int expected = zoneSurface(c.surface, c.second);
            EXPECT_EQ(p[k].surface, expected) << line << " " << k;
            zoned += expected >= 12;
        }
    }
    EXPECT_GT(zoned, 0);

    // A car placed in section 2 (surface 1, a special zone) and one in section 4 (surface 4).
    TestRace race;
    race.view = road;
    for (const float x : {250.0f, 450.0f}) {
        std::unique_ptr<CarDynamics> car(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        CarSpec spec = cupCar();
        carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
        int32_t section = -1;
        carPlaceOnCourse(*car, section, x, 0.0f, 0.0f, -1.5707963f, race);
        for (int i = 0; i < 4; ++i) {
            RoadContact c{};
            c.x = x + car->wheel[i].contactOffset[0];
            c.z = -(0.0f + car->wheel[i].contactOffset[1]);
            c.section = -1;
            roadContact(road, c);
            ASSERT_EQ(c.offRoad, 0);
            EXPECT_EQ(car->wheel[i].surface, zoneSurface(codes[c.section], c.section)) << x << " " << i;
            EXPECT_EQ(car->wheel[i].surfaceFlags, c.second);
        }
        // Each wheel's stage after the collisions reads the same.
        carSetTimeScale(*car, 1.0f);
        carDynamicsPostStep(*car, race);
        EXPECT_EQ(car->wheel[0].surface, zoneSurface(codes[car->probe[0].section], car->probe[0].section));
        EXPECT_EQ(race.onRough, x == 450.0f ? 4 : 0);  // surface 4 is rough before any remap
    }

    // Odd sections are the special area (bit 0 of the second code). A car turned across the line
    // between sections 1 and 2 with one wheel, then none, then all on section 1.
    std::unique_ptr<CarDynamics> car(new CarDynamics());
    std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
    CarSpec spec = cupCar();
    carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
    bool seen[5] = {};
    for (float x = 196.0f; x < 204.0f; x += 0.1f) {
        int32_t section = -1;
        carPlaceOnCourse(*car, section, x, 0.0f, 0.0f, -1.5707963f + 0.5f, race);
        const bool placedOnArea = (car->raceFlags & 0x10) != 0;
        carSetTimeScale(*car, 1.0f);
        carDynamicsPostStep(*car, race);
        int onArea = 0;
        for (int i = 0; i < 4; ++i) {
            RoadContact c{};
            c.x = car->probe[i].x;
            c.z = car->probe[i].z;
            c.section = -1;
            roadContact(road, c);
            onArea += c.second & 1;
        }
        seen[onArea] = true;
        EXPECT_EQ(race.onSpecial, onArea) << x;
        EXPECT_EQ((car->raceFlags & 0x10) != 0, onArea > 0) << x;
        EXPECT_EQ(placedOnArea, onArea > 0) << x;  // the placing counts the same wheels
    }
    EXPECT_TRUE(seen[0] && seen[1] && seen[4]);
}

// The wheels on rough ground the race is told of: those on the raw surfaces 2, 3, 4 and 6 (none
// of the others). The sections of the loop take the codes 2, 3, 5, 6, 8 in turn.
TEST(RoadSurfaceCode, RoughGroundIsSurfacesTwoThreeFourAndSix) {
    GameFpMode fp;
    auto course = loop3000();
    const int kCodes[5] = {2, 3, 5, 6, 8};
    for (size_t s = 0; s < course.sections.size(); ++s) {
        for (auto& t : course.sections[s].triangles) t.surface = int16_t(kCodes[s % 5]);
    }
    LoadedCourse loaded(coursebuild::build(course));
    ASSERT_TRUE(loaded.relocate());
    TestRace race;
    race.view = courseRoadView(loaded.block);
    const struct {
        float x;
        int rough;
    } cases[] = {{50.0f, 4}, {150.0f, 4}, {250.0f, 0}, {350.0f, 4}, {450.0f, 0}};
    for (const auto& k : cases) {
        std::unique_ptr<CarDynamics> car(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        CarSpec spec = cupCar();
        carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
        int32_t section = -1;
        carPlaceOnCourse(*car, section, k.x, 0.0f, 0.0f, -1.5707963f, race);
        carSetTimeScale(*car, 1.0f);
        race.onRough = -1;
        carDynamicsPostStep(*car, race);
        EXPECT_EQ(race.onRough, k.rough) << "at x " << k.x << ", surface " << int(car->wheel[0].surface);
    }
}

// The road's bumps under each wheel, from the surface table: heights 0, 10, 10, 24, 20, 10 mm for
// kinds 0..5 (none beyond), wave lengths 0.5, 0.5, 2.5, 5, 5, 0.5 m, kinds 2 to 6 with the wave
// squared (its sign kept), kinds 4 and up scaled by the wheel's ground-speed share.
TEST(RoadBumps, EachWheelRidesTheBumpsOfItsSurface) {
    GameFpMode fp;
    struct Case {
        int surface;
        double height, wave;
        bool squared, bySpeed;
    };
    std::vector<Case> cases = {{0, 0.0, 0.5, false, false}, {1, 0.010, 0.5, false, false}, {2, 0.010, 2.5, true, false},
                               {3, 0.024, 5.0, true, false}, {4, 0.020, 5.0, true, true},   {5, 0.010, 0.5, true, true}};
    for (int surface = 6; surface < 16; ++surface) cases.push_back({surface, 0.0, 1.0, surface == 6, true});
    for (const auto& k : cases) {
        auto course = loop3000();
        for (auto& section : course.sections)
            for (auto& t : section.triangles) t.surface = int16_t(k.surface), t.second = 0;
        LoadedCourse loaded(coursebuild::build(course));
        ASSERT_TRUE(loaded.relocate());
        TestRace race;
        race.view = courseRoadView(loaded.block);
        for (const float speed : {0.0f, 20.0f}) {
            SCOPED_TRACE(testing::Message() << "surface " << k.surface << " at " << speed << " m/s");
            std::unique_ptr<CarDynamics> car(new CarDynamics());
            std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
            CarSpec spec = cupCar();
            carParamsFromSpec(car->params, spec, 0, CarParamsRace{}, nullptr);
            int32_t section = -1;
            carPlaceOnCourse(*car, section, 123.4f, 1.3f, 0.0f, -1.5707963f, race);
            carSetTimeScale(*car, 1.0f);
            // Along the straight; the second step's shares come from the wheels' ground speeds
            // that the first measured.
            for (int step = 0; step < 2; ++step) {
                car->velocity[0] = speed;
                carDynamicsPostStep(*car, race);
            }
            for (int i = 0; i < 4; ++i) {
                const WheelState& w = car->wheel[i];
                EXPECT_NEAR(w.groundSpeedShare, speed * 0.02, 0.02) << "wheel " << i;
                const double f = 2.0 * 3.14159265358979323846 / k.wave;
                double wave = std::sin(car->probe[i].x * f) + std::cos(car->probe[i].z * f);
                if (k.squared) wave *= std::fabs(wave);
                if (k.bySpeed) wave *= w.groundSpeedShare;
                EXPECT_NEAR(w.roughness, wave * k.height, 2e-5) << "wheel " << i;
            }
        }
    }
}

// ---- Air ----

TEST_F(CarBodyTest, DragFallsToHalfAtFullSlipstreamAndDownforceStays) {
    const struct {
        float v, level;
    } cases[] = {{0.0f, 0.0f}, {30.0f, 0.0f}, {30.0f, 1.0f}, {50.0f, 0.5f}, {-10.0f, 0.0f}, {70.0f, 0.25f}};
    for (const auto& k : cases) {
        car->speed = k.v;
        car->slipstreamAmount = 1.0f;
        car->slipstreamLevel = k.level - 2.0f * float(kDt);  // the step raises it to the level
        if (k.level == 0.0f) {
            car->slipstreamAmount = 0.0f;
            car->slipstreamLevel = 0.0f;
        }
        carAeroForces(*car);
        const double q = double(k.v) * k.v;
        const double drag = q * (0.5 * (1 - k.level) + 0.5) * car->params.dragArea;
        EXPECT_NEAR(car->aeroDrag, k.v >= 0 ? -drag : drag, drag * 1e-4 + 1e-6) << k.v << " " << k.level;
        EXPECT_NEAR(car->downforceFront, q * car->params.liftFront, q * 1e-5 + 1e-6);
        EXPECT_NEAR(car->downforceRear, q * car->params.liftRear, q * 1e-5 + 1e-6);
    }
}

TEST_F(CarBodyTest, SlipstreamTakesHalfASecondToBuildAndTwoToFade) {
    car->slipstreamAmount = 1.0f;
    for (int i = 0; i < 29; ++i) carAeroForces(*car);
    EXPECT_LT(car->slipstreamLevel, 1.0f);
    for (int i = 0; i < 2; ++i) carAeroForces(*car);
    EXPECT_EQ(car->slipstreamLevel, 1.0f);
    car->slipstreamAmount = 0.0f;
    for (int i = 0; i < 118; ++i) carAeroForces(*car);
    EXPECT_GT(car->slipstreamLevel, 0.0f);
    for (int i = 0; i < 3; ++i) carAeroForces(*car);
    EXPECT_EQ(car->slipstreamLevel, 0.0f);
    // Half the amount builds half as fast.
    car->slipstreamAmount = 0.5f;
    for (int i = 0; i < 30; ++i) carAeroForces(*car);
    EXPECT_NEAR(car->slipstreamLevel, 0.5, 1e-3);
}

TEST(Slipstream, ShareFallsWithTheGapBehindTheCarAhead) {
    // Car ahead at speed s (m/s) and width 1.7 m; the car behind `along` metres along its heading.
    const struct {
        float s, along, across, share;
    } cases[] = {{30, -15, 0, 0.5f},  {30, -3, 1.0f, 0.9f}, {30, -30, 0, 0},   {30, 2, 0, 0},
                 {27, -5, 0, 0},      {40, -10, 1.8f, 0},   {40, -10, -1.7f, 0.75f}, {60, -59, 0, 1.0f / 60}};
    for (const auto& k : cases) {
        EXPECT_NEAR(carSlipstreamShare(k.s, 1.7f, k.along, k.across), k.share, 1e-6) << k.s << " " << k.along;
    }
}

TEST_F(CarBodyTest, SwitchingWingRisesThroughSeventyMphAndFallsBelowSixtyFive) {
    car->params.kind = 8;
    const double mph = 0.44704;
    auto run = [&](double speedMph, int steps) {
        car->speed = float(speedMph * mph);
        for (int i = 0; i < steps; ++i) carActiveWingStep(*car);
    };
    run(69.0, 60);
    EXPECT_EQ(car->wingPosition, 0.0f);
    run(71.0, 60);
    EXPECT_EQ(car->wingRaised, 1);
    EXPECT_NEAR(car->wingPosition, 0.5, 1e-3);  // halfway after one second of the two
    run(66.0, 61);
    EXPECT_EQ(car->wingPosition, 1.0f);
    run(64.0, 1);
    EXPECT_EQ(car->wingRaised, 0);
    EXPECT_NEAR(car->wingPosition, 1.0 - 0.5 * kDt, 1e-5);
}

TEST_F(CarBodyTest, ProgressiveWingFollowsSpeedAtTwoPerSecond) {
    car->params.kind = 9;
    const struct {
        float speed;
        int steps;
        double position;
    } script[] = {{19.0f, 60, (19.0 - 15.64597) / 6.7054167}, {30.0f, 10, (19.0 - 15.64597) / 6.7054167 + 20 * kDt},
                  {30.0f, 60, 1.0}, {10.0f, 15, 0.5}, {10.0f, 60, 0.0}};
    for (const auto& k : script) {
        car->speed = k.speed;
        for (int i = 0; i < k.steps; ++i) carActiveWingStep(*car);
        EXPECT_NEAR(car->wingPosition, k.position, 1e-4) << k.speed;
    }
    car->params.kind = 7;
    car->wingPosition = 0.3f;
    carActiveWingStep(*car);
    EXPECT_EQ(car->wingPosition, 0.3f);  // no moving wing
}

// ---- Read-outs and range checks ----

float gFraction = 0.0f;
float gRate = 1.0f;

TEST_F(CarBodyTest, ReadOutsBlendCurrentAndPreviousAndNeverPastTwo) {
    car->yaw = 1.0f;
    car->yawPrev = 0.5f;
    car->refPosition[0] = 10.0f;
    car->refPositionPrev[0] = 6.0f;
    car->wheel[2].squeal = -1.0f;
    car->squealPrev[2] = 1.0f;
    CarReadoutSources sources;
    sources.frameFraction = [] { return gFraction; };
    sources.playbackRate = [] { return gRate; };
    carSetReadoutSources(sources);
    const struct {
        float fraction, rate, phase, x, weight;
    } cases[] = {{0, 1, 0, 0, 0},       {0, 1, 0, 1, 1},     {0, 1, 0.25f, 0, 0.25f}, {0, 1, 0.5f, 2, 2.5f},
                 {0.5f, 1, 0, 0, 0.5f}, {0.5f, 2, 0, 0.5f, 1.5f}, {0.75f, 2, 0.5f, 1, 2}, {0.9f, 1, 0.9f, 0.9f, 2}};
    for (const auto& k : cases) {
        gFraction = k.fraction;
        gRate = k.rate;
        car->phase = k.phase;
        const double t = k.weight;
        EXPECT_NEAR(carDynamicsYawAt(*car, k.x), (1 - t) * 1.0 + t * 0.5, 1e-6);
        EXPECT_NEAR(carDynamicsPosXAt(*car, k.x), (1 - t) * 10.0 + t * 6.0, 1e-5);
        EXPECT_NEAR(carWheelShakeAt(*car, 2, k.x), 0.5 + 0.5 * ((1 - t) * -1.0 + t * 1.0), 1e-6);
    }
}

TEST_F(CarBodyTest, RangeCheckReportsRunawaysOnceAndWrapsAngles) {
    LogCapture log;
    car->speed = 249.9f;
    carDynamicsCheck(*car);
    EXPECT_FALSE(log.contains("ran away"));
    car->speed = 250.0f;
    carDynamicsCheck(*car);
    EXPECT_TRUE(log.contains("PC: car 0's physics ran away: its speed (m/s) 250"));
    log.clear();
    car->speed = -300.0f;
    carDynamicsCheck(*car);
    EXPECT_FALSE(log.contains("ran away"));  // once per car and race
    carRunawayReset();
    car->speed = 0.0f;
    car->wheel[1].turn = 1030.0f;
    car->turnPrev[1] = 1029.0f;
    carDynamicsCheck(*car);
    EXPECT_TRUE(log.contains("a wheel's turn 1030"));
    EXPECT_NEAR(car->wheel[1].turn, 1030.0 - 163 * 6.2831855, 1e-3);
    EXPECT_EQ(car->turnPrev[1], car->wheel[1].turn);
    car->yaw = 6.2831855f;
    car->yawPrev = 6.2f;
    carDynamicsCheck(*car);
    EXPECT_EQ(car->yaw, 0.0f);
    EXPECT_NEAR(car->yawPrev, 6.2 - 6.2831855, 1e-6);
    // A wheel turning at 20 m/s turns by speed over radius each step.
    car->wheel[0].turn = 0.0f;
    car->wheel[0].rollSpeed = 20.0f;
    carDynamicsCheck(*car);
    EXPECT_NEAR(car->wheel[0].turn, 20.0 / car->params.gearbox.tyreRadius[0] * kDt, 1e-5);
}

TEST_F(CarBodyTest, RunawayReportsAreOncePerCarAndRaceAndAtMostSixtyFourARun) {
    LogCapture log;
    auto reports = [&] {
        int n = 0;
        for (const std::string& line : log.lines()) n += line.find("physics ran away") != std::string::npos;
        return n;
    };
    car->organization = 1;
    carRunawayReport(*car, "its speed (m/s)", 300.0f);
    carRunawayReport(*car, "its position", 0.0f);
    EXPECT_EQ(reports(), 1);
    // The same record in the next race is reported again.
    car->organization = 2;
    carRunawayReport(*car, "its speed (m/s)", 300.0f);
    EXPECT_EQ(reports(), 2);
    // 62 more cars make 64 reports; the run's 65th and later are not made.
    std::vector<CarDynamics> others(70);
    for (auto& c : others) {
        c.organization = 2;
        carRunawayReport(c, "a wheel's speed (m/s)", 600.0f);
    }
    EXPECT_EQ(reports(), 64);
}

TEST_F(CarBodyTest, ReferencePointsSitBehindTheCentreByTheShiftInTheDrawingFrame) {
    car->params.cgShift = 0.5f;
    car->position[0] = 10.0f;
    car->position[1] = 20.0f;
    car->position[2] = 1.0f;
    const double pitch = 0.2, yaw = 0.6;
    carRotationRows(car->rotation, float(pitch), 0.0f, float(yaw));
    carDynamicsCheck(*car);
    // Forward: (-sin yaw cos pitch, cos yaw cos pitch, sin pitch).
    const double f[3] = {-std::sin(yaw) * std::cos(pitch), std::cos(yaw) * std::cos(pitch), std::sin(pitch)};
    EXPECT_NEAR(car->refPosition[0], 10.0 - 0.5 * f[0], 1e-5);
    EXPECT_NEAR(car->refPosition[1], 1.0 - 0.5 * f[2], 1e-5);
    EXPECT_NEAR(car->refPosition[2], -(20.0 - 0.5 * f[1]), 1e-5);
    carDynamicsCheck(*car);
    EXPECT_NEAR(car->refPositionPrev[0], 10.0 - 0.5 * f[0], 1e-5);
    // The probes' values and a heading a full turn back.
    car->probe[3].valueA = 0.25f;
    car->probe[3].valueB = 0.75f;
    carDynamicsSavePrevious(*car);
    car->probe[3].valueA = car->probe[3].valueB = 0.0f;
    EXPECT_FLOAT_EQ(carProbeValueAt(*car, 3, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(carProbeValue2At(*car, 3, 1.0f), 0.75f);
    car->yaw = -6.2831855f;
    carDynamicsCheck(*car);
    EXPECT_EQ(car->yaw, 0.0f);
    car->yaw = -6.0f;
    carDynamicsCheck(*car);
    EXPECT_EQ(car->yaw, -6.0f);
}

TEST_F(CarBodyTest, SteeringWheelAndChannelsFollowTheControls) {
    // The steering wheel's read-out: 0.5 centred, 0 at full lock one way, 1 the other, held there.
    const struct {
        float lock, wheel;
    } cases[] = {{0, 0.5f}, {1, 0}, {-1, 1}, {0.5f, 0.25f}, {-0.2f, 0.6f}, {3, 0}, {-2, 1}};
    const float lock = car->params.steerLock;
    ASSERT_GT(lock, 0.0f);
    for (const auto& k : cases) {
        car->steer = k.lock * lock;
        carDynamicsCheck(*car);
        EXPECT_NEAR(car->steeringWheel, k.wheel, 1e-6) << k.lock;
    }
    car->engineThrottle = 1.0f;
    car->brake = 1.0f;
    car->channel[2] = car->channel[3] = 0.0f;
    carChannelsStep(*car);
    carChannelsStep(*car);
    EXPECT_NEAR(carChannelRead(*car, 2), 0.45 + 0.55 * 0.45, 1e-6);
    EXPECT_NEAR(carChannelRead(*car, 3), 0.3 + 0.7 * 0.3, 1e-6);
    car->accel = 9.799999f;
    EXPECT_FLOAT_EQ(carChannelRead(*car, 7), 1.0f);
    car->wheel[0].damper = 300.0f;
    car->wheel[1].damper = 100.0f;
    car->wheel[2].damper = -50.0f;
    car->wheel[3].damper = -150.0f;
    EXPECT_NEAR(carChannelRead(*car, 4), 400.0 / car->params.axleLoad[0], 1e-7);
    EXPECT_NEAR(carChannelRead(*car, 5), -200.0 / car->params.axleLoad[1], 1e-7);
    EXPECT_EQ(carChannelRead(*car, 6), 0.0f);
    // The steering filter: a damped follower of the steering, 1/60 s a read.
    double v = 0.0, r = 0.0;
    car->steerFilter[0] = car->steerFilter[1] = 0.0f;
    car->steer = 0.2f;
    for (int i = 0; i < 8; ++i) {
        r += ((0.2 * 11.25 - v) * 200.0 - r * 20.0) / 60.0;
        v += r / 60.0;
        EXPECT_NEAR(carChannelRead(*car, 8), v, 1e-4 + std::fabs(v) * 1e-5) << i;
    }
    carChannelWrite(*car, 9, 5.0f);
    carShiftFlagSet(*car, 2, 7);
    carShiftFlagSet(*car, 0, 3);
    EXPECT_EQ(carShiftFlagGet(*car, 2), 7);
    EXPECT_EQ(carShiftFlagGet(*car, 0), 3);
    EXPECT_EQ(carShiftFlagGet(*car, 4), 0);
}

// ---- Race states, messages and driving aids ----

TEST(TableInterpDesc, ReadsAFallingTableAndStopsAtAZero) {
    const float x[4] = {1.0f, 0.6f, 0.2f, 0.0f};
    const float y[4] = {0.5f, 0.9f, 1.3f, 0.0f};
    const struct {
        float at, value;
    } cases[] = {{2.0f, 0.5f}, {1.0f, 0.5f}, {0.8f, 0.7f}, {0.4f, 1.1f}, {0.3f, 1.2f}, {0.1f, 0.0f}, {-1.0f, 0.0f}};
    for (const auto& k : cases) EXPECT_NEAR(tableInterpDesc(x, y, 4, k.at), k.value, 1e-6) << k.at;
    const float y2[3] = {0.5f, 0.9f, 1.3f};
    EXPECT_NEAR(tableInterpDesc(x, y2, 3, -1.0f), 1.3f, 1e-6);  // beyond the last x: the last y
}

TEST_F(CarBodyTest, UndersteerIsTheShareOfTheAskedYawRateMissing) {
    for (auto& t : car->params.tyreSet) t.baseForce = 4000.0f;
    car->driverKind = 1;
    car->speed = 20.0f;
    car->steer = 0.1f;
    car->lateralAccel = 1e6f;  // well past a fifth of the grip
    const double asked = 20.0 * std::sin(0.1) / 2.318;
    const struct {
        float yawRate, yawAccel, understeer;
    } cases[] = {{float(asked), 0.0f, 0.0f}, {float(asked / 2), 0.0f, 0.5f}, {float(asked / 4), float(asked / 2), 0.5f},
                 {float(asked / 2), -1.0f, 0.5f}, {-0.1f, 0.0f, 0.0f}};
    for (const auto& k : cases) {
        car->yawRate = k.yawRate;
        car->yawAccel = k.yawAccel;
        carSlideMeasures(*car);
        EXPECT_NEAR(car->understeer, k.understeer, 1e-4) << k.yawRate << " " << k.yawAccel;
    }
    car->steer = -0.1f;
    car->yawRate = float(-asked / 2);
    car->yawAccel = 0.0f;
    carSlideMeasures(*car);
    EXPECT_NEAR(car->understeer, 0.5, 1e-4);
}

TEST_F(CarBodyTest, UndersteerBrakesTheInnerWheelsWithThePedalsOff) {
    TcsParams aids{};
    aids.asc2 = 2.0f;
    aids.brakeSlip2 = 0.2f;
    aids.understeerBits[0] = 1;  // front inner wheel only
    aids.understeerAid = 1;
    for (const float understeer : {0.1f, 0.2f, 0.45f, 0.9f}) {
        for (auto& w : car->wheel) {
            w.brakeInput = 0.0f;
            w.gripLimit = 1e6f;
        }
        car->understeer = understeer;
        car->yawRate = -0.3f;  // turning right: the inner wheels are the right ones
        car->brake = car->throttlePedal = 0.0f;
        carBrakeAids(*car, aids, true, false);
        const double added = std::min(1.0, std::max(0.0, (understeer - 0.2) * 2.0));
        EXPECT_NEAR(car->wheel[1].brakeInput, added, 1e-5) << understeer;
        EXPECT_EQ(car->wheel[0].brakeInput, 0.0f);
        EXPECT_EQ(car->wheel[3].brakeInput, 0.0f);
        EXPECT_EQ(car->stabilityActive, 0);  // understeer braking is not the stability control
    }
}

TEST_F(CarBodyTest, OversteerWithTheBrakeOnReleasesTheInnerWheels) {
    TcsParams aids{};
    aids.asc1 = 2.0f;
    aids.oversteerBits[2] = aids.oversteerBits[3] = 1;  // both inner wheels
    aids.oversteerAbs = 1;
    for (const float slide : {0.05f, 0.1f, 0.3f, 0.7f}) {
        for (auto& w : car->wheel) {
            w.brakeInput = 0.8f;
            w.gripLimit = 1e6f;
            w.slipRatio = 0.0f;
        }
        car->slide = slide;
        car->yawRate = 0.3f;  // turning left: the inner wheels are the left ones
        car->brake = 1.0f;
        carBrakeAids(*car, aids, true, false);
        const float c = std::max(0.0f, 1.0f - (slide - 0.1f) * 2.0f);
        const double inner = c < 1 ? 0.8 * c : 0.8;
        EXPECT_NEAR(car->wheel[0].brakeInput, inner, 1e-5) << slide;  // released fully: not braked at all
        EXPECT_NEAR(car->wheel[2].brakeInput, inner, 1e-5) << slide;
        EXPECT_NEAR(car->wheel[1].brakeInput, 0.8, 1e-6);
        EXPECT_EQ(car->stabilityActive, c < 1 ? 2 : 0) << slide;
    }
}

TEST_F(CarBodyTest, HeldMessagesOutlastUnheldOnes) {
    const struct {
        int code, ticks, shown;
    } script[] = {{3, 0, 3}, {13, 0, 13}, {4, 500, 13}, {6, 0, 6}, {2, 119, 6}, {2, 1, 6}, {2, 0, 2}, {14, 3, 14}, {12, 0, 12}};
    for (const auto& k : script) {
        carSetMessage(*car, k.code);
        for (int i = 0; i < k.ticks; ++i) carMessageTick(*car);
        EXPECT_EQ(car->hudMessage, k.shown) << k.code;
    }
    carSetMessage(*car, 13);
    for (int i = 0; i < 300; ++i) carMessageTick(*car);
    EXPECT_EQ(car->hudMessageHold, 255);
    EXPECT_EQ(carMessageHold(12), 120);
    EXPECT_EQ(carMessageHold(13), 255);
    EXPECT_EQ(carMessageHold(5), 0);
}

TEST_F(CarBodyTest, TractionControlOnlyEverCutsTheThrottle) {
    TcsParams none{};
    car->tractionActive = 2;
    car->engineThrottle = 0.8f;
    carTractionControl(*car, none);
    EXPECT_EQ(car->tractionActive, 0);
    EXPECT_EQ(car->engineThrottle, 0.8f);
    TcsParams aids{};
    aids.throttleGain = 2.0f;
    aids.slipTarget = 1.0f;
    aids.fadeStart = 0.5f;
    aids.fadeGain = 1.0f;
    const float k = tyreSetFor(car->params, 0, 0).negativePeakSlip;
    for (const float slip : {0.5f, 0.0f, -0.05f, -0.2f, -0.6f, -2.0f}) {
        for (const float use : {0.0f, 0.8f}) {
            car->engineTorque = 100.0f;
            car->engineThrottle = 0.8f;
            car->gripUse = use;
            for (auto& w : car->wheel) {
                w.load = 3000.0f;
                w.slipRatio = 1.0f;
            }
            car->wheel[1].slipRatio = slip;  // the cup car drives its front wheels
            car->wheel[3].slipRatio = -5.0f;  // an undriven wheel's slip does not count
            carTractionControl(*car, aids);
            const double a = use < 0.5f ? 1.0 : 1.0 - (use - 0.5);
            const double f = (slip - k * a * 1.0) * 2.0 + 1.0;
            const double expected = f < 0 ? 0.0 : 0.8 * std::min(1.0, f);
            EXPECT_NEAR(car->engineThrottle, expected, 1e-5) << slip << " " << use;
            EXPECT_LE(car->engineThrottle, 0.8f);
            EXPECT_EQ(car->tractionActive, f < 1.0 ? 2 : 1);
        }
    }
}

TEST_F(CarBodyTest, DirtCourseSteeringTakesTheFrontBrakesAway) {
    TcsParams aids{};
    for (const double degrees : {0.0, 7.5, 15.0, 30.0}) {
        car->steer = float(degrees * kDegree);
        for (auto& w : car->wheel) {
            w.brakeInput = 0.6f;
            w.gripLimit = 1e6f;  // grip carries the whole brake torque
            w.slipRatio = 0.0f;
        }
        carBrakeAids(*car, aids, true, true);
        const double front = 0.6 * (1.0 - std::min(1.0, degrees / 15.0));
        EXPECT_NEAR(car->wheel[0].brakeInput, front == 0 ? 0.0 : front, 1e-5) << degrees;
        EXPECT_NEAR(car->wheel[1].brakeInput, front, 1e-5) << degrees;
        EXPECT_NEAR(car->wheel[2].brakeInput, 0.6, 1e-6);
        EXPECT_NEAR(car->wheel[3].brakeInput, 0.6, 1e-6);
    }
}

TEST_F(CarBodyTest, HandbrakeHoldsBackTheStabilityBrakingButNotTheLockPrevention) {
    car->driverKind = 0;
    car->params.tcs = TcsParams{};
    car->params.tcs.asc0 = 1.0f;
    car->params.tcs.brakeSlip = 0.1f;
    car->params.tcs.oversteerBits[0] = car->params.tcs.oversteerBits[1] = 1;
    car->params.tcs.oversteerAid = 1;
    for (const float handbrake : {0.0f, 0.05f, 0.1f, 0.5f}) {
        car->handbrake = handbrake;
        car->speed = 20.0f;
        car->yawRate = 0.4f;  // turning left: the outer wheels are the right ones
        car->brake = 0.0f;
        car->throttlePedal = 0.5f;
        for (auto& w : car->wheel) {
            w.brakeInput = 0.0f;
            w.gripLimit = 1e6f;
        }
        car->wheel[2].brakeInput = 0.4f;  // the rear left wheel brakes by the handbrake's lever
        car->tyre[2].slipAngle = 0.6f;
        car->tyre[3].slipAngle = 0.5f;
        carApplyControls(*car, race);
        // The slide: the rear tyres' larger angle 0.6 rad beyond the speed's threshold.
        const double s = std::min(1.0, 20.0 * 0.018);
        const double t = (20.0 - 15.0 * s) * kDegree;
        const double slide = std::min(1.0, (3.0 + 11.0 * s) * (0.6 - t) / (3.14159265358979 / 2 - t));
        EXPECT_NEAR(car->slide, slide, 1e-5);
        const bool allowed = handbrake < 0.1f;
        const double added = std::min(1.0, (slide - 0.1) * 1.0);
        EXPECT_NEAR(car->wheel[1].brakeInput, allowed ? added : 0.0, 1e-5) << handbrake;
        EXPECT_NEAR(car->wheel[3].brakeInput, allowed ? added : 0.0, 1e-5) << handbrake;
        EXPECT_EQ(car->wheel[0].brakeInput, 0.0f);
        EXPECT_EQ(car->stabilityActive, allowed ? 2 : 0) << handbrake;
        // The lock prevention still scales the braking wheel: with full grip its factor is 1 - slip
        // beyond the threshold times the gain, here 1.
        EXPECT_NEAR(car->wheel[2].brakeInput, 0.4, 1e-6) << handbrake;
    }
}

TEST_F(CarBodyTest, ComputerCarsSlideWhenTheYawOutrunsTheSideForce) {
    car->driverKind = 1;
    for (auto& t : car->params.tyreSet) t.baseForce = 4000.0f;
    float G = 0.0f;
    for (int i = 0; i < 4; ++i) G += tyreSetFor(car->params, i, 0).baseForce;
    ASSERT_GT(G, 0.0f);
    const struct {
        float speed, side, yawRate, lateral;
    } cases[] = {{20, 0, 0.5f, -4}, {6, 3, 0.5f, -1}, {12, -9, 0.4f, -2}, {5, 0, 0.5f, -1}, {20, 0, 0.5f, 4}};
    for (const auto& k : cases) {
        car->speed = k.speed;
        car->sideSpeed = k.side;
        car->yawRate = k.yawRate;
        car->lateralAccel = k.lateral;
        car->steer = 0.0f;
        carSlideMeasures(*car);
        const double v = std::hypot(double(k.speed), double(k.side));
        const double o = v * k.yawRate;
        const double slide = (v >= 6.9444437 && o * k.lateral < 0) ? std::max(0.0, std::fabs(o) - std::fabs(k.lateral)) * 2 / G : 0.0;
        EXPECT_NEAR(car->slide, slide, 1e-6 + slide * 1e-5) << k.speed << " " << k.side;
    }
}

TEST_F(CarBodyTest, LockPreventionEasesAWheelSlippingPastItsPeak) {
    for (auto& set : car->params.tyreSet) set.slipVelocityModel = 0;
    const TyreData& set = tyreSetFor(car->params, 0, 0);
    const float threshold = set.positivePeakSlip * car->params.absScale[0];
    for (const float over : {-0.1f, 0.0f, 0.05f, 0.2f, 5.0f}) {
        for (auto& w : car->wheel) {
            w.brakeInput = 0.0f;
            w.gripLimit = 1.0f / car->params.brakeRadius[0];  // grip carries exactly the brake torque
        }
        car->wheel[0].brakeInput = 0.5f;
        car->wheel[0].slipRatio = threshold + over;
        carBrakeAids(*car, TcsParams{}, false, false);
        const double f = std::clamp(1.0 - car->params.absK[0] * 1.0 * over, 0.0, 1.0);
        EXPECT_NEAR(car->wheel[0].brakeInput, f == 0 ? 0.001 : 0.5 * f, 1e-5) << over;
    }
}

}  // namespace
