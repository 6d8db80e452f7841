// A CarSpec from made-up parts rows. The rows are written through the database's table
// catalogue by column name, so the reader's column offsets are checked against the catalogue's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console_images.h"
#include "game/database/car_database.h"
#include "game/database/name_code.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_params.h"
#include "game/dynamics/car_spec_parts.h"
#include "car_parts_fixture.h"
#include "game_fp_mode.h"

using namespace dynamics;
using namespace car_parts_fixture;

namespace {

// Builds CarSpec records from made-up rows and compares their fields with figures worked out by
// hand. The tests go up in layers: carSpecFromParts on rows held in memory, then
// carPartRowsFromDatabase finding the same rows in a database image, then CarPartsSpecSource with
// carSpecFromEquipment, which also picks tyres and completes the sheet. One test carries a spec on
// through carSpecComplete into CarDynamicsParams. Most start from cleared(), so a field that the
// reader leaves alone reads as 0. MadeUpCar holds the settings and the rows, and a test changes
// them before it asks for rows() or an image.
CarSpec cleared() {
    CarSpec spec;
    std::memset(&spec, 0, sizeof spec);
    return spec;
}

}  // namespace

// The base case, with no tuning rows put in by the test. A field set by a level is expected at min
// + (max - min) x (level - 1) / (levels - 1), in whole numbers; the other expectations are plain
// figures.
TEST(CarSpecFromParts, EveryRowAndSettingLandsInItsField) {
    MadeUpCar car;
    CarSpec spec = cleared();
    // ASSERT ends the test here on a refusal; otherwise a long list of failures on a zeroed spec
    // would hide the cause.
    ASSERT_TRUE(carSpecFromParts(spec, car.rows()));

    EXPECT_EQ(spec.marker, 9);
    EXPECT_EQ(spec.brakeTorque[0], 12);
    EXPECT_EQ(spec.brakeTorque[2], 40);
    EXPECT_EQ(spec.brakeBalance[0], 10 + 20 * 2 / 4);  // level 3 of 5 between 10 and 30
    EXPECT_EQ(spec.brakeBalance[1], 7);                // one level: the minimum
    EXPECT_EQ(spec.steerLock, 40);
    // Pad, dirt, wheel.
    EXPECT_EQ(spec.steer[kSpecSteerPad].speed[1], 20);
    EXPECT_EQ(spec.steer[kSpecSteerDirt].lock[5], 144);
    EXPECT_EQ(spec.steer[kSpecSteerWheel].speed[5], 180);
    EXPECT_EQ(spec.steer[kSpecSteerWheel].count, 6);
    // Chassis: grips less 900 in a byte.
    EXPECT_EQ(spec.axleGrip[0], 100);
    EXPECT_EQ(spec.axleGrip[1], 80);
    EXPECT_EQ(spec.length, 4400);
    EXPECT_EQ(spec.wheelBase, 2600);
    EXPECT_EQ(spec.weight, 1300);
    EXPECT_EQ(spec.yawInertia, 40);
    EXPECT_EQ(spec.pitchInertia, 40);
    // The roll figure is half the yaw figure, here 20 of 40 and in the tuning test 17 of 34.
    EXPECT_EQ(spec.rollInertia, 20);
    EXPECT_EQ(spec.cgOffset, 200);
    // Engine: 8 points used, the rest at 255 rpm with no torque.
    EXPECT_EQ(spec.curveCount, 8);
    EXPECT_EQ(spec.curveRpm[7], 45);
    EXPECT_EQ(spec.curveTorque[7], 1800);
    // Index 8 is the first point past the eight in use, so 7 and 8 together pin the border between
    // row data and filler.
    EXPECT_EQ(spec.curveRpm[8], 255);
    EXPECT_EQ(spec.curveTorque[15], 0);
    EXPECT_EQ(spec.torqueGain, 1000);
    EXPECT_EQ(spec.torqueTop, 1000);
    EXPECT_EQ(spec.torqueBottom, 100);
    EXPECT_EQ(spec.redline, 75);
    EXPECT_EQ(spec.shiftRpm, 70);
    EXPECT_EQ(spec.idle, 80);
    EXPECT_EQ(spec.clutchMeetRpm, 150);
    // Drivetrain and gearbox.
    EXPECT_EQ(spec.layout, 2);
    EXPECT_EQ(spec.type4WD, 1);
    EXPECT_EQ(spec.awdSplit, 35);
    EXPECT_EQ(spec.torqueUnit, 300);
    EXPECT_EQ(spec.wheelInertia[1], 220);
    EXPECT_EQ(spec.shaftInertia[1], 60);
    EXPECT_EQ(spec.flywheel, 150);
    EXPECT_EQ(spec.gearCount, 6);
    EXPECT_EQ(spec.gearRatio[6], 780);
    // With six gears slot 6 holds the top gear and slot 7 is unused, marked -1. Slot 8 has its own
    // value, which stays 4100 when the gear count drops to five.
    EXPECT_EQ(spec.gearRatio[7], -1);
    EXPECT_EQ(spec.gearRatio[8], 4100);
    EXPECT_EQ(spec.maxSpeed, 25);
    EXPECT_EQ(spec.autoRatios, 0);
    EXPECT_EQ(spec.gearPart, 1);
    // Suspension: the front rebound force at the front bound level (4), not its own (9).
    EXPECT_EQ(spec.susp[0].springRate, 60);
    // Level 3 of 4 between 10 and 40 gives 10 + 30 x 2 / 3 = 30.
    EXPECT_EQ(spec.susp[0].stabilizer, 10 + 30 * 2 / 3);
    EXPECT_EQ(spec.susp[0].bumpStop, 3);
    EXPECT_EQ(spec.susp[0].boundForce1, 10 + 90 * 3 / 9);
    // At the bound level this is 20 + 180 x 3 / 9 = 80. Its own level 9 would give 20 + 180 x 8 /
    // 9 = 180, so a reader that takes the wrong setting fails here.
    EXPECT_EQ(spec.susp[0].reboundForce1, 20 + 180 * 3 / 9);
    EXPECT_EQ(spec.susp[1].reboundForce1, 40 + 40 * 2 / 4);
    EXPECT_EQ(spec.susp[0].boundSlowSpeed, 11);
    EXPECT_EQ(spec.susp[1].reboundFastSpeed, 44);
    EXPECT_EQ(spec.susp[1].unsprungMass, 170);
    EXPECT_EQ(spec.susp[0].bumpStopStroke, 15);
    EXPECT_EQ(spec.susp[1].bumpStopDamp, 9);
    EXPECT_EQ(spec.camber[0], 15);
    EXPECT_EQ(spec.rideHeight[1], 0x78);
    EXPECT_EQ(spec.toe[0], 0x82);
    EXPECT_EQ(spec.suspRate[1], 90);
    // A negative value has to come through with its sign, as it does for trackOffset below.
    EXPECT_EQ(spec.camberGain[0], -12);
    EXPECT_EQ(spec.strokeLimit[0], 90);
    EXPECT_EQ(spec.strokeExt[1], 110);
    EXPECT_EQ(spec.camberX[1][3], 77);
    EXPECT_EQ(spec.camberY[0][0], 190);
    // Differentials.
    EXPECT_EQ(spec.diffCode[1], 3);
    EXPECT_EQ(spec.diffInitial[1], 12);
    EXPECT_EQ(spec.diffDecel[0], 7);
    // Tyres: sizes per side, compounds 1-3 in blocks 0-2 and 3-5.
    EXPECT_EQ(spec.tyreWidth[0], 45);
    EXPECT_EQ(spec.tyreRim[1], 18);
    EXPECT_EQ(spec.tyreProfile[1], 8);
    EXPECT_EQ(spec.camberCount[0], 4);
    EXPECT_EQ(spec.camberCount[1], 4);
    const CarSpecTyre& t = spec.tyre[0];
    EXPECT_EQ(t.grip, 105);
    EXPECT_EQ(t.maxAngle, 60);
    EXPECT_EQ(t.lateralCount, 8);
    EXPECT_EQ(t.lateralAngle[7], 255);
    EXPECT_EQ(t.lateralForce[2], 180);
    EXPECT_EQ(t.negativeSlip.slip[1], 30);
    EXPECT_EQ(t.positiveSlip.secondMu[5], 150);
    EXPECT_EQ(t.loadGrip[3], 170);
    EXPECT_EQ(t.dragCount, 6);
    EXPECT_EQ(t.dragForce[5], 196);
    EXPECT_EQ(t.wearRate, 12);
    EXPECT_EQ(t.slipVelocityModel, 1);
    EXPECT_EQ(t.noFrictionCircle, 1);
    EXPECT_EQ(t.surfaceGrip[0], 100);
    EXPECT_EQ(t.surfaceGrip[9], 70);
    EXPECT_EQ(t.surfaceGrip[12], 85);
    EXPECT_EQ(t.surfaceGrip[14], 60);
    EXPECT_EQ(spec.tyre[1].surfaceGrip[0], 0);  // compound 2 has no force row
    EXPECT_EQ(spec.tyre[4].grip, 0);            // the rear has one compound
    EXPECT_EQ(spec.tyre[3].grip, 105);
    // The body: floats truncated, the frontal area in ten-thousandths.
    EXPECT_EQ(spec.bodyFront, 2199);
    EXPECT_EQ(spec.bodyRear, 2100);
    EXPECT_EQ(spec.width, 1780);
    EXPECT_EQ(spec.height, 1290);
    // 22500 ten-thousandths is an area of 2.25.
    EXPECT_EQ(spec.frontalArea, 22500);
    EXPECT_EQ(spec.treadFront, 1510);
    EXPECT_EQ(spec.dragShare, 32);
    EXPECT_EQ(spec.downforce[1], 9);
    EXPECT_EQ(spec.trackOffset[0], -10);
    EXPECT_EQ(spec.swingArm[0], 60);
}

