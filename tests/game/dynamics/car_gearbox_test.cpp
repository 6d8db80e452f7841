// The engine curve, gearbox, gear chart and gear ratios of specs built from made-up rows.
// Expected values are worked out by hand from the rows (or in double precision beside them).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "car_spec_fixture.h"
#include "game/dynamics/car_gearbox.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

struct Built {
    CarSpec spec;
    CarEngine engine;
    GearCalc gearbox;
};

Built build(const MadeUpRows& rows) {
    Built b;
    b.spec = specFromRows(rows);
    carEngineFromSpec(b.spec, b.engine, 0);
    std::memset(&b.gearbox, 0, sizeof b.gearbox);
    carGearboxFromSpec(b.spec, b.gearbox, b.engine);
    return b;
}

// 225/45 R17: 17 x 25.4 / 2 mm of rim and 45 % of 225 mm of sidewall.
const double kRadius = 17 * 0.0254 / 2 + 0.225 * 0.45;

}  // namespace

TEST(CarGearbox, DriveKindsOfEveryLayoutAndFourWheelDriveSystem) {
    GameFpMode fp;
    const struct {
        int layout, type4WD, split, torque;
        int kind, primary;
        double splitFactor, coupling;
        int frontDiff, rearDiff;
    } cases[] = {
        {0, 0, 40, 0, 0, 1, 0.0, 0.0, 0, 2},                    // FR
        {1, 0, 40, 0, 1, 0, 0.0, 0.0, 2, 0},                    // FF
        {3, 0, 40, 0, 0, 1, 0.0, 0.0, 0, 2},                    // MR
        {4, 0, 40, 0, 0, 1, 0.0, 0.0, 0, 2},                    // RR
        {2, 0, 40, 0, 2, 0, 0.40, 0.0, 2, 2},                   // front-primary
        {2, 1, 40, 0, 3, 1, 0.40, 0.0, 2, 2},                   // centre differential
        {2, 2, 40, 0, 4, 1, 0.40, 8 * 10 * 9.8, 2, 2},          // split, default coupling
        {2, 2, 50, 3, 4, 1, 1.0, 3 * 10 * 9.8, 2, 2},           // split at 50 % and above: all of it
        {2, 3, 40, 0, 5, 1, 0.40 * 0.36, 15 * 10 * 9.8, 2, 2},  // speed-sensing
        {2, 4, 40, 0, 6, 1, 1.0 / (40 * 3.14159265 / 180), 15 * 10 * 9.8, 2, 2},  // steer-sensing
        {2, 4, 0, 0, 6, 1, 0.0, 15 * 10 * 9.8, 2, 2},           // steer-sensing without a split
        {2, 5, 40, 0, 0, 1, 0.40, 0.0, 0, 2},                   // the hybrid
        {2, 6, 40, 0, 8, 0, 0.40, 0.0, 2, 2},
        {2, 7, 40, 0, 7, 1, 0.40, 0.0, 2, 2},
    };
    for (const auto& c : cases) {
        MadeUpRows rows;
        rows.layout = c.layout;
        rows.type4WD = c.type4WD;
        rows.awdSplit = c.split;
        rows.awdTorque = c.torque;
        const Built b = build(rows);
        const std::string what = std::to_string(c.layout) + "/" + std::to_string(c.type4WD);
        EXPECT_EQ(b.gearbox.driveKind, c.kind) << what;
        EXPECT_EQ(b.gearbox.primaryAxle, c.primary) << what;
        EXPECT_NEAR(b.gearbox.split, c.splitFactor, 1e-5) << what;
        EXPECT_NEAR(b.gearbox.couplingTorque, c.coupling, 1e-3) << what;
        EXPECT_EQ(b.gearbox.diffCode[0], c.frontDiff) << what;
        EXPECT_EQ(b.gearbox.diffCode[1], c.rearDiff) << what;
    }
}

