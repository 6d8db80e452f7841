/*
 * Advances a car's motion by one time step. Brake torques and the clutch come first, then
 * resistance, tyre grip and side forces, forward speed, drivetrain, engine speed and gear, and
 * last the turn and the ground velocity. The functions pass their results to each other through
 * fields of the car record, so carDynamicsStep's order matters: contact flags, grip factors and
 * force sums must be fresh before the motion functions read them. The clutch state links the
 * parts: 0 is open, 1 closed, 2 slipping towards closed and 3 a gear change under way. Optional
 * hooks can replace single decisions.
 */
#include "game/dynamics/car_chassis.h"

#include <algorithm>
#include <cmath>

#include "base/log/service_hooks.h"
#include "base/numbers/exact_math.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_drivetrain.h"
#include "game/dynamics/car_engine_torque.h"
#include "game/dynamics/car_gear_choice.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_hybrid.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr float kRpmToRad = 0.10471976f;

CarChassisHooks gHooks;

// The test's own rolling-resistance curve is data, not a service.
const CarChassisHooks kChassisStandIns{};
const service_hook kChassisHookNames[] = {
    KZ8_SERVICE_HOOK(CarChassisHooks, surfaceFactor, "dynamics.chassis.surfaceFactor"),
    KZ8_SERVICE_HOOK(CarChassisHooks, gearShiftBegin, "dynamics.chassis.gearShiftBegin"),
    KZ8_SERVICE_HOOK(CarChassisHooks, gearShiftStep, "dynamics.chassis.gearShiftStep"),
    KZ8_SERVICE_HOOK(CarChassisHooks, gearShiftClutch, "dynamics.chassis.gearShiftClutch"),
    KZ8_SERVICE_HOOK(CarChassisHooks, gearShiftThrottle, "dynamics.chassis.gearShiftThrottle"),
    KZ8_SERVICE_HOOK(CarChassisHooks, rakeFix, "dynamics.chassis.rakeFix"),
};
const bool gChassisHooksListed = service_hooks_listed<gHooks>(&kChassisStandIns, kChassisHookNames);

// Brings an angle into -pi to pi by whole turns, so 3.5 becomes about -2.78. It loops once per
// turn, which suits angles only a few turns out.
float wrapAngle(float a) {
    while (a > kPi) a -= kTwoPi;
    while (a < -kPi) a += kTwoPi;
    return a;
}

// The ground velocity along the wheel's heading.
float alongWheel(const WheelState& w) {
    return exactCos(w.steerAngle) * w.groundVelocity[0] - exactSin(w.steerAngle) * w.groundVelocity[1];
}

float idleSpeed(const CarDynamics& car) { return float(car.params.engine.idleRpm) * kRpmToRad; }

}  // namespace

// Replaces the whole set at once. A hook left null makes its caller use the built-in behaviour.
void carSetChassisHooks(const CarChassisHooks& hooks) { gHooks = hooks; }
const CarChassisHooks& carChassisHooks() { return gHooks; }

void carBrakeTorques(CarDynamics& car) {
    car.workWords[0] = car.workWords[1] = 0;  // the clutch's two working words
    // This gearbox has no slipping phase: the clutch is closed whenever there is any engagement.
    if (car.params.gearbox.gearboxType == kGearboxSingle) {
        car.clutchState = car.clutchEngage != 0.0f ? 1 : 0;
    } else {
        carClutchEngagement(car);
    }
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        // The index i >> 1 maps wheels 0 and 1 to the front value and 2 and 3 to the rear. The
        // handbrake acts on the rear pair only.
        float t = car.params.brakeTorque[i >> 1] * w.brakeInput;
        if (i >= 2) t += car.params.handbrakeTorque * car.handbrake;
        car.tyre[i].brakeTorque = t;
        // Bit 2 marks a braked wheel and bit 1 an unloaded one. Zero therefore means loaded and
        // unbraked, which carLongitudinalMotion needs to count a wheel's inertia; carRestCheck
        // reads bit 2.
        car.wheel[i].contactFlags = uint8_t((t != 0.0f ? 2 : 0) | (w.load == 0.0f ? 1 : 0));
    }
}