// Fits nine optional parts at once, so that fields touched by several of them show the combined
// result. The rates multiply one after another and fractions are dropped.
TEST(CarSpecFromParts, TuningPartsScaleInTheirOrder) {
    MadeUpCar car;
    Row polish{"PORTPOLISH"}, lightweight{"LIGHTWEIGHT"}, balance{"ENGINEBALANCE"}, turbo{"TURBINEKIT"};
    Row flywheel{"FLYWHEEL"}, clutch{"CLUTCH"}, shaft{"PROPELLERSHAFT"}, tcs{"TCSC"}, ascc{"ASCC"};
    polish.set("TorqueTopRate", 105).set("TorqueBottomRate", 110);
    // The two rates have different scales: WeightRate is in thousandths and YawInertiaRate in
    // hundredths, so 900 and 90 both mean x 0.9.
    lightweight.set("WeightRate", 900).set("YawInertiaRate", 90);
    // The racing row belongs to the car and must be there for a spec to be built, so it is changed
    // in place instead of being put into a slot below.
    car.racing.set("WeightRate", 950).set("YawInertiaRate", 95);
    balance.set("CurveRpmAdd", 2).set("RevLimitAdd", 3).set("TorqueTopRate", 100).set("TorqueBottomRate", 100);
    turbo.set("Wastegate", 12).set("RevLimitAdd", 1).set("ShiftLimitAdd", 2).set("TorqueTopRate", 300);
    turbo.set("TorqueBottomRate", 90);
    flywheel.set("EngineBrakeRate", 80).set("FlywheelInertiaRate", 50).set("WheelInertiaRateF", 90);
    flywheel.set("WheelInertiaRateR", 100);
    clutch.set("EngineBrakeRate", 90).set("FlywheelInertiaRate", 100).set("WheelInertiaRateF", 100);
    clutch.set("WheelInertiaRateR", 100).set("ClutchTorque", 33);
    shaft.set("EngineBrakeRate", 100).set("WheelInertiaRateF", 100).set("WheelInertiaRateR", 50);
    shaft.set("ShaftInertiaRateF", 80).set("ShaftInertiaRateR", 100);
    tcs.set("TCSLevels", 5).set("TCSMin", 10).set("TCSMax", 50).set("ThrottleGain", 7).set("FadeGain", 3);
    tcs.set("FadeStart", 40);
    // 6 does not fit in two bits. It is there to show that the reader masks the value before
    // packing it into ascFlags.
    ascc.set("VSCBrakeOff", 1).set("VSCBrakeOn", 6).set("VUCBrakeOff", 2).set("VUCBrakeOn", 3);
    ascc.set("VSCParam1Levels", 3).set("VSCParam1Min", 10).set("VSCParam1Max", 30).set("VSCParam2", 8);
    ascc.set("VUCParamBLevels", 2).set("VUCParamBMin", 5).set("VUCParamBMax", 9).set("VUCParam2", 4);
    car.settings[car_setting::settingTCSC] = 5;
    car.settings[car_setting::settingASCC] = 2;
    car.settings[car_setting::asccParam + 2] = 2;
    car.settings[car_setting::Boost1] = 8;
    car.settings[car_setting::PeekRPM2] = 55;
    car.settings[car_setting::torqueGain] = 1050;
    CarPartRows rows = car.rows();
    // The slots hold bare pointers into the Row objects above, so those must stay alive and
    // unchanged until carSpecFromParts has read them.
    rows.row[kPartPortPolish] = polish.data();
    rows.row[kPartLightweight] = lightweight.data();
    rows.row[kPartEngineBalance] = balance.data();
    rows.row[kPartTurbine] = turbo.data();
    rows.row[kPartFlywheel] = flywheel.data();
    rows.row[kPartClutch] = clutch.data();
    rows.row[kPartPropellerShaft] = shaft.data();
    rows.row[kPartTcsc] = tcs.data();
    rows.row[kPartAscc] = ascc.data();
    CarSpec spec = cleared();
    ASSERT_TRUE(carSpecFromParts(spec, rows));

    // Port polish twice around the turbo: 1000 -> 1050, x 3 = 3150, -> 3307 (3307.5 truncated).
    EXPECT_EQ(spec.torqueTop, 3307);
    // 100 -> 110 -> x 0.9 = 99 -> 108 (108.9 truncated).
    EXPECT_EQ(spec.torqueBottom, 108);
    // 1300 x 0.9 = 1170, x 0.95 = 1111 (1111.5 truncated); inertia 40 x 0.9 = 36, x 0.95 = 34.
    EXPECT_EQ(spec.weight, 1111);
    EXPECT_EQ(spec.yawInertia, 34);
    EXPECT_EQ(spec.rollInertia, 17);
    EXPECT_EQ(spec.curveRpm[0], 12);
    // The unused points stay at 255; the engine balance's 2 is added only to points in use.
    EXPECT_EQ(spec.curveRpm[8], 255);
    // Engine balance and turbo both raise the limit: 75 + 3 + 1 = 79. The shift point gets only
    // the turbo's 2.
    EXPECT_EQ(spec.redline, 75 + 3 + 1);
    EXPECT_EQ(spec.shiftRpm, 72);
    EXPECT_EQ(spec.turboMax, 12);
    EXPECT_EQ(spec.turboBoost[0], 8);
    EXPECT_EQ(spec.turboRpm[1], 55);
    // Flywheel and clutch scale the engine braking in turn: 300 to 240 to 216. The shaft's rate of
    // 100 leaves it there.
    EXPECT_EQ(spec.torqueUnit, 300 * 80 / 100 * 90 / 100);
    EXPECT_EQ(spec.flywheel, 75);
    EXPECT_EQ(spec.wheelInertia[0], 180);
    // Only the propeller shaft changes the rear wheels, as the other two rates are 100: 220 x 0.5
    // = 110.
    EXPECT_EQ(spec.wheelInertia[1], 110);
    EXPECT_EQ(spec.shaftInertia[0], 40);
    EXPECT_EQ(spec.clutchTorque, 33);
    // Level 5 of 5 reaches the maximum of the 10 to 50 range.
    EXPECT_EQ(spec.tcs, 50);
    EXPECT_EQ(spec.tcsThrottle, 7);
    EXPECT_EQ(spec.fadeGain, 3);
    EXPECT_EQ(spec.fadeStart, 40);
    // VSCParam1 at level 2 of 3: 10 + 20 x 1 / 2 = 20.
    EXPECT_EQ(spec.asc0, 20);
    EXPECT_EQ(spec.brakeSlip, 8);
    // VUCParamB has two levels, so level 2 is already its maximum, 9.
    EXPECT_EQ(spec.asc3, 9);
    EXPECT_EQ(spec.brakeSlip2, 4);
    // Each mask keeps two bits: 1, 6 & 3 = 2, 2, 3.
    EXPECT_EQ(spec.ascFlags, 1 | 2 << 2 | 2 << 4 | 3 << 6);
    EXPECT_EQ(spec.torqueGain, 1050);
}