TEST(CarGearbox, RatiosTyresAndShiftPointsOfASteppedBox) {
    GameFpMode fp;
    MadeUpRows rows;
    const Built b = build(rows);
    const GearCalc& g = b.gearbox;
    EXPECT_EQ(g.gearCount, 5);
    EXPECT_NEAR(g.ratio[0], -3.3 * 4.1, 1e-5);
    EXPECT_NEAR(g.ratio[1], 3.5 * 4.1, 1e-5);
    EXPECT_NEAR(g.ratio[5], 0.9 * 4.1, 1e-5);
    EXPECT_NEAR(g.tyreRadius[0], kRadius, 1e-6);
    EXPECT_NEAR(g.ratioOverRadius[2], 2.1 * 4.1 / kRadius, 1e-4);
    EXPECT_EQ(g.clutchMeetRpm, 1500);  // 150 x 10, above idle 800 + 500
    EXPECT_EQ(g.shiftRpm[0], 7000);
    // Gear 2 after an upshift from 1 at 7000 rpm turns at 7000 x 2.1 / 3.5 = 4200 rpm; at
    // 10 km/h it turns at 2.777778 x 2.1 x 4.1 / radius rad/s.
    for (int k = 1; k < 5; ++k) {
        const double ratios[] = {3.3, 3.5, 2.1, 1.45, 1.1, 0.9};
        const double up = std::trunc(7000.0 * ratios[k + 1] / ratios[k]);
        const double at10 = std::trunc(2.777778 * ratios[k + 1] * 4.1 / kRadius / 0.10471976);
        EXPECT_NEAR(g.shiftRpm[k], std::max(2000.0, up - at10), 1.0) << k;
    }
    EXPECT_NEAR(g.flywheel, 0.15, 1e-6);
    EXPECT_NEAR(g.wheelInertia[0], 1.2 / (kRadius * kRadius), 1e-3);
    // Each shaft: two wheels of 1.2 and the final drive (4.1) times the shaft's own 0.2.
    for (int a = 0; a < 2; ++a) EXPECT_NEAR(g.shaftTerm[a], 2 * 1.2 + 4.1 * 0.2, 1e-5) << a;
    EXPECT_NEAR(g.invShaftSum, 1.0 / (2 * (2 * 1.2 + 4.1 * 0.2)), 1e-6);
    EXPECT_EQ(g.speedSensing, 0);
    // A rear tyre of no width counts as 10 mm wide.
    Built narrow = b;
    narrow.spec.tyreWidth[1] = 0;
    carGearboxFromSpec(narrow.spec, narrow.gearbox, narrow.engine);
    EXPECT_NEAR(narrow.gearbox.tyreWidth[1], 0.010, 1e-6);
    EXPECT_NEAR(narrow.gearbox.tyreRadius[1], 17 * 0.0254 / 2 + 0.010 * 9 * 0.05, 1e-6);  // profile 45 %: 9 x 5
}

// The differentials' coefficients by code (a letter or its index): viscous (5) initial squared and
// accel x 0.1 x 9.8; code 7 each x 0.01; codes 3, 4 and 6 initial x 9.8 and the others x 0.01;
// a free or open axle none. A code that names no differential is an open one.
TEST(CarGearbox, DifferentialCoefficientsByCode) {
    GameFpMode fp;
    const struct {
        uint8_t code;
        int index;
        double initial, accel, decel;  // from initial 12, accel 30, decel 40
    } cases[] = {
        {'v', 5, 144.0, 30 * 0.1 * 9.8, 0.0}, {5, 5, 144.0, 30 * 0.1 * 9.8, 0.0}, {'t', 7, 0.12, 0.30, 0.40},
        {7, 7, 0.12, 0.30, 0.40},             {'m', 3, 12 * 9.8, 0.30, 0.40},     {'h', 4, 12 * 9.8, 0.30, 0.40},
        {'y', 6, 12 * 9.8, 0.30, 0.40},       {'r', 1, 0.0, 0.0, 0.0},             {'n', 2, 0.0, 0.0, 0.0},
        {2, 2, 0.0, 0.0, 0.0},                {8, 2, 0.0, 0.0, 0.0},               {'z', 2, 0.0, 0.0, 0.0},
    };
    for (const auto& c : cases) {
        MadeUpRows rows;
        rows.layout = 2;  // four-wheel drive: both axles keep their codes
        rows.type4WD = 1;
        Built b = build(rows);
        for (int a = 0; a < 2; ++a) {
            b.spec.diffCode[a] = c.code;
            b.spec.diffInitial[a] = 12;
            b.spec.diffAccel[a] = 30;
            b.spec.diffDecel[a] = 40;
        }
        carGearboxFromSpec(b.spec, b.gearbox, b.engine);
        for (int a = 0; a < 2; ++a) {
            SCOPED_TRACE(testing::Message() << "code " << int(c.code) << ", axle " << a);
            EXPECT_EQ(b.gearbox.diffCode[a], c.index);
            EXPECT_NEAR(b.gearbox.diffCoefficient[a][0], c.initial, 1e-4);
            EXPECT_NEAR(b.gearbox.diffCoefficient[a][1], c.accel, 1e-5);
            EXPECT_NEAR(b.gearbox.diffCoefficient[a][2], c.decel, 1e-5);
            if (c.initial == 0.0) {
                EXPECT_EQ(b.gearbox.diffCoefficient[a][0], 0.0f);
            }
        }
    }
}

