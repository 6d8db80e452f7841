// The computer driver on the 3000 m loop's racing lines (two 1000 m straights along x, two half
// circles of radius 500 / pi turning left), with a car whose grip, brakes and tyres are set here
// by hand: corner speeds, braking points, steering toward the point ahead, the speed control,
// recovery, backing away, passing and the grid revs, each against the formulas evaluated here
// in double, and laps of the loop by a car that moves as its outputs say; in the game threads'
// arithmetic mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "quiet_race_fixture.h"
#include "course_fixture.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"
#include "game/dynamics/course_road.h"

using namespace dynamics;

// A named namespace: the tests of this target are built as one unit.
namespace aitest {

constexpr double kKmh = 1.0 / 3.6;
const double kDeg = kPi / 180.0;
constexpr float kDt = 1.0f / 60.0f;
const double kEast = -kPi / 2;  // the first straight's heading

class AiRace : public RaceWithoutExtras {
public:
    const TyreWearSettings& tyreWear() const override { return wear; }
    int offRoadMarks() const override { return 0; }
    int startMode() const override { return 0; }
    int courseSurface() const override { return surface; }
    bool pitLanesApply() const override { return true; }
    const CourseRoadView& road() const override { return lines->road; }
    float courseDistanceOf(const CarDynamics& c) const override { return c.courseDistance; }
    int lineSample(float, float[3], float&, int32_t&) const override { return 0; }
    bool pitStart(int, float[3], float&, int32_t&) const override { return false; }
    int checkpointCount() const override { return 1; }
    float checkpointDistance(int) const override { return 0.0f; }
    float courseLength() const override { return 3000.0f; }
    const DriverLines* racingLines() const override { return lines; }
    uint32_t raceClockMs() const override { return clockMs; }
    void contactFlags(const CarDynamics&, bool& f, bool& r) const override { f = front, r = rear; }

    TyreWearSettings wear{};
    const DriverLines* lines = nullptr;
    int surface = 0;
    uint32_t clockMs = 10000;
    bool front = false, rear = false;
};

const AiRace* gRace = nullptr;
const CarRaceContext* testRaceQuery(RaceLink) { return gRace; }

// The car's figures: front grip 9, rear 8 (x surface grip 1), peak slip angle 0.12 rad, braking
// grip 1.1 x load factor 0.9 x camber grip 0.95, top speed 70 m/s.
constexpr double kFrontGrip = 9.0, kRearGrip = 8.0, kPeak = 0.12, kTop = 70.0;
constexpr double kPeakMu = 1.1, kLoadFactor = 0.9, kCamber = 0.95, kBrakeFigure = 0.02;

class CarAiTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto c = loop3000();
        coursebuild::addLoopLines(c, 1000.0f, 500.0f);
        load(c);
        car.reset(new CarDynamics());
        std::memset(static_cast<void*>(car.get()), 0, sizeof(CarDynamics));
        CarDynamicsParams& p = car->params;
        for (int s = 0; s < 6; ++s) {
            TyreData& t = p.tyreSet[s];
            t.baseForce = float(s < 3 ? kFrontGrip : kRearGrip);
            for (auto& g : t.surfaceGrip) g = 1.0f;
            t.peakAngle = float(kPeak);
            t.peakMu = float(kPeakMu);
            // Grip falls with load: 0.9 at the 30000 the braking reads (half the weight over the
            // front tyre's width).
            t.load.x[0] = 0.0f, t.load.x[1] = 60000.0f;
            t.load.y[0] = 1.0f, t.load.y[1] = float(2 * kLoadFactor - 1.0);
            t.load.link(2);
        }
        for (int s = 0; s < kSurfaceKinds; ++s) p.tyreIndex[0][s] = 0, p.tyreIndex[1][s] = 3;
        p.camberGrip[0] = p.camberGrip[1] = float(kCamber);
        p.brakeFigure = float(kBrakeFigure);
        p.weightForce = 12000.0f;
        p.gearbox.tyreWidth[0] = 0.2f;
        p.topSpeed = float(kTop);
        p.bodyFront = 2.0f, p.bodyRear = 2.0f, p.width = 1.8f;
        for (auto& w : car->wheel) w.wearGrip = 1.0f;
        car->stepTime = kDt;
        car->driverKind = 1;
        car->racePosition = 1;
        car->gear = 3;
        carAiSetSkill(car->driver, carAiBuiltInSkill(0));
        car->driver.frontGripShare = 0.6f;
        gRace = &race;
        carAi::setRaceQuery(testRaceQuery);
    }
    void TearDown() override {
        carAi::setRaceQuery(nullptr);
        gRace = nullptr;
    }
    void load(const coursebuild::Course& c) {
        course_ = std::make_unique<LoadedCourse>(coursebuild::build(c));
        ASSERT_TRUE(course_->relocate());
        lines_ = DriverLines{};
        carAi::attachRacingLines(lines_, course_->block, courseRoadView(course_->block));
        race.lines = &lines_;
    }
    // The car on the first straight at distance x, y metres left of the centre line, moving
    // along it at v.
    void place(double x, double left, double v, double heading = kEast) {
        car->position[0] = float(x);
        car->position[1] = float(left);
        car->courseDistance = float(x);
        car->yaw = float(heading);
        car->speed = float(v);
        car->velocity[0] = float(-std::sin(heading) * v);
        car->velocity[1] = float(std::cos(heading) * v);
    }
    void start(int line = 6) { carAi::chooseStartLine(*car, race, line); }
    // The look-ahead of the skill record at speed v (later than 2 s into the race).
    double lookAhead(double v) const {
        const CarDriverState& d = car->driver;
        return d.lookAheadNear + (d.lookAheadFar - d.lookAheadNear) * std::min(1.0, v * d.lookAheadRate);
    }

    std::unique_ptr<LoadedCourse> course_;
    DriverLines lines_;
    AiRace race;
    std::unique_ptr<CarDynamics> car;
    GameFpMode fp_;
};