// Moves the clutch between its states from the pedal and the car's motion, unless the step hook
// takes over. It only starts a slipping phase; carEngineSpeedStep ends it once the speeds meet.
void carClutchEngagement(CarDynamics& car) {
    if (carClutchHooks().step && carClutchHooks().step(car)) return;
    const GearCalc& g = car.params.gearbox;
    if (car.clutchState == 1) {
        if (car.clutchEngage == 0.0f) {
            car.clutchState = 0;
        } else if (gearboxHasAutoClutch(g)) {
            car.clutchSpeedGearbox = carWheelTorqueInGear(car);
        }
    } else if (car.clutchState == 0 && car.clutchEngage != 0.0f) {
        // Gear 0 is reverse. Above 10 km/h in the gear's own direction a throttle over a quarter
        // is enough to engage; otherwise the engine must first exceed the meeting rpm.
        const bool rolling = (car.gear > 0 && car.speed > 2.777778f) || (car.gear == 0 && car.speed < -2.777778f);
        if (rolling) {
            if (car.engineThrottle > 0.25f) car.clutchState = 2;
        } else if (car.rpm > int(g.clutchMeetRpm)) {
            car.clutchState = 2;
        } else {
            // Too slow and too few revs: the engagement is dropped and the clutch stays open.
            car.clutchEngage = 0.0f;
        }
    }
    if (car.clutchState == 2 || car.clutchState == 3) {
        // Both sides are recorded before the engine moves, so that carEngineSpeedStep can tell
        // whether they have crossed since.
        car.clutchSpeedEngine = car.engineSpeed;
        car.clutchSpeedGearbox = carWheelTorqueInGear(car);
        const bool settled = car.clutchState == 3 && car.shiftMode != 3 && car.shiftMode != 6 && gHooks.gearShiftThrottle &&
                             gHooks.gearShiftThrottle(car);
        // During a gear change the throttle is overridden to bring the engine to the gearbox's
        // speed. With the engine at 600 rad/s and the gearbox side at 450 it is shut; with the
        // gearbox side at 700 it is fully open.
        if (car.clutchState == 3 && !settled) car.engineThrottle = car.clutchSpeedGearbox < car.clutchSpeedEngine ? 0.0f : 1.0f;
    }
}

// Also clears the step's force sum, external force and acceleration, so it must run before
// anything adds to them.
void carRollingResistance(CarDynamics& car, const CurveHeader* tableCurve) {
    car.forceSum = 0.0f;
    car.externalForce[0] = car.externalForce[1] = 0.0f;
    car.accel = 0.0f;
    float sum = 0.0f;
    for (const auto& w : car.wheel) {
        const float own = roadSurfaceResistance(w.surface);
        sum += (gHooks.surfaceFactor ? gHooks.surfaceFactor(w.surface, own) : own) * w.load;
    }
    // The hook's curve takes precedence over the race's table; with neither the resistance is 0.
    const CurveHeader* rolling = gHooks.rollingResistance ? gHooks.rollingResistance : tableCurve;
    const float curve = rolling ? rolling->at(std::fabs(car.speed)) : 0.0f;
    car.rollingResistance = car.speed > 0.0f ? -sum * curve : sum * curve;
    // At a standstill the sign test above would leave a positive force and push the car forward.
    if (car.speed == 0.0f) car.rollingResistance = 0.0f;
}

// Reads both grip factors from the slip ratio: the first sets the lengthwise force in
// carLongitudinalSplit, the second caps the sideways force in carLateralForces.
void carSlipCurves(CarDynamics& car) {
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        const TyreData& set = tyreSetFor(car.params, i, w.surface);
        car.tyre[i].mu = set.slip.at(w.slipRatio);
        w.secondMu = set.secondMuCurve.at(w.slipRatio);
    }
}

// Files each wheel's lengthwise force as driving or braking, never both, because
// carLongitudinalMotion lets braking stop the car but not reverse it. The tyre record gets the
// force scaled by slipScale, the wheel record the unscaled force that moves the body.
void carLongitudinalSplit(CarDynamics& car) {
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        TyreState& t = car.tyre[i];
        float m = w.gripLimit * t.mu;
        if (t.slipSide < 0) m = -m;
        const float s = m * w.slipScale;
        if (t.slipDirection == 1) {
            t.driveForce = s;
            t.brakeForce = 0.0f;
            w.drivingForce = m;
            w.brakingForce = 0.0f;
        } else {
            t.brakeForce = s;
            t.driveForce = 0.0f;
            w.brakingForce = m;
            w.drivingForce = 0.0f;
        }
    }
}