// The clutch meets at least 500 rpm above idle, at idle itself for the CVT (1) and the clutchless
// box (2); no downshift point lies below 500 rpm over the clutch meet. The made-up box's first
// downshift point is 4200 - 720 = 3480 rpm, its second 4833 - 497 = 4336 rpm (each within a
// rounding).
TEST(CarGearbox, ClutchMeetAndDownshiftFloors) {
    GameFpMode fp;
    const struct {
        int type, idle, meet;  // idle and clutch meet x 10 rpm
        int wantMeet, wantFirst;
    } cases[] = {
        {0, 80, 40, 1300, 3480},  {1, 80, 40, 800, 3480},   {2, 80, 40, 800, 3480},  {0, 80, 255, 2550, 3480},
        {0, 250, 40, 3000, 3500}, {0, 255, 40, 3050, 3550}, {1, 250, 40, 2500, 3480}, {3, 80, 40, 1300, 0},
    };
    for (const auto& c : cases) {
        MadeUpRows rows;
        rows.idle = c.idle;
        Built b;
        b.spec = specFromRows(rows);
        b.spec.gearboxType = uint8_t(c.type);
        b.spec.clutchMeetRpm = uint8_t(c.meet);
        carEngineFromSpec(b.spec, b.engine, 0);
        std::memset(&b.gearbox, 0, sizeof b.gearbox);
        carGearboxFromSpec(b.spec, b.gearbox, b.engine);
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", idle " << c.idle << ", meet " << c.meet);
        EXPECT_EQ(b.gearbox.clutchMeetRpm, c.wantMeet);
        if (c.wantFirst == 0) continue;
        if (c.wantFirst % 50 == 0) {
            EXPECT_EQ(b.gearbox.shiftRpm[1], c.wantFirst);  // the floor itself
        } else {
            EXPECT_NEAR(b.gearbox.shiftRpm[1], c.wantFirst, 1.0);
        }
        EXPECT_NEAR(b.gearbox.shiftRpm[2], 4336, 1.0);
    }
}

// A tyre's radius: half the rim's inches and the sidewall (width 5 mm a unit x profile x 0.05);
// a rear width of 0 counts as 10 mm, a front one as nothing.
TEST(CarGearbox, TyreRadiusFromRimWidthAndProfile) {
    GameFpMode fp;
    struct Case {
        int axle, width, rim, profile;
        double radius;
    };
    const Case cases[] = {
        {0, 41, 15, 11, 15 * 0.0254 / 2 + 0.205 * 11 * 0.05},
        {1, 45, 16, 9, 16 * 0.0254 / 2 + 0.225 * 9 * 0.05},
        {1, 0, 15, 11, 15 * 0.0254 / 2 + 0.010 * 11 * 0.05},
        {0, 0, 15, 11, 15 * 0.0254 / 2},
    };
    for (const Case& k : cases) {
        CarSpec spec{};
        spec.tyreWidth[k.axle] = uint8_t(k.width);
        spec.tyreRim[k.axle] = uint8_t(k.rim);
        spec.tyreProfile[k.axle] = uint8_t(k.profile);
        EXPECT_NEAR(carTyreRadius(spec, k.axle), k.radius, 1e-6) << k.axle << " " << k.width;
    }
}

