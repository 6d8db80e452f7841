/*
 * Turns the road height under the four wheels into spring, damper and load forces, lets them
 * pitch, roll and lift the body, and then measures speeds against the ground plane. The steps pass
 * their results through CarDynamics: contact offsets feed the probes, the probes feed the
 * suspension inputs, and the inputs feed the forces. After a change of pitch, roll or yaw the
 * rotation has to be rebuilt before the offsets are worked out again. Wheels run front left, front
 * right, rear left, rear right, so i >> 1 is the axle and i & 1 marks the right side.
 */
#include "game/dynamics/car_suspension.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "base/numbers/fast_math.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_feedback.h"
#include "game/dynamics/car_global_params.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/dynamics/car_tyres.h"
#include "game/dynamics/wheel_effect.h"

namespace dynamics {

namespace {

constexpr float kGravityAccel = 9.8f;
constexpr float kQuarterPi = 0.78539816f;
constexpr float kHalfPi = 1.5707963f;
constexpr float kShownSpeedRate = 111.111115f;

float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void rebuildRotation(CarDynamics& car) { carRotationRows(car.rotation, car.pitch, car.roll, car.yaw); }

// A pose angle integrated by its rate; at the limit the angle is held and the rate stops.
void integrateAngle(float& angle, float& rate, float torque, float dt) {
    // torque is used as an angular acceleration; no inertia is applied here. At angle 0.78, rate
    // 1.5 and dt 1/60 the angle would reach 0.805, so it is held at 0.785 and the rate drops to 0.
    rate = std::clamp(rate + torque * dt, -kHalfPi, kHalfPi);
    angle += rate * dt;
    if (angle < -kQuarterPi || angle > kQuarterPi) {
        angle = std::clamp(angle, -kQuarterPi, kQuarterPi);
        rate = 0.0f;
    }
}

// The left and right mean of four per-wheel values, weighted by the rear share.
void sideMeans(const CarDynamicsParams& p, const float v[4], float& left, float& right) {
    // A rearShare of 0 gives the front value and 1 the rear one: front 0.10, rear 0.20 and share
    // 0.6 give 0.16.
    left = (v[2] - v[0]) * p.rearShare + v[0];
    right = (v[3] - v[1]) * p.rearShare + v[1];
}

// The pit-stop hold: the car stands on its jacks above the ground plane; true when it does.
bool pitHoldLift(CarDynamics& car) {
    if (car.pitHold == 0) return false;
    const float lift = carPitLift(car.pitHold);
    // Without lift the caller goes on to the normal pitch and heave step, which lets the car
    // settle on its springs.
    if (lift == 0.0f) return false;
    // carBodyPose runs later in the step, so bodyPosition still holds the ground plane from before
    // this step.
    const float top = car.bodyPosition[2] + lift;
    // A car already higher than the jacks is not pulled down to them.
    if (car.position[2] > top) return false;
    car.position[2] = top;
    car.pitch = car.roll = car.pitchRate = car.rollRate = 0.0f;
    car.velocity[2] = 0.0f;
    rebuildRotation(car);
    return true;
}

}  // namespace

// With all angles 0 the rows are (0,1,0), (1,0,0) and (0,0,1). Positive pitch raises the nose,
// positive roll lowers the right side, and positive yaw turns the car to the left seen from above.
void carRotationRows(float r[3][3], float pitch, float roll, float yaw) {
    float sp, cp, sr, cr, sy, cy;
    fastSinCos(pitch, &sp, &cp);
    fastSinCos(roll, &sr, &cr);
    fastSinCos(yaw, &sy, &cy);
    r[0][0] = cy * sr * sp - sy * cp;
    r[0][1] = sy * sr * sp + cy * cp;
    r[0][2] = cr * sp;
    r[1][0] = cy * cr;
    r[1][1] = sy * cr;
    r[1][2] = -sr;
    r[2][0] = cy * sr * cp + sy * sp;
    r[2][1] = sy * sr * cp - cy * sp;
    r[2][2] = cr * cp;
}

void carContactOffsets(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    const float along[4] = {p.frontAxleToCg, p.frontAxleToCg, -p.cgToRearAxle, -p.cgToRearAxle};
    const float across[4] = {-p.halfTrack[0], p.halfTrack[0], -p.halfTrack[1], p.halfTrack[1]};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k) {
            // The offsets have no part along the up row, so the four points lie in the plane
            // through the car's centre. They go stale as soon as the rotation changes.
            car.wheel[i].contactOffset[k] = along[i] * car.rotation[0][k] + across[i] * car.rotation[1][k];
        }
    }
}

