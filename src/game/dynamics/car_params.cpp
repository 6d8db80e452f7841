/*
 * Scales the raw integers of a CarSpec into the block of floats and linked curves that the driving
 * code looks up. carParamsFromSpec runs the whole conversion in numbered steps and hands
 * suspension, tyre and steering records to small helpers that can also be called alone. The step
 * order carries data: gearbox radii and widths feed the tyre and axle steps, unsprung masses feed
 * the sprung mass, and axle loads feed the rest positions. carTopSpeed comes last because it
 * simulates the finished car against its resistance. tyreSetFor is the lookup used afterwards to
 * find the tyre set under a wheel.
 */
#include "game/dynamics/car_params.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/fast_math.h"
#include "game/dynamics/car_gearbox_kinds.h"
#include "game/dynamics/car_global_params.h"

namespace dynamics {

namespace {

constexpr float kParamsPi = 3.14159265f;
constexpr float kParamsDegree = kParamsPi / 180.0f;
constexpr float kParamsKmhToMps = 0.2777778f;

// Point counts come straight from the record and index fixed arrays, so each is bounded by its
// array size before a loop uses it.
int clampCount(int count, int low, int high) { return count < low ? low : count > high ? high : count; }

bool isHybrid(const CarSpec& spec) { return spec.layout == kLayout4WD && spec.type4WD == 5; }

// Picks the row of the computer cars' grip rules. Type 5, the hybrid, is classed as rear-wheel
// drive although its layout is 4WD, and type 0 counts as front-wheel drive.
uint8_t driveClassOf(const CarSpec& spec) {
    if (spec.layout == kLayoutFF) return kClassFwd;
    if (spec.layout != kLayout4WD) return kClassRwd;
    switch (spec.type4WD) {
    case 0: return kClassFwd;
    case 3: return kClassGtr;
    case 5: return kClassRwd;
    default: return kClass4wd;
    }
}

float pitchInertiaOf(const CarSpec& spec) { return spec.pitchInertia ? float(spec.pitchInertia) * 100.0f : 4000.0f; }

// The slip angle from 0 to 45 degrees, in whole degrees, where the side force is greatest.
float peakAngleOf(const TyreData& set) {
    // The search starts from the force at 0, so a curve that never rises above it yields an angle
    // of 0.
    float best = 0.0f, bestForce = set.lateral.at(0.0f);
    for (int d = 1; d <= 45; ++d) {
        const float angle = float(d) * kParamsDegree;
        const float force = set.lateral.at(angle);
        // The strict comparison keeps the smallest angle when several give the same force.
        if (force > bestForce) {
            bestForce = force;
            best = angle;
        }
    }
    // 45 steps of a rounded degree may land a hair above pi/4, so the result is capped there.
    return best < kParamsPi / 4.0f ? best : kParamsPi / 4.0f;
}

}  // namespace

// Squaring F + |b| = sqrt(d v + b^2) gives F^2 + 2|b|F = d v, and the two points solve that for b
// and d. For 2 at speed 1 and 6 at speed 4: c = 2, e = -20, d = 24, b = -5, and the law returns
// sqrt(49) - 5 = 2 and sqrt(121) - 5 = 6.
void damperFit(float v1, float f1, float v2, float f2, float out[3]) {
    out[0] = out[1] = out[2] = 0.0f;
    // Written as a negated condition so that a NaN also ends here, with the three zeros already
    // stored.
    if (!(0.0f < v1 && v1 < v2 && 0.0f < f1 && f1 < f2)) return;
    const float c = f1 * v2 - v1 * f2;
    // c is positive only when the force grows less than in proportion to speed. A straight line or
    // a steeper rise has no fit.
    if (!(c > 0.0f)) return;
    const float e = f1 * f1 * v2 - f2 * f2 * v1;
    // A positive e means the force grows more slowly than the square root of speed, which no b can
    // produce. At e = 0 the law is a pure square root with b = 0.
    if (e > 0.0f) return;
    const float d = (f2 - f1) * f1 * f2 / c;
    const float b = e / (2.0f * c);
    out[0] = -b * b / d;
    out[1] = -std::fabs(b);
    out[2] = std::sqrt(d);
}

float damperForce(const float fit[3], float speed) {
    // A zero factor marks a damper without a fit, since a successful fit has d above 0.
    if (fit[2] == 0.0f) return 0.0f;
    // fit[0] is -b^2/d, so at speed 0 the root gives |b| and fit[1] cancels it to no force. Below
    // fit[0] the root is held at 0 and the result stays at -|b|.
    const float inside = speed - fit[0];
    return fit[2] * std::sqrt(inside > 0.0f ? inside : 0.0f) + fit[1];
}

void carSuspensionFromSpec(const CarSpec& spec, int axle, SuspensionParams& s) {
    const CarSpecSuspension& a = spec.susp[axle];
    // A lever ratio of 0 would divide by zero: it is read as a direct lever.
    const float r = spec.suspRate[axle] ? float(spec.suspRate[axle]) : 100.0f;
    // The lever works in opposite directions on rate and speed. A ratio of 50 halves the spring
    // rate and doubles the speeds at which the damper points apply, while the damper forces stay
    // as they are.
    const float x = 100.0f / r;
    s.spring = float(a.springRate) * 980.0f * r * 0.01f;
    damperFit(float(a.boundSlowSpeed) * 0.01f * x, float(a.boundForce1) * 5.0f * kGravity,
              float(a.boundFastSpeed) * 0.01f * x, float(a.boundForce2) * 5.0f * kGravity, s.bound);
    damperFit(float(a.reboundSlowSpeed) * 0.01f * x, float(a.reboundForce1) * 5.0f * kGravity,
              float(a.reboundFastSpeed) * 0.01f * x, float(a.reboundForce2) * 5.0f * kGravity, s.rebound);
    s.stabilizer = float(a.stabilizer) * 10.0f * kGravity;
    s.bumpStop = float(a.bumpStop) * 10000.0f * kGravity;
    // One wheel's share: the sprung mass in carParamsFromSpec subtracts this value twice for each
    // axle.
    s.unsprungMass = float(a.unsprungMass) * 0.25f;
    s.unsprungWeight = s.unsprungMass * kGravity;
    s.bumpStopDamping = float(a.bumpStopDamp) * 10.0f * kGravity;
}

// Needs the axle's tyre radius, ride height, load and suspension already in the block. Positions
// are in metres from the spring's free length, negative in compression.
void carAxleGeometryFromSpec(const CarSpec& spec, CarDynamicsParams& p, int axle) {
    SuspensionParams& s = p.susp[axle];
    const float h = p.rideHeight[axle];
    const float stroke = float(spec.strokeLimit[axle]) * 0.001f;
    const float stop = float(spec.susp[axle].bumpStopStroke) * 0.001f;
    const float extension = float(spec.strokeExt[axle]) * 0.001f;
    // Half the axle load rests on each spring. With no spring rate the division is skipped and
    // restPosition keeps the value already in the block.
    if (s.spring != 0.0f) s.restPosition = -(p.axleLoad[axle] / 2.0f) / s.spring;
    s.restOffset = p.gearbox.tyreRadius[axle] - h + s.restPosition;
    // The stroke is capped at the ride height. With 120 mm of height and 80 mm of stroke the bump
    // limit lies 40 mm below the rest position.
    const float m = h < stroke ? h : stroke;
    s.bumpLimit = s.restPosition - h + m;
    // Contact is held at the bump limit when the stop would otherwise begin beyond it. In the same
    // example a 30 mm stop touches 30 mm below rest, while a 50 mm one is held at 40 mm.
    s.bumpStopContact = h < stop + m ? s.bumpLimit : s.restPosition - stop;
    float limit = s.restPosition + extension;
    // A hanging wheel stretches the spring only until its own weight is balanced, so that point
    // limits the extension if it comes before the mechanical one.
    if (s.spring != 0.0f && s.unsprungWeight / s.spring < limit) limit = s.unsprungWeight / s.spring;
    s.extensionLimit = limit;
}

void tyreLateralFromSpec(const CarSpecTyre& t, TyreData& set) {
    // Angle bytes are fractions of maxAngle, with 0 read as 90 degrees and larger values cut to
    // 90. With maxAngle 45, a byte of 51 is 51/255 of it, or 9 degrees.
    float scale = (t.maxAngle ? float(t.maxAngle) : 90.0f) * kParamsDegree;
    if (scale > kParamsPi / 2.0f) scale = kParamsPi / 2.0f;
    const int count = clampCount(t.lateralCount, 1, 8);
    for (int i = 0; i < count; ++i) {
        // The first point is forced to the origin whatever the record holds, so a wheel with no
        // slip angle has no side force.
        set.lateral.x[i] = i == 0 ? 0.0f : float(t.lateralAngle[i]) * scale / 255.0f;
        set.lateral.y[i] = i == 0 ? 0.0f : float(t.lateralForce[i]) / 200.0f;
    }
    set.lateral.link(count);
    const int dragCount = clampCount(t.dragCount, 1, 6);
    for (int i = 0; i < dragCount; ++i) {
        // Unlike the side force, this curve spans a full 90 degrees and ignores maxAngle.
        set.drag.x[i] = i == 0 ? 0.0f : float(t.dragAngle[i]) * (kParamsPi / 2.0f) / 255.0f;
        set.drag.y[i] = i == 0 ? 0.0f : float(t.dragForce[i]) / 200.0f;
    }
    set.drag.link(dragCount);
}

// Joins the two halves of the slip table into one list of rising slip, with the peak of each side
// noted on the way. Entry 0 of the negative half is skipped because the positive half supplies
// zero slip, so 5 + 6 points at most fill the 11 places of slipX.
void tyreSlipFromSpec(const CarSpecTyre& t, TyreData& set) {
    const int neg = clampCount(t.negativeSlip.count, 1, 6);
    const int pos = clampCount(t.positiveSlip.count, 1, 6);
    int n = 0;
    set.peakMu = 0.0f;
    set.negativePeakSlip = set.positivePeakSlip = 0.0f;
    // Starting below any stored mu makes the first point of a side count even when its mu is 0.
    float sideBest = -1.0f;
    for (int i = neg - 1; i >= 1; --i) {  // the most negative slip first
        set.slipX[n] = float(t.negativeSlip.slip[i]) / -255.0f;
        set.mu[n] = float(t.negativeSlip.mu[i]) / 200.0f;
        set.secondMu[n] = float(t.negativeSlip.secondMu[i]) / 200.0f;
        if (set.mu[n] > sideBest) {
            sideBest = set.mu[n];
            set.negativePeakSlip = set.slipX[n];
        }
        ++n;
    }
    set.peakMu = sideBest > 0.0f ? sideBest : 0.0f;
    sideBest = -1.0f;
    for (int i = 0; i < pos; ++i) {
        set.slipX[n] = i == 0 ? 0.0f : float(t.positiveSlip.slip[i]) / 255.0f;
        set.mu[n] = i == 0 ? 0.0f : float(t.positiveSlip.mu[i]) / 200.0f;
        // Only slip and mu are forced to 0 at the origin. The second mu keeps its value there, and
        // tyreGripFromSpec reads it for the base force.
        set.secondMu[n] = float(t.positiveSlip.secondMu[i]) / 200.0f;
        if (set.mu[n] > sideBest) {
            sideBest = set.mu[n];
            set.positivePeakSlip = set.slipX[n];
        }
        ++n;
    }
    if (sideBest > set.peakMu) set.peakMu = sideBest;
    set.slip.link(set.slipX, set.mu, n);
    set.secondMuCurve.link(set.slipX, set.secondMu, n);
}

// Call it after tyreSlipFromSpec, whose second mu curve gives the base force. An override of -1,
// or no override function, keeps the tyre's own surface figure, and a figure of 0 there reads as
// 100 %.
void tyreGripFromSpec(const CarSpecTyre& t, TyreData& set, float extra, int (*surfaceGripOverride)(int)) {
    const float g = (t.grip ? float(t.grip) : 100.0f) * 0.01f;
    for (int i = 0; i < kSurfaceKinds; ++i) {
        const int override_ = surfaceGripOverride ? surfaceGripOverride(i) : -1;
        const float own = override_ != -1 ? float(override_) : (t.surfaceGrip[i] ? float(t.surfaceGrip[i]) : 100.0f);
        set.surfaceGrip[i] = own * 0.01f * g;
    }
    set.wearRate = float(t.wearRate) * 0.01f;
    const float floor = extra / g;
    // Must follow the loop, which has just written an ordinary grip into this slot. The floor is
    // divided by the tyre's grip and cut to 1: 0.6 with a grip of 1.2 gives 0.5.
    set.surfaceGrip[kWearFloorSlot] = floor < 1.0f ? floor : 1.0f;
    const int count = clampCount(t.loadCount, 1, 4);
    for (int i = 0; i < count; ++i) {
        // The first load is taken as 0, but its grip factor still comes from the record.
        set.load.x[i] = i == 0 ? 0.0f : float(t.load[i]) * 20.0f * kGravity;
        set.load.y[i] = float(t.loadGrip[i]) / 200.0f;
    }
    set.load.link(count);
    set.baseForce = set.secondMuCurve.at(0.0f) * kGravity;
}

void steerCurveFromSpec(const CarSpecSteer& steer, Curve<6>& curve) {
    // All six points are converted, but only the counted ones are linked into the curve. A lock of
    // 150 becomes 30 degrees.
    const int count = clampCount(steer.count, 0, 6);
    for (int i = 0; i < 6; ++i) {
        curve.x[i] = float(steer.speed[i]) * kParamsKmhToMps;
        curve.y[i] = float(steer.lock[i]) * 0.2f * kParamsDegree;
    }
    curve.link(count);
}

// The spec is not read-only here: a layout out of range is rewritten as kLayoutFR, and the later
// steps rely on that. Fields whose step is skipped keep what the block held before. The result is
// always 0.
int carParamsFromSpec(CarDynamicsParams& p, CarSpec& spec, int driverKind, const CarParamsRace& race,
                      const CarCondition* condition) {
    const uint8_t* rules = race.rules;
    // 1. Kind bytes.
    p.kind = spec.kind;
    p.racingModified = spec.racingModified;
    if (spec.layout > kLayoutRR) spec.layout = kLayoutFR;

    // 2. Geometry.
    const float w = float(spec.frontWeight) * 0.01f;
    p.rearShare = 1.0f - w;
    p.frontShare = w;
    const float L = float(spec.wheelBase) * 0.001f;
    p.wheelbase = L;
    // The centre of gravity lies nearer the heavier axle. With 60 % on the front and a 2.5 m
    // wheelbase it is 1.5 m from the rear axle and 1.0 m from the front one.
    p.cgToRearAxle = L * w;
    p.frontAxleToCg = L - p.cgToRearAxle;
    // Distance of the centre of gravity ahead of the wheelbase's middle, 0.25 m in that example.
    // The body's ends are then moved by it in opposite directions.
    p.cgShift = -(L - 2.0f * L * w) / 2.0f;
    p.bodyFront = float(spec.bodyFront) * 0.001f - p.cgShift;
    p.bodyRear = float(spec.bodyRear) * 0.001f + p.cgShift;
    p.width = float(spec.width) * 0.001f;
    p.height = float(spec.height) * 0.001f;
    p.halfTrack[0] = float(spec.treadFront - 2 * spec.trackOffset[0]) * 0.001f / 2.0f;
    p.halfTrack[1] = float(spec.treadRear - 2 * spec.trackOffset[1]) * 0.001f / 2.0f;
    p.meanTrack = 2.0f * (p.halfTrack[1] * (1.0f - w) + p.halfTrack[0] * w);

    // 3. Engine and gearbox.
    carEngineFromSpec(spec, p.engine, rules ? rules[3] * 10 : 0);
    carGearboxFromSpec(spec, p.gearbox, p.engine);

    // 4. Drive class.
    p.driveClass = driveClassOf(spec);

    // 5. Tyre sets, each built once when some surface uses it.
    bool used[6] = {};
    for (int i = 0; i < kSurfaceKinds; ++i) {
        const int e = spec.surfaceTyre[i] > 2 ? 0 : spec.surfaceTyre[i];
        // Sets 0 to 2 belong to the front axle and 3 to 5 to the rear. A surface entry above 2
        // falls back to the axle's first set.
        p.tyreIndex[0][i] = uint8_t(e);
        p.tyreIndex[1][i] = uint8_t(e + 3);
        used[e] = used[e + 3] = true;
    }
    for (int k = 0; k < 6; ++k) {
        if (!used[k]) continue;
        const CarSpecTyre& t = spec.tyre[k];
        TyreData& set = p.tyreSet[k];
        set.slipVelocityModel = t.slipVelocityModel;
        set.latVelocityModel = t.latVelocityModel;
        set.noFrictionCircle = t.noFrictionCircle;
        tyreSlipFromSpec(t, set);
        tyreLateralFromSpec(t, set);
        set.peakAngle = peakAngleOf(set);
        tyreGripFromSpec(t, set, float(carGlobalParams[kGlobalTyreWearFloor + k % 3]) * 0.01f, race.surfaceGripOverride);
        const int axle = k < 3 ? 0 : 1;
        const float width = p.gearbox.tyreWidth[axle];
        // Load per unit of tread width. The axle load and unsprung weight are written only in
        // steps 14 and 15, so this reads what the block held on entry.
        const float load = width != 0.0f ? (p.axleLoad[axle] / 2.0f + p.susp[axle].unsprungWeight) / width : 0.0f;
        set.baseForce *= set.load.at(load);
    }

    // 6. Camber grip curves.
    for (int a = 0; a < 2; ++a) {
        const int count = clampCount(spec.camberCount[a], 0, 4);
        for (int i = 0; i < 4; ++i) {
            // 128 means no camber and each unit is an eighth of a degree with the sign reversed,
            // so 120 gives +1 degree.
            p.camberX[a][i] = float(128 - spec.camberX[a][i]) * kParamsPi / 45.0f / 32.0f;
            p.camberY[a][i] = float(spec.camberY[a][i]) / 200.0f;
        }
        p.camberGripCurve[a].link(p.camberX[a], p.camberY[a], count);
    }

    // 7. Axle grip; a battle car handed to the computer driver takes the computer cars' grip.
    for (int a = 0; a < 2; ++a) {
        p.axleGrip[a] = float(spec.axleGrip[a] + 900) * 0.001f;
        if (driverKind == 2 && rules) {
            // Rule bytes 4 to 7 are the front percentages by drive class and 8 to 11 the rear
            // ones. A byte of 0 leaves the grip unchanged.
            const int percent = rules[(a == 0 ? 4 : 8) + p.driveClass];
            p.axleGrip[a] *= float(percent ? percent : 100) * 0.01f;
        }
    }

    // 8. Aerodynamics.
    const float area = spec.frontalArea ? float(spec.frontalArea) / 10000.0f * 0.4f : p.width * p.height * 0.4f;
    p.dragCoefficient = float(spec.dragShare) * 0.01f;
    p.liftFront = float(spec.downforce[0]) * 0.01f * area;
    p.liftRear = float(spec.downforce[1]) * 0.01f * area;
    // A tenth of the downforce term is added to the drag, so more wing also costs speed in
    // carTopSpeed.
    p.dragArea = (p.liftFront + p.liftRear) * 0.1f + p.dragCoefficient * area;

    // 9. Brakes.
    p.brakeTorque[0] = float(spec.brakeTorque[0]) * 10.0f * kGravity;
    p.brakeTorque[1] = float(spec.brakeTorque[1]) * 10.0f * kGravity;
    p.handbrakeTorque = float(spec.brakeTorque[2]) * 10.0f * kGravity;
    for (int a = 0; a < 2; ++a) {
        p.brakeRadius[a] = p.brakeTorque[a] != 0.0f ? p.gearbox.tyreRadius[a] / p.brakeTorque[a] : 0.0f;
        p.absK[a] = float(spec.brakeBalance[a]) * 0.1f;
        p.absScale[a] = float(spec.absScale[a]) * 0.01f;
    }

    // 10. Traction and stability control.
    TcsParams& c = p.tcs;
    c.asc0 = float(spec.asc0) * 0.01f;
    c.brakeSlip = float(spec.brakeSlip) * 0.01f;
    c.asc1 = float(spec.asc1) * 0.01f;
    c.asc2 = float(spec.asc2) * 0.01f;
    c.brakeSlip2 = float(spec.brakeSlip2) * 0.01f;
    c.asc3 = float(spec.asc3) * 0.01f;
    for (int b = 0; b < 4; ++b) {
        // The low four flag bits concern oversteer and the high four understeer. Each aid below
        // needs one of its two bits and a strength other than 0.
        c.oversteerBits[b] = uint8_t((spec.ascFlags >> b) & 1);
        c.understeerBits[b] = uint8_t((spec.ascFlags >> (b + 4)) & 1);
    }
    c.throttleGain = float(spec.tcsThrottle) * 0.1f;
    c.fadeGain = float(spec.fadeGain) * 0.1f;
    c.fadeStart = float(spec.fadeStart) * 0.01f;
    // Both 0 and 100 mean a target of 1.
    c.slipTarget = spec.tcs == 0 || spec.tcs == 100 ? 1.0f : float(spec.tcs) * 0.01f;
    c.oversteerAid = (spec.ascFlags & 0x03) && spec.asc0;
    c.oversteerAbs = (spec.ascFlags & 0x0C) && spec.asc1;
    c.understeerAid = (spec.ascFlags & 0x30) && spec.asc2;
    c.understeerAbs = (spec.ascFlags & 0xC0) && spec.asc3;

    // 11. Steering.
    p.steerLock = float(spec.steerLock) * kParamsDegree;
    steerCurveFromSpec(spec.steer[kSpecSteerPad], p.steer[kSteerPad]);
    steerCurveFromSpec(spec.steer[kSpecSteerWheel], p.steer[kSteerWheel]);
    steerCurveFromSpec(spec.steer[kSpecSteerDirt], p.steer[kSteerDirt]);
    // Wheel angles for a turn whose radius equals the wheelbase, as multiples of the 45 degrees a
    // wheel on the centre line would need. With L = 2.5 and a half track of 0.75 the inner wheel
    // gets about 1.22 and the outer 0.84.
    p.ackermann[0] = fastAtan2(L, L - p.halfTrack[0]) / (kParamsPi / 4.0f);
    p.ackermann[1] = fastAtan2(L, L + p.halfTrack[0]) / (kParamsPi / 4.0f);

    // 12. Wheel geometry.
    p.casterSine = spec.casterAngle ? fastSin(float(spec.casterAngle) * kParamsDegree) : 0.0f;
    for (int a = 0; a < 2; ++a) {
        // 128 is straight ahead, and each unit is half a millimetre measured at the tyre's radius.
        p.toeAngle[a] = fastAtan2(float(spec.toe[a] - 128) * 0.5f * 0.001f, p.gearbox.tyreRadius[a]);
        p.staticCamber[a] = -(float(spec.camber[a]) * 0.1f * kParamsDegree);
        p.camberGain[a] = float(spec.camberGain[a]) * kParamsDegree;
        p.camberGrip[a] = p.camberGripCurve[a].at(p.staticCamber[a]);
        p.swingArm[a] = float(spec.swingArm[a]) * 0.01f;
    }

    // 13. Inertias.
    p.yawInertia = spec.yawInertia ? float(spec.yawInertia) * 100.0f : 6000.0f;
    p.invYawInertia = 1.0f / p.yawInertia;
    const float pitchInertia = pitchInertiaOf(spec);
    const float rollInertia = spec.rollInertia ? float(spec.rollInertia) * 100.0f : 2000.0f;
    p.pitchTerm[0] = p.frontAxleToCg * 2.0f * kParamsPi / pitchInertia;
    p.pitchTerm[1] = p.cgToRearAxle * 2.0f * kParamsPi / pitchInertia;
    p.rollTerm[0] = p.halfTrack[0] * 2.0f * kParamsPi / rollInertia;
    p.rollTerm[1] = p.halfTrack[1] * 2.0f * kParamsPi / rollInertia;

    // 14. Suspension and heights.
    for (int a = 0; a < 2; ++a) {
        carSuspensionFromSpec(spec, a, p.susp[a]);
        p.rideHeight[a] = float(spec.rideHeight[a]) * 0.001f;
    }
    p.meanRideHeight = p.rideHeight[0] * w + p.rideHeight[1] * (1.0f - w);
    const float h = (float(spec.cgOffset) * 0.001f + p.meanRideHeight) / 2.0f;
    p.rollLever = p.meanTrack != 0.0f ? h / p.meanTrack : 0.0f;
    p.pitchLever = L != 0.0f ? h / L : 0.0f;

    // 15. Mass: the driver and fuel on top of the car, less for the hybrid.
    if (spec.weight != 0) {
        // The hybrid adds 65 kg and other cars 120 kg.
        p.mass = float(spec.weight) + (isHybrid(spec) ? 65.0f : 120.0f);
        p.weightForce = p.mass * kGravity;
        p.invMass = 1.0f / p.mass;
        const float sprung = p.mass - 2.0f * (p.susp[0].unsprungMass + p.susp[1].unsprungMass);
        if (sprung > 0.0f) {
            // Step 14 left a plain height over track, which becomes a lever only once multiplied
            // by the sprung mass. With a weight of 0 this whole block is skipped, and mass and
            // axle loads stay as they were.
            p.rollLever *= sprung;
            p.invSprungMass = 1.0f / sprung;
            p.axleLoad[0] = sprung * kGravity * p.frontShare;
            p.axleLoad[1] = sprung * kGravity * p.rearShare;
            p.pitchLever = L != 0.0f ? sprung / p.mass * h / L : 0.0f;
        }
    }

    // 16. Heave; the sl kind has none without its special table, which is not loaded.
    const float e = spec.kind == kKindSl ? 0.0f : 50.0f;
    const float d[2] = {p.frontAxleToCg, p.cgToRearAxle};
    // The divisor is the pitch inertia moved from the centre of gravity to the axle: mass times
    // distance squared is added to it.
    for (int a = 0; a < 2; ++a) p.heaveRate[a] = e * 0.01f * 2.0f * kParamsPi / (d[a] * d[a] * p.mass + pitchInertia);

    // 17. Axle geometry, then the top speed.
    carAxleGeometryFromSpec(spec, p, 0);
    carAxleGeometryFromSpec(spec, p, 1);
    carWearLoadTerms(p);
    carTopSpeed(p, spec, race, condition);
    return 0;
}

// Steps through speeds up to the last gear's redline and keeps the highest one at which the drive
// force still exceeds the resistance. It also sets brakeFigure and, for a CVT, cvtRpm, which is
// stored before the search starts.
void carTopSpeed(CarDynamicsParams& p, const CarSpec& spec, const CarParamsRace& race, const CarCondition* condition) {
    (void)spec;
    const GearCalc& g = p.gearbox;
    const int count = g.gearCount;
    const float topRatio = g.ratioOverRadius[count];
    const float revSpeed = float(p.engine.revLimitRpm) * kRpmToRadPerSecond;
    const float redlineSpeed = count > 0 && topRatio != 0.0f ? revSpeed / topRatio : 0.0f;
    p.topSpeed = redlineSpeed;
    p.brakeFigure = p.brakeTorque[0] != 0.0f ? p.mass * g.tyreRadius[0] / (4.0f * p.brakeTorque[0]) : 0.0f;
    const bool cvt = g.gearboxType == kGearboxCvt;
    if (cvt) {
        // The CVT holds the engine below its upshift and at most at its rpm of maximum power.
        CarEngineFigures figures{};
        const int power = carPerformanceFigures(p.engine, figures, condition);
        p.gearbox.cvtRpm = uint16_t(std::clamp(std::min(int(g.shiftRpm[0]) - 500, power), 0, 65535));
    }
    // A single-speed car gets a fixed 180 km/h in m/s, without a search.
    if (g.gearboxType == kGearboxSingle) {
        p.topSpeed = 49.999996f;
        return;
    }
    if (count < 1) return;
    // Declared outside the branch because rolling may point into it until the search ends.
    Curve<kSpeedCurvePoints> tableCurve;
    const CurveHeader* rolling = race.rollingResistance;
    if (!rolling) {
        carSpeedCurveFromGlobals(tableCurve);
        rolling = &tableCurve.header;
    }
    const float factor = condition ? carEnginePowerFactor(*condition) : 1.0f;
    const float topKmh = redlineSpeed / kParamsKmhToMps;
    // Steps of 1 km/h below 500, 2 from there to below 1000, and so on, which bounds the number of
    // steps.
    const int step = int(topKmh / 500.0f) + 1;
    int gear = 1;
    float best = 0.0f;
    for (int kmh = 0; float(kmh) <= topKmh; kmh += step) {
        const float v = float(kmh) * kParamsKmhToMps;
        float engineSpeed = v * g.ratioOverRadius[gear];
        // A loop, since one speed step may pass more than one upshift. The chosen gear is kept for
        // the following speeds, and a CVT stays in gear 1.
        while (!cvt && gear < count && engineSpeed / kRpmToRadPerSecond > float(g.shiftRpm[0])) {
            ++gear;
            engineSpeed = v * g.ratioOverRadius[gear];
        }
        const float ratio = cvt ? carCvtRatio(p, engineSpeed) : 1.0f;
        const float drive = carEngineTorqueAt(p.engine, engineSpeed, factor) * g.ratioOverRadius[gear] * ratio;
        const float resistance = (p.weightForce + (p.liftFront + p.liftRear) * v * v) * rolling->at(v) *
                                     race.surfaceResistance +
                                 p.dragArea * v * v;
        // The search goes on after a failure, so a dip in drive after an upshift does not hide a
        // higher speed that can still be held. If no speed passes, the result is 0.
        if (drive > resistance) best = v;
    }
    p.topSpeed = best;
}

// Places a line through two wear figures: at 9800 N per unit of tread width it gives 98 x low, at
// twice that 98 x high. With low 1 and high 3, k0 is -98 and the two results are 98 and 294.
// Without a width the slope is 0.
void carWearLoadTerms(CarDynamicsParams& p) {
    const float low = float(carGlobalParams[kGlobalWearLoadLow]);
    const float high = float(carGlobalParams[kGlobalWearLoadHigh]);
    for (int a = 0; a < 2; ++a) {
        const float width = p.gearbox.tyreWidth[a];
        p.wearLoad0[a] = 98.0f * (2.0f * low - high);
        p.wearLoad1[a] = width > 0.0f ? 98.0f * (high - low) / (width * 9800.0f) : 0.0f;
    }
}

// Wheels 0 and 1 are the front axle, 2 and 3 the rear. The mask wraps the surface into the table,
// and a stored index above 5 falls back to the axle's first set.
const TyreData& tyreSetFor(const CarDynamicsParams& params, int wheel, int surface) {
    const int axle = (wheel >> 1) & 1;
    int set = params.tyreIndex[axle][surface & (kSurfaceKinds - 1)];
    if (set > 5) set = axle * 3;
    return params.tyreSet[set];
}

}  // namespace dynamics