TEST(CarGearbox, EightGearsCountAsSevenAndSingleSpeedAsOne) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.ratios = {3000, 3500, 2500, 1900, 1500, 1200, 1000, 850, 700};
    Built b = build(rows);
    EXPECT_EQ(b.spec.gearCount, 8);
    EXPECT_EQ(b.gearbox.gearCount, 7);

    rows.ratios = {3000, 1000};
    rows.gearboxType = kGearboxSingle;
    b = build(rows);
    EXPECT_EQ(b.gearbox.gearCount, 1);
    EXPECT_EQ(b.gearbox.gearboxType, kGearboxSingle);
}

TEST(CarGearbox, ContinuouslyVariableBoxHoldsItsGearsAsStepsOverTheFirst) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.gearboxType = kGearboxCvt;
    rows.ratios = {3000, 2500, 1250, 500};
    Built b = build(rows);
    EXPECT_EQ(b.gearbox.gearboxType, kGearboxCvt);
    EXPECT_EQ(b.gearbox.clutchMeetRpm, 1500);  // at least idle, no 500 above it
    EXPECT_NEAR(b.gearbox.ratio[1], 2.5 * 4.1, 1e-5);
    EXPECT_NEAR(b.gearbox.ratio[2], 0.5, 1e-6);
    EXPECT_NEAR(b.gearbox.ratio[3], 0.2, 1e-6);
    rows.ratios = {3000, 2500};
    b = build(rows);
    EXPECT_EQ(b.gearbox.gearboxType, kGearboxStepped);  // a CVT needs two ratios
}

TEST(CarEngine, CurveInRadiansAndNewtonMetresWithRevLimitAndFriction) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.revLimit = 60;  // below the shift rpm + 200: raised
    rows.shiftLimit = 70;
    rows.curveTorque.back() = 0;  // a zero last point takes the one before it
    const Built b = build(rows);
    EXPECT_EQ(b.engine.revLimitRpm, 7200);
    EXPECT_EQ(b.engine.idleRpm, 800);
    EXPECT_EQ(b.engine.torque.header.count, 7);
    EXPECT_NEAR(b.engine.torque.x[0], 1000 * 0.10471976, 1e-3);
    EXPECT_NEAR(b.engine.torque.y[0], 15.0 * 9.8, 1e-3);
    EXPECT_NEAR(b.engine.torque.y[6], 23.0 * 9.8, 1e-3);
    EXPECT_NEAR(b.engine.friction, 3.0 * 9.8 / (7000 * 0.10471976), 1e-6);
    EXPECT_NEAR(b.engine.torque.at(4500 * 0.10471976f), (24.0 + 24.5) / 2 * 9.8, 1e-2);
}

TEST(CarEngine, TurboCurveHoldsFullBoostTorqueUnderItsLimit) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.wastegate = 8;   // limit 0.8
    rows.turboRpm = 40;   // peak at 4000
    rows.turboBoost = 10; // 1.0 at the peak
    rows.turboRate = 20;
    const Built b = build(rows);
    EXPECT_NEAR(b.engine.boostMax, 0.8, 1e-6);
    EXPECT_NEAR(b.engine.boost[0], 1.0, 1e-6);
    EXPECT_NEAR(b.engine.boostResponse[0], 2.0, 1e-6);
    EXPECT_EQ(b.engine.boostPeakRpm[0], 4000);
    // Shape 0 below the peak: B - (n - c)^2 B / c^2; at 2000 rpm 0.75, at 4000 1.0 (capped at
    // 0.8), at 6000 1 - 0.25 / 4 = 0.9375 (capped), 0 from 12000 on.
    EXPECT_NEAR(carBoostStage(b.engine, 0, 2000.0f), 0.75, 1e-5);
    EXPECT_NEAR(carBoostStage(b.engine, 0, 6000.0f), 0.9375, 1e-5);
    EXPECT_EQ(carBoostStage(b.engine, 0, 12000.0f), 0.0f);
    EXPECT_NEAR(carBoostCapped(b.engine, 4000.0f, 4000.0f), 1.8, 1e-5);
    EXPECT_NEAR(b.engine.torque.y[1], 19.0 * 9.8, 1e-3);             // 2000 rpm: 1.75 under the cap
    EXPECT_NEAR(b.engine.torque.y[3], 24.0 * 9.8 * 1.8 / 2.0, 1e-3);  // 4000 rpm: the cap lowers it
}