void carGroundProbes(CarDynamics& car, CarRaceContext& race) {
    const CourseRoadView& road = race.road();
    // Without a road the wheels keep their earlier ground heights and surfaces.
    if (!road.valid()) return;
    for (int i = 0; i < 4; ++i) {
        const float* o = car.wheel[i].contactOffset;
        WheelProbe& q = car.probe[i];
        // The road's axes differ from the car's: its y is the car's height and its z is the car's
        // y with the sign turned.
        q.x = car.position[0] + o[0];
        q.y = car.position[2] + o[2];
        q.z = -(car.position[1] + o[1]);
    }
    // The car's last known section goes in through probe 0 and is read back from it after the
    // contact search.
    car.probe[0].section = car.roadSection;
    roadWheelContacts(road, car.probe);
    int rough = 0, special = 0;
    for (int i = 0; i < 4; ++i) {
        const WheelProbe& q = car.probe[i];
        WheelState& w = car.wheel[i];
        // A wheel off the road keeps its last height and surface and is left out of both counts.
        if (q.offRoad) continue;
        w.groundBase = w.groundHeight = q.height;
        w.surface = uint8_t(roadSurfaceCode(q));
        w.surfaceSub = q.zero;
        w.surfaceFlags = q.second;
        w.roughness = roadSurfaceBump(w.surface, q.x, q.z, w.groundSpeedShare);
        if (q.surface == 2 || q.surface == 3 || q.surface == 4 || q.surface == 6) ++rough;
        if (q.second & 1) ++special;
    }
    car.roadSection = car.probe[0].section;
    // The flag describes this step alone, so it is cleared before the wheels are judged again.
    car.raceFlags &= uint8_t(~kRaceFlagSpecialArea);
    if (special > 0 && race.offRoadMarks() == 1) car.raceFlags |= kRaceFlagSpecialArea;
    race.surfaceCounts(car, special, rough);
}

void carTiltRatio(CarDynamics& car) {
    const float up = car.rotation[2][2];
    // The ratio relates the tilt of the ground plane to the tilt of the car: a level plane and an
    // up component of 0.98 give about 1.02. bodyRotation is still the one from before this step,
    // and an up component of 0 falls back to 1 to avoid the division.
    car.pitchRatio = up != 0.0f ? car.bodyRotation[2][2] / up : 1.0f;
    carSuspensionInputs(car);
}

void carSuspensionInputs(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    uint8_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        const int axle = i >> 1;
        const WheelState& w = car.wheel[i];
        // A smaller input means a more compressed wheel. With height 0.50, offset and ground 0,
        // roughness 0.01, ratio 1, restOffset 0.30 and radius 0.32 the input is 0.49 - 0.02 =
        // 0.47.
        const float x = (car.position[2] + w.contactOffset[2] - w.groundBase - w.roughness) * car.pitchRatio +
                        (p.susp[axle].restOffset - p.gearbox.tyreRadius[axle]);
        car.suspensionInput[i] = x;
        if (p.susp[axle].bumpLimit > x) bits |= uint8_t(1u << i);
    }
    // This overwrites the whole byte, so the upper four bits set by carBottomOut are lost here.
    car.bottomed = bits;
}

float carDamperForce(const SuspensionParams& s, float v) {
    // damperForce is given a speed from 0 to 1 without sign; the direction comes from the choice
    // of curve and from negating the rebound result.
    if (v < 0.0f) return damperForce(s.bound, std::min(1.0f, -v));
    return -damperForce(s.rebound, std::min(1.0f, v));
}

float carLateralOffset(const CarDynamics& car, int i, float height) {
    const CarDynamicsParams& p = car.params;
    const int axle = i >> 1;
    const float t = height - p.susp[axle].restPosition;
    const float s = p.swingArm[axle];
    float c = p.halfTrack[axle];
    // The arm turns about its pivot and draws the wheel inwards. With an arm of 0.5 and a height
    // 0.1 from rest the angle is 0.197, so the half track shrinks by (1 - 0.9806) * 0.5, about
    // 0.0097. An arm of 0 leaves the half track as it is.
    if (s != 0.0f) c -= (1.0f - exactCos(exactAtan2(t, s))) * s;
    return (i & 1) ? c : -c;
}

