/*
 * Builds the flat CarSpec record the dynamics start from. A full build clears the record, may swap
 * the equipment's tyres, has the equipment write its values and then runs the completion, which
 * can also run alone on a filled record. The completion reads zero in many fields as "left open"
 * and puts a default or a neighbouring value there, so the clearing has to come before the fill.
 * Two process-wide records, a bit mask and a locked list, outlive the calls and keep repeated log
 * lines down.
 */
#include "game/dynamics/car_spec.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "base/stdlib/game_printf.h"
#include "game/database/name_code.h"

namespace dynamics {

namespace {

constexpr int kTableFrontTyre = 28;
constexpr int kTableRearTyre = 29;
constexpr int kTyreKindRacing = 11;
constexpr int kTyreKindDirt = 12;

constexpr uint8_t kSurfaceTyre[16] = {0, 0, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 2, 2, 2, 2};
constexpr CarSpecSteer kDefaultSteer = {6, {0, 32, 76, 112, 166, 255}, {255, 202, 138, 94, 62, 47}};
constexpr uint8_t kDefaultDragAngle[6] = {0, 31, 62, 105, 165, 255};
constexpr uint8_t kDefaultDragForce[6] = {0, 28, 61, 114, 180, 196};

struct BuiltInKind {
    const char* car;
    uint8_t kind;
};
constexpr BuiltInKind kBuiltInKinds[] = {
    {"sl500_02", kKindSl},          {"sl55_amg_02", kKindSl},     {"pod_tmv_01", kKindPod},
    {"r35_gtr_tmv_01", kKindWingGtr}, {"crossfire_dmv_02", kKindWingXf}, {"crossfire_04", kKindWingXf},
    {"cien_dmv_02", kKindWingCien}, {"w12_tmv_01", kKindWingW12},
};

// Reported once per key index, for the first 32 keys.
std::atomic<uint32_t> reportedKinds{0};

// A steering curve without a lock at any speed: the car could not be steered by that control.
bool noLock(const CarSpecSteer& curve) {
    for (uint8_t lock : curve.lock) {
        if (lock != 0) return false;
    }
    return true;
}

// The cars' steering curves reported, once each: the car's code and the curve.
struct SteerReport {
    uint64_t car;
    int curve;
};
// Guards both the list and its count. They stay filled for the life of the program, so a car
// loaded again is not reported again.
std::mutex reportedSteerLock;
SteerReport reportedSteer[32];
int reportedSteerCount = 0;

// The search and the append happen under one lock, so two threads completing the same car cannot
// both find the pair absent and log it twice.
bool firstSteerReport(uint64_t carCode, int curve) {
    std::lock_guard<std::mutex> lock(reportedSteerLock);
    for (int i = 0; i < reportedSteerCount; ++i) {
        if (reportedSteer[i].car == carCode && reportedSteer[i].curve == curve) return false;
    }
    if (reportedSteerCount < 32) reportedSteer[reportedSteerCount++] = {carCode, curve};
    return true;
}

// A car's steering row that gives the pad or the wheel no lock is the data's fault: the car steers
// by the default curve (the one a missing wheel or dirt curve takes) and the log names the car.
void defaultSteerCurve(CarSpec& spec, int curve, uint64_t carCode) {
    CarSpecSteer& c = spec.steer[curve];
    if (!noLock(c)) return;
    // The curve is replaced on every call; only the log line below is limited. Returning early
    // before this point for a known car would leave its later specs without steering.
    c = kDefaultSteer;
    if (!firstSteerReport(carCode, curve)) return;
    const std::string label = short_label(carCode);
    gamePrintf("PC: car %s: its steering row gives the %s no lock at any speed; it steers by the default curve\n",
               label.empty() ? "(unnamed)" : label.c_str(), curve == kSpecSteerPad ? "pad and keys" : "wheel");
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameNoCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        if (lower(*a) != lower(*b)) return false;
    }
    // The loop stops at the end of the shorter text, so this holds only when both ended together:
    // "wing" does not match "wing_gtr".
    return *a == *b;
}

// A small car whose whole CarSpec the program holds: its parts rows are not used.
CarSpec fixedCupCar() {
    // Value-initialised, so each field not set below is zero, the driving aids among them.
    CarSpec s{};
    s.marker = 9;
    s.version = 2;
    s.rearTyresSeparate = 1;
    s.length = 3525;
    s.width = 1640;
    s.height = 1400;
    s.wheelBase = 2318;
    s.treadFront = 1430;
    s.treadRear = 1420;
    s.bodyFront = 3525 / 2;
    s.bodyRear = 3525 / 2;
    s.weight = 1010;
    s.frontWeight = 56;
    s.yawInertia = 13;
    s.pitchInertia = 13;
    s.rollInertia = 6;
    s.cgOffset = 250;
    s.dragShare = 32;
    s.steerLock = 35;
    s.axleGrip[0] = 100;
    s.axleGrip[1] = 100;
    s.swingArm[0] = s.swingArm[1] = 100;
    // Each damper's two points lie on a curve the damper law can pass through: at four times the
    // speed between two and four times the force (a digressive damper).
    for (auto& a : s.susp) {
        // Bound runs from force 40 at speed 20 to 100 at speed 80, 2.5 times; rebound from 50 to
        // 120 over the same speeds, 2.4 times. Keep both ratios between two and four when changing
        // these.
        a = {60, 20, 5, 120, 20, 40, 80, 100, 20, 50, 80, 120, 30, 20, {0, 0}};
    }
    s.camber[0] = s.camber[1] = 10;
    s.rideHeight[0] = s.rideHeight[1] = 100;
    s.suspRate[0] = s.suspRate[1] = 100;
    s.toe[0] = s.toe[1] = 128;
    s.strokeLimit[0] = s.strokeLimit[1] = 80;
    s.strokeExt[0] = s.strokeExt[1] = 80;
    s.flywheel = 100;
    s.torqueUnit = 30;
    s.idle = 80;
    s.redline = 75;
    s.shiftRpm = 70;
    s.curveCount = 14;
    for (int i = 0; i < 16; ++i) {
        // The 14 points run from 10 to 75 in steps of 5, so the last one meets the redline of 75.
        // The two spare slots hold 255 with zero torque.
        s.curveRpm[i] = i < 14 ? uint8_t(10 + i * 5) : 255;
        static const uint16_t torque[14] = {1300, 1420, 1530, 1620, 1700, 1760, 1800, 1810, 1800, 1770, 1720, 1650, 1560, 1450};
        s.curveTorque[i] = i < 14 ? torque[i] : 0;
    }
    s.torqueGain = 1000;
    s.torqueTop = 1000;
    s.torqueBottom = 100;
    s.layout = kLayoutFF;
    // In the field's order: reverse, gears 1 to 7, final drive. The seventh slot is -1 because the
    // car has six gears. First gear overall is 3.166 x 4.187, about 13.26.
    const int16_t ratios[9] = {3181, 3166, 1954, 1387, 1135, 933, 775, -1, 4187};
    std::memcpy(s.gearRatio, ratios, sizeof ratios);
    s.gearCount = 6;
    s.clutchMeetRpm = 120;
    s.shaftInertia[0] = s.shaftInertia[1] = 10;
    s.wheelInertia[0] = s.wheelInertia[1] = 100;
    s.diffCode[0] = uint8_t('n');  // an open differential on the driven front axle
    s.diffCode[1] = uint8_t('f');
    s.brakeTorque[0] = 10;  // x 10 kgf m: 100, 50 and 500
    s.brakeTorque[1] = 5;
    s.brakeTorque[2] = 50;
    s.steer[kSpecSteerPad] = kDefaultSteer;
    s.steer[kSpecSteerDirt] = kDefaultSteer;
    s.steer[kSpecSteerWheel] = kDefaultSteer;
    s.brakeBalance[0] = s.brakeBalance[1] = 10;
    s.absScale[0] = s.absScale[1] = 100;
    // Width and profile are held in steps of 5 to fit a byte: 195 becomes 39 and 50 becomes 10.
    s.tyreWidth[0] = s.tyreWidth[1] = 195 / 5;
    s.tyreRim[0] = s.tyreRim[1] = 15;
    s.tyreProfile[0] = s.tyreProfile[1] = 50 / 5;
    s.camberCount[0] = s.camberCount[1] = 4;
    const uint8_t cx[4] = {48, 96, 128, 160}, cy[4] = {180, 196, 200, 190};
    for (int a = 0; a < 2; ++a) {
        std::memcpy(s.camberX[a], cx, 4);
        std::memcpy(s.camberY[a], cy, 4);
    }
    std::memcpy(s.surfaceTyre, kSurfaceTyre, 16);
    for (auto& t : s.tyre) {
        t.grip = 100;
        t.maxAngle = 45;
        t.lateralCount = 8;
        const uint8_t la[8] = {0, 20, 40, 60, 90, 130, 190, 255}, lf[8] = {0, 120, 190, 210, 205, 195, 185, 175};
        std::memcpy(t.lateralAngle, la, 8);
        std::memcpy(t.lateralForce, lf, 8);
        // The second mu (the side grip left at a slip) is whole at zero slip: the tyre's base grip.
        const CarSpecSlipCurve slip = {6, {0, 15, 30, 60, 130, 255}, {0, 180, 210, 200, 185, 170}, {210, 205, 200, 190, 175, 160}};
        // Both slip directions share one curve. Its mu peaks at 210, which is 1.05 in units of
        // 1/200, at a slip of 30/255, about 0.12.
        t.negativeSlip = slip;
        t.positiveSlip = slip;
        t.loadCount = 4;
        const uint8_t ld[4] = {0, 25, 50, 100}, lg[4] = {220, 200, 185, 165};
        std::memcpy(t.load, ld, 4);
        std::memcpy(t.loadGrip, lg, 4);
        for (auto& g : t.surfaceGrip) g = 100;
        t.dragCount = 6;
        std::memcpy(t.dragAngle, kDefaultDragAngle, 6);
        std::memcpy(t.dragForce, kDefaultDragForce, 6);
        t.wearRate = 100;
    }
    return s;
}

}  // namespace