TEST(CarEngine, PowerLimitCapsWithAQuadraticKnee) {
    GameFpMode fp;
    MadeUpRows rows;
    Built b = build(rows);
    carEngineFromSpec(b.spec, b.engine, 100);
    const double limit = 100 * 9.8 * 716.2 * 2 * 3.14159265 / 60 / 0.85;
    EXPECT_NEAR(b.engine.powerLimit, limit, limit * 1e-5);
    const float w = 500.0f;
    EXPECT_EQ(carPowerLimit(b.engine, float(0.6 * limit / w), w), float(0.6 * limit / w));  // under the knee
    EXPECT_NEAR(carPowerLimit(b.engine, float(2 * limit / w), w), 0.85 * limit / w, 1e-2);
    const double d = 0.9 * limit;
    EXPECT_NEAR(carPowerLimit(b.engine, float(d / w), w), (0.85 * limit - (limit - d) * (limit - d) / (0.6 * limit)) / w, 1e-2);
}

TEST(CarEngineFigures, PointsRoundedAndMaximaOnlyUpToTheRevLimit) {
    GameFpMode fp;
    CarEngine engine{};
    const float rpms[] = {1000, 2010, 2040, 4000, 6000};
    for (int i = 0; i < 5; ++i) {
        engine.torque.x[i] = rpms[i] * kRpmToRadPerSecond;
        engine.torque.y[i] = 20.0f * 9.8f;  // a flat 20 kgf m
    }
    engine.torque.link(5);
    engine.revLimitRpm = 5000;
    CarEngineFigures f;
    EXPECT_EQ(carPerformanceFigures(engine, f, nullptr), 5000);
    ASSERT_EQ(f.pointCount, 4);
    const int16_t points[] = {1000, 2000, 4000, 6000};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.pointRpm[i], points[i]);
        EXPECT_NEAR(f.pointTorque[i], 20.0, 1e-4);
        EXPECT_NEAR(f.pointPower[i], 20.0 * points[i] / 716.2, 1e-3);  // past the rev limit too
    }
    EXPECT_NEAR(f.maxPower, 20.0 * 5000 / 716.2, 1e-3);
    EXPECT_EQ(f.maxTorqueRpm, 1000);  // the first of equal torques
    EXPECT_EQ(f.revLimitRpm, 5000);

    CarCondition worn;
    worn.engine = 600000.0f;
    carPerformanceFigures(engine, f, &worn);
    EXPECT_NEAR(f.maxTorque, 20.0 * 0.98, 1e-4);
}

TEST(GearChart, SpeedBandOfEveryGear) {
    GameFpMode fp;
    MadeUpRows rows;
    const Built b = build(rows);
    GearChart chart;
    carGearChart(b.gearbox, b.engine, chart);
    EXPECT_EQ(chart.count, 5);
    const double ratios[] = {3.3, 3.5, 2.1, 1.45, 1.1, 0.9};
    for (int i = 0; i <= 5; ++i) {
        const GearChartEntry& e = chart.gear[i];
        const int low = i <= 1 ? 1000 : b.gearbox.shiftRpm[i - 1];
        const int high = i == 0 || i == 5 ? 7500 : 7000;
        EXPECT_EQ(e.lowRpm, low) << i;
        EXPECT_EQ(e.highRpm, high) << i;
        const double sign = i == 0 ? -1.0 : 1.0;
        EXPECT_NEAR(e.lowSpeed, sign * low * 0.10471976 * kRadius / (ratios[i] * 4.1), 1e-3) << i;
        EXPECT_NEAR(e.highSpeed, sign * high * 0.10471976 * kRadius / (ratios[i] * 4.1), 1e-3) << i;
    }
    GearChart fromSpec;
    carGearChartFromSpec(b.spec, fromSpec);
    EXPECT_EQ(std::memcmp(&chart, &fromSpec, sizeof chart), 0);
}