float carCamberAngle(const CarDynamics& car, int i, float height) {
    const CarDynamicsParams& p = car.params;
    const int axle = i >> 1;
    float camber = (height - p.susp[axle].restPosition) * p.camberGain[axle] + p.staticCamber[axle];
    if (axle == 0 && p.casterSine != 0.0f) {
        // Caster tilts the front wheels in opposite senses, and the two ackermann factors swap
        // with the steering side so that left and right lock mirror each other. With factors 1.1
        // and 0.9, k = 0.1 gives +0.11 left and -0.09 right, while k = -0.1 gives -0.09 left and
        // +0.11 right.
        const float k = p.casterSine * car.steer;
        if (i == 0) camber += k * (k >= 0.0f ? p.ackermann[0] : p.ackermann[1]);
        if (i == 1) camber -= k * (k >= 0.0f ? p.ackermann[1] : p.ackermann[0]);
    }
    return camber;
}

void carSuspensionForces(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    float spring[4];
    for (int i = 0; i < 4; ++i) {
        const SuspensionParams& s = p.susp[i >> 1];
        WheelState& w = car.wheel[i];
        float k = s.spring;
        if (p.kind == kKindPod) {
            // The Pod sits down one wheel at a time as its sit counter runs.
            int j = (i + car.carIndex) % 4;
            if (car.carIndex & 4) j = 3 - j;
            // Each wheel's spring gives way 7 counts after the one before it. At podSit 14 the
            // wheels with j 0 and 1 have factor 0, j 2 has its last full factor of 1, and j 3
            // (from count 21) is still untouched. carIndex shifts the starting wheel, and its bit
            // 4 reverses the order.
            const int e = 7 * j;
            if (car.podSit >= e) k *= float(std::max(0, e - int(car.podSit) + 1));
        }
        const float x = car.suspensionInput[i];
        // Beyond full extension the wheel hangs in the air: it carries no load, and its own weight
        // pulls on the body as a negative spring force.
        if (x > s.extensionLimit) {
            w.height = s.extensionLimit;
            w.load = 0.0f;
            w.suspensionVelocity = 0.0f;
            w.damper = 0.0f;
            w.spring = -s.unsprungWeight;
        } else {
            // The height stops at the bump limit; what goes deeper is left to carBottomOut.
            const float e = std::max(s.bumpLimit, x);
            const float d = e - s.bumpStopContact;
            // Heights below 0 push the body up. With e = -0.05, k = 100000, bumpStopContact =
            // -0.03 and bumpStop = 1000000 the spring gives 5000 and the stop adds 0.02 * 0.02 *
            // 1000000 = 400.
            float f = -e * k;
            if (d < 0.0f) f += d * d * s.bumpStop;
            // w.height still holds the previous step's height here, so it may not be overwritten
            // before this line.
            const float v = (x - w.height) * car.invStepTime;
            float g = carDamperForce(s, v);
            if (v < 0.0f && d < 0.0f) g -= std::max(-1.0f, v) * s.bumpStopDamping;
            w.height = e;
            w.suspensionVelocity = v;
            w.spring = f;
            w.damper = g;
            // The road cannot pull on a tyre, so the load does not go below 0.
            w.load = std::max(0.0f, g + f + s.unsprungWeight);
        }
        spring[i] = w.spring;
        w.lateralOffset = carLateralOffset(car, i, w.height);
        w.camber = carCamberAngle(car, i, w.height);
    }
    float q[2];
    for (int a = 0; a < 2; ++a) {
        const float dh = car.wheel[2 * a].height - car.wheel[2 * a + 1].height;
        // The stabilizer grows with the square of the height difference, and fabs keeps its sign:
        // 0.02 gives 0.0004 times the rate, -0.02 gives the negative. It is taken from one wheel
        // and given to the other, so the axle's sum stays the same.
        q[a] = p.susp[a].stabilizer * dh * std::fabs(dh);
    }
    // L moves force between front and rear and T between left and right. Both cancel over the four
    // wheels, so they turn the body without lifting it.
    const float L = (car.forceSum - car.externalForce[0]) * p.pitchLever;
    const float T = -car.lateralAccel * p.rollLever;
    const float front = car.downforceFront / 2.0f;
    const float rear = car.downforceRear / 2.0f;
    // The damper is left out of suspensionForce; carPitchRollHeave adds it from the wheel.
    car.suspensionForce[0] = spring[0] - q[0] - front + L + T;
    car.suspensionForce[1] = q[0] + spring[1] - front + L - T;
    car.suspensionForce[2] = spring[2] - q[1] - rear - L + T;
    car.suspensionForce[3] = q[1] + spring[3] - rear - L - T;
}

