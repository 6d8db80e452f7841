#include "game/dynamics/car_sound_levels.h"

#include <algorithm>
#include <cmath>

namespace dynamics {

namespace {

// The sound tuning's two engine level gains (its bytes hold 100, i.e. x 1.0).
constexpr float kEngineLevelGain[2] = {1.0f, 1.0f};
// The hold share when the engine gives neither torque nor friction.
constexpr float kIdleHoldShare = 0.375f;

uint8_t averagedLevel(uint8_t old, float target) { return uint8_t((old + std::min(int(target), 127)) / 2); }

}  // namespace

void updateEngineSoundLevels(CarDynamics& car) {
    // The throttle share that only holds the engine's speed: its friction against friction and torque.
    const float sum = car.engineFriction + car.engineTorque;
    const float b = sum != 0.0f ? car.engineFriction / sum : kIdleHoldShare;
    const float t = std::min(car.engineThrottle, 1.0f) - b;
    const float engaged = car.clutchState != 0 ? 1.0f : 0.5f;
    car.engineSoundLevel[0] = averagedLevel(car.engineSoundLevel[0], (std::fabs(t) + b) * engaged * 127.0f * kEngineLevelGain[0]);
    const float u = 1.0f - (t > 0.0f ? t / (1.0f - b) : 0.0f);
    const float u16 = std::pow(u, 16.0f);
    car.engineSoundLevel[1] = averagedLevel(car.engineSoundLevel[1], ((1.0f - u16) * 0.6f + 0.4f) * 127.0f * kEngineLevelGain[1]);
}

}  // namespace dynamics