// Finds each tyre's side and drag force from its slip angle or, with latVelocityModel, from its
// sideways speed, and limits them by the second grip factor.
void carLateralForces(CarDynamics& car) {
    float sum = 0.0f;
    int count = 0;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        TyreState& t = car.tyre[i];
        t.slipAngle = 0.0f;
        if (w.slipGate == 0.0f) continue;
        const TyreData& set = tyreSetFor(car.params, i, w.surface);
        float steer = w.steerAngle;
        // A wheel moving backwards is measured from its rear: with no steering and a travel
        // direction of pi the slip angle is 0, not half a turn.
        if (alongWheel(w) < 0.0f) steer += kPi;
        t.slipAngle = wrapAngle(steer - w.travelDirection);
        float x;
        float s;
        if (set.latVelocityModel) {
            x = (exactSin(w.steerAngle) * w.groundVelocity[0] + exactCos(w.steerAngle) * w.groundVelocity[1]) * 0.11309733f;
            s = x < 0.0f ? -1.0f : 1.0f;
            x = std::fabs(x);
        } else {
            x = t.slipAngle;
            // Folds the angle into a quarter turn either side, since a tyre's line has no front or
            // back: 3.0 becomes about -0.14.
            if (x > kPi * 0.5f) x -= kPi;
            if (x < -kPi * 0.5f) x += kPi;
            s = x < 0.0f ? -1.0f : 1.0f;
            x = std::fabs(x);
        }
        if (set.noFrictionCircle && w.rollSpeed < 0.0f) s = -s;
        // Only front wheels that passed the gate count towards the front slip average.
        if (i < 2) {
            sum += x;
            ++count;
        }
        const float v = set.lateral.at(x);
        // A curve value of 1.0 gives 128. The clamp keeps values near 2 and above from wrapping
        // round in the byte.
        w.gripByte = uint8_t(std::clamp(v * 128.0f, 0.0f, 255.0f));
        float side = v * s;
        if (!set.latVelocityModel) side *= w.slipGate;
        if (set.noFrictionCircle) {
            w.lateralForce = std::clamp(side, -w.secondMu, w.secondMu) * w.gripLimit;
            w.dragForce = 0.0f;
        } else {
            float c = set.drag.at(x);
            if (!set.latVelocityModel) c *= w.slipGate;
            const float r = std::sqrt(c * c + side * side);
            // Side and drag shrink together, which keeps the direction of the force. With drag
            // 0.6, side 0.8 and a limit of 0.5, r is 1.0 and k is 0.5, leaving 0.3 and 0.4.
            if (r > w.secondMu && r > 0.0f) {
                const float k = w.secondMu / r;
                c *= k;
                side *= k;
            }
            w.lateralForce = w.gripLimit * side;
            w.dragForce = w.gripLimit * c;
        }
    }
    // One counted wheel gives its own value and none gives 0, so there is no division by zero.
    car.frontSlipAngle = count == 2 ? sum / 2.0f : sum;
}

// Integrates the forward speed in two stages: driving, rolling and external forces first, then
// braking and cornering drag, which may slow the car to 0 but not push it past.
void carLongitudinalMotion(CarDynamics& car) {
    float f = car.forceSum + car.rollingResistance;
    for (const auto& w : car.wheel) f += exactCos(w.steerAngle) * w.drivingForce;
    car.forceSum = f;
    float inertia = 0.0f;
    for (int i = 0; i < 4; ++i) {
        // Only loaded, unbraked wheels add their inertia to the mass that has to be accelerated.
        if (car.wheel[i].contactFlags == 0) inertia += car.params.gearbox.wheelInertia[i >> 1];
    }
    const float mass = car.params.mass;
    car.invEffectiveMass = inertia > 0.0f ? 1.0f / (inertia + mass) : (mass > 0.0f ? 1.0f / mass : 0.0f);
    car.accel += (f + car.externalForce[0]) * car.invEffectiveMass;
    car.speed += car.accel * car.stepTime;
    // The second stage only opposes motion, so a standing car has nothing for it to act on.
    if (car.speed == 0.0f) return;
    float b = 0.0f;
    // One wheel on a tyre set without the friction circle switches the force formula for all four.
    const bool noCircle = [&] {
        for (int i = 0; i < 4; ++i) {
            if (tyreSetFor(car.params, i, car.wheel[i].surface).noFrictionCircle) return true;
        }
        return false;
    }();
    for (const auto& w : car.wheel) {
        b += exactCos(w.steerAngle) * w.brakingForce;
        if (noCircle) {
            b += exactSin(w.steerAngle) * w.lateralForce;
        } else {
            b -= exactSin(w.travelDirection) * w.lateralForce + exactCos(w.travelDirection) * w.dragForce;
        }
    }
    const float u = b * car.invEffectiveMass;
    const float next = car.speed + u * car.stepTime;
    // At 0.05 m/s with u at -10 and a step of 0.01 s, next would be -0.05, so the other branch
    // sets the speed to 0. It takes 5 off the acceleration, which then matches the speed really
    // lost.
    if ((next > 0.0f) == (car.speed > 0.0f) && next != 0.0f) {
        car.forceSum += b;
        car.accel += u;
        car.speed = next;
    } else {
        // The braking would reverse the car: it stops exactly.
        car.accel -= car.speed * car.invStepTime;
        car.speed = 0.0f;
    }
}

