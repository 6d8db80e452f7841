// The record of one car in a race: its parameters, driver state, controls, pose, wheels, tyres,
// drivetrain, lap and race state, condition and last frame's values for drawing between frames.
// The dynamics are plain functions over it, record first. A lap record saves its bytes from the
// start up to the battery, so the record has one fixed layout in every build: its links to the
// race's objects are 32-bit handles the conductor resolves, never pointers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/dynamics/car_condition.h"
#include "game/dynamics/car_params.h"
#include "game/dynamics/course_road.h"

namespace dynamics {

// A link to one of the race's objects, by the conductor's handle (0 = none).
using RaceLink = uint32_t;

using WheelProbe = ::RoadContact;

struct WheelState {
    float groundBase;
    float groundHeight;
    float load;
    float steerAngle;
    float camber;
    float lateralOffset;
    float height;
    float suspensionVelocity;
    float rollSpeed;
    uint8_t surface, surfaceSub, surfaceFlags, gripByte;
    uint8_t ruleMark, resetMark, tyreSoundHold, reserved15;
    int32_t tyreSoundSelect;
    float tyreSoundLevel;
    float tyreSoundPitch;
    float turn;
    float contactOffset[3];
    float slipScale;
    float groundVelocity[2];
    float gripLimit;
    float wearGrip;
    uint8_t wearRate, wearGauge, reserved2, contactFlags;
    float roughness;
    float secondMu;
    float slipRatio;
    float groundSpeedShare;
    float spring;
    float damper;
    float travelDirection;
    float slipGate;
    float lateralForce, dragForce;
    float drivingForce, brakingForce;
    float brakeInput;
    float brakeHeat;
    float squeal;
    float squealRate;
    float tyreWear;
};
static_assert(sizeof(WheelState) == 164);

struct TyreState {
    float brakeTorque;
    float driveForce;
    float brakeForce;
    float reactionTorque;
    int8_t slipDirection, slipSide;
    uint8_t reserved[2];
    float mu;
    float steerSin, steerCos;
    float slipAngle;
};
static_assert(sizeof(TyreState) == 36);

// The computer driver's state; the driver fills and reads it.
struct CarDriverState {
    RaceLink conductor, car, lines;
    float brakeTiming, cornerScale, cornerOffset, steerGain, saturationThrottleCut, saturationBrake;
    float lookAheadRate, lookAheadNear, lookAheadFar;
    TcsParams aids;
    float frontGripShare, cornerPush, steerRate, pitLineSpeed, cornerPushDelay;
    float speedScale;
    float aeroFactor;
    uint8_t mode, line, section, segmentKind, nextKind, limitFlag, previousLine, reserved;
    uint16_t segmentFrames, reserved2;
    float segmentSpeed, nextSpeed;
    float lineBlend;
    uint16_t lineChangeHold, reserved3;
    float steer, throttle, brake;
    uint16_t reverseRequest, shiftHold;
    uint8_t gearHint, brakingNow, podStop, speedReason;
    float danger;
    uint8_t neighbours[8];
};
static_assert(sizeof(CarDriverState) == 188);

struct CarDynamics {
    // Links, parameters and timing.
    RaceLink organization;
    RaceLink conductor;
    RaceLink course;
    RaceLink input;
    CarDynamicsParams params;
    float stepTime;
    float phase;
    CarDriverState driver;

    // Pose.
    float position[3];
    float rotation[3][3];
    float bodyPosition[3];
    float bodyRotation[3][3];

    WheelState wheel[4];
    TyreState tyre[4];

    // Drivetrain and suspension working values.
    uint8_t reverseRequest;
    int8_t shiftRequest;
    uint8_t throttleLatch, steerMode;
    float axleDrive[2];
    float clutchSpeedEngine, clutchSpeedGearbox;
    float invEffectiveMass;
    float rollingResistance;
    float understeer, slide;
    float pitchRatio;
    float workPitch;
    float steerFilter[2];
    float suspensionInput[4];
    float suspensionForce[4];
    float workDrivetrain[4];
    float courseDistance;
    uint8_t carIndex;
    uint8_t driverKind;
    uint8_t noCollision;
    uint8_t wheelMode;
    int32_t roadSection;
    float tripDistance;
    float odometerCarry;
    CarCondition condition;

