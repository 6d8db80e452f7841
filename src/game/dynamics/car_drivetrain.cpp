/*
 * Advances the drivetrain by one time step, from engine torque to the speed of each wheel. Tyre
 * forces and brakes become a reaction torque per wheel, the clutch and gear give the drive torque,
 * the centre divides it between the axles, and the differentials turn axle speeds into wheel
 * speeds. The stages pass their results on through the car record, mainly in the wheel reactions,
 * axle speeds and axle drive torques. The coupling and differential lock flags carry over from
 * step to step and decide which path the next one takes.
 */
#include "game/dynamics/car_drivetrain.h"

#include <algorithm>
#include <cmath>

#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_engine_torque.h"
#include "game/dynamics/car_gearbox_kinds.h"
#include "game/dynamics/car_hybrid.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kDriveRadToRpm = 60.0f / 6.2831855f;
constexpr uint8_t kPrimaryDriven = 8, kCoupled = 4, kBraked = 2;

enum class Centre { Free, Coupled, Locked, Differential };

bool wheelBrakes(const CarDynamics& car, int i) { return (car.wheel[i].contactFlags & kBraked) != 0; }
// One braked wheel is enough for the whole axle to count as braked.
bool axleBrakes(const CarDynamics& car, int axle) { return wheelBrakes(car, 2 * axle) || wheelBrakes(car, 2 * axle + 1); }
bool carBrakes(const CarDynamics& car) { return axleBrakes(car, 0) || axleBrakes(car, 1); }

// A braked axle or wheel stops at 0 instead of turning the other way, and stays at 0 (for an
// axle) while it stood.
float brakeStop(float before, float after, bool braked, bool standingStays) {
    // The brake torque opposes the motion, so a full time step can overshoot zero: a braked speed
    // of 2 that would become -1 ends at 0.
    if (!braked) return after;
    if ((before > 0.0f && after < 0.0f) || (before < 0.0f && after > 0.0f)) return 0.0f;
    return standingStays && before == 0.0f ? 0.0f : after;
}

void markAxle(CarDynamics& car, int axle, uint8_t bit) {
    car.wheel[2 * axle].contactFlags |= bit;
    car.wheel[2 * axle + 1].contactFlags |= bit;
}

float reactionOf(const CarDynamics& car, int axle) { return car.tyre[2 * axle].reactionTorque + car.tyre[2 * axle + 1].reactionTorque; }

int gearIndex(const CarDynamics& car) {
    const int gear = std::min<int>(car.gear, kMaxGears);
    return gearboxGearIndex(car.params.gearbox, gear);
}

// The engine torque the clutch passes on (steps 2 to 4).
float clutchTorque(CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    const bool keepsShown = car.hybrid != 0;  // the hybrid's front drive shows its own
    // Clutch state 0 is open and passes nothing, 1 is engaged and passes the full torque, and 2
    // and 3 slip, so the engine and gearbox turn at different speeds.
    if (car.clutchState == 0) {
        if (!keepsShown) car.driveTorqueShown = 0.0f;
        return 0.0f;
    }
    if (gearboxIsSingle(g)) {
        const float motor = electricMotorTorque(car);
        car.driveTorqueShown = std::fabs(motor);
        return motor;
    }
    float t;
    if (gearboxHasAutoClutch(g)) {
        t = cvtEngineTorque(car);
    } else if (car.hybrid) {
        t = engineTorqueTurbo(car, hybridEngineThrottle(car)) + hybridMotorTorque(car);
    } else {
        t = engineTorqueTurbo(car, car.engineThrottle);
    }
    if (car.clutchState == 2 || car.clutchState == 3) {
        const bool slower = car.clutchSpeedEngine < car.clutchSpeedGearbox;
        float c;
        float own = 0.0f;
        if (car.clutchState == 3 && carChassisHooks().gearShiftClutch && carChassisHooks().gearShiftClutch(car, t, own)) {
            // The realistic shift's clutch passes its own torque, signed as it is.
            car.engineSpeed += (t - own) * g.invFlywheel * car.stepTime;
            if (!keepsShown) car.driveTorqueShown = std::fabs(own);
            return own;
        }
        if (car.clutchState == 2 && carClutchHooks().torqueLimit && carClutchHooks().torqueLimit(car, t, own)) {
            // The player's clutch passes what its pedal allows.
            car.engineSpeed += (t - own) * g.invFlywheel * car.stepTime;
            if (!keepsShown) car.driveTorqueShown = std::fabs(own);
            return own;
        }
        if (car.clutchState == 3) {
            c = carClutchCapacity(car);
        } else {
            // With engineTorque and t both 200 and a slip below 500 rpm, this gives 10 + 200 =
            // 210. A negative t adds nothing, so the small base remains.
            c = 0.05f * car.engineTorque;
            if (t > 0.0f) c += clutchSlipFactor(car.clutchSpeedEngine - car.clutchSpeedGearbox) * t;
        }
        // An engine slower than the gearbox is pulled up by the car: the passed torque turns
        // negative, which brakes the wheels and adds to t in the engine's balance.
        if (slower) c = -c;
        car.engineSpeed += (t - c) * g.invFlywheel * car.stepTime;
        t = c;
    }
    if (!keepsShown) car.driveTorqueShown = std::fabs(t);
    return t;
}