TEST(GearRatios, TopSpeedSetsTheSpacing) {
    GameFpMode fp;
    // Six gears: e0 165, d0 175, m 190, l 192, u1 190, u0 200. At 150 km/h the steps are
    // 200/d0 growing by 200/l, at 400 km/h 200/e0 growing by 200/m.
    const struct {
        int topSpeed;
        double step, growth, first;
    } cases[] = {{150, 200.0 / 175, 200.0 / 192, 1.0}, {400, 200.0 / 165, 200.0 / 190, 200.0 / 190}};
    for (const auto& c : cases) {
        MadeUpRows rows;
        rows.ratios = {3000, 3000, 2000, 1500, 1200, 1000, 800};
        CarSpec spec = specFromRows(rows);
        spec.autoRatios = 1;
        int16_t ratios[8];
        gearRatiosForTopSpeed(spec, c.topSpeed, ratios, true);
        EXPECT_EQ(spec.autoRatios, 0);
        double r = 7500 * 0.10471976 * kRadius / (c.topSpeed * 0.2777778) / 4.1;
        double a = c.step;
        double expected[8] = {0, 0, 0, 0, 0, 0, 0, -1};
        for (int g = 6; g >= 2; --g) {
            expected[g] = std::trunc(r * 1000);
            r *= a;
            a *= c.growth;
        }
        expected[1] = std::trunc(c.first * r * 1000);
        for (int g = 1; g <= 7; ++g) EXPECT_NEAR(ratios[g], expected[g], 2.0) << c.topSpeed << " gear " << g;
        EXPECT_EQ(ratios[0], (ratios[2] + 3 * ratios[1]) / 4);
    }
}

// Each gear count takes its row of the spacing table (up to 5, 6, 7 gears; four use the first):
// at 150 km/h the steps are 200/d0 growing by 200/l and the first gear's factor 200/u0; at 400
// km/h 200/e0, 200/m and 200/u1.
TEST(GearRatios, EveryGearCountTakesItsSpacingRow) {
    GameFpMode fp;
    const struct {
        std::vector<int> ratios;
        int topSpeed;
        double step, growth, first;
    } cases[] = {
        {{3000, 3000, 2000, 1500, 1200}, 150, 200.0 / 165, 200.0 / 190, 1.0},
        {{3000, 3000, 2000, 1500, 1200, 1000}, 150, 200.0 / 165, 200.0 / 190, 1.0},
        {{3000, 3000, 2000, 1500, 1200, 1000}, 400, 200.0 / 155, 200.0 / 188, 200.0 / 190},
        {{3000, 3000, 2000, 1500, 1200, 1000, 800, 700}, 150, 200.0 / 180, 200.0 / 194, 1.0},
        {{3000, 3000, 2000, 1500, 1200, 1000, 800, 700}, 400, 200.0 / 170, 200.0 / 192, 200.0 / 190},
    };
    for (const auto& c : cases) {
        MadeUpRows rows;
        rows.ratios = c.ratios;
        CarSpec spec = specFromRows(rows);
        const int n = int(c.ratios.size()) - 1;
        int16_t ratios[8];
        gearRatiosForTopSpeed(spec, c.topSpeed, ratios, true);
        double r = 7500 * 0.10471976 * kRadius / (c.topSpeed * 0.2777778) / 4.1;
        double a = c.step;
        double expected[8] = {};
        for (int g = n; g >= 2; --g) {
            expected[g] = std::trunc(r * 1000);
            r *= a;
            a *= c.growth;
        }
        expected[1] = std::trunc(c.first * r * 1000);
        for (int g = 1; g <= n; ++g) EXPECT_NEAR(ratios[g], expected[g], 2.0) << n << " gears, " << c.topSpeed << " gear " << g;
        EXPECT_EQ(ratios[0], (ratios[2] + 3 * ratios[1]) / 4);
    }
}