// The type comes from one of two places, chosen by the size of the gear rows: a list keyed by the
// row's code, or a byte in the row itself.
TEST(CarSpecFromParts, GearboxTypeFromTheListOrFromLongRows) {
    MadeUpCar car;
    const uint64_t cvtCode = 0x9A14A0D09C9FC739ull;
    car.gear.code("Label", cvtCode);
    CarSpec spec = cleared();
    ASSERT_TRUE(carSpecFromParts(spec, car.rows()));
    EXPECT_EQ(spec.gearboxType, 1);
    EXPECT_EQ(carGearboxTypeOfRow(0xF6E04F2CF548AD20ull), 2);
    // A code that is not on the list gives type 0.
    EXPECT_EQ(carGearboxTypeOfRow(0x1234), 0);

    // 56-byte rows carry their own type at byte 48, whatever the list says.
    std::vector<uint8_t> longRow(car.gear.data(), car.gear.data() + 48);
    longRow.resize(56, 0);
    // The copied first 48 bytes still hold the code listed as type 1, so a result of 3 can only
    // come from this byte.
    longRow[48] = 3;
    CarPartRows rows = car.rows(56);
    // Rows declared as 56 bytes long need a buffer of that size: byte 48 lies past what was copied
    // from the fixture's row.
    rows.row[kPartGear] = longRow.data();
    // Cleared again so that the type 1 from the first read cannot linger.
    spec = cleared();
    ASSERT_TRUE(carSpecFromParts(spec, rows));
    EXPECT_EQ(spec.gearboxType, 3);
}

