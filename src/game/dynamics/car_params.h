// A car's dynamics parameters: the CarSpec record turned into metres, newtons, radians and
// seconds, with curves ready for lookup and the derived masses, shares, inertias and
// aerodynamic terms the stages read every frame. A block of words inside the car's record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_curve.h"
#include "game/dynamics/car_engine.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"

namespace dynamics {

// Drive classes of the computer cars' grip rules.
enum DriveClass : uint8_t { kClassRwd = 0, kClassFwd = 1, kClass4wd = 2, kClassGtr = 3 };

struct SuspensionParams {
    float bumpStopContact;
    float bumpLimit;
    float extensionLimit;
    float restOffset;
    float restPosition;
    float spring;  // N/m
    float bound[3];
    float rebound[3];
    float stabilizer;
    float bumpStop;
    float unsprungMass;  // kg
    float unsprungWeight;  // N
    float bumpStopDamping;
};
static_assert(sizeof(SuspensionParams) == 17 * 4);

constexpr int kSurfaceKinds = 16;
constexpr int kWearFloorSlot = 11;  // surface 11 has no grip column; its slot holds the wear floor

struct TyreData {
    float baseForce;
    float wearRate;
    float surfaceGrip[kSurfaceKinds];
    Curve<8> lateral;  // slip angle (rad) against side force
    float peakAngle;
    Curve<6> drag;     // slip angle against the force along the wheel
    CurveHeader slip;  // slip ratio against mu
    float slipX[11];
    uint8_t slipVelocityModel, latVelocityModel, noFrictionCircle, reserved;
    float mu[12];
    float negativePeakSlip;
    float positivePeakSlip;
    float peakMu;
    CurveHeader secondMuCurve;  // slip ratio against the second mu, over the same slips
    float secondMu[12];
    Curve<4> load;  // load (N) against a grip factor
};
static_assert(sizeof(TyreData) == 109 * 4);
static_assert(offsetof(TyreData, lateral) == 72 && offsetof(TyreData, slip) == 212);
static_assert(offsetof(TyreData, mu) == 272 && offsetof(TyreData, load) == 392);

struct TcsParams {
    float asc0, brakeSlip, asc1;
    uint8_t oversteerBits[4];
    float asc2, brakeSlip2, asc3;
    uint8_t understeerBits[4];
    float throttleGain;
    float fadeGain;
    float fadeStart;
    float slipTarget;
    uint8_t oversteerAid, oversteerAbs, understeerAid, understeerAbs;
};
static_assert(sizeof(TcsParams) == 52);

struct CarDynamicsParams {
    float bodyFront, bodyRear;
    float width, height;
    float frontAxleToCg, cgToRearAxle, wheelbase;
    float meanTrack;
    float rearShare, frontShare;
    float halfTrack[2];
    uint8_t kind, racingModified, driveClass, reserved51;  // the spare word of the block
    float rollLever, pitchLever;
    float meanRideHeight, rideHeight[2];
    float mass, invMass, invSprungMass;
    float cgShift;
    float steerLock;
    Curve<6> steer[3];  // pad, wheel, dirt: speeds (m/s) against locks (rad)
    float ackermann[2];
    float yawInertia, invYawInertia;
    float pitchTerm[2], rollTerm[2], heaveRate[2];
    CarEngine engine;
    GearCalc gearbox;
    SuspensionParams susp[2];
    CurveHeader camberGripCurve[2];
    float camberX[2][4];
    float camberY[2][4];
    TyreData tyreSet[6];
    uint8_t tyreIndex[2][kSurfaceKinds];
    float axleGrip[2];
    float topSpeed;
    float staticCamber[2], camberGain[2], camberGrip[2], swingArm[2];
    float casterSine;
    float toeAngle[2];
    float brakeTorque[2], handbrakeTorque;
    float brakeFigure;
    float absK[2], absScale[2];
    float brakeRadius[2];
    float weightForce;
    float axleLoad[2];
    float dragCoefficient, dragArea, liftFront, liftRear;
    float wearLoad0[2], wearLoad1[2];
    TcsParams tcs;
};
// The steering curves as the parameters hold them (the CarSpec's order differs).
enum ParamsSteerCurve : int { kSteerPad = 0, kSteerWheel = 1, kSteerDirt = 2 };
static_assert(offsetof(CarDynamicsParams, steer) == 92 && offsetof(CarDynamicsParams, engine) == 312);
static_assert(offsetof(CarDynamicsParams, gearbox) == 504 && offsetof(CarDynamicsParams, susp) == 704);
static_assert(offsetof(CarDynamicsParams, tyreSet) == 928 && offsetof(CarDynamicsParams, tyreIndex) == 3544);
static_assert(sizeof(CarDynamicsParams) == 3768);

// What the race gives a car's conversion: its rule bytes (power limit, computer cars' grip),
// the gameplay options' surface grip overrides, and for the top-speed search the rolling
// resistance curve with surface 0's resistance factor.
struct CarParamsRace {
    const uint8_t* rules = nullptr;  // at least 12 bytes, or null for none
    int (*surfaceGripOverride)(int surface) = nullptr;  // -1 keeps the car's own
    const CurveHeader* rollingResistance = nullptr;  // null: the constant table's
    float surfaceResistance = 0.1f;
};

// Fills params from the CarSpec. The block is not cleared first: the tyre sets' base forces read
// the axle loads an earlier conversion left in it, as the console's did.
int carParamsFromSpec(CarDynamicsParams& params, CarSpec& spec, int driverKind, const CarParamsRace& race,
                      const CarCondition* condition);

const TyreData& tyreSetFor(const CarDynamicsParams& params, int wheel, int surface);

// The damper law F(v) = sqrt(d v + b^2) - |b| through both points: keeps -b^2/d, -|b|, sqrt(d),
// or three zeros (no damping) when the points make no such law.
void damperFit(float v1, float f1, float v2, float f2, float out[3]);
// The force of a fitted damper at a speed.
float damperForce(const float fit[3], float speed);

void carSuspensionFromSpec(const CarSpec& spec, int axle, SuspensionParams& susp);
void carAxleGeometryFromSpec(const CarSpec& spec, CarDynamicsParams& params, int axle);
void tyreLateralFromSpec(const CarSpecTyre& tyre, TyreData& set);
void tyreSlipFromSpec(const CarSpecTyre& tyre, TyreData& set);
void tyreGripFromSpec(const CarSpecTyre& tyre, TyreData& set, float extra, int (*surfaceGripOverride)(int));
void steerCurveFromSpec(const CarSpecSteer& steer, Curve<6>& curve);
// Without a rolling-resistance curve from the race the search uses the constant table's.
void carTopSpeed(CarDynamicsParams& params, const CarSpec& spec, const CarParamsRace& race, const CarCondition* condition);
// The tyre-wear load terms per axle: wear grows with max(0, load x k1 + k0), k1 over the tread width.
void carWearLoadTerms(CarDynamicsParams& params);

}  // namespace dynamics