// Names are tried first, then plain digits, so "SL" and "007" both give 7. Null, empty text, a
// sign, a space, a fourth digit or an unaccepted number such as 3 gives -1. "none" gives 0, a
// valid kind and not a failure.
int carKindFromName(const char* text) {
    if (!text) return -1;
    static const struct {
        const char* name;
        int kind;
    } names[] = {{"none", 0}, {"pod", 1}, {"sl", 7}, {"wing_gtr", 2}, {"wing_xf", 8}, {"wing_cien", 9}, {"wing_w12", 10}};
    for (const auto& n : names) {
        if (sameNoCase(text, n.name)) return n.kind;
    }
    int value = 0, digits = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || ++digits > 3) return -1;
        value = value * 10 + (*p - '0');
    }
    if (digits == 0) return -1;
    switch (value) {
    case 0: case 1: case 2: case 7: case 8: case 9: case 10: return value;
    default: return -1;
    }
}

void carSpecComplete(CarSpec& spec, uint64_t carCode, bool racingModified, int raceKind, const CarKindEntry* kinds,
                     int kindCount) {
    // Integer halves: an odd length of 3525 gives 1762 at each end.
    if (spec.bodyFront == 0) spec.bodyFront = int16_t(spec.length / 2);
    if (spec.bodyRear == 0) spec.bodyRear = int16_t(spec.length / 2);
    spec.racingModified = racingModified ? 1 : 0;
    spec.version = 2;

    // The built-in kinds go first so that the settings entries below can override them, even back
    // to none. Without a match in either, the kind the equipment wrote stays.
    for (const auto& k : kBuiltInKinds) {
        if (nameToCode(k.car) == carCode) spec.kind = k.kind;
    }
    for (int i = 0; kinds && i < kindCount; ++i) {
        const int kind = carKindFromName(kinds[i].kind);
        if (kind < 0) {
            const uint32_t bit = i < 32 ? 1u << i : 0u;
            // fetch_or hands back the mask as it was before, so only the caller that first sets
            // the bit prints. Entry 3, for example, owns bit value 8.
            if (bit && !(reportedKinds.fetch_or(bit) & bit)) {
                gamePrintf("[enhanced] kz8pc.ini [CarKinds] %s=%s: not a kind (pod, sl, wing_gtr, wing_xf, wing_cien, wing_w12, none)\n",
                           kinds[i].car, kinds[i].kind);
            }
            continue;
        }
        if (kinds[i].car && nameToCode(kinds[i].car) == carCode) spec.kind = uint8_t(kind);
    }

    CarSpecSteer& wheel = spec.steer[kSpecSteerWheel];
    // Missing curves are filled before the no-lock check, so a car without a wheel curve gets the
    // default silently. The dirt curve counts as missing when its last speed is zero, whatever its
    // count says.
    if (wheel.count == 0) wheel = kDefaultSteer;
    CarSpecSteer& dirt = spec.steer[kSpecSteerDirt];
    if (dirt.speed[5] == 0) dirt = kDefaultSteer;
    defaultSteerCurve(spec, kSpecSteerPad, carCode);
    defaultSteerCurve(spec, kSpecSteerWheel, carCode);

    if (raceKind == 2) {
        spec.ascFlags = 0;
        spec.asc0 = 0;
        spec.asc2 = 0;
        spec.asc3 = 0;
        spec.fadeGain = 0;
        spec.fadeStart = 0;
        spec.tcsThrottle = 0;
        spec.asc1 = 0;
    }
    if (spec.absScale[0] == 0) spec.absScale[0] = 100;
    if (spec.absScale[1] == 0) spec.absScale[1] = 100;
    if (spec.tcs == 100) spec.tcsThrottle = 0;

    spec.rearTyresSeparate = 1;
    std::memcpy(spec.surfaceTyre, kSurfaceTyre, sizeof kSurfaceTyre);

    CarSpecTyre& first = spec.tyre[0];
    // Surfaces 12, 13 and 14 borrow from 0, 1 and 9 in the first tyre. This must precede the loop,
    // which hands the first tyre's grips on to the other five.
    if (first.surfaceGrip[12] == 0) first.surfaceGrip[12] = first.surfaceGrip[0];
    if (first.surfaceGrip[13] == 0) first.surfaceGrip[13] = first.surfaceGrip[1];
    if (first.surfaceGrip[14] == 0) first.surfaceGrip[14] = first.surfaceGrip[9];
    for (CarSpecTyre& t : spec.tyre) {
        // The character's ASCII code is 45, the same angle the built-in cup car gives its tyres.
        if (t.maxAngle == 0) t.maxAngle = '-';
        if (t.dragCount == 0) {
            t.dragCount = 6;
            std::memcpy(t.dragAngle, kDefaultDragAngle, 6);
            std::memcpy(t.dragForce, kDefaultDragForce, 6);
        }
        for (int i = 0; i < 16; ++i) {
            if (t.surfaceGrip[i] == 0) t.surfaceGrip[i] = first.surfaceGrip[i];
        }
    }

    // Stays last because it replaces the whole record: nothing the equipment or the steps above
    // wrote survives for this car, including its kind and the racing-modified mark.
    if (carCode == nameToCode("lupo_gti_cup_03")) spec = fixedCupCar();
}

void carSpecFromEquipment(CarSpec& spec, CarSpecSource& equipment, bool flag, int raceKind, bool selectTyres,
                          const CarKindEntry* kinds, int kindCount) {
    std::memset(static_cast<void*>(&spec), 0, sizeof spec);
    if (selectTyres) {
        int kind = -1;
        // raceKind 2 takes the dirt tyres whatever the flag says; raceKind 1 keeps the fitted
        // tyres even with the flag set.
        if (raceKind == 2) {
            kind = kTyreKindDirt;
        } else if (flag && raceKind != 1) {
            kind = kTyreKindRacing;
        }
        if (kind >= 0) {
            for (int table : {kTableFrontTyre, kTableRearTyre}) {
                const uint64_t code = equipment.findPart(table, kind);
                // Each axle is looked up on its own, so a car with a matching row for one axle
                // only changes that one; code 0 keeps the fitted tyre.
                if (code != 0) equipment.fitTyre(table, code);
            }
        }
    }
    // Comes after the tyre change, so that the equipment fills the spec with the chosen tyres
    // already fitted.
    equipment.getSpec(spec);
    carSpecComplete(spec, equipment.carCode(), equipment.isRacingModified(), raceKind, kinds, kindCount);
}

}  // namespace dynamics