// The speed a corner of radius r and bank b is taken at, from the car's figures above.
double cornerModel(double r, double bank, double aero, double scale, double offsetKmh, double wearFront = 1.0,
                   double wearRear = 1.0) {
    const double c = 0.6 * kFrontGrip * wearFront + 0.4 * kRearGrip * wearRear;
    double f = c * std::fabs(r);
    if (r > 0 && bank < 0) f /= 1 + std::sin(bank);
    if (r < 0 && bank > 0) f /= 1 - std::sin(bank);
    double q2 = f;
    for (int i = 0; i < 2; ++i) q2 = f * (1 + aero * q2);
    return std::clamp(offsetKmh * kKmh + std::sqrt(q2) * scale, 20 * kKmh, kTop);
}

TEST_F(CarAiTest, CornerSpeedFollowsRadiusBankGripAndAero) {
    course::LinePoint& p = lines_.points[6][1];
    const struct {
        double radius, bank, aero, scale;
        int offsetKmh;
        double wearFront, wearRear;
        bool raceWear;
    } cases[] = {
        {100, 0, 0, 1, 0, 1, 1, false},          // sqrt(8.6 x 100)
        {-100, 0, 0, 1, 0, 1, 1, false},         // a right-hander as fast
        {100, -0.1, 0, 1, 0, 1, 1, false},       // banked toward the inside of a left-hander
        {-100, 0.1, 0, 1, 0, 1, 1, false},       // and of a right-hander
        {100, 0.1, 0, 1, 0, 1, 1, false},        // banked the other way: no change
        {100, 0, 0.002, 1, 0, 1, 1, false},      // downforce
        {100, 0, 0, 0.9, -10, 1, 1, false},      // the skill's scale and the point's offset
        {0.5, 0, 0, 1, 0, 1, 1, false},          // at least 20 km/h
        {5000, 0, 0, 1, 0, 1, 1, false},         // at most the top speed
        {100, 0, 0, 1, 0, 0.5, 0.8, true},       // worn tyres in a race with wear
        {100, 0, 0, 1, 0, 0.5, 0.8, false},      // worn tyres count only with wear
    };
    for (const auto& k : cases) {
        p.radius = float(k.radius);
        p.bank = float(k.bank);
        p.speedOffset = int8_t(k.offsetKmh);
        car->driver.aeroFactor = float(k.aero);
        car->driver.cornerScale = float(k.scale);
        car->driver.cornerOffset = 0.0f;
        car->wheel[0].wearGrip = car->wheel[1].wearGrip = float(k.wearFront);
        car->wheel[2].wearGrip = car->wheel[3].wearGrip = float(k.wearRear);
        race.wear.maxWear = k.raceWear ? 100.0f : 0.0f;
        const double expected = k.raceWear ? cornerModel(k.radius, k.bank, k.aero, k.scale, k.offsetKmh, k.wearFront, k.wearRear)
                                           : cornerModel(k.radius, k.bank, k.aero, k.scale, k.offsetKmh);
        EXPECT_NEAR(carAi::cornerSpeed(*car, race, 6, 1), expected, 1e-3 * expected) << k.radius << " " << k.bank;
    }
}

TEST_F(CarAiTest, StartTakesTheNearestLineAndTheCornerAhead) {
    const struct {
        double left;
        int line;
    } cases[] = {{0, 6}, {2.4, 2}, {-2.4, 1}, {150, 6}};
    for (const auto& k : cases) {
        place(300, k.left, 20);
        carAi::chooseStartLine(*car, race, -1);
        EXPECT_EQ(car->driver.line, k.line) << k.left;
        EXPECT_EQ(car->driver.lineBlend, 0.0f);
        EXPECT_EQ(car->driver.gearHint, 255);
    }
    place(300, 0, 20);
    start();
    // Between point 0 (a straight) and point 1, which starts the half circle.
    EXPECT_EQ(car->driver.section, 1);
    EXPECT_EQ(car->driver.segmentKind, 0);
    EXPECT_EQ(car->driver.nextKind, 1);
    EXPECT_NEAR(car->driver.nextSpeed, cornerModel(500 / kPi, 0, 0, 1, 0), 0.05);  // banked outward: no change
    // Driving on past point 1 the corner becomes the segment and the next straight is ahead.
    place(510, 0, 20);
    carAi::followLine(*car, race);
    EXPECT_EQ(car->driver.section, 2);
    EXPECT_EQ(car->driver.segmentKind, 1);
    EXPECT_EQ(car->driver.nextKind, 0);
    EXPECT_EQ(car->driver.nextSpeed, float(kTop));
    // Started inside the corner, the corner is the segment.
    place(600, 0, 20);
    start();
    EXPECT_EQ(car->driver.section, 2);
    EXPECT_EQ(car->driver.segmentKind, 1);
    EXPECT_NEAR(car->driver.segmentSpeed, cornerModel(500 / kPi, 0, 0, 1, 0), 0.05);
}

TEST_F(CarAiTest, ThePitLanesHoldTheirSpeedLimits) {
    // In the pit lane: 20 km/h, braking from above it.
    place(100, -3, 10);
    start(4);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.limitFlag, 1);
    EXPECT_EQ(car->driver.throttle, 0.0f);
    EXPECT_EQ(car->driver.brake, 1.0f);
    place(100, -3, 20 * kKmh - 2 * kKmh);
    carAi::drive(*car, race);
    EXPECT_NEAR(car->driver.throttle, 0.75, 1e-5);
    // Between 18 and 28 km/h the throttle falls twice as fast as the speed rises over 18 km/h.
    for (const double kmh : {18.5, 19.0, 20.0}) {
        place(100, -3, kmh * kKmh);
        carAi::drive(*car, race);
        EXPECT_NEAR(car->driver.throttle, std::max(0.0, 0.75 - 2 * (kmh - 18) * kKmh), 1e-5) << kmh;
        EXPECT_EQ(car->driver.brake, 0.0f) << kmh;
    }
    // The way in along the boxes (whose distances run 2600..3400 m, past the start line), from
    // 100 m to 450 m: beside the boxes up to the third from the lane's end the skill's pit speed
    // (80 km/h) + 2 km/h as a corner, with the corner push; beyond it the line's own targets.
    auto c = loop3000();
    coursebuild::addLoopLines(c, 1000.0f, 500.0f);
    coursebuild::LinePoint in[2];
    in[0].x = 100, in[1].x = 450;
    for (auto& p : in) p.y = -1, p.heading = kEast;  // 1 m right of the centre
    c.lines[3] = {in[0], in[1]};
    load(c);
    const double limit = 82 * kKmh + 20 * kKmh;
    const struct {
        double x, v, throttle;
        int flag;
    } cases[] = {{150, 28, std::clamp(0.75 - 0.5 * (28 - (limit - 2 * kKmh)), 0.0, 1.0), 1}, {350, 28, 1.0, 0}};
    for (const auto& k : cases) {
        place(k.x, -1, k.v);
        start(3);
        car->driver.speedScale = 0.5f;  // not on the way into the pit
        carAi::drive(*car, race);
        EXPECT_NEAR(car->driver.throttle, k.throttle, 1e-4) << k.x;
        EXPECT_EQ(car->driver.limitFlag, k.flag) << k.x;
    }
}