// The coupling torque of drive kinds 4 to 8 before the coupling's lock.
float couplingTorque(const CarDynamics& car, float out, float rf, float rr) {
    const GearCalc& g = car.params.gearbox;
    const bool reverseEngaged = car.gear == 0 && car.clutchState == 1;
    switch (g.driveKind) {
    case kDriveSplit:
        // Tested before the handbrake, so a split of exactly 1 stays locked even with the
        // handbrake pulled.
        if (g.split == 1.0f) return kCouplingLocked;
        if (car.handbrake > 0.2f) return 0.0f;
        return (out <= 0.0f || reverseEngaged) ? kCouplingLocked : g.split * out;
    case kDriveSpeedSensing: {
        // The capacity is either the lock marker, which must not be scaled, or a share from 0 to
        // 1, so the secondary axle gets at most half of the gearbox torque.
        const float c = carCouplingCapacity(car, out, rf, rr);
        return c == kCouplingLocked ? c : c * out * 0.5f;
    }
    case kDriveSteerSensing: {
        if (car.handbrake > 0.2f) return 0.0f;
        if (reverseEngaged) return kCouplingLocked;
        // With split 2 and a steering angle of 0.25 the share is 0.5, which sends a quarter of the
        // gearbox torque across. Nearly straight steering locks the coupling instead.
        const float s = std::max(0.0f, 1.0f - std::fabs(car.steer) * g.split);
        return s < 0.99f ? s * out * 0.5f : kCouplingLocked;
    }
    default: return g.split * out;  // kinds 7 and 8
    }
}

}  // namespace

// Stays at 1 up to 500 rpm of slip, is 1.05 at 900 rpm and reaches its limit of 1.125 at 1500 rpm.
float clutchSlipFactor(float slip) {
    const float rpm = std::fabs(slip) * kDriveRadToRpm;
    return std::min(1.125f, 1.0f + std::max(0.0f, rpm - 500.0f) / 8000.0f);
}

// Twice the highest of the first 16 points at most of the engine's torque curve. The peak starts
// at 0, so an empty curve gives 0.
float carClutchCapacity(const CarDynamics& car) {
    const CurveHeader& c = car.params.engine.torque.header;
    const float* y = c.ys();
    float peak = 0.0f;
    for (int i = 0; i < std::min<int>(c.count, 16); ++i) peak = std::max(peak, y[i]);
    return 2.0f * peak;
}

// With a speed-sensing coupling both axle speeds refer to the primary axle's tyre size, matching
// the rescaled reaction in carDriveTorqueStep.
float carAxleRadius(const CarDynamics& car, int axle) {
    const GearCalc& g = car.params.gearbox;
    return g.tyreRadius[g.speedSensing ? g.primaryAxle : axle];
}

// Writes each wheel's reaction afresh, so anything added to it must come later in the step. Brake
// torque acts against the rolling direction and is left out at zero speed, where there is no
// direction to oppose; brakeStop holds a standing braked axle instead.
void carWheelReactions(CarDynamics& car) {
    for (int i = 0; i < 4; ++i) {
        TyreState& t = car.tyre[i];
        const float w = car.wheel[i].rollSpeed;
        float r = -(t.driveForce + t.brakeForce) * car.params.gearbox.tyreRadius[i >> 1];
        if (w > 0.0f) r -= t.brakeTorque;
        if (w < 0.0f) r += t.brakeTorque;
        t.reactionTorque = r;
    }
}

