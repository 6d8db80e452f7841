// The engine sound's two layer levels against the accelerator, the engine's load and the clutch,
// each against the levels worked out here from the engine's friction and torque; in the game
// threads' arithmetic mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/dynamics/car_sound_levels.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

struct LevelCase {
    const char* what;
    float throttle, friction, torque;
    uint8_t clutchState;
    uint8_t old0, old1;
};

// Level 0 follows the accelerator's distance from the hold throttle (plus that throttle), halved
// out of gear; level 1 runs from 0.4 to 1 as the accelerator goes from the hold throttle to full.
// Both are taken as whole steps of 127 and averaged with the last step's level.
void expectedLevels(const LevelCase& c, int& level0, int& level1) {
    const double sum = double(c.friction) + c.torque;
    const double hold = sum != 0.0 ? c.friction / sum : 0.375;
    const double t = std::min(double(c.throttle), 1.0) - hold;
    const double target0 = (std::fabs(t) + hold) * (c.clutchState != 0 ? 1.0 : 0.5) * 127.0;
    const double u = 1.0 - (t > 0.0 ? t / (1.0 - hold) : 0.0);
    const double target1 = ((1.0 - std::pow(u, 16.0)) * 0.6 + 0.4) * 127.0;
    level0 = (c.old0 + std::min(int(target0), 127)) / 2;
    level1 = (c.old1 + std::min(int(target1), 127)) / 2;
}

TEST(CarSoundLevels, EngineLayersFollowAcceleratorAndLoad) {
    GameFpMode fp;
    const LevelCase cases[] = {
        {"idle at the hold throttle", 0.1f, 10.0f, 90.0f, 1, 127, 127},
        {"full throttle in gear", 1.0f, 20.0f, 80.0f, 1, 0, 0},
        {"full throttle out of gear", 1.0f, 20.0f, 80.0f, 0, 0, 0},
        {"accelerator beyond 1 counts as 1", 1.7f, 20.0f, 80.0f, 1, 40, 40},
        {"a little above the hold throttle", 0.3f, 20.0f, 80.0f, 1, 10, 20},
        {"half throttle on a loaded engine", 0.5f, 30.0f, 70.0f, 1, 100, 30},
        {"lifted off: engine braking", 0.0f, 25.0f, 75.0f, 1, 0, 0},
        {"lifted off out of gear", 0.0f, 25.0f, 75.0f, 0, 90, 90},
        {"hard engine braking is held at full", 0.0f, 80.0f, 20.0f, 1, 0, 0},
        {"no torque nor friction: hold 0.375", 1.0f, 0.0f, 0.0f, 1, 0, 0},
        {"no torque nor friction, lifted", 0.0f, 0.0f, 0.0f, 1, 60, 60},
    };
    for (const LevelCase& c : cases) {
        auto car = std::make_unique<CarDynamics>();
        car->engineThrottle = c.throttle;
        car->engineFriction = c.friction;
        car->engineTorque = c.torque;
        car->clutchState = c.clutchState;
        car->engineSoundLevel[0] = c.old0;
        car->engineSoundLevel[1] = c.old1;
        updateEngineSoundLevels(*car);
        int want0 = 0, want1 = 0;
        expectedLevels(c, want0, want1);
        EXPECT_EQ(car->engineSoundLevel[0], want0) << c.what;
        EXPECT_EQ(car->engineSoundLevel[1], want1) << c.what;
    }
}

TEST(CarSoundLevels, FullThrottleRisesTowardFullAndLiftingFallsBack) {
    GameFpMode fp;
    auto car = std::make_unique<CarDynamics>();
    car->engineFriction = 20.0f;
    car->engineTorque = 80.0f;
    car->clutchState = 1;
    car->engineThrottle = 1.0f;
    // Averaged with the last step: 0, 63, 95, 111, 119, 123 ... toward 127.
    const int rising[] = {63, 95, 111, 119, 123, 125, 126, 126};
    for (int want : rising) {
        updateEngineSoundLevels(*car);
        EXPECT_EQ(car->engineSoundLevel[0], want);
        EXPECT_EQ(car->engineSoundLevel[1], want);
    }
    // At the hold throttle (0.2) layer 0 settles at int(0.2 x 127) = 25, layer 1 at int(0.4 x 127) = 50.
    car->engineThrottle = 0.2f;
    for (int i = 0; i < 20; ++i) updateEngineSoundLevels(*car);
    EXPECT_EQ(car->engineSoundLevel[0], 25);
    EXPECT_EQ(car->engineSoundLevel[1], 50);
}

}  // namespace
