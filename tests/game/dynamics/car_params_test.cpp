// The dynamics parameters of specs built from made-up rows. Expected values are worked out by
// hand from the rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "car_spec_fixture.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_params.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

const double kParamsPi = 3.14159265358979;

// 60 % of the weight in front puts the centre of gravity 0.6 of the wheelbase ahead of the rear
// axle. With 2.6 m between the axles that is 1.56 m from the rear axle and 1.04 m from the front
// one, the two arms the tests below use.
MadeUpRows suspendedRows() {
    MadeUpRows rows;
    rows.weight = 1200;
    rows.frontWeight = 60;
    return rows;
}

// Must run before the conversion, since it writes into the spec. Both axles get the same values,
// so the 0.6 to 0.4 difference in their loads comes from the weight split alone.
void fillSuspension(CarSpec& spec) {
    for (int a = 0; a < 2; ++a) {
        spec.susp[a] = {50, 20, 3, 160, 10, 40, 60, 80, 10, 60, 60, 100, 20, 10, {0, 0}};
        spec.suspRate[a] = 100;
        spec.rideHeight[a] = 120;
        spec.strokeLimit[a] = 90;
        spec.strokeExt[a] = 100;
    }
    spec.cgOffset = 200;
}

// The block is zeroed because a conversion reads wheel loads already in it. From zeros a first
// conversion gives the same result every time.
std::unique_ptr<CarDynamicsParams> clearedParams() {
    auto p = std::make_unique<CarDynamicsParams>();
    std::memset(p.get(), 0, sizeof *p);
    return p;
}

}  // namespace

TEST(DamperFit, PassesThroughBothPointsOrGivesNoDamping) {
    GameFpMode fp;
    const struct {
        float v1, f1, v2, f2;
        bool fits;
    } cases[] = {
        {0.1f, 1000.0f, 0.5f, 3000.0f, true},
        {0.1f, 1000.0f, 0.5f, 2000.0f, false},   // too soft at speed: F1^2 V2 - F2^2 V1 > 0
        {0.05f, 400.0f, 0.3f, 1200.0f, true},
        {0.1f, 1000.0f, 0.2f, 2000.0f, false},   // a straight line: c = 0
        {0.1f, 1000.0f, 0.5f, 6000.0f, false},   // stiffer at speed than linear: c < 0
        {0.0f, 1000.0f, 0.5f, 2000.0f, false},   // a zero speed
        {0.5f, 1000.0f, 0.1f, 2000.0f, false},   // speeds out of order
        {0.1f, 2000.0f, 0.5f, 1000.0f, false},   // forces out of order
        {0.1f, 0.0f, 0.5f, 1000.0f, false},
    };
    // Squaring F(v) + b = sqrt(d v + b^2) leaves F^2 + 2 b F = d v at both points, so 2 b = (F2^2
    // V1 - F1^2 V2) / (F1 V2 - F2 V1). The first row gives 400000 / 200, so b = 1000 and d = 3e7;
    // at 0.5 the force is sqrt(1.6e7) - 1000 = 3000. A fit needs both differences above zero.
    for (const auto& c : cases) {
        float fit[3];
        damperFit(c.v1, c.f1, c.v2, c.f2, fit);
        if (!c.fits) {
            EXPECT_TRUE(fit[0] == 0.0f && fit[1] == 0.0f && fit[2] == 0.0f) << c.v1 << " " << c.f1 << " " << c.v2 << " " << c.f2;
            continue;
        }
        // F(v) = sqrt(d v + b^2) - |b| from the kept -b^2/d, -|b|, sqrt(d).
        const double d = double(fit[2]) * fit[2], b = -double(fit[1]);
        EXPECT_NEAR(std::sqrt(d * c.v1 + b * b) - b, c.f1, c.f1 * 1e-4);
        EXPECT_NEAR(std::sqrt(d * c.v2 + b * b) - b, c.f2, c.f2 * 1e-4);
        EXPECT_NEAR(fit[0], -b * b / d, std::fabs(b * b / d) * 1e-4 + 1e-9);
        // The three kept terms are the same curve factored: sqrt(d) x sqrt(v + b^2/d) - |b|.
        EXPECT_NEAR(damperForce(fit, c.v2), c.f2, c.f2 * 1e-3);
    }
}