TEST_F(CarAiTest, BrakesWhereTheBrakingDistanceMeetsTheCorner) {
    const double v = 50.0;
    place(100, 0, v);
    start();
    const double u = car->driver.nextSpeed;
    const course::LinePoint& corner = lines_.points[6][1];
    // Braking distance per (m/s)^2 from the front tyres' grip: 1 / (2 g mu).
    const double e = 1.0 * kLoadFactor * kPeakMu * kCamber;
    const double b = (v * v - u * u) * std::max(1 / (2 * 9.8 * e), kBrakeFigure) * (1 - std::sin(corner.slope));
    const struct {
        double gap;  // to the braking point
        int reason, kind;
        double factor;
    } cases[] = {{80, 0, 0, 1}, {30, 1, 0, 1}, {1, 1, 0, 1}, {-1, 2, 3, 1}};
    for (const auto& k : cases) {
        place(corner.distance - b - k.gap, 0, v);
        start();
        EXPECT_NEAR(carAi::followLine(*car, race), k.factor, 1e-6) << k.gap;
        EXPECT_EQ(car->driver.speedReason, k.reason) << k.gap;
        EXPECT_EQ(car->driver.segmentKind, k.kind) << k.gap;
    }
    // A braking timing above 1 lifts ahead of the point by the share beyond 1.
    place(corner.distance - b - 0.25 * b * 0.5, 0, v);
    start();
    car->driver.brakeTiming = 1.25f;
    EXPECT_NEAR(carAi::followLine(*car, race), 0.5, 2e-3);
    // The speed scale of the race's percentages multiplies every throttle.
    place(100, 0, 20);
    start();
    car->driver.speedScale = 0.8f;
    EXPECT_NEAR(carAi::followLine(*car, race), 0.8, 1e-6);
}

TEST_F(CarAiTest, SpeedControlByTheSegmentBeingDriven) {
    const struct {
        int kind;
        double v, u, gain;
    } cases[] = {{3, 30, 20, -2},   {3, 20, 20, -2},  {3, 10, 20, -2}, {4, 21, 20, -1},
                 {4, 19.5, 20, -1}, {1, 25, 20, -0.5}, {1, 20, 20, -0.5}, {2, 12, 20, -0.5}};
    for (const auto& k : cases) {
        place(100, 0, k.v);
        start();
        car->driver.segmentKind = uint8_t(k.kind);
        car->driver.segmentSpeed = car->driver.nextSpeed = float(k.u);
        car->driver.nextKind = 0;
        carAi::drive(*car, race);
        // In a corner the skill's push (20 km/h, from its first frame) is added.
        const double u = k.u + (k.kind <= 2 ? 20 * kKmh : 0);
        const double t = std::clamp(0.75 + k.gain * std::clamp(k.v - (u - 2 * kKmh), -10 * kKmh, 10 * kKmh), 0.0, 1.0);
        EXPECT_NEAR(car->driver.throttle, t, 1e-5) << k.kind << " " << k.v;
        EXPECT_EQ(car->driver.brake, t == 0 && u < k.v ? 1.0f : 0.0f) << k.kind << " " << k.v;
        EXPECT_EQ(car->driver.shiftHold, t > 0 && t < 1 ? 12 : 0) << k.kind << " " << k.v;
    }
    // On a straight the throttle is full.
    place(100, 0, 20);
    start();
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.throttle, 1.0f);
    EXPECT_EQ(car->driver.brake, 0.0f);
}

