// A car's CarSpec: the flat record of small integers in the units of the parts tables
// that the equipment fills and the dynamics convert. Its 994 bytes are the console's layout,
// which the showroom, the gear charts and the saved settings pages all read by offset.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dynamics {

// A steering lock curve: a count, six speeds (km/h) and six locks (x 0.2 degree).
struct CarSpecSteer {
    uint8_t count;
    uint8_t speed[6];
    uint8_t lock[6];
};
static_assert(sizeof(CarSpecSteer) == 13);

// One axle's suspension, in the parts tables' units.
struct CarSpecSuspension {
    uint8_t springRate;
    uint8_t stabilizer;
    uint8_t bumpStop;
    uint8_t unsprungMass;
    uint8_t boundSlowSpeed;
    uint8_t boundForce1;
    uint8_t boundFastSpeed;
    uint8_t boundForce2;
    uint8_t reboundSlowSpeed;
    uint8_t reboundForce1;
    uint8_t reboundFastSpeed;
    uint8_t reboundForce2;
    uint8_t bumpStopStroke;
    uint8_t bumpStopDamp;
    uint8_t reserved[2];
};
static_assert(sizeof(CarSpecSuspension) == 16);

// A slip curve of one side: slip ratios (v/255), mu and second mu (v/200).
struct CarSpecSlipCurve {
    uint8_t count;
    uint8_t slip[6];
    uint8_t mu[6];
    uint8_t secondMu[6];
};
static_assert(sizeof(CarSpecSlipCurve) == 19);

// One tyre compound with its grip per surface kind.
struct CarSpecTyre {
    uint8_t grip;
    uint8_t maxAngle;
    uint8_t lateralCount;
    uint8_t lateralAngle[8];
    uint8_t lateralForce[8];
    CarSpecSlipCurve negativeSlip;
    CarSpecSlipCurve positiveSlip;
    uint8_t loadCount;
    uint8_t load[4];
    uint8_t loadGrip[4];
    uint8_t reserved66[9];
    uint8_t surfaceGrip[16];
    uint8_t reserved91[3];
    uint8_t dragCount;
    uint8_t dragAngle[6];
    uint8_t dragForce[6];
    uint8_t wearRate;
    uint8_t slipVelocityModel;
    uint8_t latVelocityModel;
    uint8_t noFrictionCircle;
    uint8_t reserved111;
};
static_assert(sizeof(CarSpecTyre) == 112);
static_assert(offsetof(CarSpecTyre, negativeSlip) == 19 && offsetof(CarSpecTyre, loadCount) == 57);
static_assert(offsetof(CarSpecTyre, surfaceGrip) == 75 && offsetof(CarSpecTyre, dragCount) == 94);
static_assert(offsetof(CarSpecTyre, wearRate) == 107);

enum CarLayout : uint8_t { kLayoutFR = 0, kLayoutFF = 1, kLayout4WD = 2, kLayoutMR = 3, kLayoutRR = 4 };
enum GearboxType : uint8_t { kGearboxStepped = 0, kGearboxCvt = 1, kGearboxClutchless = 2, kGearboxSingle = 3 };
// The steering curves as the CarSpec stores them.
enum SpecSteerCurve : int { kSpecSteerPad = 0, kSpecSteerDirt = 1, kSpecSteerWheel = 2 };