TEST(GearRatios, AutomaticRatiosFollowTheTopSpeedSetting) {
    GameFpMode fp;
    MadeUpRows rows;
    CarSpec spec = specFromRows(rows);
    EXPECT_EQ(carAutoRatiosFromSpec(spec), 0);
    spec.autoRatios = 1;
    spec.maxSpeed = 25;
    int16_t ratios[8];
    CarSpec copy = spec;
    gearRatiosForTopSpeed(copy, 250, ratios, false);
    EXPECT_EQ(carAutoRatiosFromSpec(spec), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(spec.gearRatio[i], ratios[i]) << i;
    EXPECT_EQ(spec.gearRatio[6], -1);
    EXPECT_EQ(spec.gearRatio[8], 4100);
    // The setting's top value, 255, stands for 255 km/h rather than ten times it.
    spec.maxSpeed = 255;
    copy = spec;
    gearRatiosForTopSpeed(copy, 255, ratios, false);
    EXPECT_EQ(carAutoRatiosFromSpec(spec), 1);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(spec.gearRatio[i], ratios[i]) << "255, " << i;
    // Without the flag the ratios stay as they were, whatever the top speed.
    CarSpec manual = specFromRows(rows);
    manual.maxSpeed = 25;
    const CarSpec before = manual;
    EXPECT_EQ(carAutoRatiosFromSpec(manual), 0);
    EXPECT_EQ(std::memcmp(manual.gearRatio, before.gearRatio, sizeof before.gearRatio), 0);
}

// A single gear is the first gear's ratio for the top speed: at 150 km/h the whole top ratio
// (the first row's factor 200/u0 is 1); no other gear gets one.
TEST(GearRatios, ASingleGearGetsTheTopRatio) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.ratios = {3000, 3000};
    CarSpec spec = specFromRows(rows);
    ASSERT_EQ(spec.gearCount, 1);
    int16_t ratios[8];
    gearRatiosForTopSpeed(spec, 150, ratios, false);
    const double r = 7500 * 0.10471976 * kRadius / (150 * 0.2777778) / 4.1;
    EXPECT_NEAR(ratios[1], std::trunc(r * 1000), 2.0);
    for (int g = 2; g < 8; ++g) EXPECT_EQ(ratios[g], -1) << g;
}

TEST(GearRatios, SettingBandsBetweenNeighbouringRatios) {
    const int16_t ratios[8] = {3000, 3500, 2100, 1450, -1, -1, -1, -1};
    int16_t low[8], high[8];
    gearRatioBands(3, ratios, low, high);
    const int16_t lowWanted[4] = {2625, 3033, 1883, 1268};
    const int16_t highWanted[4] = {3375, 3937, 2566, 1666};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(low[i], lowWanted[i]) << i;
        EXPECT_EQ(high[i], highWanted[i]) << i;
    }
    MadeUpRows rows;
    const CarSpec spec = specFromRows(rows);
    int16_t preview[8];
    gearRatiosPreview(spec, 250, 3500, preview, low, high);
    EXPECT_EQ(spec.gearRatio[8], 4100);  // left as it was
    CarSpec trial = spec;
    trial.gearRatio[8] = 3500;
    int16_t direct[8];
    gearRatiosForTopSpeed(trial, 250, direct, false);
    EXPECT_EQ(std::memcmp(preview, direct, sizeof direct), 0);
}

TEST(CarEngineFigures, TheHybridCountsItsElectricMotors) {
    GameFpMode fp;
    MadeUpRows rows;
    rows.layout = 2;
    rows.type4WD = 4;
    const CarSpec plain = specFromRows(rows);
    rows.type4WD = 5;
    const CarSpec hybrid = specFromRows(rows);
    GearChart chart;
    CarEngineFigures a, b;
    carFiguresAndChart(plain, chart, a, nullptr);
    carFiguresAndChart(hybrid, chart, b, nullptr);
    // 2 x 20 kW in front and 35 kW on the shaft: 75 kW = 101.97 PS.
    EXPECT_NEAR(b.maxPower - a.maxPower, 75.0 / 0.7355, 1e-3);
    EXPECT_EQ(b.maxPowerRpm, a.maxPowerRpm);
    EXPECT_EQ(b.maxTorque, a.maxTorque);
}
