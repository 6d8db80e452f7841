/*
 * Sets a car up at the start of a race. carDynamicsSetup is the entry: it builds the parameters
 * from the spec, finds a start pose for the start kind, and takes the car through placement, the
 * reset of its running values, tyre wear, lap state, the driver's line and, for a speed other than
 * zero, the rolling start. The order matters, because the placement and the reset read the
 * finished parameters, and the reset zeroes the speeds, gear and engine values that the rolling
 * start then fills. The road, the lines, the pit places and the checkpoints are asked of the race
 * context.
 */
#include "game/dynamics/car_race_start.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/exact_math.h"
#include "base/numbers/fast_math.h"
#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_aero.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_feedback.h"
#include "game/dynamics/car_gearbox_kinds.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_hybrid.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_suspension.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kStartKmh = 0.2777778f;
constexpr float kStartRpmToRad = 0.10471976f;
constexpr float kStartTwoPi = 6.28318531f;

// The car's reference offset along its heading: the middle of its body from its centre.
float referenceOffset(const CarDynamicsParams& p) { return (p.bodyFront - p.bodyRear) * 0.5f; }

// Turns a point of the dynamics plane into the road's frame, where y becomes -z, and probes the
// road from the section hint. The contact is zeroed first, so a caller without a valid road reads
// zeros. With a road, the section is updated even when the point turns out to be off it and the
// result is false.
bool roadAt(const CarRaceContext& race, float x, float y, int32_t& section, RoadContact& c) {
    std::memset(&c, 0, sizeof c);
    c.x = x;
    c.y = 0.0f;
    c.z = -y;
    c.section = section;
    const CourseRoadView& road = race.road();
    if (!road.valid()) return false;
    roadContact(road, c);
    section = c.section;
    return c.offRoad == 0;
}

}  // namespace

void carRotationFromHeading(float r[3][3], float h) { carRotationRows(r, 0.0f, 0.0f, h); }

// Keeps the step and its inverse in agreement: scale 1 gives 1/60 s and 60, scale 0.5 gives 1/120
// s and 120. A zero scale stops time, and its inverse is set to 0 instead of dividing by zero.
void carSetTimeScale(CarDynamics& car, float scale) {
    car.timeScale = scale;
    car.stepTime = scale / 60.0f;
    car.invStepTime = scale != 0.0f ? 60.0f / scale : 0.0f;
}

// Also drops the race state to 0, so it has to run before a state such as the pit box or the auto
// drive is entered.
void carSetDriverKind(CarDynamics& car, int kind) {
    car.driverKind = uint8_t(kind);
    car.raceState = 0;
}

// Reads the driver kind, which must be set before this; a car the player does not drive gets mode
// 0 whatever is asked.
void carSetTransmissionMode(CarDynamics& car, int mode) {
    car.shiftMode = car.driverKind == 0 ? uint8_t(mode) : 0;
}

void carSetWheelMode(CarDynamics& car, int value) { car.wheelMode = value >= 0 && value <= 4 ? uint8_t(value) : 0; }

void carNoteSpeed(CarDynamics& car, float v) {
    car.distanceSpeed = v;
    car.shownSpeed = v;
    if (v > car.topSpeedReached) car.topSpeedReached = v;
}

int carGearForSpeed(const CarDynamics& car, float v) {
    const GearCalc& g = car.params.gearbox;
    if (v < 0.0f) return 0;
    if (g.gearboxType == kGearboxCvt || g.gearboxType == kGearboxSingle) return 1;
    const int count = std::min<int>(g.gearCount, kMaxGears);
    if (count <= 1) return count;
    // With shiftRpm[0] at 6500 the limit is 6000 rpm, or 628.3 rad/s; a gear with ratioOverRadius
    // 40 then reaches 15.7 m/s, so 15 m/s takes that gear and 20 m/s goes on to the next. A gear
    // whose ratio is not positive is passed over.
    const float upshift = (float(g.shiftRpm[0]) - 500.0f) * kStartTwoPi / 60.0f;
    for (int i = 1; i <= count; ++i) {
        // The gear chart's units: engine speed over the ratio per metre of tyre gives m/s.
        if (g.ratioOverRadius[i] > 0.0f && upshift / g.ratioOverRadius[i] > v) return i;
    }
    return count;
}