void carActiveDiffs(CarDynamics& car) {
    // Runs before the speed limits below, which apply to the active differentials alone.
    if (car.hybrid) carHybridFrontDrive(car);
    const GearCalc& g = car.params.gearbox;
    const float v = car.speed;
    // From 10 to 180 km/h.
    if (v < 2.777778f || v > 50.000004f) return;
    for (int a = 0; a < 2; ++a) {
        if (g.diffCode[a] != 6 && g.diffCode[a] != 7) continue;
        // The effect grows with the steering angle and is full at 15 degrees, about 0.262 rad.
        const float d = std::min(1.0f, std::fabs(car.steer) * 3.8197186f) * g.diffCoefficient[a][0];
        if (d == 0.0f) continue;
        TyreState& left = car.tyre[2 * a];
        TyreState& right = car.tyre[2 * a + 1];
        const float mean = (car.wheel[2 * a].rollSpeed + car.wheel[2 * a + 1].rollSpeed) * 0.5f;
        // The right wheel is steered toward 12.5% above the axle's mean speed for positive
        // steering and 12.5% below for negative. At a mean of 20 and positive steering the target
        // is 22.5.
        const float target = car.steer > 0.0f ? mean * 1.125f : car.steer < 0.0f ? mean * 0.875f : mean;
        const float r = car.wheel[2 * a + 1].rollSpeed;
        if (r < target) {
            // The two changes do not cancel: in either direction the axle as a whole loses 0.125
            // d.
            right.reactionTorque += 0.4375f * d;
            left.reactionTorque -= 0.5625f * d;
        } else if (r > target) {
            right.reactionTorque -= 0.5625f * d;
            left.reactionTorque += 0.4375f * d;
        }
    }
}

float carCouplingCapacity(const CarDynamics& car, float a, float, float rr) {
    const GearCalc& g = car.params.gearbox;
    const float y = std::fabs(car.gripUse);
    const float k = y <= 0.25f ? 1.0f : y >= 1.0f ? 0.25f : 1.25f - y;
    const bool hasMax = g.couplingTorque != 0.0f;
    if (hasMax) {
        if (car.gear == 0 && car.clutchState == 1) return kCouplingLocked;
        // True while the gearbox torque outweighs the rear reaction: 300 against -200 leaves 100,
        // the same sign.
        const bool sameSign = (a > 0.0f && a + rr > 0.0f) || (a < 0.0f && a + rr < 0.0f);
        if (car.clutchState == 0 || (k == 1.0f && (car.clutchState == 2 || car.brake > 0.75f || sameSign))) {
            return kCouplingLocked;
        }
    }
    const float x = std::fabs(car.rearAxleSpeed - car.frontAxleSpeed) * g.split * k;
    if (x >= 1.0f) return hasMax ? kCouplingLocked : 1.0f;
    return x;
}

