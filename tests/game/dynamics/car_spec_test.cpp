// The CarSpec record's layout, its completion after the equipment's fill, and the special
// kinds from the settings.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "car_spec_fixture.h"
#include "game/dynamics/car_params.h"
#include "game/dynamics/car_spec.h"
#include "support/log_capture.h"

using namespace dynamics;

TEST(CarKindFromName, AcceptsTheNamesInAnyCaseAndTheirNumbers) {
    const struct {
        const char* text;
        int kind;
    } cases[] = {
        {"none", 0}, {"pod", 1}, {"sl", 7}, {"wing_gtr", 2}, {"WING_GTR", 2}, {"Wing_Xf", 8}, {"wing_cien", 9},
        {"wing_w12", 10}, {"0", 0}, {"1", 1}, {"2", 2}, {"7", 7}, {"8", 8}, {"9", 9}, {"10", 10}, {"010", 10},
        {"3", -1}, {"11", -1}, {"+2", -1}, {"-1", -1}, {"2a", -1}, {"0010", -1}, {"", -1}, {"wing", -1}, {" pod", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(carKindFromName(c.text), c.kind) << "'" << c.text << "'";
}

TEST(CarSpecFromEquipment, CompletesWhatTheRowsLeaveOpen) {
    MadeUpRows rows;
    rows.length = 4401;
    const CarSpec spec = specFromRows(rows);
    EXPECT_EQ(spec.marker, 9);
    EXPECT_EQ(spec.version, 2);
    EXPECT_EQ(spec.rearTyresSeparate, 1);
    EXPECT_EQ(spec.bodyFront, 2200);  // half the odd length, rounded down
    EXPECT_EQ(spec.bodyRear, 2200);
    EXPECT_EQ(spec.reserved0[0], 0);  // cleared before the fill
    const uint8_t surfaceTyre[16] = {0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 2, 2, 2, 2};
    EXPECT_EQ(std::memcmp(spec.surfaceTyre, surfaceTyre, 16), 0);
    const CarSpecSteer& wheel = spec.steer[kSpecSteerWheel];
    EXPECT_EQ(wheel.count, 6);
    EXPECT_EQ(wheel.speed[4], 166);
    EXPECT_EQ(wheel.lock[5], 47);
    EXPECT_EQ(spec.steer[kSpecSteerDirt].speed[5], 255);
    // The made-up rows give the pad no lock: it takes the default curve too (see below).
    EXPECT_EQ(spec.steer[kSpecSteerPad].lock[0], 255);
    EXPECT_EQ(spec.absScale[0], 100);
    EXPECT_EQ(spec.absScale[1], 100);
    // Tyre record 0's wet surfaces take its road grips; every record takes record 0's grips.
    EXPECT_EQ(spec.tyre[0].surfaceGrip[12], 100);
    EXPECT_EQ(spec.tyre[0].surfaceGrip[13], 90);
    EXPECT_EQ(spec.tyre[0].surfaceGrip[14], 110);
    for (const auto& t : spec.tyre) {
        EXPECT_EQ(t.maxAngle, '-');
        EXPECT_EQ(t.dragCount, 6);
        EXPECT_EQ(t.dragForce[5], 196);
        EXPECT_EQ(t.surfaceGrip[13], 90);
    }
}

TEST(CarSpecFromEquipment, DirtRacesSwitchTheAidsOff) {
    MadeUpRows rows;
    MadeUpEquipment equipment(rows);
    CarSpec spec;
    carSpecFromEquipment(spec, equipment, false, 0, false, nullptr, 0);
    spec.ascFlags = 0xFF;
    spec.asc0 = spec.asc1 = spec.asc2 = spec.asc3 = 50;
    spec.fadeGain = spec.fadeStart = spec.tcsThrottle = 20;
    spec.tcs = 100;
    carSpecComplete(spec, equipment.carCode(), false, 2, nullptr, 0);
    EXPECT_EQ(spec.ascFlags, 0);
    EXPECT_EQ(spec.asc0 | spec.asc1 | spec.asc2 | spec.asc3, 0);
    EXPECT_EQ(spec.fadeGain | spec.fadeStart | spec.tcsThrottle, 0);
}

TEST(CarSpecFromEquipment, ChoosesTheCourseTyresWhenAsked) {
    const struct {
        bool flag;
        int raceKind;
        int kind;
    } cases[] = {{false, 2, 12}, {true, 2, 12}, {true, 0, 11}, {true, 1, -1}, {false, 0, -1}};
    for (const auto& c : cases) {
        MadeUpRows rows;
        MadeUpEquipment equipment(rows);
        equipment.tyreRows = {{28, 11, 1111}, {29, 11, 2222}, {28, 12, 3333}, {29, 12, 4444}};
        CarSpec spec;
        carSpecFromEquipment(spec, equipment, c.flag, c.raceKind, true, nullptr, 0);
        if (c.kind < 0) {
            EXPECT_TRUE(equipment.fitted.empty());
        } else {
            ASSERT_EQ(equipment.fitted.size(), 2u);
            EXPECT_EQ(equipment.fitted[0].table, 28);
            EXPECT_EQ(equipment.fitted[0].code, c.kind == 11 ? 1111u : 3333u);
            EXPECT_EQ(equipment.fitted[1].code, c.kind == 11 ? 2222u : 4444u);
        }
    }
}

TEST(CarSpecFromEquipment, SpecialKindsComeFromTheBuiltInListThenTheSettings) {
    const CarKindEntry kinds[] = {
        {"test_car_01", "wing_gtr"}, {"other_car_01", "pod"}, {"test_car_01", "fast"}, {"test_car_01", "SL"},
    };
    MadeUpRows rows;
    MadeUpEquipment equipment(rows);
    CarSpec spec;
    carSpecFromEquipment(spec, equipment, false, 0, false, kinds, 4);
    EXPECT_EQ(spec.kind, kKindSl);  // the last matching key wins; the refused value is skipped
    carSpecFromEquipment(spec, equipment, false, 0, false, kinds, 3);
    EXPECT_EQ(spec.kind, kKindWingGtr);

    rows.id = "pod_tmv_01";
    MadeUpEquipment pod(rows);
    carSpecFromEquipment(spec, pod, false, 0, false, nullptr, 0);
    EXPECT_EQ(spec.kind, kKindPod);
    const CarKindEntry none[] = {{"pod_tmv_01", "none"}};
    carSpecFromEquipment(spec, pod, false, 0, false, none, 1);
    EXPECT_EQ(spec.kind, kKindNone);
}

TEST(CarSpecFromEquipment, TheCupCarIsReplacedByItsFixedImage) {
    MadeUpRows rows;
    rows.id = "lupo_gti_cup_03";
    const CarSpec spec = specFromRows(rows);
    EXPECT_EQ(spec.weight, 1010);
    EXPECT_EQ(spec.frontWeight, 56);
    EXPECT_EQ(spec.wheelBase, 2318);
    EXPECT_EQ(spec.length, 3525);
    EXPECT_EQ(spec.layout, kLayoutFF);
    EXPECT_EQ(spec.gearCount, 6);
    const int16_t ratios[9] = {3181, 3166, 1954, 1387, 1135, 933, 775, -1, 4187};
    EXPECT_EQ(std::memcmp(spec.gearRatio, ratios, sizeof ratios), 0);
    EXPECT_EQ(spec.curveCount, 14);
    EXPECT_EQ(spec.curveRpm[0], 10);
    EXPECT_EQ(spec.curveRpm[13], 75);
    EXPECT_EQ(spec.redline, 75);
    EXPECT_EQ(spec.shiftRpm, 70);
    EXPECT_EQ(spec.idle, 80);
    EXPECT_EQ(spec.brakeTorque[0], 10);
    EXPECT_EQ(spec.brakeTorque[1], 5);
    EXPECT_EQ(spec.brakeTorque[2], 50);
    EXPECT_EQ(spec.tyreWidth[0] * 5, 195);
    EXPECT_EQ(spec.tyreRim[1], 15);
    EXPECT_EQ(spec.tyreProfile[0] * 5, 50);
}

// The cup car's image makes a car that rides on damped springs and grips: each of its dampers
// passes through both of its points (speeds 20 % and 80 % of a metre a second, forces x 5 kgf),
// and each tyre set's base grip is its second mu at zero slip (210 / 200) times g, times the load
// curve's first factor (220 / 200) on a block converted for the first time.
TEST(CarSpecFromEquipment, TheCupCarsImageRidesOnDampersAndGrips) {
    MadeUpRows rows;
    rows.id = "lupo_gti_cup_03";
    CarSpec spec = specFromRows(rows);
    auto params = std::make_unique<CarDynamicsParams>();
    std::memset(static_cast<void*>(params.get()), 0, sizeof *params);
    carParamsFromSpec(*params, spec, 0, CarParamsRace{}, nullptr);
    const double g = 9.8;
    for (int a = 0; a < 2; ++a) {
        const SuspensionParams& susp = params->susp[a];
        const CarSpecSuspension& image = spec.susp[a];
        struct Side {
            const float* fit;
            uint8_t slow, force1, fast, force2;
        };
        const Side sides[2] = {{susp.bound, image.boundSlowSpeed, image.boundForce1, image.boundFastSpeed, image.boundForce2},
                               {susp.rebound, image.reboundSlowSpeed, image.reboundForce1, image.reboundFastSpeed, image.reboundForce2}};
        for (const Side& side : sides) {
            ASSERT_NE(side.fit[2], 0.0f) << "axle " << a;
            EXPECT_NEAR(damperForce(side.fit, side.slow * 0.01f), side.force1 * 5 * g, side.force1 * 5 * g * 1e-3) << a;
            EXPECT_NEAR(damperForce(side.fit, side.fast * 0.01f), side.force2 * 5 * g, side.force2 * 5 * g * 1e-3) << a;
        }
    }
    EXPECT_EQ(spec.susp[0].boundForce1, 40);
    EXPECT_EQ(spec.susp[0].reboundForce2, 120);
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(params->tyreSet[k].baseForce, 210.0 / 200.0 * g * (220.0 / 200.0), 1e-3) << k;
}

// A steering row whose pad or wheel curve gives no lock at any speed would leave a player on
// the keys, a pad or a stick (or a wheel) without steering: the car steers by the default curve
// (255 x 0.2 degree at a stand down to 47 at 255 km/h) and the log names the car and the control,
// once a car. A curve with any lock stays as the row gives it.
TEST(CarSpecFromEquipment, ASteeringCurveWithoutLockTakesTheDefaultAndIsReported) {
    const uint8_t speeds[6] = {0, 32, 76, 112, 166, 255}, locks[6] = {255, 202, 138, 94, 62, 47};
    struct Case {
        const char* id;
        uint8_t padLock, wheelLock;
        int reports;
    };
    const Case cases[] = {{"steer_a", 0, 0, 2}, {"steer_b", 0, 40, 1}, {"steer_c", 30, 0, 1}, {"steer_d", 30, 40, 0}};
    for (const Case& k : cases) {
        MadeUpRows rows;
        rows.id = k.id;
        MadeUpEquipment equipment(rows);
        equipment.steer = [&](CarSpec& spec) {
            for (int i = 0; i < 6; ++i) {
                spec.steer[kSpecSteerPad].count = spec.steer[kSpecSteerWheel].count = 6;
                spec.steer[kSpecSteerPad].speed[i] = spec.steer[kSpecSteerWheel].speed[i] = uint8_t(40 * i);
                spec.steer[kSpecSteerPad].lock[i] = i == 2 ? k.padLock : 0;
                spec.steer[kSpecSteerWheel].lock[i] = i == 3 ? k.wheelLock : 0;
            }
        };
        LogCapture log;
        CarSpec spec;
        for (int twice = 0; twice < 2; ++twice) carSpecFromEquipment(spec, equipment, false, 0, false, nullptr, 0);
        for (int c : {kSpecSteerPad, kSpecSteerWheel}) {
            const bool none = (c == kSpecSteerPad ? k.padLock : k.wheelLock) == 0;
            const CarSpecSteer& curve = spec.steer[c];
            EXPECT_EQ(curve.count, 6);
            for (int i = 0; i < 6; ++i) {
                EXPECT_EQ(curve.speed[i], none ? speeds[i] : 40 * i) << k.id << " " << c << " " << i;
                EXPECT_EQ(curve.lock[i], none ? locks[i] : (c == kSpecSteerPad ? (i == 2 ? k.padLock : 0) : (i == 3 ? k.wheelLock : 0)))
                    << k.id << " " << c << " " << i;
            }
        }
        int reports = 0;
        for (const std::string& line : log.lines()) {
            if (line.find(std::string("PC: car ") + k.id + ": its steering row gives the ") == 0) {
                ++reports;
                EXPECT_NE(line.find("no lock at any speed; it steers by the default curve"), std::string::npos) << line;
            }
        }
        EXPECT_EQ(reports, k.reports) << k.id;
    }
}

TEST(CarSpecFromEquipment, ARefusedKindIsReportedOncePerKey) {
    // Keys 0 to 4 are accepted; key 5's value is not a kind (no other test refuses a sixth key).
    const CarKindEntry kinds[] = {{"a", "pod"}, {"b", "pod"}, {"c", "pod"}, {"d", "pod"}, {"e", "pod"}, {"test_car_01", "turbo"}};
    MadeUpRows rows;
    MadeUpEquipment equipment(rows);
    CarSpec spec;
    LogCapture log;
    carSpecFromEquipment(spec, equipment, false, 0, false, kinds, 6);
    carSpecFromEquipment(spec, equipment, false, 0, false, kinds, 6);
    EXPECT_EQ(spec.kind, kKindNone);
    int reports = 0;
    for (const std::string& line : log.lines()) {
        if (line.find("[enhanced] kz8pc.ini [CarKinds] test_car_01=turbo: not a kind (pod, sl, wing_gtr, wing_xf, "
                      "wing_cien, wing_w12, none)") != std::string::npos) {
            ++reports;
        }
    }
    EXPECT_EQ(reports, 1);
}