// Clears what changes while the car runs but leaves its position, heading, driver kind and race
// state. It reads the parameters, the driver kind and the shift mode, so those must be in place
// first.
void carResetRunState(CarDynamics& car) {
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        w.rollSpeed = w.slipRatio = w.secondMu = 0.0f;
        w.drivingForce = w.brakingForce = w.lateralForce = w.dragForce = 0.0f;
        w.travelDirection = w.slipGate = w.brakeInput = w.brakeHeat = 0.0f;
        w.groundVelocity[0] = w.groundVelocity[1] = 0.0f;
        w.squeal = w.squealRate = 0.0f;
        // These factors start at 1, not 0: slipScale multiplies the slip error in the traction
        // control and the brake aids, and a zero would make both blind to slip.
        w.slipScale = 1.0f;
        w.tyreSoundPitch = 1.0f;
        w.resetMark = 255;
        w.tyreSoundHold = 0;
        std::memset(&car.tyre[i], 0, sizeof car.tyre[i]);
    }
    const GearCalc& g = car.params.gearbox;
    // The locked flags come from the gearbox's codes instead of being zeroed, so a differential or
    // coupling of a locked kind is locked from the first step.
    car.diffLocked[0] = g.diffCode[0] == 3 || g.diffCode[0] == 4;
    car.diffLocked[1] = g.diffCode[1] == 3 || g.diffCode[1] == 4;
    car.couplingLocked = g.driveKind == 4 || g.driveKind == 5 || g.driveKind == 6;
    car.axleDrive[0] = car.axleDrive[1] = 0.0f;
    car.clutchSpeedEngine = car.clutchSpeedGearbox = 0.0f;
    car.ratioFactor = 1.0f;
    car.engineSpeed = car.engineThrottle = car.engineTorque = car.engineFriction = 0.0f;
    car.frontAxleSpeed = car.rearAxleSpeed = 0.0f;
    car.steer = car.workSteer = car.steerRate = car.throttlePedal = car.brake = car.handbrake = 0.0f;
    car.clutchState = 0;
    car.reverseRequest = 0;
    car.shiftRequest = 0;
    car.rpm = 0;
    car.accel = car.lateralAccel = car.yawAccel = car.yawRate = 0.0f;
    car.velocity[0] = car.velocity[1] = car.velocity[2] = 0.0f;
    car.hudMessage = car.hudMessageHold = 0;
    car.raceFlags = 0;
    car.ruleFlags = 0;
    car.courseOutCount = 0;
    car.turbineRpm[0] = car.turbineRpm[1] = 0;
    car.boostThrottle = car.boostThrottlePrev = car.boostGauge = 0.0f;
    carSetTimeScale(car, 1.0f);
    car.clutchEngage = 1.0f;
    car.steerLimitLeft = -car.params.steerLock;
    car.steerLimitRight = car.params.steerLock;
    car.actuators[2] = 128;
    car.engineSoundLevel[0] = car.engineSoundLevel[1] = 127;
    // Only a player's car in race state 0 with a shift mode other than 0 or 2 starts with no shift
    // timer. The set-up starts the auto drive after this reset, when this test has already been
    // made, and so writes the 12 again itself.
    car.shiftTimer = (car.driverKind != 0 || car.raceState != 0 || car.shiftMode == 0 || car.shiftMode == 2) ? 12 : 0;
    car.speed = car.sideSpeed = 0.0f;
    car.distanceSpeed = car.shownSpeed = car.topSpeedReached = 0.0f;
    car.gear = 1;
}

// With maxWear 0 the wheels keep full grip and an empty gauge. Otherwise they begin at the start
// wear with its grip loss taken off, so a loss of 0.05 gives a grip of 0.95; a start wear below
// zero shows as 193 on the gauge.
void carTyreWearStart(CarDynamics& car, const TyreWearSettings& s) {
    for (auto& w : car.wheel) {
        w.tyreWear = 0.0f;
        w.wearRate = 0;
        w.wearGauge = 0;
        w.wearGrip = 1.0f;
        if (s.maxWear != 0.0f) {
            w.tyreWear = s.startWear;
            w.wearGauge = s.startWear < 0.0f ? 193 : 0;
            w.wearGrip = 1.0f - s.startGripLoss;
        }
    }
}