TEST_F(CarAiTest, SteersTowardThePointAheadByTheYawRateWanted) {
    car->driver.steerRate = 100.0f;  // the target at once
    const struct {
        double left, yawRate;
        int surface;
    } cases[] = {{1, 0, 0}, {-1, 0, 0}, {1, -0.05, 0}, {1, -0.5, 0}, {-0.3, 0.01, 0}, {8, 0, 0}, {8, 0, 2}};
    for (const auto& k : cases) {
        const double v = 20;
        place(100, k.left, v);
        start();
        car->yawRate = float(k.yawRate);
        race.surface = k.surface;
        carAi::drive(*car, race);
        // The target on the centre line a look-ahead further, seen from the car.
        const double a = lookAhead(v);
        const double right = k.left;  // the centre line lies to the right of a car left of it
        const double w = -2 * v * right / (a * a + k.left * k.left);
        double c = 0;
        if (w > 0 && k.yawRate < w) c = (w - k.yawRate) * car->driver.steerGain;
        if (w < 0 && k.yawRate > w) c = -(k.yawRate - w) * car->driver.steerGain;
        if (k.surface != 2) c = std::clamp(c, -kPeak, kPeak);
        EXPECT_NEAR(car->driver.steer, std::clamp(c, -45 * kDeg, 45 * kDeg), 1e-4) << k.left << " " << k.yawRate;
    }
    // Shorter look-aheads in the pit box (5 m) and leaving it at the pit speed (20 m).
    const struct {
        int state, limit;
        double a;
    } nearer[] = {{3, 0, 5}, {4, 1, 20}, {4, 0, lookAhead(20)}, {2, 1, lookAhead(20)}};
    race.surface = 0;
    for (const auto& k : nearer) {
        place(100, 1, 20);
        start();
        car->raceState = uint8_t(k.state);
        car->driver.limitFlag = uint8_t(k.limit);
        car->driverKind = 0;
        car->yawRate = 0.0f;
        carAi::drive(*car, race);
        const double w = -2 * 20 * 1 / (k.a * k.a + 1);
        EXPECT_NEAR(car->driver.steer, std::max(w * car->driver.steerGain, -kPeak), 1e-4) << k.state << " " << k.limit;
    }
    car->raceState = 0;
    car->driverKind = 1;
    // The skill's steering rate limits each frame's movement.
    car->driver.steerRate = float(90 * kDeg);
    place(100, 3, 20);
    start();
    car->yawRate = 0.0f;
    carAi::drive(*car, race);
    EXPECT_NEAR(car->driver.steer, -90 * kDeg * kDt, 1e-6);
    // Beyond the tyres' peak angle the throttle is cut and the brakes come on above first gear.
    place(100, 8, 20);
    start();
    car->driver.steerRate = 100.0f;
    car->driver.saturationThrottleCut = 0.2f;
    car->driver.saturationBrake = 0.1f;
    carAi::drive(*car, race);
    const double a = lookAhead(20);
    const double ratio = 2 * 20 * 8 / (a * a + 64) * car->driver.steerGain / kPeak;
    ASSERT_GT(ratio, 1.0);
    EXPECT_NEAR(car->driver.throttle, std::max(0.0, 1 - (ratio - 1) * car->driver.saturationThrottleCut), 1e-4);
    EXPECT_NEAR(car->driver.brake, std::min(1.0, (ratio - 1) * car->driver.saturationBrake), 1e-4);
}

// During the race's first 2 s the look-ahead reaches up to 40 m further, less as the clock runs;
// a point nearer than 5 m is never the target: the look-ahead grows a metre at a time.
TEST_F(CarAiTest, TheLookAheadReachesFurtherAtTheStartAndNeverNearerThanFiveMetres) {
    car->driver.steerRate = 100.0f;  // the target at once
    const double v = 20;
    const struct {
        uint32_t ms;
        double extra;
    } clocks[] = {{0, 40}, {500, 30}, {1999, 0.02}, {2000, 0}, {9000, 0}};
    for (const auto& k : clocks) {
        place(100, 1, v);
        start();
        car->yawRate = 0.0f;
        race.clockMs = k.ms;
        carAi::drive(*car, race);
        const double a = lookAhead(v) + k.extra;
        const double w = -2 * v * 1 / (a * a + 1);
        EXPECT_NEAR(car->driver.steer, std::max(w * car->driver.steerGain, -kPeak), 1e-5) << k.ms;
    }
    // A look-ahead of 2.5 m, 0.2 m beside the line: the point taken lies 5.5 m ahead.
    race.clockMs = 10000;
    const double slow = 2;
    place(100, 0.2, slow);
    start();
    car->yawRate = 0.0f;
    car->driver.lookAheadNear = car->driver.lookAheadFar = 2.5f;
    carAi::drive(*car, race);
    const double w = -2 * slow * 0.2 / (5.5 * 5.5 + 0.04);
    EXPECT_NEAR(car->driver.steer, w * car->driver.steerGain, 1e-5);
}

// Backing away, the car turns back to its line once the error is within the threshold: 10 degrees
// moving forward, widening to 60 degrees as it reverses up to 30 km/h.
TEST_F(CarAiTest, BackingAwayEndsWithinAThresholdThatWidensWithReverseSpeed) {
    const struct {
        double kmh, error;
        int mode;
    } cases[] = {
        {4, 15, 1},    // forward: 10 degrees
        {4, 8, 0},     // within it, moving forward above 3 km/h: the line again
        {-15, 20, 2},  // 35 degrees at 15 km/h backwards: recovery
        {-15, 40, 1},
        {-40, 50, 2},  // 60 degrees beyond 30 km/h
    };
    for (const auto& k : cases) {
        place(300, 0, k.kmh * kKmh, kEast + k.error * kDeg);
        start();
        car->driver.mode = 1;
        car->driver.steerRate = 100.0f;
        carAi::drive(*car, race);
        EXPECT_EQ(car->driver.mode, k.mode) << k.kmh << " " << k.error;
    }
}

// The car ahead adds 20 m x danger to the braking distance, but not while a line change is held.
TEST_F(CarAiTest, TheDangerAheadBrakesEarlierOnlyWhileNoLineChangeIsHeld) {
    const double v = 50.0;
    place(100, 0, v);
    start();
    const double u = car->driver.nextSpeed;
    const course::LinePoint& corner = lines_.points[6][1];
    const double e = 1.0 * kLoadFactor * kPeakMu * kCamber;
    const double b = (v * v - u * u) * std::max(1 / (2 * 9.8 * e), kBrakeFigure) * (1 - std::sin(corner.slope));
    const struct {
        double gap;
        int hold, reason, kind;
    } cases[] = {{60, 0, 1, 0}, {60, 5, 0, 0}, {15, 0, 2, 3}, {15, 5, 1, 0}};
    for (const auto& k : cases) {
        place(corner.distance - b - k.gap, 0, v);
        start();
        car->driver.danger = 1.0f;
        car->driver.lineChangeHold = uint16_t(k.hold);
        carAi::followLine(*car, race);
        EXPECT_EQ(car->driver.speedReason, k.reason) << k.gap << " " << k.hold;
        EXPECT_EQ(car->driver.segmentKind, k.kind) << k.gap << " " << k.hold;
    }
}

