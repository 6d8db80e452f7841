/*
 * Turns the database rows of a car's parts, plus its setting values, into one CarSpec record.
 * carPartRowsFromDatabase looks up a row for each fitted part and checks row lengths first,
 * because the byte readers below do no bounds checks. carSpecFromParts then copies base values out
 * of the required rows and lets the optional tuning rows scale them, truncating to whole numbers
 * at each step, so the order of steps is part of the result. CarPartsSpecSource holds the car's
 * part codes and runs both stages again on every getSpec call, which is how a tyre changed through
 * fitTyre takes effect.
 */
#include "game/dynamics/car_spec_parts.h"

#include <atomic>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/database/car_database.h"
#include "game/database/table_catalogue.h"

namespace dynamics {

namespace {

uint8_t u8(const uint8_t* row, int at) { return row[at]; }
// Reinterprets the byte as two's complement, so 0xFE reads as -2. The columns for camber gain and
// track offset need this because they can be negative.
int8_t s8(const uint8_t* row, int at) { return int8_t(row[at]); }
// Low byte first, put together byte by byte so that neither the row's alignment nor the host's
// byte order matters: bytes E8 03 give 0x03E8, which is 1000.
uint16_t u16(const uint8_t* row, int at) { return uint16_t(row[at] | (row[at + 1] << 8)); }
uint64_t u64(const uint8_t* row, int at) {
    uint64_t v = 0;
    // Runs from the highest byte down, so row[at] ends up in the lowest eight bits, the same order
    // as u16 uses.
    for (int i = 7; i >= 0; --i) v = (v << 8) | row[at + i];
    return v;
}
float f32(const uint8_t* row, int at) {
    const uint32_t bits = uint32_t(row[at]) | uint32_t(row[at + 1]) << 8 | uint32_t(row[at + 2]) << 16 |
                          uint32_t(row[at + 3]) << 24;
    float v;
    // Copying the bits avoids the undefined behaviour of reading an integer through a float
    // pointer.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
// Floats of the rows become whole numbers by truncation; values outside the field's range are
// held at its ends instead of wrapping through an undefined conversion.
int16_t truncated16(float v) {
    // NaN is the one value that differs from itself. It has to be caught first, since it would
    // fail both range tests below and reach the cast, which is undefined for it.
    if (!(v == v)) return 0;
    if (v >= 32767.0f) return 32767;
    if (v <= -32768.0f) return -32768;
    return int16_t(v);
}
// A percentage rate applied to a value: multiplied, then divided by 100 with truncation.
int percent(int value, int rate) { return value * rate / 100; }

// Column offsets of the parts tables.
namespace brake { constexpr int F = 17, R = 18, Hand = 19; }
namespace brakeController { constexpr int LevelsF = 17, MinF = 18, MaxF = 19, LevelsR = 21, MinR = 22, MaxR = 23; }
namespace steer { constexpr int Lock = 17, WheelX = 18, WheelY = 24, PadX = 30, PadY = 36, DirtX = 42, DirtY = 48; }
namespace chassis {
constexpr int FrontWeight = 16, GripF = 18, Length = 20, Wheelbase = 24, Weight = 26, YawInertia = 28, CgHeight = 29,
              GripR = 30;
}
namespace engine {
// Torque holds sixteen two-byte values, offsets 24 to 55, while Rpm holds sixteen single bytes, 71
// to 86, right before Points at 87. The constants carry no widths, so the reader function chosen
// at each use has to match the column.
constexpr int Torque = 24, TorqueMul = 66, ClutchMeet = 67, Idle = 68, RevLimit = 69, ShiftLimit = 70, Rpm = 71,
              Points = 87;
}
namespace drivetrain {
constexpr int Split = 19, DriveType = 20, Type4WD = 21, EngineBrake = 22, WheelInertiaF = 24, WheelInertiaR = 26,
              ShaftInertiaF = 28, ShaftInertiaR = 30, Flywheel = 32;
}
namespace gear { constexpr int Kind = 16, Count = 17, TypeByte = 48; }
namespace susp {
// Per axle: front column, rear column.
constexpr int BumpTravel[2] = {29, 30}, ReboundTravel[2] = {31, 32}, BumpRubber[2] = {41, 42};
// Both bound forces of an axle share one level count, and so do both rebound forces. In the damper
// columns the rear offset is the front one plus 14, as in 43 and 57 or 55 and 69.
constexpr int BoundLevels[2] = {43, 57}, Bound1Min[2] = {44, 58}, Bound1Max[2] = {45, 59};
constexpr int Bound2Min[2] = {47, 61}, Bound2Max[2] = {48, 62};
constexpr int ReboundLevels[2] = {50, 64}, Rebound1Min[2] = {51, 65}, Rebound1Max[2] = {52, 66};
constexpr int Rebound2Min[2] = {54, 68}, Rebound2Max[2] = {55, 69};
constexpr int StabLevels[2] = {71, 75}, StabMin[2] = {72, 76}, StabMax[2] = {73, 77};
constexpr int Unsprung[2] = {92, 93}, CamberGain[2] = {94, 95};
constexpr int CamberGripX[2] = {96, 104}, CamberGripY[2] = {100, 108};
constexpr int BoundV1[2] = {112, 116}, BoundV2[2] = {113, 117}, ReboundV1[2] = {114, 118}, ReboundV2[2] = {115, 119};
constexpr int RubberTouch[2] = {120, 121}, RubberDamp[2] = {122, 123};
}  // namespace susp
namespace lsd { constexpr int TypeF = 17, TypeR = 27; }
namespace tire { constexpr int Size = 24, Compound = 32, ForceVol = 64; }
namespace tireSize { constexpr int Rim = 8, Profile = 9, Width = 10; }
namespace compound {
// The columns run without gaps: the load curve has 4 points, the lateral curve 8, and the slip and
// drag curves 6 each. SlipAX at 34 plus 6 gives SlipAY at 40, for example, and Models covers three
// bytes, 83 to 85.
constexpr int Mu = 8, MaxAngle = 9, WeightX = 10, WeightY = 14, SideX = 18, SideY = 26, SlipAX = 34, SlipAY = 40,
              SideAY = 46, SlipBX = 52, SlipBY = 58, SideBY = 64, DragX = 70, DragY = 76, Wear = 82, Models = 83;
}
namespace forceVol { constexpr int First = 8; }  // TA GU GR SA GV DT WT SF WD HT WR WH WG
namespace lightweight { constexpr int YawRate = 17, WeightRate = 18; }
namespace racing {
constexpr int BodyFront = 32, BodyRear = 36, BodyWidth = 40, BodyHeight = 44, WeightRate = 48, TreadF = 50,
              TreadR = 52, YawRate = 56, Cd = 57, OffsetF = 61, OffsetR = 62, SwingF = 63, SwingR = 64,
              FrontalArea = 68;
}
namespace tuning { constexpr int Top = 17, Bottom = 18; }  // port polish, displacement, computer, muffler, intercooler
namespace balance { constexpr int CurveAdd = 17, RevAdd = 18, Top = 19, Bottom = 20; }  // engine balance, NA tune
namespace turbine { constexpr int Wastegate = 17, RevAdd = 24, ShiftAdd = 25, Bottom = 27, Top = 28; }
namespace flywheel { constexpr int Brake = 17, Fly = 18, WheelF = 19, WheelR = 20, ClutchTorque = 21; }
namespace shaft { constexpr int Brake = 17, WheelF = 18, WheelR = 19, ShaftF = 20, ShaftR = 21; }
namespace ascc {
constexpr int P1Levels = 17, P2 = 19, P1Min = 20, P1Max = 21, VscOn = 22, VscOff = 23, BLevels = 24, BMin = 25,
              BMax = 26, VucOn = 28, VucOff = 29, U1Levels = 30, U1Min = 31, U1Max = 32, U2 = 34, UBLevels = 35,
              UBMin = 36, UBMax = 37;
}
namespace tcsc { constexpr int Levels = 18, Throttle = 19, Fade = 20, Min = 21, Max = 22, FadeStart = 23; }

struct GearTypeEntry {
    uint64_t code;
    uint8_t type;
};
// Searched from the front by carGearboxTypeOfRow, which compares the full 64-bit row code. A code
// that is not listed gets type 0.
constexpr GearTypeEntry gearboxTypeList[] = {
    {0x9A14A0D09C9FC739ull, 1}, {0xFDAF6ACCF479AD10ull, 1}, {0x52C97F9F940BEB54ull, 2}, {0x52C99C83A40A4A14ull, 2},
    {0x52C99C83A40A4A77ull, 2}, {0x5733B01093994955ull, 2}, {0x5733B01693994958ull, 2}, {0x6F32731F64374553ull, 2},
    {0xD6D8A338F5B7A653ull, 2}, {0xD6D8A338F5B7D656ull, 2}, {0xE54D86D4F54A3D3Bull, 2}, {0xE55086D4F54A3D3Eull, 2},
    {0xEC6AC1A6FC8967DAull, 2}, {0xEC6AC1A7148967DDull, 2}, {0xF6DD4F2CF548AD1Dull, 2}, {0xF6E04F2CF548AD20ull, 2},
};

// Shared by every car built in the process, and atomic so that builds on different threads still
// produce a single log line.
std::atomic<bool> gearLogWritten{false};

// Rates are percentages, but the two factors start on different scales, 1000 for the top and 100
// for the bottom. Each call truncates, so successive parts cannot be merged into one rate: a top
// of 1000 at 105 becomes 1050, and a second 105 gives 1102, not 1102.5. The bottom factor is
// stored in a byte and so can hold no more than 255.
void scaleTorque(CarSpec& spec, int topRate, int bottomRate) {
    spec.torqueTop = uint16_t(percent(spec.torqueTop, topRate));
    spec.torqueBottom = uint8_t(percent(spec.torqueBottom, bottomRate));
}

// A null row means the part is not fitted and leaves the torque factors alone, so callers can pass
// optional slots without testing them.
void tuningStep(CarSpec& spec, const uint8_t* row) {
    if (row) scaleTorque(spec, u8(row, tuning::Top), u8(row, tuning::Bottom));
}

void balanceStep(CarSpec& spec, const uint8_t* row) {
    if (!row) return;
    // Shifts every point of the curve, including those beyond curveCount. The filler values for
    // unused points must therefore be written after the last balance step, as carSpecFromParts
    // does.
    for (auto& rpm : spec.curveRpm) rpm = uint8_t(rpm + u8(row, balance::CurveAdd));
    spec.redline = uint8_t(spec.redline + u8(row, balance::RevAdd));
    scaleTorque(spec, u8(row, balance::Top), u8(row, balance::Bottom));
}

// Serves both the flywheel and the clutch, whose rows are read at the same offsets 17 to 20. With
// both fitted the percentages multiply, with a truncation after each.
void inertiaStep(CarSpec& spec, const uint8_t* row) {
    if (!row) return;
    spec.torqueUnit = uint16_t(percent(spec.torqueUnit, u8(row, flywheel::Brake)));
    spec.flywheel = uint16_t(percent(spec.flywheel, u8(row, flywheel::Fly)));
    spec.wheelInertia[0] = int16_t(percent(spec.wheelInertia[0], u8(row, flywheel::WheelF)));
    spec.wheelInertia[1] = int16_t(percent(spec.wheelInertia[1], u8(row, flywheel::WheelR)));
}

// Reads setting slots in pairs, front then rear, by adding the axle index to the front field. The
// field order in the settings must keep each rear slot directly after its front slot.
void suspensionStep(CarSpec& spec, const uint8_t* row, const int32_t* set) {
    for (int a = 0; a < 2; ++a) {
        CarSpecSuspension& s = spec.susp[a];
        // Four consecutive slots per axle: first and second bound level, then first and second
        // rebound level.
        const int* dampers = set + (a == 0 ? car_setting::frontDamperF1B : car_setting::rearDamperF1B);
        // The front rebound forces are taken at the front bound levels; the rear uses its own
        // rebound levels. Recorded runs were driven with it, so it stays.
        const int reboundLevel1 = a == 0 ? dampers[0] : dampers[2];
        const int reboundLevel2 = a == 0 ? dampers[1] : dampers[3];
        s.springRate = uint8_t(set[car_setting::frontSpringrate + a]);
        s.stabilizer = uint8_t(levelValue(u8(row, susp::StabMin[a]), u8(row, susp::StabMax[a]),
                                          u8(row, susp::StabLevels[a]), set[car_setting::frontStabilizer + a]));
        s.bumpStop = u8(row, susp::BumpRubber[a]);
        s.unsprungMass = u8(row, susp::Unsprung[a]);
        s.boundSlowSpeed = u8(row, susp::BoundV1[a]);
        s.boundForce1 = uint8_t(levelValue(u8(row, susp::Bound1Min[a]), u8(row, susp::Bound1Max[a]),
                                           u8(row, susp::BoundLevels[a]), dampers[0]));
        s.boundFastSpeed = u8(row, susp::BoundV2[a]);
        s.boundForce2 = uint8_t(levelValue(u8(row, susp::Bound2Min[a]), u8(row, susp::Bound2Max[a]),
                                           u8(row, susp::BoundLevels[a]), dampers[1]));
        s.reboundSlowSpeed = u8(row, susp::ReboundV1[a]);
        s.reboundForce1 = uint8_t(levelValue(u8(row, susp::Rebound1Min[a]), u8(row, susp::Rebound1Max[a]),
                                             u8(row, susp::ReboundLevels[a]), reboundLevel1));
        s.reboundFastSpeed = u8(row, susp::ReboundV2[a]);
        s.reboundForce2 = uint8_t(levelValue(u8(row, susp::Rebound2Min[a]), u8(row, susp::Rebound2Max[a]),
                                             u8(row, susp::ReboundLevels[a]), reboundLevel2));
        s.bumpStopStroke = u8(row, susp::RubberTouch[a]);
        s.bumpStopDamp = u8(row, susp::RubberDamp[a]);

        spec.camber[a] = uint8_t(set[car_setting::frontCamber + a]);
        spec.rideHeight[a] = uint8_t(set[car_setting::frontRideheight + a] & 0xFF);
        spec.suspRate[a] = uint8_t(set[car_setting::frontLeverRatio + a]);
        spec.toe[a] = uint8_t(set[car_setting::frontToe + a]);
        spec.camberGain[a] = s8(row, susp::CamberGain[a]);
        spec.strokeLimit[a] = u8(row, susp::BumpTravel[a]);
        spec.strokeExt[a] = u8(row, susp::ReboundTravel[a]);
        // Four points per camber curve, stored in consecutive columns. tyreStep writes the
        // matching count of 4 into camberCount.
        for (int i = 0; i < 4; ++i) {
            spec.camberX[a][i] = u8(row, susp::CamberGripX[a] + i);
            spec.camberY[a][i] = u8(row, susp::CamberGripY[a] + i);
        }
    }
}

// Either row may be null, and the fields it would have filled then keep the caller's values. The
// point counts are fixed by the table layout, so they are written here rather than read from the
// row.
void compoundToTyre(CarSpecTyre& t, const uint8_t* c, const uint8_t* vol) {
    if (c) {
        t.grip = u8(c, compound::Mu);
        t.maxAngle = u8(c, compound::MaxAngle);
        t.lateralCount = 8;
        for (int i = 0; i < 8; ++i) {
            t.lateralAngle[i] = u8(c, compound::SideX + i);
            t.lateralForce[i] = u8(c, compound::SideY + i);
        }
        t.negativeSlip.count = 6;
        t.positiveSlip.count = 6;
        // The A columns feed the negative slip curve and the B columns the positive one. Both
        // secondMu lists come from the SideAY and SideBY columns and share the slip points of
        // their curve.
        for (int i = 0; i < 6; ++i) {
            t.negativeSlip.slip[i] = u8(c, compound::SlipAX + i);
            t.negativeSlip.mu[i] = u8(c, compound::SlipAY + i);
            t.negativeSlip.secondMu[i] = u8(c, compound::SideAY + i);
            t.positiveSlip.slip[i] = u8(c, compound::SlipBX + i);
            t.positiveSlip.mu[i] = u8(c, compound::SlipBY + i);
            t.positiveSlip.secondMu[i] = u8(c, compound::SideBY + i);
        }
        t.loadCount = 4;
        for (int i = 0; i < 4; ++i) {
            t.load[i] = u8(c, compound::WeightX + i);
            t.loadGrip[i] = u8(c, compound::WeightY + i);
        }
        t.dragCount = 6;
        for (int i = 0; i < 6; ++i) {
            t.dragAngle[i] = u8(c, compound::DragX + i);
            t.dragForce[i] = u8(c, compound::DragY + i);
        }
        t.wearRate = u8(c, compound::Wear);
        t.slipVelocityModel = u8(c, compound::Models);
        t.latVelocityModel = u8(c, compound::Models + 1);
        t.noFrictionCircle = u8(c, compound::Models + 2);
    }
    if (vol) {
        // Surfaces 0..9 in the row's first ten columns, the three wet ones at 12..14.
        for (int i = 0; i < 10; ++i) t.surfaceGrip[i] = u8(vol, forceVol::First + i);
        // Here i = 0 reads column 18 into surface 12. Surfaces 10 and 11 have no column and keep
        // what the caller put there.
        for (int i = 0; i < 3; ++i) t.surfaceGrip[12 + i] = u8(vol, forceVol::First + 10 + i);
    }
    std::memset(t.reserved91, 0, sizeof t.reserved91);
}

// Fills three compounds for one axle: side 0 writes tyre entries 0 to 2 and side 1 writes 3 to 5.
// The axle's row must not be null, which carSpecFromParts has checked before calling.
void tyreStep(CarSpec& spec, const CarPartRows& rows, int side) {
    const uint8_t* row = rows.row[side == 0 ? kPartFrontTire : kPartRearTire];
    for (int k = 0; k < 3; ++k) {
        const uint8_t* c = nullptr;
        const uint8_t* vol = nullptr;
        if (rows.findRow) {
            // The three compound codes are eight bytes apart at 32, 40 and 48, and the surface
            // grip codes at 64, 72 and 80. Entry k of one list belongs with entry k of the other.
            c = rows.findRow(rows.context, kTableTireCompound, u64(row, tire::Compound + 8 * k));
            vol = rows.findRow(rows.context, kTableTireForceVol, u64(row, tire::ForceVol + 8 * k));
        }
        compoundToTyre(spec.tyre[side * 3 + k], c, vol);
    }
    // One size row covers all three compounds of the axle. If it cannot be found, the width, rim
    // and profile stay as the caller left them.
    const uint8_t* size = rows.findRow ? rows.findRow(rows.context, kTableTireSize, u64(row, tire::Size)) : nullptr;
    if (size) {
        spec.tyreWidth[side] = u8(size, tireSize::Width);
        spec.tyreRim[side] = u8(size, tireSize::Rim);
        spec.tyreProfile[side] = u8(size, tireSize::Profile);
    }
    // Both axles get their count during the front pass, so the rear pass has nothing to add.
    if (side == 0) spec.camberCount[0] = spec.camberCount[1] = 4;
}

int gearboxTypeOf(const CarPartRows& rows, const uint8_t* gearRow) {
    // Byte 48 exists only in rows of 49 bytes or more. Reading it from a 48-byte row would pick up
    // the first byte of whatever follows that row.
    const bool ownByte = rows.gearRowSize > 48;
    // exchange returns the previous value, so only the first caller sees false and prints. The
    // line therefore describes the table used by the first car built.
    if (!gearLogWritten.exchange(true))
        gamePrintf("[enhanced] gearbox: GEAR table %d rows x 0x%X - types from %s\n", rows.gearRowCount,
                   unsigned(rows.gearRowSize), ownByte ? "row +0x30" : "the list of row codes");
    if (ownByte) return u8(gearRow, gear::TypeByte);
    // The row's own code is its first eight bytes, and it is the key of the list.
    return carGearboxTypeOfRow(u64(gearRow, 0));
}

}  // namespace

int levelValue(int min, int max, int levels, int level) {
    // A range with one level or none has no steps, and returning here also avoids dividing by zero
    // when levels is 1.
    if (levels < 2) return min;
    // Linear between the ends, truncated toward min: 10 to 20 over 4 levels gives 10 + 10 * 1 / 3
    // = 13 at level 2. The level is not clamped, so a value outside 1 to levels lands outside the
    // range.
    return min + (max - min) * (level - 1) / (levels - 1);
}

int carGearboxTypeOfRow(uint64_t gearCode) {
    for (const auto& e : gearboxTypeList)
        if (e.code == gearCode) return e.type;
    return 0;
}

bool carSpecFromParts(CarSpec& spec, const CarPartRows& rows) {
    // These are the slots dereferenced below without a null test. Any new unconditional read of
    // another slot needs that slot added here; optional parts are tested where they are used.
    static constexpr int kRequired[] = {kPartBrake,     kPartBrakeController, kPartSteer,     kPartChassis,
                                        kPartEngine,    kPartDrivetrain,      kPartGear,      kPartSuspension,
                                        kPartLsd,       kPartFrontTire,       kPartRearTire,  kPartRacingModify};
    // Every car has these rows; a car without one is refused rather than read through a null row.
    for (int slot : kRequired) {
        // The whole check finishes before the first write, so a refused car leaves the record
        // untouched.
        if (!rows.row[slot] || !rows.settings) {
            gamePrintf("PC: car build sheet: the car has no row of part category %d\n", slot);
            return false;
        }
    }
    const int32_t* set = rows.settings;
    const uint8_t* const* r = rows.row;

    // 1.
    spec.torqueTop = 1000;
    spec.torqueBottom = 100;
    spec.turboMax = 0;
    // 2. Brakes and their controller.
    spec.brakeTorque[0] = u8(r[kPartBrake], brake::F);
    spec.brakeTorque[1] = u8(r[kPartBrake], brake::R);
    spec.brakeTorque[2] = u8(r[kPartBrake], brake::Hand);
    const uint8_t* bc = r[kPartBrakeController];
    spec.brakeBalance[0] = uint8_t(levelValue(u8(bc, brakeController::MinF), u8(bc, brakeController::MaxF),
                                              u8(bc, brakeController::LevelsF), set[car_setting::frontABS]));
    spec.brakeBalance[1] = uint8_t(levelValue(u8(bc, brakeController::MinR), u8(bc, brakeController::MaxR),
                                              u8(bc, brakeController::LevelsR), set[car_setting::rearABS]));
    // 4. Steering: the record holds pad, dirt, wheel.
    const uint8_t* st = r[kPartSteer];
    spec.steerLock = u8(st, steer::Lock);
    // The position in these two arrays is the curve's index in the record, so both must list the
    // devices in the same order.
    const int curveX[3] = {steer::PadX, steer::DirtX, steer::WheelX};
    const int curveY[3] = {steer::PadY, steer::DirtY, steer::WheelY};
    for (int c = 0; c < 3; ++c) {
        spec.steer[c].count = 6;
        for (int i = 0; i < 6; ++i) {
            spec.steer[c].speed[i] = u8(st, curveX[c] + i);
            spec.steer[c].lock[i] = u8(st, curveY[c] + i);
        }
    }
    // 5. Chassis. The axle grips are kept less 900 in a byte.
    const uint8_t* ch = r[kPartChassis];
    spec.frontWeight = u8(ch, chassis::FrontWeight);
    // Adding 124 equals subtracting 900 once only the low eight bits are kept, because 900 + 124
    // is 1024, a multiple of 256. A grip of 1000 gives 1124, stored as 100. The byte can represent
    // grips from 900 to 1155.
    spec.axleGrip[0] = uint8_t(u16(ch, chassis::GripF) + 124);
    spec.axleGrip[1] = uint8_t(u16(ch, chassis::GripR) + 124);
    spec.wheelBase = int16_t(u16(ch, chassis::Wheelbase));
    // Weight and yaw inertia stay in locals until the weight reduction and body steps have scaled
    // them, and reach the record only after step 13.
    int weight = u16(ch, chassis::Weight);
    int yawInertia = u8(ch, chassis::YawInertia);
    spec.cgOffset = u8(ch, chassis::CgHeight);
    spec.length = int16_t(u16(ch, chassis::Length));
    // 6. Engine.
    const uint8_t* en = r[kPartEngine];
    for (int i = 0; i < 16; ++i) spec.curveTorque[i] = u16(en, engine::Torque + 2 * i);
    // Only the default gain: a nonzero torqueGain setting replaces it at the end of the function.
    spec.torqueGain = int16_t(u8(en, engine::TorqueMul) * 10);
    spec.clutchMeetRpm = u8(en, engine::ClutchMeet);
    spec.idle = u8(en, engine::Idle);
    spec.redline = u8(en, engine::RevLimit);
    spec.shiftRpm = u8(en, engine::ShiftLimit);
    for (int i = 0; i < 16; ++i) spec.curveRpm[i] = u8(en, engine::Rpm + i);
    spec.curveCount = u8(en, engine::Points);
    // 7. Drivetrain: the split is the row's default, not the car's setting.
    const uint8_t* dt = r[kPartDrivetrain];
    spec.awdSplit = u8(dt, drivetrain::Split);
    spec.layout = u8(dt, drivetrain::DriveType);
    spec.type4WD = u8(dt, drivetrain::Type4WD);
    spec.torqueUnit = u16(dt, drivetrain::EngineBrake);
    spec.wheelInertia[0] = int16_t(u16(dt, drivetrain::WheelInertiaF));
    spec.wheelInertia[1] = int16_t(u16(dt, drivetrain::WheelInertiaR));
    spec.shaftInertia[0] = int16_t(u16(dt, drivetrain::ShaftInertiaF));
    spec.shaftInertia[1] = int16_t(u16(dt, drivetrain::ShaftInertiaR));
    spec.flywheel = u16(dt, drivetrain::Flywheel);
    // 8. Gearbox: the ratios from the settings, the final drive's low 16 bits.
    const uint8_t* gr = r[kPartGear];
    // Copies all nine slots whatever the gear count. Slots above the count are overwritten with -1
    // near the end.
    for (int i = 0; i < 9; ++i) spec.gearRatio[i] = int16_t(uint16_t(set[car_setting::gearRatio + i] & 0xFFFF));
    spec.maxSpeed = uint8_t(set[car_setting::maxSpeed]);
    spec.gearCount = u8(gr, gear::Count);
    spec.autoRatios = 0;
    spec.gearboxType = uint8_t(gearboxTypeOf(rows, gr));
    spec.gearPart = u8(gr, gear::Kind);
    // 9. Suspension.
    suspensionStep(spec, r[kPartSuspension], set);
    // 10. Differentials.
    spec.diffCode[0] = u8(r[kPartLsd], lsd::TypeF);
    spec.diffCode[1] = u8(r[kPartLsd], lsd::TypeR);
    for (int a = 0; a < 2; ++a) {
        spec.diffInitial[a] = uint8_t(set[car_setting::frontLSDparam + a]);
        spec.diffAccel[a] = uint8_t(set[car_setting::frontLSDparam2 + a]);
        spec.diffDecel[a] = uint8_t(set[car_setting::frontLSDparam3 + a]);
    }
    // 11. Tyres, front then rear.
    tyreStep(spec, rows, 0);
    tyreStep(spec, rows, 1);
    // 12. Weight reduction.
    if (const uint8_t* lw = r[kPartLightweight]) {
        // The weight rate is in thousandths while the yaw rate is in percent. A weight of 1255 at
        // 950 becomes 1192, the fraction being dropped before the body's rate is applied.
        weight = int16_t(weight * u16(lw, lightweight::WeightRate) / 1000);
        yawInertia = uint8_t(percent(yawInertia, u8(lw, lightweight::YawRate)));
    }
    // 13. The body.
    const uint8_t* rm = r[kPartRacingModify];
    // Applies to every car, since this row is required, and works on the already reduced weight:
    // 1192 at 980 becomes 1168.
    weight = int16_t(weight * u16(rm, racing::WeightRate) / 1000);
    yawInertia = uint8_t(percent(yawInertia, u8(rm, racing::YawRate)));
    spec.weight = int16_t(weight);
    spec.yawInertia = uint8_t(yawInertia);
    spec.dragShare = u8(rm, racing::Cd);
    spec.treadFront = int16_t(u16(rm, racing::TreadF));
    spec.treadRear = int16_t(u16(rm, racing::TreadR));
    spec.downforce[0] = uint8_t(set[car_setting::clF]);
    spec.downforce[1] = uint8_t(set[car_setting::clR]);
    spec.trackOffset[0] = s8(rm, racing::OffsetF);
    spec.trackOffset[1] = s8(rm, racing::OffsetR);
    spec.width = truncated16(f32(rm, racing::BodyWidth));
    spec.height = truncated16(f32(rm, racing::BodyHeight));
    spec.bodyFront = truncated16(f32(rm, racing::BodyFront));
    spec.bodyRear = truncated16(f32(rm, racing::BodyRear));
    spec.swingArm[0] = u8(rm, racing::SwingF);
    spec.swingArm[1] = u8(rm, racing::SwingR);
    // Scaled before truncation so that four decimals survive: 1.75 is stored as 17500. Areas of
    // 3.2767 and above are held at 32767.
    spec.frontalArea = truncated16(f32(rm, racing::FrontalArea) * 10000.0f);
    // 14-19. Engine tuning, in the order the parts were applied.
    tuningStep(spec, r[kPartPortPolish]);
    balanceStep(spec, r[kPartEngineBalance]);
    tuningStep(spec, r[kPartDisplacement]);
    tuningStep(spec, r[kPartComputer]);
    balanceStep(spec, r[kPartNaTune]);
    if (const uint8_t* tk = r[kPartTurbine]) {
        // The top rate is a two-byte column here, unlike in the other tuning rows, so it can go
        // beyond 255 percent.
        scaleTorque(spec, u16(tk, turbine::Top), u8(tk, turbine::Bottom));
        spec.turboMax = u8(tk, turbine::Wastegate);
        // Adds to a redline that the engine balance and NA tune rows may already have raised.
        spec.redline = uint8_t(spec.redline + u8(tk, turbine::RevAdd));
        spec.shiftRpm = uint8_t(spec.shiftRpm + u8(tk, turbine::ShiftAdd));
        spec.turboBoost[0] = uint8_t(set[car_setting::Boost1]);
        spec.turboRpm[0] = uint8_t(set[car_setting::PeekRPM1]);
        spec.turboRate[0] = uint8_t(set[car_setting::Response1]);
        spec.turboBoost[1] = uint8_t(set[car_setting::Boost2]);
        spec.turboRpm[1] = uint8_t(set[car_setting::PeekRPM2]);
        spec.turboRate[1] = uint8_t(set[car_setting::Response2]);
    }
    // 20-23. Rotating parts; the port polish acts a second time, so its rates act squared.
    inertiaStep(spec, r[kPartFlywheel]);
    // The clutch row shares the flywheel layout and adds one column of its own, the clutch torque
    // at 21.
    if (const uint8_t* cl = r[kPartClutch]) {
        inertiaStep(spec, cl);
        spec.clutchTorque = u8(cl, flywheel::ClutchTorque);
    }
    tuningStep(spec, r[kPartPortPolish]);
    // Written out instead of calling inertiaStep because this row has no flywheel column: its
    // wheel rates sit one column earlier and are followed by the two shaft rates.
    if (const uint8_t* ps = r[kPartPropellerShaft]) {
        spec.torqueUnit = uint16_t(percent(spec.torqueUnit, u8(ps, shaft::Brake)));
        spec.wheelInertia[0] = int16_t(percent(spec.wheelInertia[0], u8(ps, shaft::WheelF)));
        spec.wheelInertia[1] = int16_t(percent(spec.wheelInertia[1], u8(ps, shaft::WheelR)));
        spec.shaftInertia[0] = int16_t(percent(spec.shaftInertia[0], u8(ps, shaft::ShaftF)));
        spec.shaftInertia[1] = int16_t(percent(spec.shaftInertia[1], u8(ps, shaft::ShaftR)));
    }
    // 24.
    tuningStep(spec, r[kPartMuffler]);
    tuningStep(spec, r[kPartIntercooler]);
    // 25. Stability control.
    if (const uint8_t* a = r[kPartAscc]) {
        spec.asc0 = uint8_t(levelValue(u8(a, ascc::P1Min), u8(a, ascc::P1Max), u8(a, ascc::P1Levels), set[car_setting::settingASCC]));
        spec.brakeSlip = u8(a, ascc::P2);
        spec.asc1 = uint8_t(
            levelValue(u8(a, ascc::BMin), u8(a, ascc::BMax), u8(a, ascc::BLevels), set[car_setting::asccParam]));
        spec.asc2 = uint8_t(
            levelValue(u8(a, ascc::U1Min), u8(a, ascc::U1Max), u8(a, ascc::U1Levels), set[car_setting::asccParam + 1]));
        spec.brakeSlip2 = u8(a, ascc::U2);
        spec.asc3 = uint8_t(
            levelValue(u8(a, ascc::UBMin), u8(a, ascc::UBMax), u8(a, ascc::UBLevels), set[car_setting::asccParam + 2]));
        // Packs four two-bit values, from the lowest bits up: VscOff, VscOn, VucOff, VucOn. With
        // 1, 2, 3 and 0 the byte is 1 + 8 + 48 + 0 = 57. The masks keep a larger column value from
        // spilling into its neighbour.
        spec.ascFlags = uint8_t((u8(a, ascc::VscOff) & 3) | (u8(a, ascc::VscOn) & 3) << 2 |
                                (u8(a, ascc::VucOff) & 3) << 4 | (u8(a, ascc::VucOn) & 3) << 6);
    }
    // 26. Traction control.
    if (const uint8_t* t = r[kPartTcsc]) {
        spec.tcsThrottle = u8(t, tcsc::Throttle);
        spec.fadeGain = u8(t, tcsc::Fade);
        spec.fadeStart = u8(t, tcsc::FadeStart);
        spec.tcs = uint8_t(levelValue(u8(t, tcsc::Min), u8(t, tcsc::Max), u8(t, tcsc::Levels), set[car_setting::settingTCSC]));
    }
    // 27. The wheel gives nothing to the build sheet.
    // 28-31.
    spec.pitchInertia = spec.yawInertia;
    spec.rollInertia = uint8_t(spec.yawInertia >> 1);
    // With five gears, slots 6 and 7 become -1. Slots 0 and 8 lie outside the loop and keep their
    // setting values.
    for (int i = spec.gearCount + 1; i <= 7; ++i) spec.gearRatio[i] = -1;
    // Blanks the curve points beyond the count. Doing this before the balance steps would let
    // their additions wrap the 255, so that adding 2 would leave 1.
    for (int i = spec.curveCount; i < 16; ++i) {
        spec.curveRpm[i] = 255;
        spec.curveTorque[i] = 0;
    }
    spec.marker = 9;
    // Zero means the setting gives no gain of its own and the engine's value stands.
    if (set[car_setting::torqueGain] != 0) spec.torqueGain = int16_t(set[car_setting::torqueGain]);
    return true;
}

namespace {

// The parameter table of each part category.
constexpr int kPartTable[kCarPartSlots] = {0, 1, 3, 6, 13, 17, 18, 21, 28, 29, 2, 4, 5, 7, 8, 9, 10, 11, 12, 14, 15,
                                           16, 20, 19, 23, 22, 24};

// Bytes 10 and 11 of the table header, low byte first; rowCount reads 8 and 9 the same way.
// Neither tests the table pointer, so the database has to be loaded first, which the callers
// establish through paramdb.
int rowSize(const CarDataBase& db, int table) {
    const uint8_t* t = db.table(table);
    return t[10] | t[11] << 8;
}

int rowCount(const CarDataBase& db, int table) {
    const uint8_t* t = db.table(table);
    return t[8] | t[9] << 8;
}

// A table whose rows are shorter than its catalogue record would be read past its rows' ends.
bool rowsLongEnough(const CarDataBase& db, int table) {
    const auto& schemas = db_table_schemas();
    // A table number without a catalogue entry has no known record size to compare with, so it
    // counts as too short.
    if (table < 0 || table >= int(schemas.size())) return false;
    // An empty table has nothing to read whatever its row size.
    if (rowCount(db, table) == 0 || rowSize(db, table) >= schemas[size_t(table)].recordSize) return true;
    gamePrintf("PC: car build sheet: %s rows are %d bytes, shorter than %u\n", schemas[size_t(table)].name,
               rowSize(db, table), unsigned(schemas[size_t(table)].recordSize));
    return false;
}

// The callback stored in CarPartRows. Its context must be the CarDataBase that
// carPartRowsFromDatabase put there, since the cast cannot verify it. Code 0 means no reference
// and returns null before the table is looked at.
const uint8_t* findTyreRow(const void* context, int table, uint64_t code) {
    const auto& db = *static_cast<const CarDataBase*>(context);
    if (code == 0 || !rowsLongEnough(db, table)) return nullptr;
    return db.findRow(table, code);
}

}  // namespace

bool carPartRowsFromDatabase(const CarDataBase& db, const uint64_t* parts, const int32_t* settings, CarPartRows& rows) {
    // Clears rows left from an earlier call. The settings pointer is filled in only after the
    // loop, so a result abandoned halfway has null settings and carSpecFromParts refuses it.
    rows = CarPartRows{};
    if (!db.paramdb) {
        gamePrintf("PC: car build sheet: the car database is not loaded\n");
        return false;
    }
    for (int slot = 0; slot < kCarPartSlots; ++slot) {
        // An empty slot is not an error here; carSpecFromParts decides which categories a car must
        // have.
        if (parts[slot] == 0) continue;
        const int table = kPartTable[slot];
        if (!rowsLongEnough(db, table)) return false;
        rows.row[slot] = db.findRow(table, parts[slot]);
    }
    // Only pointers are stored, so the settings array and the database must outlive the rows.
    rows.settings = settings;
    rows.findRow = &findTyreRow;
    rows.context = &db;
    rows.gearRowSize = rowSize(db, kPartTable[kPartGear]);
    rows.gearRowCount = rowCount(db, kPartTable[kPartGear]);
    return true;
}

CarPartsSpecSource::CarPartsSpecSource(const CarDataBase& db, uint64_t carCode, const uint64_t* parts,
                                       const int32_t* settings)
    : db_(db), carCode_(carCode), settings_(settings) {
    // The part codes are copied, so the caller's array must hold kCarPartSlots entries and later
    // fitTyre calls do not alter it. The settings and the database are merely referred to and must
    // outlive this object.
    std::memcpy(parts_, parts, sizeof parts_);
}

uint64_t CarPartsSpecSource::findPart(int table, int kind) const {
    // The order of the tests matters: paramdb has to be known present before rowsLongEnough reads
    // the table header.
    if ((table != kPartTable[kPartFrontTire] && table != kPartTable[kPartRearTire]) || !db_.paramdb ||
        !rowsLongEnough(db_, table))
        return 0;
    const uint8_t* t = db_.table(table);
    const int rows = rowCount(db_, table), size = rowSize(db_, table);
    for (int i = 0; i < rows; ++i) {
        // Rows follow a 16-byte header back to back, so with 64-byte rows, row 2 starts at 16 +
        // 128 = 144.
        const uint8_t* row = t + 16 + size_t(i) * size_t(size);
        // A row has its own code at 0, the car's code at 8 and the kind at 16. The first match
        // wins if several rows share car and kind.
        if (u64(row, 8) == carCode_ && row[16] == kind) return u64(row, 0);
    }
    return 0;
}

// Stores the code without looking it up, and ignores other tables. A code the database lacks shows
// up only in getSpec, where the missing tyre row makes the build fail.
void CarPartsSpecSource::fitTyre(int table, uint64_t code) {
    if (table == kPartTable[kPartFrontTire]) parts_[kPartFrontTire] = code;
    else if (table == kPartTable[kPartRearTire]) parts_[kPartRearTire] = code;
}

// If either stage fails, the record is left exactly as passed in and the caller gets no return
// value to test, so it should be cleared beforehand.
void CarPartsSpecSource::getSpec(CarSpec& spec) const {
    CarPartRows rows;
    if (carPartRowsFromDatabase(db_, parts_, settings_, rows)) carSpecFromParts(spec, rows);
}

bool CarPartsSpecSource::isRacingModified() const {
    if (!parts_[kPartRacingModify] || !db_.paramdb || !rowsLongEnough(db_, kPartTable[kPartRacingModify])) return false;
    const uint8_t* row = db_.findRow(kPartTable[kPartRacingModify], parts_[kPartRacingModify]);
    // Byte 16 of the row separates the cases: having a body row is not enough, since a value of 0
    // there means not modified.
    return row && row[16] != 0;
}

}  // namespace dynamics