// Finds the gearbox torque, picks how the centre joins the axles and integrates both axle speeds.
// It also leaves the torque of each axle in axleDrive, from which carDifferentialsStep works out
// the locking torque.
void carDriveTorqueStep(CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    const int kind = g.driveKind;
    const float dt = car.stepTime;
    // 1. Which wheels the engine drives.
    if (car.clutchState != 0) {
        switch (kind) {
        case kDriveFront: case kDriveType6: markAxle(car, 0, kPrimaryDriven); break;
        case kDriveFrontPrimary: markAxle(car, 0, kPrimaryDriven), markAxle(car, 1, kCoupled); break;
        case kDriveCentreDiff: case kDriveType7: markAxle(car, 0, kCoupled), markAxle(car, 1, kPrimaryDriven); break;
        default: markAxle(car, 1, kPrimaryDriven); break;
        }
        const bool rearPrimary = kind == kDriveRear || (kind >= kDriveSplit && kind <= kDriveSteerSensing);
        if (car.hybrid && rearPrimary) markAxle(car, 0, kCoupled);
    }
    // 2-5. Engine and clutch, then the gearbox.
    const float out = clutchTorque(car) * g.ratio[gearIndex(car)];
    // 6. The axles' reactions; a speed-sensing coupling's secondary axle at the primary's tyre size.
    float rf = reactionOf(car, 0), rr = reactionOf(car, 1);
    if (g.speedSensing) {
        const int p = g.primaryAxle;
        float& secondary = p == 0 ? rr : rf;
        secondary *= g.tyreRadius[1 - p] * g.invRadius[p];
    }
    // 7, 8. The centre.
    Centre mode = Centre::Free;
    float c = 0.0f;
    if (kind == kDriveFrontPrimary) {
        mode = Centre::Coupled;
    } else if (kind == kDriveCentreDiff) {
        mode = Centre::Differential;
    } else if (kind >= kDriveSplit && kind <= kDriveType6) {
        c = couplingTorque(car, out, rf, rr);
        const bool frontPrimary = kind == kDriveType6;
        const float primaryR = frontPrimary ? rf : rr, secondaryR = frontPrimary ? rr : rf;
        // A locked coupling holds until the torque across it passes its limit. With a limit of
        // 500, secondary reaction -100 and primary -300, a gearbox torque of 400 needs 200 and
        // holds, while 900 needs 700 and slips.
        if (car.couplingLocked && c != kCouplingLocked && std::fabs((secondaryR - primaryR) - out) > g.couplingTorque) {
            car.couplingLocked = 0;
        }
        if (car.couplingLocked) {
            mode = Centre::Locked;
        } else if (c == -kCouplingLocked || c == 0.0f) {
            mode = Centre::Free;
            c = 0.0f;
        } else {
            if (c == kCouplingLocked) {
                const float primary = frontPrimary ? car.frontAxleSpeed : car.rearAxleSpeed;
                const float secondary = frontPrimary ? car.rearAxleSpeed : car.frontAxleSpeed;
                // A coupling asked to lock while the axles still differ works at its full torque,
                // from the faster axle to the slower. c is the secondary axle's torque, so it is
                // negative when the primary is the slower one.
                c = primary < secondary ? -g.couplingTorque : g.couplingTorque;
            }
            mode = Centre::Coupled;
        }
        if (mode != Centre::Free) markAxle(car, frontPrimary ? 1 : 0, kCoupled);
    }
    // 9. The engine's inertia seen at the axles, with the clutch engaged.
    float e = 0.0f;
    // An engaged clutch makes the engine turn with the axles, so its inertia counts there times
    // the ratio squared: 0.2 through a ratio of 10 adds 20. While the clutch slips, clutchTorque
    // moves the engine separately.
    if (car.clutchState == 1 && !gearboxIsSingle(g)) {
        const float ratio = g.ratio[gearIndex(car)];
        e = g.flywheel * ratio * ratio * (gearboxHasAutoClutch(g) ? car.ratioFactor : 1.0f);
    }
    const float inertia[2] = {g.shaftTerm[0], g.shaftTerm[1]};
    float& front = car.frontAxleSpeed;
    float& rear = car.rearAxleSpeed;
    if (mode == Centre::Locked || mode == Centre::Differential) {
        const float sum = inertia[0] + inertia[1] + e;
        // Locked axles share one speed, so the front one stands for both.
        const float mean = mode == Centre::Locked ? front : (front + rear) * 0.5f;
        float next = sum > 0.0f ? mean + (rf + out + rr) / sum * dt : mean;
        next = brakeStop(mean, next, carBrakes(car), true);
        car.axleDrive[0] = car.axleDrive[1] = out * 0.5f;
        if (mode == Centre::Locked) {
            front = rear = next;
            return;
        }
        // The mean speed and half the difference are integrated separately: front 52 and rear 48
        // are a mean of 50 and a half difference of 2. Split damps the difference, which stops at
        // 0 rather than change sign.
        const float half = (front - rear) * 0.5f;
        float h = half + ((rf - rr) - (front - rear) * g.split) * g.invShaftSum * dt;
        if ((half > 0.0f && h < 0.0f) || (half < 0.0f && h > 0.0f)) h = 0.0f;
        front = next + h;
        rear = next - h;
        return;
    }
    // 12. Free and coupled: each axle its own share.
    float drive[2] = {0.0f, 0.0f};
    float in[2] = {inertia[0], inertia[1]};
    switch (kind) {
    case kDriveRear: drive[1] = out, in[1] += e; break;
    case kDriveFront: drive[0] = out, in[0] += e; break;
    case kDriveFrontPrimary:
        // The rear axle's torque follows the speed difference: front 50, rear 48 and split 30 send
        // 60 to the rear, and the front keeps the rest.
        drive[1] = (front - rear) * g.split;
        drive[0] = out - drive[1], in[0] += e;
        break;
    case kDriveType6: drive[1] = c, drive[0] = out - c, in[0] += e; break;
    // A free centre has c at 0, so the rear axle takes the whole torque.
    default: drive[0] = c, drive[1] = out - c, in[1] += e; break;  // kinds 4 to 7
    }
    const float before = front - rear;
    const float reaction[2] = {rf, rr};
    float* speed[2] = {&front, &rear};
    for (int a = 0; a < 2; ++a) {
        car.axleDrive[a] = drive[a];
        // An axle with differential code 0 has no common shaft speed to advance;
        // carDifferentialsStep turns its wheels one by one. The inertia test prevents a division
        // by zero.
        if (g.diffCode[a] == 0 || in[a] == 0.0f) continue;
        const float w = *speed[a];
        *speed[a] = brakeStop(w, w + (drive[a] + reaction[a]) / in[a] * dt, axleBrakes(car, a), true);
    }
    if (mode == Centre::Coupled) {
        const float after = front - rear;
        // Axles that pass each other's speed within the step have been brought together by the
        // coupling. The secondary takes the primary's speed, and the lock flag makes the next step
        // treat them as one. Without this the coupling torque would drive them back and forth
        // around equal speed.
        if ((before > 0.0f && after < 0.0f) || (before < 0.0f && after > 0.0f)) {
            const bool frontPrimary = kind == kDriveFrontPrimary || kind == kDriveType6;
            if (frontPrimary) {
                rear = front;
            } else {
                front = rear;
            }
            if (kind != kDriveFrontPrimary && kind != kDriveType7) car.couplingLocked = 1;
        }
    }
}