TEST_F(CarAiTest, ATargetBehindStartsARecoveryAtFiftyKmh) {
    place(300, 0, 10, -kEast);  // facing back down the straight
    start();
    car->driver.steerRate = 100.0f;
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.mode, 2);
    // The recovery drives for 50 km/h with gain 0.5 and steers a point 40 m ahead.
    const double t = std::clamp(0.75 - 0.5 * std::clamp(10 - (50 - 2) * kKmh, -10 * kKmh, 10 * kKmh), 0.0, 1.0);
    carAi::drive(*car, race);
    EXPECT_NEAR(car->driver.throttle, t, 1e-5);
    EXPECT_NEAR(std::fabs(car->driver.steer), kPeak, 1e-5);  // beyond 80 degrees: the full peak angle
    // Back on course above 30 km/h and within 40 degrees it follows the line again.
    place(300, 0, 40 * kKmh);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.mode, 0);
}

TEST_F(CarAiTest, AFrontContactWithTheTargetBesideBacksAwayAndReturns) {
    // Nose against a wall, the line 90 degrees to the right.
    place(300, 30, 0.5 * kKmh, 0.0);
    start();
    car->driver.mode = 2;
    car->driver.steerRate = 100.0f;
    race.front = true;
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.mode, 1);
    race.front = false;
    place(300, 30, -5 * kKmh, 0.0);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.reverseRequest, 1);
    EXPECT_EQ(car->driver.throttle, 1.0f);
    // Reversing, the steering turns the other way: the error (-162 degrees) x 1.5, at most 30
    // degrees, negated.
    EXPECT_NEAR(car->driver.steer, 30 * kDeg, 1e-5);
    // Turned toward the point 10 m ahead and moving forward above 3 km/h it drives the line again.
    place(300, 30, 4 * kKmh, std::atan2(-10.0, -30.0));
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.mode, 0);
}

TEST_F(CarAiTest, NeighboursAndDangerFromTheCarsAround) {
    const struct {
        float f, l;
        int cells[8];
    } cases[] = {
        {10, 0.2f, {2, 0, 1, 0, 0, 0, 0, 0}},   // ahead, a little right
        {10, -3, {0, 2, 0, 0, 0, 0, 0, 0}},     // ahead-left
        {-10, 3, {0, 0, 0, 0, 0, 0, 2, 0}},     // behind-right
        {-10, -0.5f, {0, 0, 0, 0, 0, 1, 0, 2}}, // behind, a little left
        {1, -2, {0, 1, 0, 2, 0, 0, 0, 0}},      // beside on the left, a little ahead
        {-1, 2, {0, 0, 0, 0, 2, 0, 1, 0}},      // beside on the right, a little behind
    };
    for (const auto& k : cases) {
        carAi::clearNeighbours(*car);
        carAi::markNeighbour(*car, 12.0f, k.f, k.l, 4.0f, 4.0f, 1.8f);
        for (int c = 0; c < 8; ++c) EXPECT_EQ(car->driver.neighbours[c], k.cells[c]) << k.f << " " << k.l << " " << c;
    }
    carAi::clearNeighbours(*car);
    carAi::markNeighbour(*car, 25.0f, 10, 0, 4.0f, 4.0f, 1.8f);
    for (uint8_t c : car->driver.neighbours) EXPECT_EQ(c, 0);
    const struct {
        float gap, closing, danger;
    } danger[] = {{4, 12, 1}, {4, 10, 0.5f}, {20, 5, 0}, {14, 5, 0.5f}, {1.5f, 0.2f, 0.25f}, {3, 0.2f, 0}};
    for (const auto& k : danger) {
        carAi::clearNeighbours(*car);
        carAi::markDanger(*car, k.gap, k.closing);
        EXPECT_EQ(car->driver.danger, k.danger) << k.gap << " " << k.closing;
    }
    carAi::markDanger(*car, 1.0f, 0.2f);
    carAi::markDanger(*car, 20.0f, 0.2f);
    EXPECT_EQ(car->driver.danger, 0.25f);  // the largest stays
}

TEST_F(CarAiTest, PassesOnAFreeSideOrLosesItsThrottle) {
    // Closing on a slower car with every passing side taken: no throttle left.
    place(100, 0, 30);
    start();
    carAi::clearNeighbours(*car);
    carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
    carAi::markNeighbour(*car, 6.0f, 6, -3, 4.0f, 4.0f, 1.8f);
    carAi::markNeighbour(*car, 6.0f, 6, 3, 4.0f, 4.0f, 1.8f);
    carAi::markDanger(*car, 4.0f, 12.0f);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 6);
    EXPECT_EQ(car->driver.throttle, 0.0f);
    // With the left free and a left-hander ahead it takes the left line (line 2 before the swap).
    place(100, 0, 30);
    start();
    carAi::clearNeighbours(*car);
    carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
    carAi::markDanger(*car, 4.0f, 12.0f);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 2);
    EXPECT_EQ(car->driver.previousLine, 6);
    EXPECT_EQ(car->driver.lineBlend, 1.0f);
    EXPECT_EQ(car->driver.lineChangeHold, 30);
    // Closing on its braking point it keeps its line and only lifts.
    {
        const double v = 50;
        place(100, 0, v);
        start();
        const double u = car->driver.nextSpeed;
        const double b = (v * v - u * u) / (2 * 9.8 * kLoadFactor * kPeakMu * kCamber);
        place(lines_.points[6][1].distance - b - 20 - 30, 0, v);  // the danger adds 20 m
        start();
        carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
        carAi::markDanger(*car, 4.0f, 3.0f);  // 0.5
        carAi::drive(*car, race);
        EXPECT_EQ(car->driver.speedReason, 1);
        EXPECT_EQ(car->driver.line, 6);
        EXPECT_NEAR(car->driver.throttle, 0.5, 1e-6);
    }
    // Where line 5 swaps the sides, the left line is line 1.
    place(400, 0, 30);
    start();
    carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
    carAi::markDanger(*car, 4.0f, 12.0f);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 1);
    // A car beside on the left, none ahead: it moves over to the right line.
    place(100, 0, 30);
    start();
    carAi::markNeighbour(*car, 3.0f, 1, -2, 4.0f, 4.0f, 1.8f);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 1);
    // Boxed in on both sides it stays.
    place(100, 0, 30);
    start();
    carAi::markNeighbour(*car, 3.0f, 1, -2, 4.0f, 4.0f, 1.8f);
    carAi::markNeighbour(*car, 3.0f, 1, 2, 4.0f, 4.0f, 1.8f);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 6);
    // With nobody around it goes back to the main line.
    place(100, -2.5, 30);
    start(1);
    carAi::clearNeighbours(*car);
    carAi::drive(*car, race);
    EXPECT_EQ(car->driver.line, 6);
}