// Stands the car on the road at a plane position. The height passed in is ignored, since the road
// gives it, or 0 where no road is found. It works in two passes: a level car finds the ground
// under each wheel, then the body's pose on its wheels gives the final pitch, roll and height. The
// section is a hint on entry and the found section on return.
void carPlaceOnCourse(CarDynamics& car, int32_t& section, float x, float y, float, float heading,
                      const CarRaceContext& race) {
    RoadContact c;
    const bool found = roadAt(race, x, y, section, c);
    const float ground = found ? c.height : 0.0f;
    car.position[0] = x;
    car.position[1] = y;
    car.position[2] = ground + car.params.meanRideHeight;
    car.roadSection = section;
    car.pitch = car.roll = 0.0f;
    car.yaw = heading;
    carRotationFromHeading(car.rotation, heading);
    // The offsets are taken with the car level at its start heading; the probes below add them to
    // the car's position.
    carContactOffsets(car);
    int pitWheels = 0;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        // Each wheel searches from its own copy of the section, so a wheel over a section's edge
        // changes neither the car's section nor the next wheel's hint.
        int32_t hint = section;
        RoadContact wc;
        if (roadAt(race, x + w.contactOffset[0], y + w.contactOffset[1], hint, wc)) {
            w.groundBase = w.groundHeight = wc.height;
            w.surface = uint8_t(roadSurfaceCode(wc));
            w.surfaceSub = wc.zero;
            w.surfaceFlags = wc.second;
            if (w.surfaceFlags & 1) ++pitWheels;
        } else {
            // A wheel off the road stands on the ground height of the car's centre, shifted by its
            // own offset, with surface code 0.
            w.groundBase = w.groundHeight = ground + w.contactOffset[2];
            w.surface = w.surfaceSub = w.surfaceFlags = 0;
        }
    }
    // Cleared first so that no mark survives from an earlier place; a single wheel with bit 0 in
    // its surface flags is enough to set it again, provided pit lanes apply in this race.
    car.raceFlags &= uint8_t(~kRaceFlagSpecialArea);
    if (pitWheels > 0 && race.pitLanesApply()) car.raceFlags |= kRaceFlagSpecialArea;
    const CarDynamicsParams& p = car.params;
    for (int i = 0; i < 4; ++i) {
        const int axle = i >> 1;
        WheelState& w = car.wheel[i];
        // The static load of a wheel is half its axle's load plus the unsprung weight: 6000 and
        // 400 give 3400. The grip limit starts equal to the load, as for a friction coefficient of
        // 1.
        w.load = p.axleLoad[axle] * 0.5f + p.susp[axle].unsprungWeight;
        w.gripLimit = w.load;
        w.height = p.susp[axle].restPosition;
        // Wheels 0 and 1 are the front axle, 2 and 3 the rear, odd ones on the right; the toe is
        // mirrored between the sides. Camber and lateral offset depend on the height set just
        // above.
        w.steerAngle = (i & 1) ? p.toeAngle[axle] : -p.toeAngle[axle];
        w.camber = carCamberAngle(car, i, w.height);
        w.lateralOffset = carLateralOffset(car, i, w.height);
        w.tyreSoundHold = 0;
    }
    // The car stands on the ground plane under its wheels, its nose raised by its rake.
    carBodyPose(car);
    // Ride heights of 0.12 in front and 0.10 behind over a wheelbase of 2.5 add 0.008 rad to the
    // body's pitch.
    car.pitch = car.bodyPitch + fastAtan2(p.rideHeight[0] - p.rideHeight[1], p.wheelbase);
    car.roll = car.bodyRoll;
    carRotationRows(car.rotation, car.pitch, car.roll, car.yaw);
    // Replaces the first estimate of the height. The ride height is measured along the car's own
    // up axis, hence the factor from the rotation, which must be rebuilt before this line.
    car.position[2] = car.bodyPosition[2] + p.meanRideHeight * car.rotation[2][2];
    // Asked last, when position and section are final; the set-up derives the sector and lap from
    // it.
    car.courseDistance = race.courseDistanceOf(car);
}