TEST(CarParams, GeometryMassAndLoadsOfAnFrCar) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    fillSuspension(spec);
    auto p = clearedParams();
    EXPECT_EQ(carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr), 0);
    EXPECT_NEAR(p->wheelbase, 2.6, 1e-6);
    EXPECT_NEAR(p->cgToRearAxle, 2.6 * 0.6, 1e-5);
    EXPECT_NEAR(p->frontAxleToCg, 2.6 * 0.4, 1e-5);
    EXPECT_NEAR(p->cgShift, -(2.6 - 2 * 2.6 * 0.6) / 2, 1e-5);  // 0.26 m ahead of the centre
    // The body is 4.4 m long. A centre of gravity 0.26 m ahead of the middle leaves 1.94 m in
    // front of it and 2.46 m behind.
    EXPECT_NEAR(p->bodyFront, 2.2 - 0.26, 1e-5);
    EXPECT_NEAR(p->bodyRear, 2.2 + 0.26, 1e-5);
    EXPECT_NEAR(p->halfTrack[0], 0.75, 1e-6);
    EXPECT_NEAR(p->meanTrack, 1.5, 1e-5);
    EXPECT_NEAR(p->mass, 1320.0, 1e-3);  // 1200 kg and 120 kg of driver and fuel
    EXPECT_NEAR(p->weightForce, 1320.0 * 9.8, 1e-2);
    // Two wheels of 40 kg on each axle are unsprung, which leaves 1160 kg on the springs. The axle
    // loads below count this sprung part only, 6820.8 N in front.
    const double sprung = 1320.0 - 2 * (40.0 + 40.0);
    EXPECT_NEAR(p->invSprungMass, 1.0 / sprung, 1e-9);
    EXPECT_NEAR(p->axleLoad[0], sprung * 9.8 * 0.6, 1e-2);
    EXPECT_NEAR(p->axleLoad[1], sprung * 9.8 * 0.4, 1e-2);
    EXPECT_NEAR(p->susp[0].spring, 50 * 980.0, 1e-2);
    EXPECT_NEAR(p->susp[0].unsprungWeight, 40 * 9.8, 1e-3);
    // One front spring carries half the axle load, 3410.4 N. At 49000 N/m it gives by about 0.07
    // m, and compression is negative.
    EXPECT_NEAR(p->susp[0].restPosition, -(sprung * 9.8 * 0.6 / 2) / 49000.0, 1e-6);
    EXPECT_NEAR(p->yawInertia, 3000.0, 1e-3);
    // The lever arm here is the 1.04 m from front axle to centre of gravity; the roll term uses
    // the half track of 0.75 m instead.
    EXPECT_NEAR(p->pitchTerm[0], 1.04 * 2 * kParamsPi / 3000.0, 1e-7);
    EXPECT_NEAR(p->rollTerm[1], 0.75 * 2 * kParamsPi / 1500.0, 1e-7);
    EXPECT_EQ(p->driveClass, kClassRwd);
    EXPECT_NEAR(p->brakeTorque[0], 120 * 9.8, 1e-3);
    // Stored as tyre radius over brake torque, so a stronger brake makes this value smaller.
    EXPECT_NEAR(p->brakeRadius[0], p->gearbox.tyreRadius[0] / (120 * 9.8), 1e-8);
    EXPECT_NEAR(p->dragArea, 0.30 * 1.75 * 1.3 * 0.4, 1e-5);
    // The top speed is searched up to the rev limit in top gear.
    EXPECT_GT(p->topSpeed, 30.0f);
    // Speed times ratio over radius is engine speed in rad/s. The limit of 7500 rpm is 785.4
    // rad/s, and top gear has 3.69 / 0.31715 = 11.63 per metre, so the bound is about 67.5 m/s.
    EXPECT_LE(p->topSpeed, 7500 * 0.10471976 / p->gearbox.ratioOverRadius[5] + 1e-3);
}