// With no corner ahead a car closing on another passes on the left, unless it is driving a corner
// flat out that is not a left-hander (reason 3); then on the right, unless in a left-hander
// (reason 4).
TEST_F(CarAiTest, WithAStraightAheadItPassesLeftUnlessTheCornerItDrivesSaysRight) {
    const struct {
        int segmentKind;  // 0 a straight (no reason), 1 a left-hander flat out (4), 2 another corner (3)
        float side;       // where the car ahead is: its ahead-left or ahead-right cell is taken
        int line;
    } cases[] = {
        {0, 0.1f, 2},   // left free: left
        {0, -0.1f, 1},  // left taken: right
        {2, 0.1f, 6},   // reason 3 keeps off the left, the right is taken
        {2, -0.1f, 1},  // reason 3: right
        {1, 0.1f, 2},   // reason 4: left
        {1, -0.1f, 6},  // reason 4 keeps off the right
    };
    for (const auto& k : cases) {
        place(100, 0, 30);
        start();
        car->driver.nextKind = 0;
        car->driver.nextSpeed = float(kTop);
        car->driver.segmentKind = uint8_t(k.segmentKind);
        car->driver.segmentSpeed = 1000.0f;  // flat out
        carAi::clearNeighbours(*car);
        carAi::markNeighbour(*car, 6.0f, 6, k.side, 4.0f, 4.0f, 1.8f);
        carAi::markDanger(*car, 4.0f, 12.0f);
        carAi::drive(*car, race);
        EXPECT_EQ(car->driver.line, k.line) << k.segmentKind << " " << k.side;
    }
}

// After a pass the car holds its new line for 30 frames, then, with the road clear, goes back to
// the main line.
TEST_F(CarAiTest, APassingCarReturnsToTheMainLineOnceItsHoldRunsOut) {
    place(100, 0, 30);
    start();
    carAi::clearNeighbours(*car);
    carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
    carAi::markDanger(*car, 4.0f, 12.0f);
    carAi::drive(*car, race);
    ASSERT_EQ(car->driver.line, 2);
    ASSERT_EQ(car->driver.lineChangeHold, 30);
    for (int frame = 1; frame <= 30; ++frame) {
        place(100, 0, 30);
        carAi::clearNeighbours(*car);
        car->driver.danger = 0.0f;
        carAi::drive(*car, race);
        EXPECT_EQ(car->driver.line, frame < 30 ? 2 : 6) << "frame " << frame;
    }
    EXPECT_EQ(car->driver.lineChangeHold, 30) << "the way back is a change too";
}

TEST_F(CarAiTest, PassingStartsLaterForCarsFurtherBack) {
    const struct {
        int position;
        uint32_t ms;
        int line;
    } cases[] = {{1, 5099, 6}, {1, 5100, 2}, {6, 5599, 6}, {6, 5600, 2}, {9, 5599, 6}, {9, 5600, 2}};
    for (const auto& k : cases) {
        place(100, 0, 30);
        start();
        car->racePosition = uint8_t(k.position);
        race.clockMs = k.ms;
        carAi::markNeighbour(*car, 6.0f, 6, 0.1f, 4.0f, 4.0f, 1.8f);
        carAi::markDanger(*car, 4.0f, 12.0f);
        carAi::drive(*car, race);
        EXPECT_EQ(car->driver.line, k.line) << k.position << " " << k.ms;
    }
}

TEST_F(CarAiTest, LineChangesFallBackOrAreRefused) {
    auto c = loop3000();
    coursebuild::addLoopLines(c, 1000.0f, 500.0f);
    c.hasLine[3] = c.hasLine[7] = c.hasLine[1] = false;
    load(c);
    place(100, 0, 20);
    start();
    const struct {
        int asked, line;
    } cases[] = {{7, 6}, {1, 6}, {2, 2}, {6, 6}, {12, 6}, {3, -1}, {0, -1}, {5, -1}};
    for (const auto& k : cases) {
        car->driver.line = 6;
        EXPECT_EQ(carAi::changeLine(*car, race, k.asked, false), k.line >= 0 ? 1 : 0) << k.asked;
        EXPECT_EQ(car->driver.line, k.line >= 0 ? k.line : 6) << k.asked;
    }
    // A race state whose line is missing is not entered.
    car->raceState = 0;
    car->driverKind = 0;
    EXPECT_EQ(carEnterPitLane(*car), 0);
    EXPECT_EQ(car->raceState, 0);
    EXPECT_EQ(carEnterPitBox(*car), 1);
    EXPECT_EQ(car->raceState, 3);
    EXPECT_EQ(car->driver.line, 4);
}

TEST_F(CarAiTest, RaceStatesOnAScriptedPitStopAndFinish) {
    car->driverKind = 0;
    const struct {
        int (*setter)(CarDynamics&);
        int state;
        int line;
    } script[] = {{carStartAutoDrive, 1, 6}, {carClearRaceState, 0, 7}, {carEnterPitLane, 2, 3}, {carEnterPitBox, 3, 4},
                  {carLeavePitBox, 4, 3},    {carStartAutoDrive, 1, 6}, {carFinishDrive, 6, 6},  {carFinishPitDrive, 7, 6},
                  {carStopDrive, 8, 6}};
    for (const auto& k : script) {
        EXPECT_EQ(k.setter(*car), 1);
        EXPECT_EQ(car->raceState, k.state);
        EXPECT_EQ(car->driver.line, k.line);
    }
    EXPECT_NE(car->raceFlags & 0x08, 0);  // the pit lane's drive
}