float carPitLift(int timer) {
    // The lift grows from 0 at timer 300 to about 0.3 at 270, for example 15 * 0.3 / 30 = 0.15 at
    // 285.
    if (timer >= 270) return float(300 - timer) * 0.29999998f / 30.0f;
    if (timer >= 30) return 0.29999998f;
    return 0.0f;
}

void carPitchRollHeave(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    const float dt = car.stepTime;
    float F[4], up[4];
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        F[i] = (w.drivingForce + w.brakingForce) * car.tyre[i].steerCos * p.gearbox.tyreWidth[i >> 1];
        up[i] = car.suspensionForce[i] + w.damper;
    }
    const float P = p.heaveRate[0] * (F[0] + F[1]) + p.heaveRate[1] * (F[2] + F[3]);
    float H = 0.0f;
    // A car with an axle distance of 0 drops that axle's term instead of dividing by it.
    if (p.frontAxleToCg != 0.0f) H += (F[0] + F[1]) / p.frontAxleToCg;
    if (p.cgToRearAxle != 0.0f) H -= (F[2] + F[3]) / p.cgToRearAxle;
    integrateAngle(car.pitch, car.pitchRate, (up[0] + up[1]) * p.pitchTerm[0] - (up[2] + up[3]) * p.pitchTerm[1] + P, dt);
    integrateAngle(car.roll, car.rollRate, (up[2] - up[3]) * p.rollTerm[1] + (up[0] - up[1]) * p.rollTerm[0], dt);
    // The heave below acts along the car's up row, so it needs the rotation after this step's
    // pitch and roll.
    rebuildRotation(car);
    const float V = (up[0] + up[1] + up[2] + up[3] + H) * p.invSprungMass;
    float fixed[3][3];
    const auto rakeFix = carChassisHooks().rakeFix;
    const float* n = rakeFix && rakeFix(car, fixed) ? fixed[2] : car.rotation[2];
    car.verticalAccel = V - n[2] * kGravityAccel;
    // The suspension pushes along the car's own up direction, which moves a tilted car sideways
    // too, while gravity acts straight down. A level car with V = 9.8 therefore keeps its vertical
    // velocity.
    for (int k = 0; k < 3; ++k) car.velocity[k] += V * dt * n[k];
    car.velocity[2] -= kGravityAccel * dt;
}

void carBottomOut(CarDynamics& car) {
    if ((car.bottomed & 0x0F) == 0) return;
    const CarDynamicsParams& p = car.params;
    // carSuspensionInputs rewrites the bits for the new pitch and roll, so the earlier ones are
    // kept and stored in the upper half of the byte.
    const uint8_t old = car.bottomed & 0x0F;
    carContactOffsets(car);
    carSuspensionInputs(car);
    car.bottomed = uint8_t(car.bottomed | (old << 4));
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = std::max(0.0f, p.susp[i >> 1].bumpLimit - car.suspensionInput[i]);
    float left, right;
    sideMeans(p, c, left, right);
    // The car rises by the shallower side's depth and the shallower end's, half each, and turns by
    // the difference.
    float h = std::min(left, right) / 2.0f;
    if (left != right) car.roll += exactAtan2(left - right, p.meanTrack);
    const float front = (c[0] + c[1]) / 2.0f;
    const float rear = (c[2] + c[3]) / 2.0f;
    if (front != rear) car.pitch += exactAtan2(front - rear, p.wheelbase);
    h += std::min(front, rear) / 2.0f;
    car.position[2] += h;
    rebuildRotation(car);
    const float* n = car.rotation[2];
    const float into = dot3(car.velocity, n);
    // Changing the vertical velocity alone cancels the part that goes into the road, since into /
    // n[2] times n[2] is into. The horizontal velocity is not braked.
    if (into < 0.0f && n[2] != 0.0f) car.velocity[2] -= into / n[2];
}

