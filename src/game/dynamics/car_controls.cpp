#include "game/dynamics/car_controls.h"

#include <algorithm>
#include <cmath>

#include "base/log/service_hooks.h"
#include "game/dynamics/car_ai.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

constexpr float kDegree = 0.017453292f;
// Digital pedals move a fixed share a step: 100 / (10 x 60) for the throttle and the brake, the
// handbrake fully at once.
constexpr float kPedalStep = 0.16666667f;
constexpr float kHandbrakeStep = 100.0f / 60.0f;
// The steering servo: spring, damping, centring.
constexpr float kServoSpring = 100.0f, kServoDamping = 5.0f, kServoCentring = 50.0f;
// Steering rates by course class (0 tarmac, 1 dirt, 2 wet): outward and returning with keys, and
// with a stick.
constexpr float kKeyOutward[3] = {30.0f * kDegree, 120.0f * kDegree, 30.0f * kDegree};
constexpr float kKeyReturning[3] = {120.0f * kDegree, 120.0f * kDegree, 120.0f * kDegree};
constexpr float kStickRate = 120.0f * kDegree;
// How fast a wheel's steering range follows the speed.
constexpr float kRangeRate = 1.5707964f;
// Least steering ranges of a wheel: modes 1 and 3, and mode 2; off dirt and on dirt.
constexpr float kLeastRange13[2] = {8.0f * kDegree, 15.0f * kDegree};
constexpr float kLeastRange2[2] = {0.20943952f, 0.34906587f};
constexpr float kStandstill = 0.2777778f;  // 1 km/h

CarClutchHooks gClutch;

const CarClutchHooks kClutchStandIns{};
const service_hook kClutchHookNames[] = {
    KZ8_SERVICE_HOOK(CarClutchHooks, gearRequest, "dynamics.clutch.gearRequest"),
    KZ8_SERVICE_HOOK(CarClutchHooks, input, "dynamics.clutch.input"),
    KZ8_SERVICE_HOOK(CarClutchHooks, engagement, "dynamics.clutch.engagement"),
    KZ8_SERVICE_HOOK(CarClutchHooks, shift, "dynamics.clutch.shift"),
    KZ8_SERVICE_HOOK(CarClutchHooks, step, "dynamics.clutch.step"),
    KZ8_SERVICE_HOOK(CarClutchHooks, state, "dynamics.clutch.state"),
    KZ8_SERVICE_HOOK(CarClutchHooks, torqueLimit, "dynamics.clutch.torqueLimit"),
};
const bool gClutchHooksListed = service_hooks_listed<gClutch>(&kClutchStandIns, kClutchHookNames);

float analogOf(const RaceControls& r, int bit, int16_t value) { return (r.flags & bit) ? float(value) : value ? 4096.0f : 0.0f; }

// The surface class of a wheel for the steering: loose surfaces 1, the special areas 2.
int surfaceClass(int surface) {
    if (surface >= 2 && surface <= 6) return 1;
    if (surface >= 12 && surface <= 15) return 2;
    return 0;
}

// A digital pedal moves a step a frame within 0..1. Six sixths sum to a hair under 1 in the game
// threads' rounding toward zero, so a pedal that close to an end is at it.
float pedalStep(float value, bool pressed, float step) {
    const float v = std::clamp(value + (pressed ? step : -step), 0.0f, 1.0f);
    return v > 0.999999f ? 1.0f : v < 0.000001f ? 0.0f : v;
}
void digitalPedal(float& value, bool pressed, float step) { value = pedalStep(value, pressed, step); }

// The stepped gearbox's clutch command.
void clutchCommand(CarDynamics& car, int request) {
    if (car.frozen || car.pitHold || car.raceState == 8) {
        car.clutchEngage = 0.0f;
        return;
    }
    if (gClutch.engagement && gClutch.engagement(car)) return;
    if (request == 3) {
        // The brake pedal is the clutch pedal.
        car.clutchEngage = 1.0f - car.brake;
        carSetBrake(car, 0.0f);
        if (car.clutchEngage != 0.0f) car.reverseRequest = 0, car.shiftRequest = 0;
        return;
    }
    const GearCalc& g = car.params.gearbox;
    const bool slow = std::fabs(car.speed) < kStandstill;
    if ((request == 6 && (car.shiftRequest || car.reverseRequest)) || (g.primaryAxle == 1 && car.handbrake > 0.8f) ||
        (gearboxHasAutoClutch(g) && car.handbrake > 0.8f && slow)) {
        car.clutchEngage = 0.0f;
        return;
    }
    if (car.clutchState == 0) {
        car.clutchEngage = car.brake < 0.25f ? 1.0f : 0.0f;
    } else {
        car.clutchEngage = car.rpm < int(car.params.engine.idleRpm) ? 0.0f : 1.0f;
    }
}