// Makes the car look as if it had been rolling at this speed for a while: wheels without slip, the
// engine at the speed its gear demands, the turbines spinning and the clutch closed. It needs the
// yaw from the placement and must follow the reset, which would wipe all of this.
void carRollingStart(CarDynamics& car, float v) {
    for (auto& w : car.wheel) w.slipRatio = 0.0f;
    float fixed[3][3];
    const auto rakeFix = carChassisHooks().rakeFix;
    // When the hook is present and accepts the car, the velocity follows the first row of its
    // matrix and may have a vertical part. Otherwise it lies in the plane: heading 0 points along
    // +y, and a heading of a quarter turn at 20 m/s gives (-20, 0).
    if (rakeFix && rakeFix(car, fixed)) {
        for (int k = 0; k < 3; ++k) car.velocity[k] = fixed[0][k] * v;
    } else {
        const float h = car.yaw;
        car.velocity[0] = -exactSin(h) * v;
        car.velocity[1] = exactCos(h) * v;
    }
    carNoteSpeed(car, v);
    car.gear = uint8_t(carGearForSpeed(car, v));
    const GearCalc& g = car.params.gearbox;
    const int gear = std::min<int>(car.gear, kMaxGears);
    float speed = v * g.ratioOverRadius[gear];
    carCvtRatio(car.params, speed);
    car.ratioFactor = 1.0f;
    const float idle = float(car.params.engine.idleRpm) * kStartRpmToRad;
    const float limit = float(car.params.engine.revLimitRpm) * kStartRpmToRad;
    // A slow start must not stall the engine: 2 m/s at ratio 40 asks for 80 rad/s, which is raised
    // to 94.2 for an idle of 900 rpm. The inner max keeps the bounds in order when the rev limit
    // lies below idle, since std::clamp requires it.
    speed = std::clamp(speed, idle, std::max(idle, limit));
    car.engineSpeed = speed;
    car.rpm = int16_t(speed * 60.0f / kStartTwoPi);
    // The turbines start at engine rpm and the throttle memory at full, so boost is there from the
    // first step. The second turbine is spun only if it has a boost of its own.
    if (car.params.engine.boostMax > 0.0f) {
        car.turbineRpm[0] = uint16_t(car.rpm);
        if (car.params.engine.boost[1] > 0.0f) car.turbineRpm[1] = uint16_t(car.rpm);
        car.boostGauge = carBoostCapped(car.params.engine, float(car.turbineRpm[0]), float(car.turbineRpm[1]));
        car.boostThrottle = car.boostThrottlePrev = 1.0f;
        car.turbineRpmShown = uint16_t(car.rpm);
        car.blowOffLatch = 0;
        car.blowOffStrength = 0.0f;
    }
    car.clutchState = 1;
    car.clutchEngage = 1.0f;
    car.speed = v;
    car.sideSpeed = 0.0f;
    for (auto& w : car.wheel) {
        w.rollSpeed = v;
        w.groundVelocity[0] = v;
    }
    const int primary = g.primaryAxle & 1;
    // With speedSensing set, both axles use the primary axle's tyre radius, so front and rear
    // start at the same speed even with tyres of different sizes. Otherwise each uses its own.
    car.frontAxleSpeed = v * g.invRadius[g.speedSensing ? primary : 0];
    car.rearAxleSpeed = v * g.invRadius[g.speedSensing ? primary : 1];
}

// Logs only what sets a car apart; a stock car prints nothing. The mask on the type keeps the
// index within the four names.
void carEnhancedLog(const CarDynamics& car) {
    static const char* const kGearboxNames[4] = {"stock", "CVT", "clutchless stepped", "electric single speed"};
    const int type = car.params.gearbox.gearboxType;
    if (type != 0) {
        gamePrintf("[enhanced] gearbox: car %d has gearbox type %d, %s\n", car.carIndex, type, kGearboxNames[type & 3]);
    }
    if (car.hybrid) {
        gamePrintf("[enhanced] rivodevo: car %d is a Rivodevo hybrid, battery %d kJ\n", car.carIndex,
                   int(car.batteryEnergy));
    }
    const int kind = car.params.kind;
    if (kind != 0) {
        const char* name = kind == 1 ? "Pod" : kind == 7 ? "active suspension" : "moving wing";
        gamePrintf("[enhanced] kind: car %d has special kind %d (%s)\n", car.carIndex, kind, name);
    }
    if (car.params.gearbox.driveKind == 8) {
        gamePrintf("[enhanced] drivetrain: car %d is a front-primary fixed-split 4WD\n", car.carIndex);
    }
}