TEST(CarSpecFromParts, FiveGearsAndLevelValues) {
    MadeUpCar car;
    car.gear.set("GearCount", 5);
    // The fixture's row has eight points. With the count at 6, points 6 and 7 must become filler
    // although the row still has figures for them.
    car.engine.set("TorquePoints", 6);
    CarSpec spec = cleared();
    ASSERT_TRUE(carSpecFromParts(spec, car.rows()));
    EXPECT_EQ(spec.gearRatio[5], 900);
    EXPECT_EQ(spec.gearRatio[6], -1);
    EXPECT_EQ(spec.gearRatio[7], -1);
    EXPECT_EQ(spec.gearRatio[8], 4100);
    for (int i = 6; i < 16; ++i) {
        EXPECT_EQ(spec.curveRpm[i], 255);
        EXPECT_EQ(spec.curveTorque[i], 0);
    }
    // Edge cases of levelValue. One level or none gives the minimum whatever the level, and level
    // 0 gives 0 rather than the minimum. The step is truncated before it is added, so a falling
    // range rounds up: 20 - 10 x 1 / 3 takes off 3 and gives 17, while the rising 10 to 20 gives
    // 13.
    const struct {
        int min, max, levels, level, value;
    } levels[] = {{10, 30, 1, 5, 10}, {10, 30, 0, 5, 10}, {10, 30, 3, 1, 10}, {10, 30, 3, 3, 30},
                  {30, 10, 3, 2, 20}, {10, 20, 4, 2, 13}, {20, 10, 4, 2, 17}, {10, 30, 3, 0, 0}};
    for (const auto& c : levels)
        EXPECT_EQ(levelValue(c.min, c.max, c.levels, c.level), c.value) << c.min << " " << c.max << " " << c.level;
}