TEST_F(CarAiTest, ComputerCarsAskForTheMainLineOnlyWhenLeavingThePit) {
    car->driverKind = 1;
    const struct {
        int state;
        int (*setter)(CarDynamics&);
        int line;  // 99: no line asked
    } cases[] = {{0, carStartAutoDrive, 99}, {3, carStartAutoDrive, 6}, {1, carStartAutoDrive, 99},
                 {0, carClearRaceState, 99}, {4, carClearRaceState, 6},  {5, carClearRaceState, 99}, {2, carClearRaceState, 6}};
    for (const auto& k : cases) {
        car->raceState = uint8_t(k.state);
        car->driver.line = 99;
        EXPECT_EQ(k.setter(*car), 1);
        EXPECT_EQ(car->driver.line, k.line) << k.state;
    }
}

TEST_F(CarAiTest, GridRevsHoldTheEngineBelowTheUpshift) {
    car->params.gearbox.shiftRpm[0] = 7000;
    car->params.engine.revLimitRpm = 8000;
    const struct {
        int position, rpm;
    } cases[] = {{1, 1000}, {1, 7000}, {3, 6500}, {9, 4000}, {1, 9000}};
    for (const auto& k : cases) {
        car->racePosition = uint8_t(k.position);
        car->rpm = int16_t(k.rpm);
        car->clutchEngage = 1.0f;
        carAi::holdRevs(*car, 5);
        const double p = std::min(k.position, 6);
        EXPECT_NEAR(car->driver.throttle, std::clamp(0.625 - 0.002 * p - 2.0 * (k.rpm - 7000) / 8000.0, 0.0, 1.0), 1e-6);
        EXPECT_EQ(car->clutchEngage, 0.0f);
    }
    // Longer before the start: the throttle rises below 3/4 of the upshift and falls from 15/16.
    car->racePosition = 2;
    car->driver.throttle = 0.5f;
    const struct {
        int rpm;
        double change;
    } steps[] = {{5000, (5 - 0.4) / 60}, {6000, (5 - 0.4) / 60}, {6600, -(10 - 0.8) / 60}, {6000, -(10 - 0.8) / 60},
                 {5200, (5 - 0.4) / 60}};
    double t = 0.5;
    for (const auto& k : steps) {
        car->rpm = int16_t(k.rpm);
        carAi::holdRevs(*car, 60);
        t = std::clamp(t + k.change, 0.0, 1.0);
        EXPECT_NEAR(car->driver.throttle, t, 1e-5) << k.rpm;
    }
}

TEST_F(CarAiTest, GearHintForTheSpeedAhead) {
    // Four gears that reach 10, 18, 26 and 40 m/s at 500 rpm below the 6500 rpm upshift.
    GearCalc& g = car->params.gearbox;
    g.gearCount = 4;
    g.shiftRpm[0] = 6500;
    const double tops[4] = {10, 18, 26, 40};
    for (int i = 0; i < 4; ++i) g.ratioOverRadius[i + 1] = float(6000 * 2 * kPi / 60 / tops[i]);
    const struct {
        int kind;
        double segment, next, v;
        int hint, braking;
    } cases[] = {{3, 30, 15, 25, 2, 1}, {3, 30, 15, 14, 255, 0}, {4, 20, 15, 25, 2, 1}, {4, 12, 15, 25, 2, 1},
                 {4, 9, 15, 25, 1, 1},  {0, 30, 20, 25, 3, 0},   {1, 30, 20, 19, 255, 0}, {1, 30, 30, 30, 4, 0}};
    for (const auto& k : cases) {
        car->driver.segmentKind = uint8_t(k.kind);
        car->driver.segmentSpeed = float(k.segment);
        car->driver.nextSpeed = float(k.next);
        car->speed = float(k.v);
        carAi::gearHint(*car);
        EXPECT_EQ(car->driver.gearHint, k.hint) << k.kind << " " << k.v;
        EXPECT_EQ(car->driver.brakingNow, k.braking) << k.kind << " " << k.v;
    }
}

// Where a point lies on the loop's centre line: its distance along it and how far off it is.
void onLoop(double x, double y, double& distance, double& off) {
    const double r = 500 / kPi;
    if (x >= 500) {
        const double a = std::atan2(x - 500, r - y);
        distance = 500 + r * (a < 0 ? a + 2 * kPi : a);
        off = std::fabs(std::hypot(x - 500, y - r) - r);
    } else if (x <= -500) {
        const double a = std::atan2(-500 - x, y - r);
        distance = 2000 + r * (a < 0 ? a + 2 * kPi : a);
        off = std::fabs(std::hypot(x + 500, y - r) - r);
    } else if (y < r) {
        distance = x >= 0 ? x : 3000 + x;
        off = std::fabs(y);
    } else {
        distance = 1000 + (500 - x);
        off = std::fabs(y - 2 * r);
    }
}

