/*
 * Works out what the air does to a car in one step. carAeroForces moves the slipstream level
 * towards full or zero according to slipstreamAmount, then scales drag and downforce by it;
 * carActiveWingStep moves the wing at a limited rate towards the position its speed calls for. The
 * level, the wing position and the raised flag live in CarDynamics from step to step, so
 * carMovingWingStart has to set the wing before the first wing step.
 */
#include "game/dynamics/car_aero.h"

#include <algorithm>
#include <cmath>

namespace dynamics {

namespace {

// The global table's slipstream bytes: the scale, the drag and downforce left at full slipstream
// (of the scale), the rise and fall times' bytes and the parameters' factor.
constexpr uint8_t kSlipScale = 12, kSlipDrag = 6, kSlipDown = 12, kSlipRise = 5, kSlipFall = 20;
constexpr uint8_t kSlipParams = 12;

// The bytes give half the drag and all the downforce at full slipstream, a rise of 2 per second
// and a fall of 0.5 per second. A zero time byte takes a fixed rate instead of dividing by zero.
constexpr SlipstreamConstants gSlip{float(kSlipDrag) / float(kSlipScale), float(kSlipDown) / float(kSlipScale),
                                   kSlipRise ? 10.0f / float(kSlipRise) : 1.0f, kSlipFall ? 10.0f / float(kSlipFall) : 0.25f,
                                   float(kSlipParams) * 0.1f};

constexpr float kRampLow = 15.64597f;   // 35 mph
constexpr float kRampHigh = 22.351387f;  // 50 mph
constexpr float kRampSpan = 6.7054167f;

}  // namespace

float carSlipstreamShare(float s, float width, float along, float across) {
    // The tests are negated so that a NaN also gives 0. At 40 m/s a car 10 m behind gets (40 - 10)
    // / 40 = 0.75.
    if (!(s > 27.777779f) || !(along < 0.0f) || !(along > -s)) return 0.0f;
    if (!(across >= -width && across <= width)) return 0.0f;
    return (s + along) / s;
}

void carAeroForces(CarDynamics& car) {
    const SlipstreamConstants& k = gSlip;
    const float dt = car.stepTime;
    if (car.slipstreamAmount == 0.0f) {
        car.slipstreamLevel = std::max(0.0f, car.slipstreamLevel - k.fallRate * dt);
    } else {
        car.slipstreamLevel = std::min(1.0f, car.slipstreamLevel + car.slipstreamAmount * k.riseRate * dt);
    }
    const float v = car.speed;
    const float rest = 1.0f - car.slipstreamLevel;
    // The factor runs from 1 at level 0 to dragFactor at level 1; at level 0.5 it is 0.5 * 0.5 +
    // 0.5 = 0.75.
    const float drag = v * v * ((1.0f - k.dragFactor) * rest + k.dragFactor) * car.params.dragArea;
    car.aeroDrag = v >= 0.0f ? -drag : drag;
    const float q = v * v * ((1.0f - k.downforceFactor) * rest + k.downforceFactor);
    car.downforceFront = q * car.params.liftFront;
    car.downforceRear = q * car.params.liftRear;
}

int wingKind(const CarDynamics& car) {
    switch (car.params.kind) {
    case 2:
    case 8:
    case 10: return 1;
    case 9: return 2;
    default: return 0;
    }
}

float wingRate(const CarDynamics& car) { return car.params.kind == 9 ? 2.0f : 0.5f; }

float wingRamp(float v) {
    if (v <= kRampLow) return 0.0f;
    if (v >= kRampHigh) return 1.0f;
    return (v - kRampLow) / kRampSpan;
}

// The raising speed lies above the lowering one, and between them the wing keeps its state: a kind
// 8 wing at 30 m/s stays up if it was up and down if it was down.
void wingThresholds(const CarDynamics& car, float& raise, float& lower) {
    switch (car.params.kind) {
    case 8:
        raise = 31.29194f;  // 70 mph
        lower = 29.05680f;  // 65 mph
        break;
    case 10:
        raise = 33.333328f;  // 120 km/h
        lower = 22.222219f;
        break;
    default:
        raise = 22.222219f;  // 80 km/h
        lower = 16.666664f;  // 60 km/h
        break;
    }
}

void carActiveWingStep(CarDynamics& car) {
    const int kind = wingKind(car);
    if (kind == 0) return;
    const float v = car.speed;
    float target;
    if (kind == 1) {
        float raise, lower;
        wingThresholds(car, raise, lower);
        if (car.wingRaised) {
            if (v < lower) car.wingRaised = 0;
        } else if (v >= raise) {
            car.wingRaised = 1;
        }
        target = car.wingRaised ? 1.0f : 0.0f;
    } else {
        target = wingRamp(v);
    }
    // The most the wing may move in this step; at 0.5 per second full travel takes two seconds.
    const float most = wingRate(car) * car.stepTime;
    car.wingPosition += std::clamp(target - car.wingPosition, -most, most);
}

void carMovingWingStart(CarDynamics& car) {
    const int kind = wingKind(car);
    if (kind == 0) return;
    car.wingPosition = 0.0f;
    car.wingRaised = 0;
    const float v = car.speed;
    if (kind == 1) {
        float raise, lower;
        wingThresholds(car, raise, lower);
        if (v >= raise) {
            // Placed at once, without the travel time a step would need.
            car.wingPosition = 1.0f;
            car.wingRaised = 1;
        }
    } else {
        car.wingPosition = wingRamp(v);
    }
}

}  // namespace dynamics