TEST(CarSpecFromParts, ACarWithoutARowEveryCarHasIsRefused) {
    MadeUpCar car;
    // One slot is emptied at a time on fresh rows, so a refusal can be laid to that slot alone.
    for (int slot : {kPartBrake, kPartChassis, kPartEngine, kPartRacingModify, kPartRearTire}) {
        CarPartRows rows = car.rows();
        rows.row[slot] = nullptr;
        CarSpec spec = cleared();
        EXPECT_FALSE(carSpecFromParts(spec, rows)) << slot;
        // A built spec has marker 9, so 0 shows that the refused one was not marked as filled.
        EXPECT_EQ(spec.marker, 0);
    }
    CarPartRows rows = car.rows();
    // The settings are as necessary as the rows: with all rows in place the spec is still refused.
    rows.settings = nullptr;
    CarSpec spec = cleared();
    EXPECT_FALSE(carSpecFromParts(spec, rows));
}

TEST(CarSpecFromParts, TheSpecConvertsIntoParameters) {
    GameFpMode fp;
    MadeUpCar car;
    CarSpec spec = cleared();
    ASSERT_TRUE(carSpecFromParts(spec, car.rows()));
    // Completion comes between reading the rows and converting: it fills in what the rows leave
    // open.
    carSpecComplete(spec, 0, false, 0, nullptr, 0);
    auto params = std::make_unique<CarDynamicsParams>();
    std::memset(params.get(), 0, sizeof *params);
    EXPECT_EQ(carParamsFromSpec(*params, spec, 0, CarParamsRace{}, nullptr), 0);
    EXPECT_FLOAT_EQ(params->wheelbase, 2.6f);
    // The conversion adds 120 to the spec's weight: 1300 becomes 1420.
    EXPECT_FLOAT_EQ(params->mass, 1300.0f + 120.0f);
    EXPECT_GT(params->topSpeed, 0.0f);
    EXPECT_EQ(params->gearbox.gearCount, 6);
}