void tyreWearSettingsFromRules(TyreWearSettings& out, const TyreWearRules& r, bool enabled) {
    out = TyreWearSettings{};
    if (!enabled) return;
    // Both wear and grip loss must rise strictly from terminal to good to max, and fresh pit tyres
    // must lose less than the maximum. One broken rule leaves every setting at zero, and maxWear 0
    // means tyre wear is off.
    const bool consistent = r.maxWear != 0 && r.goodWear < r.maxWear && r.goodGripDown < r.maxGripDown &&
                            r.terminalWear < r.goodWear && r.terminalGripDown < r.goodGripDown &&
                            r.pitGripDown < r.maxGripDown;
    if (!consistent) return;
    // Wear bytes count in units of 10000 and grip bytes in percent. The start wear is negated:
    // initialWear 2 becomes -20000, and a pitGripDown of 10 becomes a pit grip of 0.90.
    out.startWear = -float(r.initialWear) * 10000.0f;
    out.startGripLoss = float(r.initialGripDown) * 0.01f;
    out.terminalWear = float(r.terminalWear) * 10000.0f;
    out.terminalGripLoss = float(r.terminalGripDown) * 0.01f;
    out.goodWear = float(r.goodWear) * 10000.0f;
    out.goodGripLoss = float(r.goodGripDown) * 0.01f;
    out.maxWear = float(r.maxWear) * 10000.0f;
    out.maxGripLoss = float(r.maxGripDown) * 0.01f;
    out.pitGrip = float(100 - int(r.pitGripDown)) * 0.01f;
    out.rateLimit = float(carGlobalParams[kGlobalWearRateLimit]) / 100.0f;
}