struct CarSpec {
    uint8_t reserved0[15];
    uint8_t marker;
    uint8_t version;
    uint8_t kind;
    uint8_t rearTyresSeparate;
    uint8_t reserved19[3];
    int16_t frontalArea;
    uint8_t casterAngle;
    uint8_t reserved25;
    int16_t length;
    int16_t bodyFront, bodyRear;
    int16_t width, height;
    int16_t wheelBase;
    int16_t treadFront, treadRear;
    int16_t weight;
    uint8_t frontWeight;
    uint8_t racingModified;
    uint8_t yawInertia;
    uint8_t pitchInertia, rollInertia;
    uint8_t cgOffset;
    uint8_t dragShare;
    uint8_t downforce[2];
    uint8_t steerLock;
    uint8_t axleGrip[2];
    uint8_t swingArm[2];
    CarSpecSuspension susp[2];
    uint8_t camber[2];
    uint8_t rideHeight[2];
    uint8_t suspRate[2];
    uint8_t toe[2];
    int8_t camberGain[2];
    uint8_t strokeLimit[2];
    uint8_t strokeExt[2];
    int8_t trackOffset[2];
    uint16_t flywheel;
    uint16_t torqueUnit;
    uint8_t idle;
    uint8_t redline;
    uint8_t shiftRpm;
    uint8_t curveCount;
    uint8_t curveRpm[16];
    uint16_t curveTorque[16];
    int16_t torqueGain;
    uint16_t torqueTop;
    uint8_t torqueBottom;
    uint8_t turboMax;
    uint8_t turboCurve[2];
    uint8_t turboRpm[2];
    uint8_t turboBoost[2];
    uint8_t turboRate[2];
    uint8_t gearPart;
    uint8_t reserved177;
    uint8_t layout;
    uint8_t type4WD;
    uint8_t awdSplit;
    uint8_t awdTorque;
    int16_t gearRatio[9];  // reverse, gears 1 to 7, final drive; x 0.001
    uint8_t gearCount;
    uint8_t clutchMeetRpm;
    uint8_t autoRatios;
    uint8_t maxSpeed;
    uint8_t clutchTorque;
    uint8_t awdBias;
    int16_t shaftInertia[2];
    int16_t wheelInertia[2];
    uint8_t diffCode[2];
    uint8_t diffInitial[2];
    uint8_t diffAccel[2];
    uint8_t diffDecel[2];
    uint8_t brakeTorque[3];
    uint8_t gearboxType;
    CarSpecSteer steer[3];  // pad, dirt, wheel
    uint8_t ascFlags;
    uint8_t brakeBalance[2];
    uint8_t asc0;
    uint8_t brakeSlip;
    uint8_t fadeGain;
    uint8_t fadeStart;
    uint8_t tcsThrottle;
    uint8_t asc1;
    uint8_t absScale[2];
    uint8_t asc2;
    uint8_t brakeSlip2;
    uint8_t asc3;
    uint8_t tcs;
    uint8_t reserved280[2];
    uint8_t tyreWidth[2];
    uint8_t tyreRim[2];
    uint8_t tyreProfile[2];
    uint8_t camberCount[2];
    uint8_t camberX[2][4];
    uint8_t camberY[2][4];
    uint8_t surfaceTyre[16];
    CarSpecTyre tyre[6];
};
static_assert(sizeof(CarSpec) == 994);
static_assert(offsetof(CarSpec, marker) == 15 && offsetof(CarSpec, frontalArea) == 22);
static_assert(offsetof(CarSpec, length) == 26 && offsetof(CarSpec, weight) == 42);
static_assert(offsetof(CarSpec, susp) == 58 && offsetof(CarSpec, camber) == 90);
static_assert(offsetof(CarSpec, flywheel) == 106 && offsetof(CarSpec, idle) == 110);
static_assert(offsetof(CarSpec, curveRpm) == 114 && offsetof(CarSpec, curveTorque) == 130);
static_assert(offsetof(CarSpec, torqueGain) == 162 && offsetof(CarSpec, turboMax) == 167);
static_assert(offsetof(CarSpec, layout) == 178 && offsetof(CarSpec, gearRatio) == 182);
static_assert(offsetof(CarSpec, gearCount) == 200 && offsetof(CarSpec, shaftInertia) == 206);
static_assert(offsetof(CarSpec, diffCode) == 214 && offsetof(CarSpec, brakeTorque) == 222);
static_assert(offsetof(CarSpec, gearboxType) == 225 && offsetof(CarSpec, steer) == 226);
static_assert(offsetof(CarSpec, ascFlags) == 265 && offsetof(CarSpec, tcs) == 279);
static_assert(offsetof(CarSpec, tyreWidth) == 282 && offsetof(CarSpec, camberX) == 290);
static_assert(offsetof(CarSpec, surfaceTyre) == 306 && offsetof(CarSpec, tyre) == 322);

// The special kinds a car may be given.
enum CarKind : uint8_t { kKindNone = 0, kKindPod = 1, kKindWingGtr = 2, kKindSl = 7, kKindWingXf = 8, kKindWingCien = 9, kKindWingW12 = 10 };

// A [CarKinds] value: a kind's name in any letter case, or one to three digits naming an
// accepted kind; -1 otherwise.
int carKindFromName(const char* text);

// One entry of the settings' car kinds: a car's name and the kind's text.
struct CarKindEntry {
    const char* car;
    const char* kind;
};

// What the equipment supplies: its own fill of a cleared spec and the car's tyre rows.
class CarSpecSource {
public:
    virtual ~CarSpecSource() = default;
    virtual uint64_t carCode() const = 0;
    // The code of the car's row of that tyre table with that kind, 0 when none.
    virtual uint64_t findPart(int table, int kind) const = 0;
    // Replaces the equipment's tyre of that table with the row.
    virtual void fitTyre(int table, uint64_t code) = 0;
    virtual void getSpec(CarSpec& spec) const = 0;
    virtual bool isRacingModified() const = 0;
};

// Fills the CarSpec for a car: clears it, chooses the course's tyres, lets the equipment fill it
// and completes what the rows leave open. raceKind 2 switches the driving aids off.
void carSpecFromEquipment(CarSpec& spec, CarSpecSource& equipment, bool flag, int raceKind, bool selectTyres,
                          const CarKindEntry* kinds, int kindCount);

// The completion on its own, for a spec already filled by the equipment.
void carSpecComplete(CarSpec& spec, uint64_t carCode, bool racingModified, int raceKind, const CarKindEntry* kinds,
                     int kindCount);

}  // namespace dynamics