float carDrivenAxleSpeed(const CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    switch (g.driveKind) {
    case 0: case 4: case 5: case 6: return car.rearAxleSpeed;
    case 3: return (car.frontAxleSpeed + car.rearAxleSpeed) * 0.5f;
    // A split of 0 follows the rear axle and 1 the front: with front 100, rear 120 and split 0.25
    // the result is 115.
    case 7: return car.rearAxleSpeed + (car.frontAxleSpeed - car.rearAxleSpeed) * g.split;
    case 1: case 2: case 8: return car.frontAxleSpeed;
    default: return 0.0f;
    }
}

// The result is a rotation speed: what the engine would turn at with the clutch closed in this
// gear. Negative products and gears outside the table give 0, and a clutchless gearbox uses ratio
// 1 for every higher gear.
float carWheelTorqueInGear(const CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    int gear = car.gear;
    if (gearboxIsClutchless(g) && gear > 1) gear = 1;
    if (gear < 0 || gear > kMaxGears) return 0.0f;
    return std::max(0.0f, carDrivenAxleSpeed(car) * g.ratio[gear]);
}

// A closed clutch ties the engine to the wheels, a slipping one is watched until both sides meet,
// and an open one lets the engine spin freely under its own torque, not below idle.
void carEngineSpeedStep(CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    const float idle = idleSpeed(car);
    if (car.clutchState == 1) {
        car.engineSpeed = carWheelTorqueInGear(car) * (gearboxHasAutoClutch(g) ? car.ratioFactor : 1.0f);
    } else if (car.clutchState == 2 || car.clutchState == 3) {
        const float b = carWheelTorqueInGear(car);
        const int shift = car.clutchState == 3 && gHooks.gearShiftStep ? gHooks.gearShiftStep(car) : 0;
        // The player's clutch decides a slipping link (it may raise the engine to idle first).
        const int own = car.clutchState == 2 && carClutchHooks().state ? carClutchHooks().state(car, b) : 0;
        // Without a verdict from the hooks, the link closes when the two speeds have crossed. If
        // the gearbox side began at 300 against 280 and now stands at 305 against 310, the engine
        // has passed it and takes its speed.
        const bool reached = shift == 2 || own == 3 ||
                             ((shift == 0 && own <= 1) && (car.clutchSpeedGearbox >= car.clutchSpeedEngine ? b <= car.engineSpeed
                                                                                                          : b >= car.engineSpeed));
        if (reached) {
            car.clutchState = 1;
            car.shiftTimer = 12;
            car.engineSpeed = b;
        } else if (car.clutchState == 3 && car.clutchSpeedGearbox <= idle) {
            car.clutchState = 0;
        }
        // Hard braking while pulling away opens the clutch again if the engine is within 500 rpm
        // of idle or the car is slower than 10 km/h.
        if (car.clutchState == 2 && own == 0 && car.brake > 0.75f &&
            (car.engineSpeed < idle + 500.0f * kRpmToRad || std::fabs(car.speed) < 2.777778f)) {
            car.clutchState = 0;
        }
    } else {
        const float torque = car.hybrid ? hybridIdleTorque(car) : engineTorqueTurbo(car, car.engineThrottle);
        car.engineSpeed = std::max(idle, car.engineSpeed + torque * g.invFlywheel * car.stepTime);
    }
    const float top = (float(car.params.engine.revLimitRpm) + 10.0f) * kRpmToRad;
    car.engineSpeed = std::clamp(car.engineSpeed, 0.0f, top);
    if (car.clutchState != 3) car.shiftFlags[0] = 0;
    const int rpm = int(car.engineSpeed * 60.0f / kTwoPi);
    // The stored rpm never drops below idle less one, even when a closed clutch holds the engine
    // slower in a nearly standing car.
    car.rpm = int16_t(std::max(rpm, int(car.params.engine.idleRpm) - 1));
}

