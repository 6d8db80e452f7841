/*
 * Turns a car's state into feedback for the player: a vibration byte in actuators[1], a
 * wheel-force byte in actuators[2], and lagging view angles. The force path sums tyre side force,
 * steering and slip terms under one of two parameter sets, smooths the sum through the car's
 * filter, then adds the ground's slope or, near standstill, swaps in a centring force. The view
 * filters keep their state in the car, so they need a reset to its heading before their first
 * step.
 */
#include "game/dynamics/car_feedback.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_dynamics.h"

namespace dynamics {

namespace {

using gameutil::angleDiff;
using gameutil::wrapAngle;

// The 14 bytes of each set: steering-torque gain, curve kind and percent, road camber gain,
// smoothing mode, damping, angle limit and gain, slip limit and gain, two load terms, slope and
// reference of the full model.
constexpr uint8_t kSetBytes[2][14] = {
    {120, 0, 100, 200, 1, 10, 50, 0, 0, 0, 0, 0, 0, 0},
    {40, 2, 100, 50, 0, 0, 50, 0, 0, 0, 0, 0, 0, 0},
};
constexpr float kDegree = 0.0017453289f;  // a tenth of a degree, in radians

FfbConstants convertSet(const uint8_t* b) {
    FfbConstants s{};
    s.steerTorqueGain = b[0] * 0.02f;
    gameutil::responseInit(&s.curve, b[1], float(b[2]));
    s.camberGain = b[3] * 0.1f;
    s.smoothing = b[4];
    s.damping = b[5] * 0.01f / 4096.0f;
    s.angleLimit = b[6] * kDegree;
    // Dividing by the limit makes the byte the percentage reached at full angle; both sets hold 0
    // here, which switches the term off.
    s.angleGain = b[7] != 0 && s.angleLimit > 0.0f ? b[7] / 100.0f / s.angleLimit : 0.0f;
    s.slipLimit = b[8] * kDegree;
    s.slipGain = b[9] != 0 && s.slipLimit > 0.0f ? b[9] / 100.0f / s.slipLimit : 0.0f;
    s.fullModel = (b[10] != 0 || b[11] != 0) && b[12] != 0;
    return s;
}

struct FfbSets {
    FfbConstants set[2];
};

const FfbSets& sets() {
    static const FfbSets s{{convertSet(kSetBytes[0]), convertSet(kSetBytes[1])}};
    return s;
}

float sign(float x) { return x < 0.0f ? -1.0f : 1.0f; }

// The ground's slope across the front wheels, weighted by their loads.
float camberTerm(const CarDynamics& car) {
    float sum = 0.0f;
    for (int i = 0; i < 2; ++i) {
        const float* n = car.probe[i].plane;  // the road's frame: x, up, -y
        // Rearranges the probe's (x, up, -y) into (x, y, up), the order of the car's rotation
        // rows, so the dot product compares matching axes.
        const float normal[3] = {n[0], -n[2], n[1]};
        const float c = exactCos(car.wheel[i].steerAngle), s = exactSin(car.wheel[i].steerAngle);
        float dot = 0.0f;
        for (int k = 0; k < 3; ++k) dot += normal[k] * (c * car.rotation[1][k] - s * car.rotation[0][k]);
        sum += car.wheel[i].load * dot;
    }
    return sum;
}

}  // namespace

void ffbConstantsConvert() { sets(); }

float ffbSmooth(CarDynamics& car, int mode, float a) {
    switch (mode) {
    case 1: {
        // The filter keeps the raw input, not the average, so a jump from 0 to 1 gives 0.5 and
        // then 1.
        const float c = (a + car.ffbFilter) * 0.5f;
        car.ffbFilter = a;
        return c;
    }
    case 2:
        if (sign(a) == sign(car.ffbFilter) && std::fabs(car.ffbFilter) > std::fabs(a)) return car.ffbFilter;
        car.ffbFilter = a;
        return a;
    case 3:
        if (sign(a) != sign(car.ffbFilter) || std::fabs(a) > std::fabs(car.ffbFilter)) {
            car.ffbFilter = a;
            car.ffbCount = 0;
            return a;
        }
        if (car.ffbCount < 60) ++car.ffbCount;
        // The peak is held for six calls, then shrinks by about 0.133 a call and stops at zero
        // without changing sign.
        if (car.ffbCount > 6) {
            const float d = 8.0f / 60.0f;
            car.ffbFilter = car.ffbFilter > 0.0f ? std::max(0.0f, car.ffbFilter - d) : std::min(0.0f, car.ffbFilter + d);
        }
        return car.ffbFilter;
    default:
        return a;
    }
}

const FfbConstants& ffbConstants(int set) { return sets().set[set == 1 ? 1 : 0]; }

int carVibrationStep(CarDynamics& car) {
    const WheelState& fl = car.wheel[0];
    const WheelState& fr = car.wheel[1];
    const float a =
        std::fabs(((fr.slipRatio * fr.slipRatio + fl.slipRatio * fl.slipRatio) * 0.5f + 0.1f) * (fl.drivingForce + fr.drivingForce)) *
        0.00065039063f;
    const float b = (fl.brakingForce + fr.brakingForce) / 19600.0f;
    const float d = std::min(0.333f, b * b) + std::min(0.333f, a);
    const float e = car.contactStrength > 0.0f ? car.contactStrength * 8.0f + 0.25f : 0.0f;
    float s = 0.0f, t = 0.0f;
    if (!car.frozen) {
        for (int i = 0; i < 4; ++i) {
            const float f = car.wheel[i].damper;
            if (f > 0.0f) t += std::min(1.0f, f / 19600.0f);
        }
        for (int i = 0; i < 2; ++i) {
            if (car.wheel[i].surface == 1) s += std::min(0.25f, std::fabs(car.wheel[i].load / 2940.0f * car.speed / 64.0f));
        }
    }
    // The strongest source wins rather than the sum of all three, and anything from about 0.496 up
    // hits the cap of 127.
    const float v = std::max({e, d, s + t}) * 256.0f;
    const int byte = v >= 127.0f ? 127 : int(v);
    car.actuators[1] = uint8_t(byte);
    return byte;
}

int carWheelForceStep(CarDynamics& car, int wheelKind) {
    if (car.driverKind != 0 || car.raceState != 0) {
        // With driverKind or raceState nonzero no forces are worked out; the byte follows the
        // steering input, mirrored around 128, so an input of 1024 gives 96.
        const int byte = std::clamp(128 - car.steerInput / 32, 0, 255);
        car.actuators[2] = uint8_t(byte);
        return byte;
    }
    const FfbConstants& p = ffbConstants(wheelKind == 4 ? 1 : 0);
    const float front = car.params.axleLoad[0];
    float h = front != 0.0f ? (car.wheel[0].lateralForce + car.wheel[1].lateralForce) / front * p.steerTorqueGain : 0.0f;
    h = std::clamp(h, -1.0f, 1.0f);
    const float m = gameutil::responseValue(&p.curve, h);
    float a = std::clamp(car.steer, -p.angleLimit, p.angleLimit) * p.angleGain + m +
              float(car.steerInput - car.steerInputPrev) * 60.0f * p.damping;
    for (int i = 0; i < 2; ++i) a += p.slipGain * std::clamp(car.tyre[i].slipAngle, -p.slipLimit, p.slipLimit);
    const float c = ffbSmooth(car, p.smoothing, a);
    float k;
    // Below 2 km/h a centring force replaces the smoothed one, reaching half strength at 5 degrees
    // of steer. The filter has already been fed, so it is current when the car pulls away.
    if (exactHypot(car.velocity[0], car.velocity[1]) < 0.5555556f) {
        k = std::clamp(car.steer, -0.08726646f, 0.08726646f) * 5.729578f;
    } else {
        const float springShare = (car.params.susp[0].spring + 49000.0f) / 196000.0f;
        k = front != 0.0f ? springShare * camberTerm(car) * p.camberGain / front + c : c;
    }
    const int scaled = int(std::clamp(k, -1.0f, 1.0f) * 127.0f);
    // The byte runs opposite to the force around 128: a scaled value of 0 wraps to 128, 127 to 1
    // and -127 to 255.
    const uint8_t byte = uint8_t(-scaled - 128);
    car.actuators[2] = byte;
    return byte;
}

void carViewLagReset(CarDynamics& car) {
    car.viewYaw = car.yaw;
    car.viewPitch = car.pitch;
    car.viewYawRate = car.viewYawAccel = car.viewPitchRate = 0.0f;
    car.viewYawLag = car.viewPitchLag = 0.0f;
}

void carViewLagStep(CarDynamics& car) {
    // A damped spring pulls the view's heading after the car's, and averaging with the last
    // acceleration softens its start: from rest, a gap of 0.1 rad gives a = 3 and a rate of 0.025.
    const float a = 30.0f * angleDiff(car.yaw, car.viewYaw) - 10.0f * car.viewYawRate;
    car.viewYawRate += (a + car.viewYawAccel) / 2.0f / 60.0f;
    car.viewYawAccel = a;
    car.viewYaw = wrapAngle(car.viewYaw + car.viewYawRate / 60.0f);
    car.viewYawLag = angleDiff(car.yaw, car.viewYaw);
    // Pitch uses a softer spring and no averaging, and the new rate moves the angle in the same
    // step.
    car.viewPitchRate += (20.0f * angleDiff(car.pitch, car.viewPitch) - 10.0f * car.viewPitchRate) / 60.0f;
    car.viewPitch = wrapAngle(car.viewPitch + car.viewPitchRate / 60.0f);
    car.viewPitchLag = angleDiff(car.pitch, car.viewPitch);
}

}  // namespace dynamics