    // Controls and drivetrain state.
    float clutchEngage;
    float steer;
    float workSteer;
    float steerRate;
    float throttlePedal;
    float brake;
    float handbrake;
    int16_t lap;
    uint8_t gear;
    uint8_t clutchState;
    uint8_t diffLocked[2];
    uint8_t shiftTimer;
    uint8_t limiterLatched;
    float boostThrottlePrev, boostThrottle;
    uint16_t turbineRpm[2];
    float engineSpeed;
    float velocity[3];
    float frontAxleSpeed, rearAxleSpeed;
    uint8_t couplingLocked;
    uint8_t shiftMode;
    int16_t manualHold;
    uint8_t kickdownLevel, kickdownTimer, kickdownCount;
    uint8_t lapsBack;
    float pitch, roll, yaw;
    float gripUse;
    float yawAccel, yawRate;
    float pitchRate, rollRate;
    float speed, sideSpeed;
    int16_t rpm;
    uint8_t sector;
    uint8_t recordSample;
    float bodyPitch, bodyRoll;
    float steerRatio;
    float invStepTime;
    float engineThrottle;
    float steerLimitLeft, steerLimitRight;
    float engineTorque, engineFriction;
    float aeroDrag, downforceFront, downforceRear;
    float accel;
    float lateralAccel;
    float verticalAccel;
    float externalForce[2];
    float forceSum;
    uint8_t frozen;
    uint8_t bottomed;
    int8_t pitBoxPoint;
    uint8_t courseOutCount;
    uint8_t finished;
    uint8_t racePosition;
    uint16_t turbineRpmShown;
    uint8_t engineSoundLevel[2];
    uint8_t turboSoundLevel, blowOffLatch;
    float blowOffStrength;
    float boostGauge;
    float contactStrength;
    float driveTorqueShown;
    float viewYawLag, viewPitchLag;
    float viewYaw, viewYawRate, viewYawAccel, viewPitch, viewPitchRate;
    float ffbFilter;
    int32_t ffbCount;
    uint8_t hudMessage, hudMessageHold;
    uint8_t ruleFlags;
    uint8_t fullThrottle;  // the accelerator fully down this frame (the head-up display)
    uint8_t stabilityActive, tractionActive;
    uint8_t inputFlag;
    int8_t steerPercent;
    float timeScale;
    float slipstreamAmount, slipstreamLevel;
    uint32_t lapStart;
    uint8_t raceState;
    uint8_t raceFlags;
    uint16_t pitHold;

    // Probes, reference points and previous values.
    WheelProbe probe[4];
    float refPosition[3];
    float bodyRefPosition[3];
    float steeringWheel;
    float refPositionPrev[3], bodyRefPositionPrev[3];
    float pitchPrev, rollPrev, yawPrev, bodyPitchPrev, bodyRollPrev;
    float heightPrev[4], steerAnglePrev[4], camberPrev[4], lateralOffsetPrev[4], turnPrev[4], brakeHeatPrev[4];
    float probePrev[8];
    float contactPrev[12];
    float squealPrev[4];
    float steeringWheelPrev;
    float viewLagPrev[2];
    float courseDistancePrev;