// Splits each axle speed into two wheel speeds by integrating half their difference. The locking
// kinds first move reaction torque from the faster wheel to the slower one.
void carDifferentialsStep(CarDynamics& car) {
    const GearCalc& g = car.params.gearbox;
    const float dt = car.stepTime;
    for (int a = 0; a < 2; ++a) {
        WheelState& l = car.wheel[2 * a];
        WheelState& r = car.wheel[2 * a + 1];
        float rl = car.tyre[2 * a].reactionTorque, rr = car.tyre[2 * a + 1].reactionTorque;
        const int kind = g.diffCode[a];
        const float inv = g.wheelTerm[a];
        if (kind == 0) {
            WheelState* w[2] = {&l, &r};
            const float reaction[2] = {rl, rr};
            for (int k = 0; k < 2; ++k) {
                const float v = w[k]->rollSpeed;
                w[k]->rollSpeed = brakeStop(v, v + reaction[k] * inv * dt, wheelBrakes(car, 2 * a + k), false);
            }
            continue;
        }
        const float axle = (a == 0 ? car.frontAxleSpeed : car.rearAxleSpeed) * carAxleRadius(car, a);
        const float d = l.rollSpeed - r.rollSpeed;
        const float* c = g.diffCoefficient[a];
        if (kind == 3 || kind == 4) {
            const float drive = car.axleDrive[a];
            // The locking torque follows the axle's drive, with separate factors for driving and
            // overrun, and never falls below the preload c[0]. With c of 50, 0.3 and 0.1, a drive
            // of 400 gives 120 and -400 gives 50.
            const float lock = drive >= 0.0f ? std::max(c[0], drive * c[1]) : std::max(c[0], -drive * c[2]);
            // Moving the locking torque from one wheel to the other changes their difference by
            // twice that amount, hence the factor: a lock of 120 holds a difference of up to 240.
            if (car.diffLocked[a] && std::fabs(rl - rr) <= 2.0f * lock) {
                l.rollSpeed = r.rollSpeed = axle;
                continue;
            }
            car.diffLocked[a] = 0;
            if (d > 0.0f) rl -= lock, rr += lock;
            if (d < 0.0f) rl += lock, rr -= lock;
        } else if (kind == 5) {
            // Grows with the square of the speed difference up to a limit: a difference of 3 gives
            // 9, held to 4 when c[0] is 4, then times c[1].
            const float v = std::min(c[0], d * d) * c[1];
            if (d > 0.0f) rl -= v, rr += v;
            if (d < 0.0f) rl += v, rr -= v;
        }
        if (kind == 1) {
            l.rollSpeed = r.rollSpeed = axle;
            continue;
        }
        // Codes with no branch of their own, such as the active 6 and 7, arrive with the reactions
        // as carActiveDiffs left them.
        float h = (rl - rr) * inv * 0.5f * dt + d * 0.5f;
        if ((d > 0.0f && h < 0.0f) || (d < 0.0f && h > 0.0f)) {
            h = 0.0f;
            // The wheels have met within this step, so the differential starts the next one
            // locked.
            if (kind == 3 || kind == 4) car.diffLocked[a] = 1;
        }
        // Adding and subtracting the same h keeps the mean of the two wheels at the axle's speed.
        l.rollSpeed = axle + h;
        r.rollSpeed = axle - h;
    }
}

// The order is fixed: the active differentials adjust reactions that must already be fresh, the
// axle step sums the adjusted values, and the differentials need the new axle speeds.
void carDrivetrainStep(CarDynamics& car) {
    carWheelReactions(car);
    carActiveDiffs(car);
    carDriveTorqueStep(car);
    carDifferentialsStep(car);
}

}  // namespace dynamics