void carBodyPose(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    float g[4];
    for (int i = 0; i < 4; ++i) g[i] = car.wheel[i].groundHeight;
    float left, right;
    sideMeans(p, g, left, right);
    car.bodyPosition[0] = car.position[0];
    car.bodyPosition[1] = car.position[1];
    car.bodyPosition[2] = (left + right) / 2.0f;
    // Front wheels on 1.00 and rear wheels on 0.95 give a rise of 0.05; over a wheelbase of 2.5
    // that is a pitch of about 0.02.
    car.bodyPitch = exactAtan2((g[0] + g[1] - g[2] - g[3]) / 2.0f, p.wheelbase);
    car.bodyRoll = exactAtan2(left - right, p.meanTrack);
    carRotationRows(car.bodyRotation, car.bodyPitch, car.bodyRoll, car.yaw);
}

void carDistanceStep(CarDynamics& car) {
    const CarDynamicsParams& p = car.params;
    const float dt = car.stepTime;
    // The speeds are taken along the ground plane, not the sprung body, so pitching on the springs
    // does not alter them. carBodyPose has to run first.
    car.speed = dot3(car.velocity, car.bodyRotation[0]);
    car.sideSpeed = dot3(car.velocity, car.bodyRotation[1]);
    const float across[4] = {-p.halfTrack[0], p.halfTrack[0], -p.halfTrack[1], p.halfTrack[1]};
    const float along[4] = {p.frontAxleToCg, p.frontAxleToCg, -p.cgToRearAxle, -p.cgToRearAxle};
    for (int i = 0; i < 4; ++i) {
        // Yaw adds to the speed of the wheels on the outside of the turn: in a left turn yawRate
        // is positive and the right wheels run faster.
        car.wheel[i].groundVelocity[0] = car.speed + across[i] * car.yawRate;
        car.wheel[i].groundVelocity[1] = car.sideSpeed - along[i] * car.yawRate;
    }
    car.distanceSpeed = car.speed;
    carConditionDriveStep(car.condition, car.odometerCarry, car.tripDistance, car.speed, dt);
    car.distanceSpeed = std::fabs(car.distanceSpeed);
    if (!car.finished) car.topSpeedReached = std::max(car.topSpeedReached, car.distanceSpeed);
    const float most = kShownSpeedRate * dt;
    // The shown speed follows the real one by a limited amount per step, about 1.85 m/s at dt
    // 1/60.
    car.shownSpeed += std::clamp(car.distanceSpeed - car.shownSpeed, -most, most);
    bool rolled[2] = {false, false};
    float sum[2] = {0.0f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        // A wheel without contact flags is taken to roll freely, at the ground's speed along its
        // heading.
        if (w.contactFlags == 0) {
            w.rollSpeed = exactCos(w.steerAngle) * w.groundVelocity[0] - exactSin(w.steerAngle) * w.groundVelocity[1];
            rolled[i >> 1] = true;
        }
        sum[i >> 1] += w.rollSpeed;
    }
    const GearCalc& g = p.gearbox;
    // The axle speed is taken from the wheels if one of them rolled freely or the diff code is 0;
    // otherwise the value already there stays.
    if (rolled[0] || g.diffCode[0] == 0) car.frontAxleSpeed = sum[0] / 2.0f * g.invRadius[0];
    if (rolled[1] || g.diffCode[1] == 0) car.rearAxleSpeed = sum[1] / 2.0f * g.invRadius[1];
}

void carDynamicsPostStep(CarDynamics& car, CarRaceContext& race) {
    carContactOffsets(car);
    carGroundSpeedShares(car);
    carGroundProbes(car, race);
    carTiltRatio(car);
    carSuspensionForces(car);
    if (!pitHoldLift(car)) {
        carPitchRollHeave(car);
        carBottomOut(car);
    }
    carVibrationStep(car);
    carWheelForceStep(car, race.inputWheelKind(car));
    updateTyreSounds(car, race.courseSurface());
    updateEngineSoundLevels(car);
    carViewLagStep(car);
    // Pitch and roll may have changed since the offsets were first worked out, so they are taken
    // again.
    carContactOffsets(car);
    rebuildRotation(car);
    carBodyPose(car);
    carDistanceStep(car);
    carDynamicsCheck(car);
    wheelEffectsEmit(car, race);
}

}  // namespace dynamics