    // Inputs, meters and special kinds.
    int16_t steerInput, steerInputPrev;
    float distanceSpeed;
    float topSpeedReached;
    uint8_t workWords[20];
    uint32_t bestLap;
    uint8_t workBytes[6];
    int16_t holdDown;
    uint8_t gearFlags[2];
    uint8_t reserved2[2];
    uint8_t actuators[3];
    uint8_t reserved3;
    float shownSpeed;
    float batteryEnergy, batteryCapacity;  // a lap record saves everything before these
    float wingPosition;
    float shownRpm, shownRpmRate;
    float frontSlipAngle;
    float ratioFactor;
    float channel[4];
    uint8_t shiftFlags[4];
    uint8_t hybrid;
    int8_t hybridFlow;
    uint8_t wingRaised;
    uint8_t podSit, podFace, podHold;
    int8_t podTransition;
    uint8_t podPhase;
    int8_t podLevel;
    uint8_t podNewFace;
    uint8_t reserved4;
};
static_assert(sizeof(::RoadContact) == 52);
static_assert(offsetof(CarDynamics, params) == 16 && offsetof(CarDynamics, stepTime) == 16 + sizeof(CarDynamicsParams));
static_assert(offsetof(CarDynamics, wheel) == 4076 && offsetof(CarDynamics, condition) == 4996);
static_assert(offsetof(CarDynamics, probe) == 5316 && offsetof(CarDynamics, batteryEnergy) == 5860);
static_assert(sizeof(CarDynamics) == 5920);

// The bytes a lap record keeps of a car.
constexpr size_t kCarLapRecordBytes = offsetof(CarDynamics, batteryEnergy);

constexpr uint32_t kNoLapTime = 359999999u;

// Clears everything after the first two links and stores them; the driver's links follow.
// self is the car's own handle, which its driver keeps.
void carDynamicsInit(CarDynamics& car, RaceLink conductor, RaceLink organization, RaceLink self);
void carSetCondition(CarDynamics& car, const CarCondition& condition);
void carSetBrake(CarDynamics& car, float value);
void carSetBrakeInputs(CarDynamics& car, float value);

// How cameras, models and the head-up display draw a car: 3 a normal car; for a car outside
// the contacts 1 before the race begins, 0 while the computer drives it, else 2.
int carDynamicsState(const CarDynamics& car, bool raceBegun);
// The car's position in the drawing frame: the ground-plane frame's (x, y, z) drawn at (x, z, -y).
void carDrawingPosition(const CarDynamics& car, float out[3]);
int carLapNumber(const CarDynamics& car);

// What the race tells a car about its end: the time limit in minutes (0 none), the race clock in
// milliseconds, the lap count (0 none) and the course length in metres.
struct CarRaceFacts {
    uint32_t timeLimitMinutes = 0;
    uint32_t raceClockMs = 0;
    int32_t lapCount = 0;
    float courseLength = 0.0f;
};
// Whether the car has completed the race. A car placed beyond half the course needs one lap more.
bool carRaceComplete(const CarDynamics& car, const CarRaceFacts& facts);

// The conductor answers the current lap time of one of its cars; it registers the query.
using CarLapTimeQuery = uint32_t (*)(RaceLink conductor, int carIndex);
void carSetConductorQuery(CarLapTimeQuery query);
// The car's current lap time from its conductor; the empty time while no conductor answers.
uint32_t carConductorQuery(const CarDynamics& car);

// The drives a finished car is handed to; each returns 1 when its driver took the change. Unset
// ones put the car straight into their race state.
struct CarRaceStateActions {
    void (*rearmDriver)(CarDynamics& car) = nullptr;  // a player's car: the driver with its drive class
    int (*finishDrive)(CarDynamics& car) = nullptr;     // race state 6
    int (*finishPitDrive)(CarDynamics& car) = nullptr;  // race state 7, in the pit lane
    int (*startAutoDrive)(CarDynamics& car) = nullptr;  // race state 1
};
constexpr uint8_t kRaceFlagInPitLane = 0x10;
// The car's race has ended: kind 1 the finishing drive, 2 the pit-lane finishing drive, 3 automatic
// driving at half speed, 4 the pit-lane drive when in the pit lane else automatic driving, any other
// automatic driving. A car in the pit (race states 2-4) stays as it is. Returns the race state.
int carSetRaceState(CarDynamics& car, int kind, const CarRaceStateActions& actions = CarRaceStateActions{});

inline bool carIsFrozen(const CarDynamics& car) { return car.frozen != 0; }
inline bool carIsPlayerCar(const CarDynamics& car) { return car.noCollision == 0 && car.driverKind == 0; }
inline bool carIsPod(const CarDynamics& car) { return car.params.kind == kKindPod; }
inline bool carTakesNoContacts(const CarDynamics& car) { return car.noCollision != 0; }
inline bool carOilWornOut(const CarDynamics& car) { return car.condition.oilWornOut(); }
inline bool carHandbrakeOn(const CarDynamics& car) { return car.handbrake > 0.25f; }
inline uint8_t carTcsActive(const CarDynamics& car) { return car.tractionActive; }
inline uint8_t carAscActive(const CarDynamics& car) { return car.stabilityActive; }
// The trip in kilometres (unit 0) or miles (unit 1).
float carTripDistanceShown(const CarDynamics& car, int distanceUnit);
float carDirtShown(const CarDynamics& car, bool cleanCars);

}  // namespace dynamics