// The electric single-speed gearbox: engagement, and its creep at low speed.
void electricClutch(CarDynamics& car, const RaceControls& r) {
    if (car.frozen || car.pitHold || car.raceState == 8) {
        car.clutchEngage = 0.0f;
    } else if (car.clutchState != 0) {
        car.clutchEngage = (car.brake > 0.1f && std::fabs(car.speed) < kStandstill) ? 0.0f : 1.0f;
    } else {
        car.clutchEngage = car.brake < 0.1f ? 1.0f : 0.0f;
    }
    const float v = car.gear == 0 ? -car.speed : car.speed;
    if (car.clutchEngage == 1.0f && v >= -kStandstill && v < 3.333333f) {
        car.throttlePedal = std::min(1.0f, car.throttlePedal + (3.333333f - v) / 26.666664f);
    }
    if (!r.throttle && !r.altThrottle && car.speed < -kStandstill) car.reverseRequest = 1;
}

// The CVT's and the clutchless gearbox's idle control.
void idleThrottle(CarDynamics& car, const RaceControls& r) {
    if (car.handbrake > 0.8f && std::fabs(car.speed) < kStandstill) return;
    const float sum = car.engineFriction + car.engineTorque;
    float t = (sum != 0.0f ? car.engineFriction / sum : 0.0f) + float(int(car.params.engine.idleRpm) + 500 - car.rpm) * 0.0005f;
    t = std::clamp(t, 0.0f, 1.0f);
    if (t > car.engineThrottle) car.engineThrottle = t;
    if (!r.throttle && !r.altThrottle && car.gear == 0) car.reverseRequest = 1;
}