TEST(CarParams, TheHybridAddsOnly65Kilograms) {
    GameFpMode fp;
    const struct {
        int layout, type4WD;
        double mass;
        uint8_t driveClass;
    } cases[] = {{2, 5, 1265.0, kClassRwd}, {2, 4, 1320.0, kClass4wd}, {2, 0, 1320.0, kClassFwd},
                 {2, 3, 1320.0, kClassGtr}, {1, 5, 1320.0, kClassFwd}};
    // The four-wheel-drive code counts only together with layout 2. The last row has the hybrid's
    // code 5 under layout 1 and still gets the full 120 kg and the front-drive class.
    for (const auto& c : cases) {
        MadeUpRows rows = suspendedRows();
        rows.layout = c.layout;
        rows.type4WD = c.type4WD;
        CarSpec spec = specFromRows(rows);
        auto p = clearedParams();
        carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
        EXPECT_NEAR(p->mass, c.mass, 1e-3) << c.layout << "/" << c.type4WD;
        EXPECT_EQ(p->driveClass, c.driveClass) << c.layout << "/" << c.type4WD;
    }
}

TEST(CarParams, TyreBaseForceUsesTheLoadsAnEarlierConversionLeft) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    fillSuspension(spec);
    for (auto& t : spec.tyre) {
        // Grip is held in units of 1/200: the first row peaks at 200, a mu of 1.0, at slip 30/255,
        // and the second row starts at 100, a mu of 0.5.
        t.positiveSlip = {3, {0, 30, 255}, {0, 200, 180}, {100, 190, 170}};
        t.loadCount = 2;
        t.load[1] = 100;  // 19600 N
        t.loadGrip[0] = 200;
        t.loadGrip[1] = 100;
    }
    auto p = clearedParams();
    carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
    // A cleared block: the load curve at 0 (factor 1) times the second mu at zero slip (0.5).
    EXPECT_NEAR(p->tyreSet[0].baseForce, 0.5 * 9.8, 1e-5);
    const double width = 0.225;
    // Load of one front wheel per metre of tyre width: (3410.4 + 392) / 0.225, about 16900. The
    // load curve falls from 1 to 0.5 over 19600, so the factor is about 0.569 and the base force
    // about 2.79.
    const double j = (p->axleLoad[0] / 2 + p->susp[0].unsprungWeight) / width;
    // The block is deliberately not cleared between the calls: the second conversion takes the
    // loads the first one wrote.
    carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
    EXPECT_NEAR(p->tyreSet[0].baseForce, 0.5 * 9.8 * (1.0 - 0.5 * j / 19600.0), 1e-4);
    EXPECT_NEAR(p->tyreSet[0].peakMu, 1.0, 1e-6);
    EXPECT_NEAR(p->tyreSet[0].positivePeakSlip, 30 / 255.0, 1e-6);
}

TEST(CarParams, TyreGripPerSurfaceWithTheWearFloorInSlotEleven) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    spec.tyre[0].grip = 80;
    auto p = clearedParams();
    CarParamsRace race;
    // A negative answer keeps the surface's own grip; 50 replaces it with 0.5. The tyre's own 0.8
    // multiplies either one.
    race.surfaceGripOverride = [](int surface) { return surface == 2 ? 50 : -1; };
    carParamsFromSpec(*p, spec, 0, race, nullptr);
    const TyreData& set = p->tyreSet[0];
    EXPECT_NEAR(set.surfaceGrip[0], 1.0 * 0.8, 1e-6);
    EXPECT_NEAR(set.surfaceGrip[1], 0.9 * 0.8, 1e-6);
    EXPECT_NEAR(set.surfaceGrip[2], 0.5 * 0.8, 1e-6);
    EXPECT_NEAR(set.surfaceGrip[kWearFloorSlot], 1.0, 1e-6);  // 1.25 / 0.8, at most 1
    // With the same last argument, 0 and 3 lead to sets three apart, 1 and 4.
    EXPECT_EQ(&tyreSetFor(*p, 0, 2), &p->tyreSet[1]);
    EXPECT_EQ(&tyreSetFor(*p, 3, 2), &p->tyreSet[4]);
    EXPECT_EQ(&tyreSetFor(*p, 2, 12), &p->tyreSet[5]);
}