// Carries out the chosen gear; a negative choice means no change. With the clutch open the gear is
// simply set, otherwise the clutch state is prepared first.
void carShift(CarDynamics& car) {
    if (carClutchHooks().shift && carClutchHooks().shift(car)) return;
    const int wanted = carChooseGear(car);
    if (wanted < 0) return;
    if (car.clutchState != 0) {
        if (wanted > 0 && car.gear > 0) {
            if (wanted != car.gear) {
                if (car.params.gearbox.gearboxType != kGearboxClutchless) {
                    // Read before the state is overwritten, so the hook learns whether this change
                    // interrupts another. The hook also still sees the old gear, because
                    // carSetGear runs last.
                    const bool already = car.clutchState == 3;
                    car.clutchState = 3;
                    if (gHooks.gearShiftBegin) gHooks.gearShiftBegin(car, car.gear, wanted, already);
                }
                // 1 marks a change up and 255 a change down. carEngineSpeedStep clears the mark on
                // a later step once no change is under way.
                car.shiftFlags[0] = wanted > car.gear ? 1 : 255;
            }
        } else if (wanted != car.gear) {
            // Changes into or out of reverse have no shifting phase; the clutch just slips until
            // the speeds meet.
            car.clutchState = 2;
        }
    }
    carSetGear(car, wanted);
}

// Picks only between reverse and first. Without a reverse request, throttle or rolling forward
// above 1 km/h selects first, and rolling back faster than 1 km/h selects reverse.
void carAutoGear(CarDynamics& car) {
    const uint8_t before = car.gear;
    if (car.reverseRequest) {
        if (car.gear > 0) car.gear = 0;
    } else if (car.gear == 0) {
        if (car.speed > 0.27777776f || car.engineThrottle > 0.0f) car.gear = 1;
    } else if (car.speed < -0.27777776f) {
        car.gear = 0;
    }
    if (car.gear != before && gearboxHasAutoClutch(car.params.gearbox)) car.clutchState = 2;
}

void carRpmFromEngine(CarDynamics& car) { car.rpm = int16_t(car.engineSpeed * 60.0f / 6.283185f); }

// The shown rpm follows the real one like a damped spring. The damping of 50 is below the critical
// value of about 63, so it overshoots slightly. The rate is updated before the position, which
// keeps the integration steadier.
void carShownRpmStep(CarDynamics& car) {
    car.shownRpmRate += ((float(car.rpm) - car.shownRpm) * 1000.0f - car.shownRpmRate * 50.0f) * car.stepTime;
    car.shownRpm += car.shownRpmRate * car.stepTime;
}

void carShownRpmReset(CarDynamics& car) {
    car.shownRpm = float(car.rpm);
    car.shownRpmRate = 0.0f;
}

// A sideways force for a wheel that is almost standing. Both factors reach 0 at their limits: the
// roll speed 1.388889 gives the cosine a quarter turn and the side speed 1.1111112 gives the sine
// half a turn, so the force fades out without a jump.
float carAligningTerm(const CarDynamics& car, int i) {
    const WheelState& w = car.wheel[i];
    if (w.gripLimit == 0.0f || std::fabs(w.rollSpeed) > 1.388889f) return 0.0f;
    if (std::fabs(w.groundVelocity[0] - w.rollSpeed) > 0.5555556f) return 0.0f;
    const float d = exactSin(w.steerAngle) * w.groundVelocity[0] + exactCos(w.steerAngle) * w.groundVelocity[1];
    if (std::fabs(d) > 1.1111112f) return 0.0f;
    return exactCos(w.rollSpeed * 1.1309733f) * exactSin(d * 2.8274333f) * w.gripLimit;
}