void readPlayerControls(CarDynamics& car, RaceControls& r, const CarRaceContext& race) {
    const CarDynamicsParams& p = car.params;
    const float dt = car.stepTime;
    const int surface = race.courseSurface();
    const bool dirt = surface == 2;
    // 1. The course class chooses the steering curve and the rates.
    int g = surface == 1 ? 2 : dirt ? 1 : 0;
    const bool wheel = r.device == 4, wheel2 = r.device == 6;
    if (!wheel && !wheel2 && dirt) {
        const int a = surfaceClass(car.wheel[0].surface), b = surfaceClass(car.wheel[1].surface);
        g = a == b ? a : 0;
    }
    // 2-4. The steering range at this speed, widened to the front wheels' travel when allowed.
    const float full = p.steerLock;
    const float speed = std::max(car.speed, 0.0f);
    float l = wheel2 ? full : p.steer[g == 1 ? kSteerDirt : wheel ? kSteerWheel : kSteerPad].at(speed);
    bool widen = !wheel2;
    if (wheel) {
        switch (car.wheelMode) {
        case 1: l = std::max(l, kLeastRange13[dirt]); break;
        case 2: l = std::max(l, kLeastRange2[dirt]); break;
        case 3: l = std::max(l, kLeastRange13[dirt]), widen = false; break;
        case 4: widen = false; break;
        default: break;
        }
    }
    float rangeLeft = -l, rangeRight = l, reference = 0.0f;
    car.steerRatio = 0.0f;
    if (widen) {
        const float m = 0.5f * (car.wheel[0].travelDirection + car.wheel[1].travelDirection);
        if (m > l) rangeRight = reference = m;
        if (m < -l) rangeLeft = reference = m;
    }
    const float right = std::min(full, rangeRight), left = std::max(-full, rangeLeft);
    // 5-6. The steering.
    const float s = float(r.steer);
    if (r.flags & 1) {
        if (wheel) {
            car.steerMode = 0;
            if (car.wheelMode == 4) {
                car.steer = s / 4096.0f * full;
            } else if (car.wheelMode > 4) {
                car.steer = 0.0f;
            } else {
                car.steerLimitRight = carRampTo(car.steerLimitRight, right, kRangeRate * dt);
                car.steerLimitLeft = carRampTo(car.steerLimitLeft, left, kRangeRate * dt);
                car.steer = s >= 0.0f ? s / 4096.0f * car.steerLimitRight : s / 4096.0f * -car.steerLimitLeft;
            }
        } else if (wheel2) {
            car.steerMode = 0;
            car.steer = s / 4096.0f * full;
        } else {
            car.steerLimitLeft = left;
            car.steerLimitRight = right;
            const float target = s >= 0.0f ? s / 4096.0f * right : s / 4096.0f * -left;
            if (r.steer != 0) car.steerMode = r.device == 3 ? 1 : 2;
            if (car.steerMode == 2) {
                carSteerServo(car, target, kStickRate, kStickRate);
            } else {
                carSteerServo(car, target, kKeyOutward[g], kKeyReturning[g]);
            }
        }
    } else {
        car.steerMode = 1;
        car.steerLimitLeft = left;
        car.steerLimitRight = right;
        carSteerServo(car, r.steer > 0 ? right : r.steer < 0 ? left : 0.0f, kKeyOutward[g], kKeyReturning[g]);
    }
    // 7.
    if (car.steerMode == 1 || car.steerMode == 2) car.steerPercent = int8_t(steerToPercent(car.steer));
    if (reference != 0.0f) car.steerRatio = std::clamp(car.steer / reference, 0.0f, 1.0f);
    // 8. The clutch request: the player's transmission mode, which the realistic clutch may turn
    // into a clutch request.
    int request = (car.driverKind != 0 || car.raceState != 0) ? 0 : car.shiftMode;
    if (gClutch.gearRequest) request = gClutch.gearRequest(car, r, request);
    // 9. The back control drives the car backwards when it is pressed at least as far.
    float b = car.pitHold ? 0.0f : analogOf(r, 8, r.altThrottle);
    float a = analogOf(r, 2, r.throttle);
    bool aAnalog = (r.flags & 2) != 0;
    bool backDrives = false;
    if (request <= 2) {
        if (b >= a) {
            a = b;
            aAnalog = (r.flags & 8) != 0;
            backDrives = b != 0.0f;
        } else {
            b = 0.0f;
        }
    } else if (request == 5) {
        b = 0.0f;
    }
    car.reverseRequest = b != 0.0f ? 1 : 0;
    // 10. The throttle pedal.
    if (aAnalog) {
        if (a != 0.0f) {
            car.throttlePedal = a / 4096.0f;
            car.throttleLatch = 0;
        } else if (car.throttleLatch) {
            car.throttlePedal = pedalStep(car.throttlePedal, false, kPedalStep);
            if (car.throttleLatch == 2) car.reverseRequest = 1, car.throttleLatch = 1;
            if (car.throttlePedal == 0.0f) car.throttleLatch = 0;
        }
    } else if (a != 0.0f) {
        car.throttleLatch = backDrives ? 2 : 1;
        car.throttlePedal = pedalStep(car.throttlePedal, true, kPedalStep);
    } else {
        if (car.throttleLatch == 2) car.reverseRequest = 1;
        car.throttlePedal = pedalStep(car.throttlePedal, false, kPedalStep);
        if (car.throttlePedal == 0.0f) car.throttleLatch = 0;
    }
    if (car.throttleLatch == 0 && wheel) car.throttlePedal = carPedalCurve(car.throttlePedal);
    // 11. The brake.
    if (r.flags & 4) {
        const float v = float(r.brake) / 4096.0f;
        car.brake = wheel ? carPedalCurve(v) : v;
    } else {
        digitalPedal(car.brake, r.brake != 0, kPedalStep);
    }
    // 12. The shift request; an H-shifter's gate is the realistic clutch's to read, never a
    // sequential request, whether or not that option is on.
    car.shiftRequest = car.pitHold ? 0 : r.shift;
    if (uint8_t(r.shift) >= 64 && uint8_t(r.shift) <= 74) car.shiftRequest = 0;
    if (gClutch.input) gClutch.input(car, r);
    // 13. The handbrake.
    if (r.flags & 16) {
        car.handbrake = float(r.handbrake) / 4096.0f;
    } else {
        digitalPedal(car.handbrake, r.handbrake != 0, kHandbrakeStep);
    }
    // 14. The clutch.
    if (gearboxIsSingle(p.gearbox)) {
        electricClutch(car, r);
    } else {
        clutchCommand(car, request);
    }
}

}  // namespace