TEST(CarParams, SteeringCurvesAreReorderedAndAidsEnabledByTheirGains) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    // Speeds are in km/h and angles in steps of 0.2 degrees, so 200 is 40 degrees. The spec and
    // the parameters number their curves differently, hence kSpecSteerPad here and kSteerPad
    // below.
    spec.steer[kSpecSteerPad] = {6, {0, 20, 40, 60, 80, 100}, {200, 180, 160, 140, 120, 100}};
    spec.ascFlags = 0x31;
    spec.asc0 = 50;
    spec.asc2 = 0;
    spec.tcs = 0;
    auto p = clearedParams();
    carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
    EXPECT_NEAR(p->steer[kSteerPad].x[1], 20 * 0.2777778, 1e-5);
    EXPECT_NEAR(p->steer[kSteerPad].y[0], 200 * 0.2 * kParamsPi / 180, 1e-6);
    EXPECT_NEAR(p->steer[kSteerWheel].y[5], 47 * 0.2 * kParamsPi / 180, 1e-6);  // the default wheel curve
    EXPECT_EQ(p->tcs.oversteerAid, 1);
    EXPECT_EQ(p->tcs.understeerAid, 0);  // its bit is set but its gain is 0
    EXPECT_EQ(p->tcs.slipTarget, 1.0f);
    // The angle whose tangent is 2.6 / 1.85, about 54.6 degrees, as a share of 45 degrees: roughly
    // 1.21.
    EXPECT_NEAR(p->ackermann[0], std::atan2(2.6, 2.6 - 0.75) / (kParamsPi / 4), 1e-5);
}

TEST(CarParams, ComputerGripAndPowerLimitFromTheRaceRules) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    uint8_t rules[16] = {};
    rules[3] = 20;        // 200 PS
    rules[4 + 0] = 110;   // front grip of rear-driven computer cars
    rules[8 + 0] = 0;     // 0 counts as 100
    auto p = clearedParams();
    CarParamsRace race;
    race.rules = rules;
    // The third argument, 2, makes this a computer car, so the rules' grip applies: 0.9 x 1.1 =
    // 0.99 in front. With 0 further down, the same rules leave the front at 0.9.
    carParamsFromSpec(*p, spec, 2, race, nullptr);
    EXPECT_NEAR(p->axleGrip[0], 0.9 * 1.1, 1e-6);
    EXPECT_NEAR(p->axleGrip[1], 0.9, 1e-6);
    EXPECT_EQ(p->engine.powerLimited, 1);
    carParamsFromSpec(*p, spec, 0, race, nullptr);
    EXPECT_NEAR(p->axleGrip[0], 0.9, 1e-6);
}

TEST(CarParams, SingleSpeedTopSpeedIsFixed) {
    GameFpMode fp;
    MadeUpRows rows = suspendedRows();
    rows.gearboxType = kGearboxSingle;
    rows.ratios = {3000, 1000};
    CarSpec spec = specFromRows(rows);
    auto p = clearedParams();
    carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
    // Compared exactly: the result is the float just under 50 m/s (180 km/h).
    EXPECT_EQ(p->topSpeed, 49.999996f);
}