TEST_F(CarAiTest, DrivesLapsOfTheLoopOnItsLineWithinTheBandOfItsTargetSpeeds) {
    // A car that turns as its front wheels point (2.5 m wheelbase), accelerates at 6 m/s^2 under
    // full throttle and brakes at 9 m/s^2, driven from the grid 20 m before the line.
    const double wheelbase = 2.5, push = 6.0, stop = 9.0;
    double x = -20, y = 0, yaw = kEast, v = 0;
    place(x, y, 0);
    car->courseDistance = 2980.0f;
    start();
    double worst = 0, lapStart = -1, lastDistance = 2980;
    std::vector<double> laps;
    for (int frame = 0; frame < 60 * 240 && laps.size() < 2; ++frame) {
        race.clockMs = uint32_t(frame * 1000 / 60);
        car->position[0] = float(x), car->position[1] = float(y);
        car->yaw = float(yaw);
        car->speed = float(v);
        car->velocity[0] = float(-std::sin(yaw) * v), car->velocity[1] = float(std::cos(yaw) * v);
        double distance, off;
        onLoop(x, y, distance, off);
        car->courseDistance = float(distance);
        if (lastDistance > 2500 && distance < 500) {
            if (lapStart >= 0) laps.push_back((frame - lapStart) / 60.0);
            lapStart = frame;
        }
        lastDistance = distance;
        if (frame > 120) worst = std::max(worst, off);
        car->yawRate = float(v * std::tan(car->steer) / wheelbase);
        carAi::drive(*car, race);
        carAi::applyOutputs(*car);
        v = std::clamp(v + (car->throttlePedal * push - car->brake * stop) * kDt, 0.0, kTop);
        yaw += v * std::tan(car->steer) / wheelbase * kDt;
        x += -std::sin(yaw) * v * kDt;
        y += std::cos(yaw) * v * kDt;
    }
    ASSERT_EQ(laps.size(), 2u);
    // The car, 1.8 m wide, never leaves the 10 m road (the driver cuts the half circles' chords).
    EXPECT_LT(worst + 0.9, 5.0);
    RecordProperty("lap1", std::to_string(laps[0]));
    RecordProperty("lap2", std::to_string(laps[1]));
    RecordProperty("worstOff", std::to_string(worst));
    // No faster than the straights at the top speed and the half circles at their corner speed
    // with the push; no slower than everything at the corner speed without it.
    const double corner = cornerModel(500 / kPi, 0, 0, 1, 0);
    const double fastest = 2000 / kTop + 1000 / (corner + 20 * kKmh);
    const double slowest = 2000 / corner + 1000 / corner;
    for (double t : laps) {
        EXPECT_GT(t, fastest);
        EXPECT_LT(t, slowest);
    }
}

TEST_F(CarAiTest, OutputsReachTheCar) {
    CarDriverState& d = car->driver;
    d.steer = 0.1f, d.throttle = 0.9f, d.brake = 0.3f, d.reverseRequest = 1, d.shiftHold = 12;
    d.segmentKind = 0;
    carAi::applyOutputs(*car);
    EXPECT_EQ(car->steer, 0.1f);
    EXPECT_EQ(car->throttlePedal, 0.9f);
    EXPECT_EQ(car->engineThrottle, 0.9f);
    EXPECT_EQ(car->brake, 0.3f);
    for (const auto& w : car->wheel) EXPECT_EQ(w.brakeInput, 0.3f);
    EXPECT_EQ(car->reverseRequest, 1);
    EXPECT_EQ(car->shiftTimer, 12);
    // In a corner the pedal moves at most one step time a frame.
    d.segmentKind = 1;
    d.throttle = 0.0f;
    carAi::applyOutputs(*car);
    EXPECT_NEAR(car->throttlePedal, 0.9f - kDt, 1e-6);
    // Stopped at its pod stop the car holds its handbrake on; heading for it, not.
    const struct {
        int podStop;
        float handbrake;
    } stops[] = {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 0.0f}};
    for (const auto& k : stops) {
        car->handbrake = 0.0f;
        d.podStop = uint8_t(k.podStop);
        carAi::applyOutputs(*car);
        EXPECT_EQ(car->handbrake, k.handbrake) << k.podStop;
    }
    d.podStop = 0;
}

// Moving on to a point of a braking kind (3 or 4) keeps the target speed ahead: only a straight's
// point (the top speed) and a corner's (its corner speed) set one.
TEST_F(CarAiTest, ABrakingPointAheadKeepsTheTargetSpeed) {
    auto c = loop3000();
    coursebuild::addLoopLines(c, 1000.0f, 500.0f);
    for (const int kind : {3, 4}) {
        coursebuild::LinePoint a, b, e;
        a.x = 0, b.x = 200, e.x = 400;
        for (auto* p : {&a, &b, &e}) p->y = 2.5, p->heading = kEast;
        b.kind = uint8_t(kind);
        c.lines[2] = {a, b, e};
        load(c);
        place(100, 2.5, 30);
        start(6);
        ASSERT_EQ(carAi::changeLine(*car, race, 2, true), 1) << kind;
        EXPECT_EQ(car->driver.segmentKind, 0) << kind;
        EXPECT_FLOAT_EQ(car->driver.segmentSpeed, float(kTop)) << kind;
        EXPECT_EQ(car->driver.nextKind, kind);
        EXPECT_FLOAT_EQ(car->driver.nextSpeed, float(kTop)) << kind;
    }
}

TEST_F(CarAiTest, AComputerCarIsDrivenThroughItsControlsStage) {
    place(100, 0, 20);
    start();
    car->clutchEngage = 1.0f;
    car->rpm = 3000;
    car->params.engine.idleRpm = 800;
    carControlsStep(*car, race);
    EXPECT_EQ(car->throttlePedal, 1.0f);  // a straight: full throttle
    EXPECT_EQ(car->clutchEngage, 1.0f);
    // The clutch opens below the idle rpm and closes again above 3/4 of the upshift (7000 rpm).
    car->params.gearbox.shiftRpm[0] = 7000;
    const struct {
        float engaged;
        int rpm;
        float after;
    } clutch[] = {{1, 800, 1}, {1, 799, 0}, {0, 5250, 0}, {0, 5251, 1}, {0, 3000, 0}};
    for (const auto& k : clutch) {
        car->clutchEngage = k.engaged;
        car->rpm = int16_t(k.rpm);
        carControlsStep(*car, race);
        EXPECT_EQ(car->clutchEngage, k.after) << k.engaged << " " << k.rpm;
    }
    // Stopped by its race state, the car is held.
    car->raceState = 8;
    carControlsStep(*car, race);
    EXPECT_EQ(car->throttlePedal, 0.0f);
    EXPECT_EQ(car->clutchEngage, 0.0f);
    EXPECT_EQ(car->handbrake, 1.0f);
    // The finishing drive brings a moving car to a stand, then stops it.
    car->raceState = 6;
    carControlsStep(*car, race);
    EXPECT_EQ(car->brake, 1.0f);
    place(100, 0, 0);
    carControlsStep(*car, race);
    EXPECT_EQ(car->raceState, 8);
    EXPECT_EQ(car->brake, 0.0f);
}

}  // namespace aitest