void carSetClutchHooks(const CarClutchHooks& hooks) { gClutch = hooks; }
const CarClutchHooks& carClutchHooks() { return gClutch; }

void CarRaceContext::readControls(CarDynamics&, RaceControls& out) { out = RaceControls{}; }

float carRampTo(float value, float target, float step) {
    if (value < target) return std::min(value + step, target);
    if (value > target) return std::max(value - step, target);
    return value;
}

int steerToPercent(float angle) { return int(std::clamp(angle * 381.97192f, -100.0f, 100.0f)); }

float carPedalCurve(float x) {
    const float m = std::fabs(x);
    const float y = 0.5f * m * m + 0.5f * m;
    return x < 0.0f ? -y : y;
}

void carSteerServo(CarDynamics& car, float t, float outwardRate, float returningRate) {
    const float dt = car.stepTime;
    const float s = car.steer;
    float v = car.steerRate;
    float a = (t - s) * kServoSpring - v * kServoDamping;
    float bound = outwardRate;
    if ((s > 0.0f && t < s) || (s < 0.0f && t > s)) {
        a -= s * kServoCentring;
        bound = returningRate;
    }
    v = std::clamp(v + a * dt, -bound, bound);
    const float next = s + v * dt;
    if ((t >= s && t <= next) || (t <= s && t >= next)) {
        car.steer = t;
        car.steerRate = 0.0f;
    } else {
        car.steer = next;
        car.steerRate = v;
    }
}

void carSteerPredict(CarDynamics& car, RaceControls& r) {
    // First order with a gain of 2: the wheel's lag is made up by its last movement.
    const int c = r.steer, e = car.steerInput;
    car.steerInputPrev = car.steerInput;
    car.steerInput = int16_t(c);
    r.steer = int16_t(std::clamp(c + 2 * (c - e), -4096, 4096));
}

void carControlsShown(CarDynamics& car, const RaceControls& r) {
    if (r.flags & 1) {
        car.steerPercent = int8_t(r.steer * 100 / 4096);
    } else {
        car.steerPercent = int8_t(r.steer > 0 ? 100 : r.steer < 0 ? -100 : 0);
    }
    const bool full = (r.flags & 2) ? r.throttle == 4096 : r.throttle != 0;
    if (!full) car.fullThrottle = 0;
}

void carPlayerControls(CarDynamics& car, RaceControls& r, const CarRaceContext& race) {
    readPlayerControls(car, r, race);
    car.engineThrottle = car.throttlePedal;
    // The idle control raises the engine's throttle over the pedal's, so it comes after the copy.
    if (gearboxHasAutoClutch(car.params.gearbox)) idleThrottle(car, r);
    carSetBrakeInputs(car, car.brake);
}

void carControlsStep(CarDynamics& car, CarRaceContext& race) {
    RaceControls r{};
    race.readControls(car, r);
    car.fullThrottle = 1;
    if (r.device == 6) {
        carSteerPredict(car, r);
    } else {
        car.steerInputPrev = car.steerInput;
        car.steerInput = r.steer;
    }
    if (car.driverKind == 0) {
        carControlsShown(car, r);
        if (car.raceState == 0 || car.pitHold) {
            carPlayerControls(car, r, race);
            carAi::hintStep(car, race);
            return;
        }
        carAiDriveFrame(car, race);
        carAi::gearHint(car);
    } else {
        if (car.driverKind == 1) carControlsShown(car, r);
        carAiDriveFrame(car, race);
    }
    carAi::applyOutputs(car);
    if (car.raceState == 8) car.handbrake = 1.0f;
    car.steerPercent = int8_t((car.steerPercent + 2 * steerToPercent(car.steer)) / 3);
}

}  // namespace dynamics