TEST(CarParams, TopSpeedWhereDriveMeetsResistance) {
    GameFpMode fp;
    CarSpec spec = specFromRows(suspendedRows());
    auto p = clearedParams();
    Curve<2> rolling{};
    rolling.x[0] = 0.0f;
    rolling.x[1] = 100.0f;
    rolling.y[0] = rolling.y[1] = 0.1f;
    // The curve must be linked before its header is handed over, and must outlive the conversion
    // that reads it through the pointer.
    rolling.link(2);
    CarParamsRace race;
    race.rollingResistance = &rolling.header;
    carParamsFromSpec(*p, spec, 0, race, nullptr);
    EXPECT_GT(p->topSpeed, 30.0f);
    EXPECT_LE(p->topSpeed, 7500 * 0.10471976 / p->gearbox.ratioOverRadius[5] + 1e-3);
    // At the found speed the top gear's drive exceeds the resistance.
    const float v = p->topSpeed;
    // Takes the lowest gear that stays within the 7000 rpm shift point at this speed. Fourth, for
    // example, is possible up to about 51.5 m/s.
    int gear = 5;
    while (gear > 1 && v * p->gearbox.ratioOverRadius[gear - 1] / 0.10471976f <= 7000.0f) --gear;
    const float drive = carEngineTorqueAt(p->engine, v * p->gearbox.ratioOverRadius[gear], 1.0f) * p->gearbox.ratioOverRadius[gear];
    // The curve's 0.1 is scaled by a further 0.1 of the weight, so rolling resistance is about 129
    // N; drag grows with the square of the speed.
    EXPECT_GT(drive, p->weightForce * 0.1f * 0.1f + p->dragArea * v * v);
}

TEST(CarParams, TopSpeedSearchUsesTheConstantTablesRollingCurve) {
    GameFpMode fp;
    // The curve is built from global constants, so they are reset first to keep the expected
    // points independent of earlier tests.
    carGlobalParamsReset();
    // The table's eight points: km/h against the resistance factor.
    const double kmh[8] = {0, 4, 20, 58, 116, 200, 308, 400};
    const double factor[8] = {0, 0, 0.010, 0.015, 0.032, 0.072, 0.144, 0.255};
    Curve<8> table;
    carSpeedCurveFromGlobals(table);
    Curve<8> own{};
    for (int i = 0; i < 8; ++i) {
        own.x[i] = float(kmh[i] / 3.6);
        own.y[i] = float(factor[i]);
        EXPECT_NEAR(table.x[i], kmh[i] / 3.6, 1e-4) << i;
        EXPECT_NEAR(table.y[i], factor[i], 1e-6) << i;
    }
    own.link(8);
    EXPECT_NEAR(table.at(float(150 / 3.6)), 0.032 + (0.072 - 0.032) * (150.0 - 116.0) / 84.0, 1e-5);

    CarSpec spec = specFromRows(suspendedRows());
    auto withTable = clearedParams();
    // A race without a rolling curve falls back on the global table, so this run must match the
    // one given the hand-made copy.
    carParamsFromSpec(*withTable, spec, 0, CarParamsRace{}, nullptr);
    auto withOwn = clearedParams();
    CarParamsRace race;
    race.rollingResistance = &own.header;
    carParamsFromSpec(*withOwn, spec, 0, race, nullptr);
    EXPECT_GT(withTable->topSpeed, 30.0f);
    EXPECT_NEAR(withTable->topSpeed, withOwn->topSpeed, 1e-4);
}

TEST(CarParams, TyreWearLoadTermsPerAxle) {
    GameFpMode fp;
    carGlobalParamsReset();
    MadeUpRows rows = suspendedRows();
    rows.tyreWidth = 200;  // 40 x 5 mm: 0.2 m
    CarSpec spec = specFromRows(rows);
    // The spec holds widths in units of 5 mm, whereas the rows above take millimetres.
    spec.tyreWidth[1] = 50;  // 0.25 m at the rear
    auto p = clearedParams();
    carParamsFromSpec(*p, spec, 0, CarParamsRace{}, nullptr);
    // This term is the same for both axles whatever the tyre width; the next one is divided by the
    // width, giving 2.0 in front and 1.6 at the rear.
    for (int a = 0; a < 2; ++a) EXPECT_FLOAT_EQ(p->wearLoad0[a], -1960.0f);
    EXPECT_NEAR(p->wearLoad1[0], 0.4 / 0.2, 1e-5);
    EXPECT_NEAR(p->wearLoad1[1], 0.4 / 0.25, 1e-5);
}
