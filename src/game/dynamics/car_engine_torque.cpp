/*
 * Turns a throttle position into crankshaft torque. engineTorqueTurbo spools the turbines,
 * converts their boost into an effective throttle and passes that to engineTorqueAt, which applies
 * the rev limiter, friction, power cap and multiplier. The limiter latch and turbine speeds carry
 * over between calls, so an extra turbo call in a frame would spool the turbines twice.
 */
#include "game/dynamics/car_engine_torque.h"

#include <algorithm>

#include "base/log/service_hooks.h"
#include "game/dynamics/car_tyres.h"

namespace dynamics {

namespace {

CarRevLimiterFn gRevLimiter = nullptr;

const bool gRevLimiterListed = service_hook_slot_listed<gRevLimiter>("dynamics.engine.revLimiter");

// The stock limiter gives the throttle back this far below the rev limit.
constexpr int kLimiterRelease = 500;

}  // namespace

void carSetRevLimiter(CarRevLimiterFn fn) { gRevLimiter = fn; }

float engineTorqueAt(CarDynamics& car, float x) {
    const CarEngine& e = car.params.engine;
    const float m = carGameplayMultiplier(1, car);
    const float full = car.engineTorque + car.engineFriction;
    float gross;
    float pair[2] = {1.0f, x};
    if (gRevLimiter && gRevLimiter(car, pair)) {
        gross = full * pair[0] * x;
    } else {
        const int limit = e.revLimitRpm;
        // The gap between latching and release stops the cut from flickering: with a limit of
        // 7000, torque goes at 7000 and returns below 6500.
        if (!car.limiterLatched && car.rpm >= limit) {
            car.limiterLatched = 1;
        } else if (car.limiterLatched && car.rpm < limit - kLimiterRelease) {
            car.limiterLatched = 0;
        }
        gross = car.limiterLatched ? 0.0f : full * x;
    }
    // Friction comes off after the throttle, so a shut throttle hands the cap minus the friction.
    // The multiplier then scales positive torque only.
    const float net = carPowerLimit(e, gross - car.engineFriction, car.engineSpeed);
    return net > 0.0f ? net * m : net;
}

float engineTorqueTurbo(CarDynamics& car, float x) {
    const CarEngine& e = car.params.engine;
    if (e.boostMax == 0.0f) {
        car.boostThrottle = car.boostThrottlePrev = x;
        car.turboSoundLevel = 0;
        return engineTorqueAt(car, x);
    }
    const float rpm = float(car.rpm);
    const float b = carBoostCapped(e, rpm, rpm);
    car.boostThrottlePrev = car.boostThrottle;
    for (int i = 0; i < 2; ++i) {
        if (e.boost[i] == 0.0f) continue;
        const float t = float(car.turbineRpm[i]);
        // boostThrottle still holds the last call's value here, and the blow-off test below needs
        // it too, so it is overwritten only after both.
        const int next = int(car.turbineRpm[i]) + int((rpm * car.boostThrottle / b - t) * e.boostResponse[i] * car.stepTime);
        car.turbineRpm[i] = uint16_t(std::clamp(next, 0, 65535));
    }
    const float h = carBoostCapped(e, float(car.turbineRpm[0]), float(car.turbineRpm[1]));
    const float o = h * x;
    car.blowOffStrength = 0.0f;
    car.boostGauge = (std::max(0.0625f, 0.5f - rpm * 0.000244140625f * 0.25f) * (1.0f - x) + o + car.boostGauge) * 0.5f;
    if (car.blowOffLatch == 1 && x > 0.9f) {
        car.blowOffLatch = 0;
    } else if (car.blowOffLatch == 0 && x < 0.75f) {
        car.blowOffLatch = 1;
        car.blowOffStrength = std::max(0.0f, car.boostThrottle - 0.8f) * 0.00390625f;
    }
    car.boostThrottle = o;
    car.turbineRpmShown = std::max(car.turbineRpm[0], car.turbineRpm[1]);
    // Fully spooled turbines make o equal b * x, which gives back x itself; lagging ones give
    // less.
    const float throttle = b <= o ? 1.0f : o / b;
    const float torque = engineTorqueAt(car, throttle);
    car.turboSoundLevel = 1;
    float a = car.boostThrottlePrev - 0.75f;
    if (a > 0.0f && torque > 0.0f) {
        if (torque < 588.0f) a = a * torque * 0.0017006802f;
        car.turboSoundLevel = uint8_t(std::clamp(int(a * a * 128.0f), 1, 127));
    }
    return torque;
}

}  // namespace dynamics