TEST(CarSpecFromParts, AGarageCarsRowsFromTheCarDatabase) {
    MadeUpCar car;
    // The label is set before both the image and the direct rows are made, so both ways read the
    // same gear row.
    car.gear.code("Label", 0x21);
    const std::string image = databaseOf(car);
    CarDataBase db;
    // paramdb points into the string's own storage, so image must outlive db and must not be
    // changed while it is in use.
    db.paramdb = reinterpret_cast<const uint8_t*>(image.data());
    uint64_t parts[kCarPartSlots];
    for (int i = 0; i < kCarPartSlots; ++i) parts[i] = partsOf(i);
    parts[kPartMuffler] = 0x99;  // a part the database does not have: no row

    CarPartRows rows;
    ASSERT_TRUE(carPartRowsFromDatabase(db, parts, car.settings, rows));
    EXPECT_EQ(rows.row[kPartMuffler], nullptr);
    // The short row form, without a type byte of its own.
    EXPECT_EQ(rows.gearRowSize, 48);
    EXPECT_EQ(rows.gearRowCount, 1);
    CarSpec fromDb = cleared();
    ASSERT_TRUE(carSpecFromParts(fromDb, rows));
    CarSpec direct = cleared();
    ASSERT_TRUE(carSpecFromParts(direct, car.rows()));
    // Compares whole records, padding included, which works only because both started out zeroed.
    // It also shows that the unknown muffler changed nothing.
    EXPECT_EQ(std::memcmp(&fromDb, &direct, sizeof direct), 0);
    EXPECT_EQ(fromDb.tyreWidth[1], 49);
    EXPECT_EQ(fromDb.tyre[3].surfaceGrip[9], 70);

    db.paramdb = nullptr;
    EXPECT_FALSE(carPartRowsFromDatabase(db, parts, car.settings, rows));
}