// Returns the result of building the parameters, and finishes the set-up whatever that result is.
// The spec pointer must be set; both the spec and the section in the arguments may be changed.
int carDynamicsSetup(CarDynamics& car, CarSetupArgs& a, const CarRaceContext& race) {
    if (a.condition) {
        carSetCondition(car, *a.condition);
    } else {
        car.condition.clear();
    }
    carSetWheelMode(car, a.wheelMode);
    CarSpec& spec = *a.spec;
    // The aids are struck out of the caller's own spec, and before the parameters are built from
    // it, so a forbidden aid never reaches them.
    if (!a.aidsAllowed) spec.ascFlags = 0;
    if (!a.tractionAllowed) spec.tcs = 0;
    car.noCollision = uint8_t(a.contactKind);
    car.carIndex = uint8_t(a.carIndex);
    carSetDriverKind(car, a.driverKind);
    const CarParamsRace none{};
    const int result = carParamsFromSpec(car.params, spec, a.driverKind, a.paramsRace ? *a.paramsRace : none,
                                         &car.condition);

    // The computer driver: its skill for its drive class on the course and the race's
    // percentages for that class.
    carAiSetSkill(car.driver, race.skillRecord(car.params.driveClass));
    // The percentages adjust the skill record just loaded, so they must come after it. The mask
    // keeps the class within the four columns.
    if (a.driverKind == 1 || a.driverKind == 2) {
        const int c = car.params.driveClass & 3;
        carAiApplyEventModifiers(car.driver, a.aiSkill[0][c], a.aiSkill[1][c], a.aiSkill[2][c], a.aiSkill[3][c],
                                 race.startMode() == 2 && a.driverKind == 2, a.carIndex);
    }
    carAiSetAeroFactor(car.driver, car.params);
    carSetTransmissionMode(car, a.transmissionMode);

    // The start pose.
    int kind = a.startKind;
    float x = a.position[0], y = a.position[1], z = a.position[2], h = a.heading;
    bool backwards = false;
    bool placed = false;
    // Kinds 1 to 5 start on the racing line, 6 and 7 in the pit. Without a line the kind falls
    // back to 0 and the pose of the arguments is used. A negative sign marks a place before the
    // start line, which later puts the car on lap 0.
    if (kind >= 1 && kind <= 5) {
        float p[3];
        float heading = 0.0f;
        int32_t section = a.section;
        const int sign = race.lineSample(a.lineDistance, p, heading, section);
        if (sign != 0) {
            x = p[0], y = p[1], z = p[2], h = heading;
            a.section = section;
            backwards = sign < 0;
            placed = true;
        } else {
            kind = 0;
        }
    }
    if (kind == 6 || kind == 7) {
        float p[3];
        float heading = 0.0f;
        int32_t section = a.section;
        if (race.pitStart(a.carIndex, p, heading, section)) {
            x = p[0], y = p[1], z = p[2], h = heading;
            a.section = section;
            placed = true;
        }
    }
    // A pose from the arguments gives the middle of the body, so the car's centre is moved back
    // along the heading. With bodyFront 2.2 and bodyRear 1.8 at heading 0, y drops by 0.2.
    if (!placed) {
        const float r = referenceOffset(car.params);
        x += r * exactSin(h);
        y -= r * exactCos(h);
    }
    carPlaceOnCourse(car, a.section, x, y, z, h, race);
    carViewLagReset(car);
    carResetRunState(car);
    carTyreWearStart(car, race.tyreWear());
    car.hybrid = spec.layout == kLayout4WD && spec.type4WD == 5;
    carHybridReset(car);
    carPodSetSit(car, false);
    carSetTimeScale(car, car.timeScale);

    // Lap state.
    car.lapsBack = 0;
    car.recordSample = 0;
    car.finished = 0;
    // The sector is the first checkpoint ahead of the car, the last one left out of the search.
    // With checkpoints at 1000, 2500, 4000 and a fourth, a car at 1200 gets sector 1 of lap 1; one
    // at 4500 has passed all three, so it is still short of the line and gets sector 0 of lap 0.
    const int n = std::max(0, race.checkpointCount() - 1);
    int next = n;
    for (int k = 0; k < n; ++k) {
        if (race.checkpointDistance(k) > car.courseDistance) {
            next = k;
            break;
        }
    }
    if (backwards || kind == 6) next = 0;
    // A pit start in the second half of the course lies before the line, so the car counts as one
    // lap back.
    if (kind == 6 && car.courseDistance > race.courseLength() * 0.5f) car.lapsBack = 1;
    car.sector = uint8_t(next);
    car.lap = 1;
    if (backwards || kind == 6 || next == n) {
        car.sector = 0;
        car.lap = 0;
    }
    car.bestLap = kNoLapTime;
    car.racePosition = uint8_t(a.carIndex + 1);
    car.workBytes[0] = uint8_t(a.gridOrder);
    car.hudMessage = 0;
    car.raceFlags = 0;

    // The computer driver's start on a line: the player's car on its return line or, from a
    // start on the racing line, the main line; a computer car the line nearest to it.
    int startLine = -1;
    if (kind >= 2 && kind <= 5) {
        startLine = 6;
    } else if (kind != 8 && a.driverKind == 0) {
        startLine = 7;
    }
    carAi::chooseStartLine(car, race, startLine);
    // Comes after the choice of the start line, because entering the box moves the driver to the
    // box's own line. While pitHold is not zero the computer driver only holds the revs.
    if (kind == 6 || kind == 7) {
        carEnterPitBox(car);
        car.pitHold = 120;
    }
    if (a.driverKind == 0 && (kind == 2 || kind == 3 || kind == 4 || kind == 8)) {
        carStartAutoDrive(car);  // until the race hands over
        car.shiftTimer = 12;
        if (kind == 3) car.holdDown = 180;
        if (kind == 8) car.holdDown = 300;
    }
    // A start on the racing line without a speed of its own takes the speed its driver would hold
    // there: the lower of its segment's and the next point's target.
    const float speed = kind == 4 ? std::min(car.driver.segmentSpeed, car.driver.nextSpeed) : float(a.startSpeedKmh) * kStartKmh;
    // At zero speed the car keeps the standing values of the reset. The calls below follow it so
    // that they find speed, gear and rpm at their start values.
    if (speed != 0.0f) carRollingStart(car, speed);
    carMovingWingStart(car);
    carPodReset(car);
    carShownRpmReset(car);
    carEnhancedLog(car);
    return result;
}

}  // namespace dynamics
