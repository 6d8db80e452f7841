// The show-room car of a made-up build sheet: power and torque in each unit from the catalogue
// or as built, top speed, the drive type's code, the hybrid's added motors and the rest places
// of the wheels. Expected values are worked out from the unit factors and the parameters'
// fields by hand, in the game threads' arithmetic mode.
#include <gtest/gtest.h>

#include <cmath>

#include "car_spec_fixture.h"
#include "game/database/region_units.h"
#include "game/menu/car/show_room_car.h"
#include "game_fp_mode.h"

namespace {

// Each test builds a car from a spec through setupFromSpec, then compares what its query methods
// return with separately worked values. The unit test overwrites the built figures and the
// catalogue in between, so conversion is checked apart from how the figures were computed. Both
// unit settings are globals, so SetUp copies them and TearDown puts them back. The arithmetic mode
// is a member, so it lasts from before SetUp until after TearDown.
class ShowRoomCarTest : public testing::Test {
protected:
    void SetUp() override {
        savedActive_ = activeUnits;
        savedRegion_ = regionUnits;
    }
    void TearDown() override {
        activeUnits = savedActive_;
        regionUnits = savedRegion_;
    }
    UnitSettings savedActive_, savedRegion_;
    GameFpMode mode_;
};

// Camber (10 and 15) and toe (3 and 2) differ between the axles, so a test notices when one axle's
// value is used for the other.
dynamics::CarSpec suspendedSpec(int layout, int type4WD) {
    MadeUpRows rows;
    rows.layout = layout;
    rows.type4WD = type4WD;
    dynamics::CarSpec spec = specFromRows(rows);
    for (int a = 0; a < 2; ++a) {
        spec.susp[a] = {50, 20, 3, 160, 10, 40, 60, 80, 10, 60, 60, 100, 20, 10, {0, 0}};
        spec.suspRate[a] = 100;
        spec.strokeLimit[a] = 90;
        spec.strokeExt[a] = 100;
        spec.camber[a] = uint8_t(10 + a * 5);
        spec.toe[a] = uint8_t(3 - a);
    }
    // The rear sits 30 higher than the front, giving the downward pitch that the wheel test
    // asserts before relying on it.
    spec.rideHeight[0] = 110;
    spec.rideHeight[1] = 140;
    spec.cgOffset = 200;
    return spec;
}

TEST_F(ShowRoomCarTest, PowerAndTorqueInEachUnitFromTheCatalogueOrAsBuilt) {
    ShowRoomCar car;
    car.setupFromSpec(suspendedSpec(0, 0), nullptr);
    ASSERT_TRUE(car.built());
    // Set after the build, which would overwrite them. 99.99 lies just under 100, so rounding
    // instead of truncating would show.
    car.figures.maxPower = 99.99f;
    car.figures.maxPowerRpm = 6400;
    car.figures.maxTorque = 36.26f;
    car.figures.maxTorqueRpm = 4400;
    struct Case {
        int powerUnit, torqueUnit;
        uint16_t cataloguePower, catalogueTorque;
        bool catalogue;
        int power, powerRpm, torque, torqueRpm;
    };
    const Case cases[] = {
        // As built: truncated, no lift. 362.6 tenths x 9.8 = 3553.48; x 7.2329 = 2622.65.
        {0, 0, 280, 400, false, 99, 6400, 362, 4400},
        {0, 2, 0, 0, true, 99, 6400, 3553, 4400},
        {1, 1, 0, 0, true, 98, 6400, 2622, 4400},  // 99.99 x 0.98619 = 98.609
        // From the catalogue: converted, +0.1, truncated; its rpm in hundreds.
        {1, 2, 100, 400, true, 98, 6800, 3920, 4000},  // 98.619 + 0.1; 400 x 9.8 + 0.1
        {0, 0, 100, 400, true, 100, 6800, 400, 4000},
        {4, 1, 280, 400, true, 206, 6800, 2893, 4000},  // 205.94 + 0.1; 2893.16 + 0.1
    };
    for (const Case& c : cases) {
        activeUnits.power = c.powerUnit;
        activeUnits.torque = c.torqueUnit;
        car.catalogue.power = c.cataloguePower;
        // Set even where the catalogue figure is 0: the 6400 and 4400 expected there show that a
        // missing figure takes its rpm from the build too.
        car.catalogue.powerRpm = 68;
        car.catalogue.torque = c.catalogueTorque;
        car.catalogue.torqueRpm = 40;
        int powerRpm = -1, torqueRpm = -1;
        SCOPED_TRACE(testing::Message() << "units " << c.powerUnit << "/" << c.torqueUnit << " catalogue "
                                        << c.cataloguePower << (c.catalogue ? " asked" : ""));
        EXPECT_EQ(car.powerInUnits(&powerRpm, c.catalogue), c.power);
        EXPECT_EQ(powerRpm, c.powerRpm);
        EXPECT_EQ(car.torqueInUnits(&torqueRpm, c.catalogue), c.torque);
        EXPECT_EQ(torqueRpm, c.torqueRpm);
    }
    // The language's units and the plain metric figure are their own.
    activeUnits.power = 4;
    // These differ from the active units, 4 and 1. Reading the active ones instead would turn 100
    // into 73 and 400 into 2893.
    regionUnits.power = 1;
    regionUnits.torque = 2;
    car.catalogue.power = 100;
    car.catalogue.torque = 400;
    EXPECT_EQ(car.powerInLanguageUnits(nullptr, true), 98);
    EXPECT_EQ(car.torqueInLanguageUnits(nullptr, true), 3920);
    EXPECT_EQ(car.power(nullptr, true), 100);
    EXPECT_EQ(car.power(nullptr, false), 99);
}

TEST_F(ShowRoomCarTest, TopSpeedFromTheCatalogueElseTheParameters) {
    ShowRoomCar car;
    car.setupFromSpec(suspendedSpec(0, 0), nullptr);
    const float mps = car.params().topSpeed;
    // Without a real speed the comparisons below could pass as 0 against 0.
    ASSERT_GT(mps, 10.0f);
    EXPECT_EQ(car.topSpeedKmh(false), int(mps * 3.6f));
    EXPECT_EQ(car.topSpeedKmh(true), int(mps * 3.6f));  // no catalogue figure
    car.catalogue.topSpeed = 250;
    EXPECT_EQ(car.topSpeedKmh(true), 250);
    EXPECT_EQ(car.topSpeedKmh(false), int(mps * 3.6f));
}

TEST_F(ShowRoomCarTest, DriveTypeCodesAndTheHybridsMotors) {
    // The code packs its characters with the first in the highest byte used: 'F' then 'R' is
    // 0x4652, and 0x345744 spells 4WD.
    const struct {
        int layout;
        uint32_t code;
    } cases[] = {{0, 'F' << 8 | 'R'}, {1, 'F' << 8 | 'F'}, {2, 0x345744}, {3, 'M' << 8 | 'R'}, {4, 'R' << 8 | 'R'}};
    for (const auto& c : cases) {
        ShowRoomCar car;
        car.setupFromSpec(suspendedSpec(c.layout, 0), nullptr);
        EXPECT_EQ(car.driveTypeCode(), c.code) << "drive type " << c.layout;
    }
    ShowRoomCar plain, hybrid, other;
    plain.setupFromSpec(suspendedSpec(2, 0), nullptr);
    hybrid.setupFromSpec(suspendedSpec(2, 5), nullptr);
    other.setupFromSpec(suspendedSpec(1, 5), nullptr);  // the system byte counts only with 4WD
    ASSERT_GT(plain.figures.maxPower, 50.0f);
    EXPECT_NEAR(hybrid.figures.maxPower - plain.figures.maxPower, 101.97145f, 0.01f);
    EXPECT_NEAR(other.figures.maxPower, plain.figures.maxPower, 0.01f);
    // A new build forgets figures changed since.
    hybrid.figures.maxPower = 1;
    hybrid.setupParams();
    EXPECT_NEAR(hybrid.figures.maxPower - plain.figures.maxPower, 101.97145f, 0.01f);
}

TEST_F(ShowRoomCarTest, WheelsAtRestAndTheBodysHeight) {
    ShowRoomCar car;
    car.setupFromSpec(suspendedSpec(0, 0), nullptr);
    const dynamics::CarDynamicsParams& p = car.params();
    ASSERT_GT(p.wheelbase, 2.0f);
    for (int i = 0; i < 4; ++i) {
        // Wheels 0 and 1 are on the front axle, 2 and 3 on the rear, and odd wheels take positive
        // x: wheel 3 gives axle 1 and side +1.
        const int axle = i / 2;
        const float side = i % 2 == 0 ? -1.0f : 1.0f;
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(car.wheelZ(i), axle == 0 ? -p.wheelbase / 2 : p.wheelbase / 2);
        EXPECT_FLOAT_EQ(car.wheelX(i), side * p.halfTrack[axle]);
        EXPECT_FLOAT_EQ(car.wheelHeight(i), p.susp[axle].restPosition - p.susp[axle].restOffset);
        // Toe is mirrored between the two sides, while camber is the same for both.
        EXPECT_FLOAT_EQ(car.wheelSteer(i), side * p.toeAngle[axle]);
        EXPECT_FLOAT_EQ(car.wheelCamber(i), p.staticCamber[axle]);
    }
    EXPECT_NE(car.wheelSteer(0), 0.0f);
    // Rear riding higher: the nose points down.
    const double a = std::atan2(double(p.rideHeight[0]) - p.rideHeight[1], double(p.wheelbase));
    ASSERT_LT(a, 0.0);
    const double h0 = double(p.susp[0].restPosition) - p.susp[0].restOffset;
    // Turns the front axle's point (height h0, z of minus half the wheelbase) by the pitch and
    // takes its height from 0.31, so that this axle ends up at 0.31. As the angle is negative, the
    // turn lowers the point and the body is placed higher to make up for it.
    const double expected = 0.31 - (std::cos(a) * h0 - std::sin(a) * (-p.wheelbase / 2.0));
    float pitch = 0;
    EXPECT_NEAR(car.bodyHeight(0.31f, &pitch), expected, 1e-5);
    EXPECT_NEAR(pitch, a * 180.0 / 3.14159265358979, 1e-4);
}

TEST_F(ShowRoomCarTest, RowsThatMakeNoBuildSheetGiveNoFigures) {
    ShowRoomCar car;
    dynamics::CarSpec none{};
    car.setupFromSpec(none, nullptr);
    // After a failed build the queries still answer, with 0, so callers can ask without checking
    // built() first.
    EXPECT_FALSE(car.built());
    EXPECT_EQ(car.power(nullptr, false), 0);
    EXPECT_EQ(car.topSpeedKmh(false), 0);
    EXPECT_FALSE(car.setupByCode(nullptr));
}

}  // namespace