// Sums the wheel forces into a turning torque and a sideways acceleration. In the air the yaw rate
// is left as it was, so the car keeps turning.
void carYawMotion(CarDynamics& car, int airborne) {
    if (airborne) {
        car.lateralAccel = 0.0f;
        car.gripUse = 0.0f;
        return;
    }
    const CarDynamicsParams& p = car.params;
    // Arms from the centre of gravity: forward and right are positive, and wheels 0 and 2 are on
    // the left.
    const float armX[4] = {p.frontAxleToCg, p.frontAxleToCg, -p.cgToRearAxle, -p.cgToRearAxle};
    const float armY[4] = {-p.halfTrack[0], p.halfTrack[0], -p.halfTrack[1], p.halfTrack[1]};
    float torque = 0.0f;
    float lateral = 0.0f;
    float grip = 0.0f;
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        const float g = w.travelDirection;
        const float d = w.steerAngle;
        const float l = w.drivingForce + w.brakingForce;
        const float a = carAligningTerm(car, i);
        // Turns the wheel's forces into the car's axes, side to the right and along forwards. A
        // positive torque turns the car to the left.
        const float side = w.dragForce * exactSin(g) - w.lateralForce * exactCos(g) - a * exactCos(d) - l * exactSin(d);
        const float along = -w.lateralForce * exactSin(g) - w.dragForce * exactCos(g) - a * exactSin(d) + l * exactCos(d);
        torque += along * armY[i] - side * armX[i];
        lateral += side;
        const TyreData& set = tyreSetFor(p, i, w.surface);
        grip += set.surfaceGrip[w.surface & 15] * set.baseForce;
    }
    car.yawAccel = torque * p.invYawInertia;
    car.yawRate = std::clamp(car.yawRate + car.yawAccel * car.stepTime, -kTwoPi, kTwoPi);
    car.lateralAccel = (lateral - car.externalForce[1]) * p.invMass;
    const float denom = carGameplayMultiplier(2, car) * grip;
    // The factor 4 turns the summed grip into a mean per wheel; a zero denominator gives 0 instead
    // of a division.
    car.gripUse = denom != 0.0f ? car.lateralAccel * 4.0f / denom : 0.0f;
}

// Decides whether the car stands still, and otherwise adds the step's acceleration to its world
// velocity.
void carRestCheck(CarDynamics& car, int airborne) {
    if (car.pitHold) {
        car.forceSum = 0.0f;
        car.yawRate = 0.0f;
        car.velocity[0] = car.velocity[1] = 0.0f;
        return;
    }
    // With no wheel loaded the world velocity carries on unchanged.
    if (airborne) return;
    bool held = false;
    bool gated = false;
    for (const auto& w : car.wheel) {
        if (w.contactFlags & 2) held = true;
        if (w.slipGate != 0.0f) gated = true;
    }
    // Below 1 km/h a car is pinned only if a wheel is braked and no wheel has its slip gate open;
    // an unbraked car may still creep.
    if (car.frozen || car.raceState == 8 || (std::fabs(car.speed) < 0.2777778f && !gated && held)) {
        car.forceSum = car.yawRate = 0.0f;
        car.velocity[0] = car.velocity[1] = 0.0f;
        car.accel = car.lateralAccel = car.yawAccel = 0.0f;
        car.speed = car.sideSpeed = 0.0f;
        return;
    }
    // Forward is the car's y axis and right its x axis, turned by the heading into the world.
    const float c = exactCos(car.yaw);
    const float s = exactSin(car.yaw);
    // At heading 0 the forward acceleration goes wholly into velocity[1] and the sideways one into
    // velocity[0].
    car.velocity[0] += car.stepTime * (car.lateralAccel * c + car.accel * -s);
    car.velocity[1] += car.stepTime * (car.lateralAccel * s + car.accel * c);
}

// Runs one step in dependency order. The engine and gear follow the drivetrain, and carRestCheck
// comes last so that it can cancel whatever motion the earlier stages produced.
void carDynamicsStep(CarDynamics& car, const CarRaceContext& race) {
    carBrakeTorques(car);
    carRollingResistance(car, race.rollingResistanceCurve());
    carSlipCurves(car);
    carLongitudinalSplit(car);
    carLateralForces(car);
    carLongitudinalMotion(car);
    carDrivetrainStep(car);
    const GearCalc& g = car.params.gearbox;
    if (g.gearboxType == kGearboxSingle) {
        carRpmFromEngine(car);
        carAutoGear(car);
    } else {
        carEngineSpeedStep(car);
        if (g.gearboxType == kGearboxCvt) {
            carAutoGear(car);
        } else {
            carShift(car);
        }
    }
    carShownRpmStep(car);
    int airborne = 1;
    for (const auto& w : car.wheel) {
        // A single loaded wheel is enough to count as on the ground.
        if (w.load != 0.0f) airborne = 0;
    }
    carYawMotion(car, airborne);
    carRestCheck(car, airborne);
}

}  // namespace dynamics
