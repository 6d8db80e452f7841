/*
 * Keeps a car's values of the last frame beside those of this frame and hands out blends of the
 * two, so that what is drawn need not fall on a physics step. carDynamicsSavePrevious has to run
 * before the step changes the car. carDynamicsCheck runs after it, moves the reference points and
 * the steering wheel on and wraps the angles. A wrapped angle takes its previous value along, or a
 * blend would sweep back through a whole circle. The read-out sources and the table of run-away
 * reports are shared by all cars.
 */
#include "game/dynamics/car_readouts.h"

#include <algorithm>
#include <cmath>

#include "base/stdlib/game_printf.h"

namespace dynamics {

namespace {

constexpr float kCheckTwoPi = 6.2831855f;
constexpr float kFilterStep = 0.016666666f;

CarReadoutSources gSources;

// The weight t belongs to the previous value: 0 gives this frame's value, 1 last frame's. With
// current 10 and previous 8, t = 0.25 gives 9.5. Above 1 the line runs on past the previous value,
// so t = 2 gives 6.
float blend(const CarDynamics& car, float x, float current, float previous) {
    const float t = carReadoutWeight(car, x);
    return (1.0f - t) * current + t * previous;
}

// NaN fails both comparisons and so counts as outside, which lets one test catch NaN, infinities
// and values that are too large.
bool inside(float v, float limit) { return v > -limit && v < limit; }

// The reference point of a position and rotation: moved back along the car by the centre of
// gravity's shift, in the drawing frame.
void referencePoint(float out[3], const float position[3], const float rotation[3][3], float c) {
    // Row 0 of the rotation is the direction along the car. The physics' third axis becomes the
    // drawing's second, and its second axis the drawing's third with the sign turned.
    out[0] = position[0] - c * rotation[0][0];
    out[1] = position[2] - c * rotation[0][2];
    out[2] = -(position[1] - c * rotation[0][1]);
}

// Adds this step's rotation to a wheel's turn and keeps the result within one circle either way. A
// turn of 6.4 with a previous 6.2 becomes about 0.117 and -0.083: the difference of 0.2 that a
// blend sees is unchanged.
void wrapTurn(CarDynamics& car, WheelState& w, int i) {
    // Speed at the rim times the inverse radius is the angular speed; i >> 1 picks the axle. A
    // frozen car's wheels stand still whatever their speed says.
    const float d = car.frozen ? 0.0f : w.rollSpeed * car.params.gearbox.invRadius[i >> 1] * car.stepTime;
    float turn = w.turn + d;
    // A turn out of bounds is brought back with one fmod, because the loops below take off one
    // circle at a time and would not end on an infinity. The limit 3.4e38 lies just under the
    // largest float, so infinities and NaN become 0.
    if (!inside(turn, 1024.0f)) {
        carRunawayReport(car, "a wheel's turn", turn);
        turn = inside(turn, 3.4e38f) ? float(std::fmod(double(turn), double(kCheckTwoPi))) : 0.0f;
        // With both values equal a blend holds the wheel at one angle for this frame; the old
        // previous value no longer has a useful distance to the new one.
        car.turnPrev[i] = turn;
    }
    while (turn >= kCheckTwoPi) {
        turn -= kCheckTwoPi;
        car.turnPrev[i] -= kCheckTwoPi;
    }
    while (turn <= -kCheckTwoPi) {
        turn += kCheckTwoPi;
        car.turnPrev[i] += kCheckTwoPi;
    }
    w.turn = turn;
}

// A null car marks a free slot. The organization link tells one race's report from another's when
// the same car record is used again.
struct RunawaySlot {
    const CarDynamics* car;
    RaceLink organization;
};
RunawaySlot gRunaway[64];
int gRunawayCount = 0;

}  // namespace

void carSetReadoutSources(const CarReadoutSources& sources) { gSources = sources; }

// The upper limit of 2 applies only with a frame between ticks; otherwise x plus the phase is
// returned as it is. At rate 1 and fraction 0.25, x = 0 on a car with phase 0.5 gives 0.75.
float carReadoutWeight(const CarDynamics& car, float x) {
    float t = x + car.phase;
    const float w = gSources.frameFraction ? gSources.frameFraction() : 0.0f;
    if (w > 0.0f) {
        const float rate = gSources.playbackRate ? gSources.playbackRate() : 1.0f;
        t = std::min(2.0f, rate * w + t);
    }
    return t;
}

// Copies only what the step itself will overwrite. The reference points and the steering wheel are
// left out because carDynamicsCheck saves them just before it works them out anew.
void carDynamicsSavePrevious(CarDynamics& car) {
    car.pitchPrev = car.pitch;
    car.rollPrev = car.roll;
    car.yawPrev = car.yaw;
    car.bodyPitchPrev = car.bodyPitch;
    car.bodyRollPrev = car.bodyRoll;
    for (int i = 0; i < 4; ++i) {
        const WheelState& w = car.wheel[i];
        car.heightPrev[i] = w.height;
        car.steerAnglePrev[i] = w.steerAngle;
        car.camberPrev[i] = w.camber;
        car.lateralOffsetPrev[i] = w.lateralOffset;
        car.turnPrev[i] = w.turn;
        car.brakeHeatPrev[i] = w.brakeHeat;
        car.squealPrev[i] = w.squeal;
        // The flat arrays hold two probe values and three contact coordinates to a wheel: wheel 2
        // has probePrev[4] and [5], and contactPrev[6] to [8]. The read-outs of the probe values
        // use the same indices.
        car.probePrev[2 * i] = car.probe[i].valueA;
        car.probePrev[2 * i + 1] = car.probe[i].valueB;
        car.contactPrev[3 * i] = car.probe[i].x;
        car.contactPrev[3 * i + 1] = w.groundHeight;
        car.contactPrev[3 * i + 2] = car.probe[i].z;
    }
    car.viewLagPrev[0] = car.viewPitchLag;
    car.viewLagPrev[1] = car.viewYawLag;
    car.courseDistancePrev = car.courseDistance;
}

// The speed and position checks only report and leave the values alone; the yaw and the wheels'
// turns are the values brought back into range here.
void carDynamicsCheck(CarDynamics& car) {
    if (!inside(car.speed, 250.0f)) carRunawayReport(car, "its speed (m/s)", car.speed);
    for (const auto& w : car.wheel) {
        if (!inside(w.rollSpeed, 500.0f)) carRunawayReport(car, "a wheel's speed (m/s)", w.rollSpeed);
    }
    if (std::isnan(car.position[0]) || std::isnan(car.position[1]) || std::isnan(car.position[2])) {
        carRunawayReport(car, "its position", car.position[0]);
    }
    // One circle is taken off per call, so this relies on the yaw changing by less than a full
    // turn in a step.
    if (car.yaw >= kCheckTwoPi) {
        car.yaw -= kCheckTwoPi;
        car.yawPrev -= kCheckTwoPi;
    } else if (car.yaw <= -kCheckTwoPi) {
        car.yaw += kCheckTwoPi;
        car.yawPrev += kCheckTwoPi;
    }
    for (int i = 0; i < 4; ++i) wrapTurn(car, car.wheel[i], i);
    const float c = car.params.cgShift;
    // The old points have to be saved before referencePoint overwrites them, or both ends of the
    // blend would be the same.
    for (int k = 0; k < 3; ++k) {
        car.refPositionPrev[k] = car.refPosition[k];
        car.bodyRefPositionPrev[k] = car.bodyRefPosition[k];
    }
    referencePoint(car.refPosition, car.position, car.rotation, c);
    referencePoint(car.bodyRefPosition, car.bodyPosition, car.bodyRotation, c);
    car.steeringWheelPrev = car.steeringWheel;
    const float lock = car.params.steerLock;
    // Maps the steering to 0..1 with the middle at 0.5: full positive lock gives 0, full negative
    // lock 1. A car without a steering lock reads as centred, which also avoids dividing by zero.
    car.steeringWheel = lock != 0.0f ? std::clamp(0.5f - car.steer / lock * 0.5f, 0.0f, 1.0f) : 0.5f;
    carChannelsStep(car);
}

float carDynamicsBodyPitchAt(const CarDynamics& c, float x) { return blend(c, x, c.bodyPitch, c.bodyPitchPrev); }
float carDynamicsBodyRollAt(const CarDynamics& c, float x) { return blend(c, x, c.bodyRoll, c.bodyRollPrev); }
float carDynamicsBodyPosXAt(const CarDynamics& c, float x) {
    return blend(c, x, c.bodyRefPosition[0], c.bodyRefPositionPrev[0]);
}
float carDynamicsBodyPosYAt(const CarDynamics& c, float x) {
    return blend(c, x, c.bodyRefPosition[1], c.bodyRefPositionPrev[1]);
}
float carDynamicsBodyPosZAt(const CarDynamics& c, float x) {
    return blend(c, x, c.bodyRefPosition[2], c.bodyRefPositionPrev[2]);
}
float carDynamicsPitchAt(const CarDynamics& c, float x) { return blend(c, x, c.pitch, c.pitchPrev); }
float carDynamicsRollAt(const CarDynamics& c, float x) { return blend(c, x, c.roll, c.rollPrev); }
float carDynamicsCourseDistanceAt(const CarDynamics& c, float x) {
    return blend(c, x, c.courseDistance, c.courseDistancePrev);
}
float carSteeringWheelAt(const CarDynamics& c, float x) { return blend(c, x, c.steeringWheel, c.steeringWheelPrev); }
float carProbeValueAt(const CarDynamics& c, int i, float x) {
    return blend(c, x, c.probe[i & 3].valueA, c.probePrev[2 * (i & 3)]);
}
float carProbeValue2At(const CarDynamics& c, int i, float x) {
    return blend(c, x, c.probe[i & 3].valueB, c.probePrev[2 * (i & 3) + 1]);
}
float carViewPitchLagAt(const CarDynamics& c, float x) { return blend(c, x, c.viewPitchLag, c.viewLagPrev[0]); }
float carViewYawLagAt(const CarDynamics& c, float x) { return blend(c, x, c.viewYawLag, c.viewLagPrev[1]); }

float carDynamicsPosXAt(const CarDynamics& c, float x) { return blend(c, x, c.refPosition[0], c.refPositionPrev[0]); }
float carDynamicsPosYAt(const CarDynamics& c, float x) { return blend(c, x, c.refPosition[1], c.refPositionPrev[1]); }
float carDynamicsPosZAt(const CarDynamics& c, float x) { return blend(c, x, c.refPosition[2], c.refPositionPrev[2]); }
float carDynamicsYawAt(const CarDynamics& c, float x) { return blend(c, x, c.yaw, c.yawPrev); }
float carWheelSteerAt(const CarDynamics& c, int i, float x) {
    return blend(c, x, c.wheel[i & 3].steerAngle, c.steerAnglePrev[i & 3]);
}
float carWheelCamberAt(const CarDynamics& c, int i, float x) {
    return blend(c, x, c.wheel[i & 3].camber, c.camberPrev[i & 3]);
}
float carWheelOffsetAt(const CarDynamics& c, int i, float x) {
    return blend(c, x, c.wheel[i & 3].lateralOffset, c.lateralOffsetPrev[i & 3]);
}
float carWheelSpinAt(const CarDynamics& c, int i, float x) { return blend(c, x, c.wheel[i & 3].turn, c.turnPrev[i & 3]); }
// Shifts the squeal value so that -1 reads as 0, 0 as 0.5 and 1 as 1.
float carWheelShakeAt(const CarDynamics& c, int i, float x) {
    return 0.5f + 0.5f * blend(c, x, c.wheel[i & 3].squeal, c.squealPrev[i & 3]);
}
// Measured down from the axle's rest position, so the result grows as the wheel's height falls.
float carWheelDropAt(const CarDynamics& c, int i, float x) {
    return c.params.susp[(i & 3) >> 1].restPosition - blend(c, x, c.wheel[i & 3].height, c.heightPrev[i & 3]);
}

// Takes a car that can be changed because channel 8 moves its filter on with each read; the others
// only look.
float carChannelRead(CarDynamics& car, int n) {
    if (n >= 0 && n <= 3) return car.channel[n];
    if (n == 4 || n == 5) {
        const int a = n - 4;
        const float load = car.params.axleLoad[a];
        // The two dampers of axle a are wheels 2a and 2a + 1. An axle load of 0 reads as 0 instead
        // of dividing by it.
        return load != 0.0f ? (car.wheel[2 * a].damper + car.wheel[2 * a + 1].damper) / load : 0.0f;
    }
    if (n == 7) return car.accel / 9.799999f;
    if (n == 8) {
        float& v = car.steerFilter[0];
        float& r = car.steerFilter[1];
        // A damped spring pulls v towards steer x 11.25, in steps of a 60th of a second. The rate
        // r is updated first and the new rate then moves v. From rest with a target of 1, the
        // first read gives r = 3.33 and v = 0.056. More than one read in a frame makes the filter
        // run faster.
        r += ((car.steer * 11.25f - v) * 200.0f - r * 20.0f) * kFilterStep;
        v += r * kFilterStep;
        return v;
    }
    return 0.0f;
}

void carChannelWrite(CarDynamics& car, int n, float value) {
    if (n >= 0 && n <= 3) car.channel[n] = value;
}

// The flag is kept in 8 bits, so a value of 256 would be stored as 0. An index outside 0..3 is
// ignored here and reads as 0 in carShiftFlagGet.
void carShiftFlagSet(CarDynamics& car, int n, int value) {
    if (n >= 0 && n <= 3) car.shiftFlags[n] = uint8_t(value);
}

int carShiftFlagGet(const CarDynamics& car, int n) { return n >= 0 && n <= 3 ? car.shiftFlags[n] : 0; }

void carChannelsStep(CarDynamics& car) {
    // Channels 2 and 3 follow the throttle and the brake with a lag, so a value written to them
    // fades out over the next steps, while channels 0 and 1 keep theirs. A brake going from 0 to 1
    // reads 0.3, 0.51, then 0.657.
    car.channel[2] = 0.45f * car.engineThrottle + 0.55f * car.channel[2];
    car.channel[3] = 0.3f * car.brake + 0.7f * car.channel[3];
}

void carRunawayReport(const CarDynamics& car, const char* what, float value) {
    for (const auto& s : gRunaway) {
        if (s.car == &car && s.organization == car.organization) return;
    }
    // The count goes up with every line logged and does not fall when a slot is reused, so it
    // limits the whole run and not one race.
    if (gRunawayCount >= 64) return;
    for (auto& s : gRunaway) {
        // A slot left from another race may be overwritten, since the test for a repeat above
        // matches only the present race.
        if (s.car == nullptr || s.organization != car.organization) {
            s.car = &car;
            s.organization = car.organization;
            break;
        }
    }
    ++gRunawayCount;
    const WheelState* w = car.wheel;
    gamePrintf("PC: car %d's physics ran away: %s %g (driver %d, control %d, rank %d, lap %d at %.1f m; at %.1f %.1f "
               "%.1f, speed %.1f m/s; wheels' speed %.1f %.1f %.1f %.1f m/s on surfaces %d %d %d %d, loads %.0f %.0f "
               "%.0f %.0f N; gear %d, rpm %d; physics threads %d)\n",
               car.carIndex, what, double(value), car.driverKind, car.raceState, car.racePosition, car.lap,
               double(car.courseDistance), double(car.position[0]), double(car.position[1]), double(car.position[2]),
               double(car.speed), double(w[0].rollSpeed), double(w[1].rollSpeed), double(w[2].rollSpeed),
               double(w[3].rollSpeed), w[0].surface, w[1].surface, w[2].surface, w[3].surface, double(w[0].load),
               double(w[1].load), double(w[2].load), double(w[3].load), car.gear, car.rpm,
               gSources.physicsThreads ? gSources.physicsThreads() : 0);
}

// The slots and the count go together: with the count alone cleared, a car already in the table
// would still stay silent.
void carRunawayReset() {
    for (auto& s : gRunaway) s = RunawaySlot{};
    gRunawayCount = 0;
}

}  // namespace dynamics