TEST(CarSpecFromParts, RowsShorterThanTheirColumnsAreRefused) {
    MadeUpCar car;
    const std::string image = databaseOf(car, 24);  // CHASSIS rows end before GripR and the weight
    CarDataBase db;
    db.paramdb = reinterpret_cast<const uint8_t*>(image.data());
    uint64_t parts[kCarPartSlots];
    for (int i = 0; i < kCarPartSlots; ++i) parts[i] = partsOf(i);
    CarPartRows rows;
    // The row length is checked during the lookup, so a short table is refused before
    // carSpecFromParts could read past a row's end.
    EXPECT_FALSE(carPartRowsFromDatabase(db, parts, car.settings, rows));
}

TEST(CarSpecFromParts, AGarageCarGetsTheCoursesTyresAndItsCompletion) {
    const uint64_t carCode = nameToCode("test_car_01");
    MadeUpCar car;
    // The car's own tyres are kind 2, so a search for kind 12 cannot find them by accident.
    car.front.code("Car", carCode).set("Kind", 2);
    car.rear.code("Car", carCode).set("Kind", 2);
    car.racing.set("Kind", 1);
    // The car's dirt front tyre: its own size row.
    Row dirt{"FRONTTIRE"};
    dirt.code("Car", carCode).set("Kind", 12).code("TireSize", 0x53).code("TireCompound1", 0xC1);
    Row otherCar{"FRONTTIRE"};
    // Same table and kind but another car's code: findPart must match the car as well.
    otherCar.code("Car", carCode + 1).set("Kind", 12);
    const std::string image = databaseOf(car, 32, {{28, recordOf(dirt, 0x2E)}, {28, recordOf(otherCar, 0x2F)}});
    CarDataBase db;
    db.paramdb = reinterpret_cast<const uint8_t*>(image.data());
    uint64_t parts[kCarPartSlots];
    for (int i = 0; i < kCarPartSlots; ++i) parts[i] = partsOf(i);

    CarPartsSpecSource source(db, carCode, parts, car.settings);
    EXPECT_EQ(source.findPart(28, 12), 0x2Eu);
    // 0 means that no part was found. The rear table has no kind 12 row for this car.
    EXPECT_EQ(source.findPart(29, 12), 0u);
    EXPECT_EQ(source.findPart(3, 12), 0u);  // not a tyre table
    EXPECT_TRUE(source.isRacingModified());

    CarSpec spec;
    // Filled with junk instead of zeros, to show that carSpecFromEquipment does not rely on the
    // caller to clear the record.
    std::memset(&spec, 0xAB, sizeof spec);
    // Race kind 2 with the tyre choice switched on looks for kind 12 tyres in both tyre tables,
    // and the same race kind switches the driving aids off.
    carSpecFromEquipment(spec, source, false, 2, true, nullptr, 0);
    EXPECT_EQ(source.parts()[kPartFrontTire], 0x2Eu);  // the dirt tyre fitted in front
    EXPECT_EQ(source.parts()[kPartRearTire], 0x2Du);   // no dirt tyre for the rear: its own stays
    EXPECT_EQ(spec.marker, 9);
    EXPECT_EQ(spec.version, 2);
    EXPECT_EQ(spec.racingModified, 1);
    EXPECT_EQ(spec.tyreWidth[0], 45);  // size row 0x53
    EXPECT_EQ(spec.tyre[1].grip, 0);   // the dirt row has one compound
    EXPECT_EQ(spec.ascFlags, 0);       // dirt: no aids

    // A car whose rows are missing gives a cleared build sheet.
    parts[kPartChassis] = 0;
    CarPartsSpecSource broken(db, carCode, parts, car.settings);
    carSpecFromEquipment(spec, broken, false, 0, false, nullptr, 0);
    EXPECT_EQ(spec.marker, 0);
    // spec still held the car built above, so a weight of 0 shows that the old contents were wiped
    // and not just left unmarked.
    EXPECT_EQ(spec.weight, 0);
}
