// Each wheel's shake and ground-speed share, against a double-precision model of the rules
// written here, with the race's random numbers scripted; in the game threads' arithmetic mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_race_context.h"
#include "game/dynamics/wheel_effect.h"
#include "game_fp_mode.h"
#include "quiet_race_fixture.h"

using namespace dynamics;

namespace {

// The car and the model both step by this same float value. A double 1.0 / 60.0 in the model would
// add a difference of its own to every step.
constexpr float kShakeStep = 1.0f / 60.0f;
constexpr int kShakeDirt = 5;

// A race that hands out scripted random numbers and counts them.
class ShakeRace : public QuietRace {
public:
    // An empty script answers 1.0, which starts no kick while a wheel's shake is near 0. Otherwise
    // the list repeats from its start, so a short pattern serves any number of steps.
    float effectRandom() override {
        const float r = numbers.empty() ? 1.0f : numbers[drawn % numbers.size()];
        ++drawn;
        return r;
    }
    std::vector<float> numbers;
    size_t drawn = 0;
};

// A car whose rear axle runs another tyre set on dirt: dirt shakes the rear wheels only.
std::unique_ptr<CarDynamics> shakeCar() {
    auto car = std::make_unique<CarDynamics>();
    *car = CarDynamics{};
    car->stepTime = kShakeStep;
    // The first index is the axle, front then rear. Only the rear entry for kShakeDirt differs
    // from the rest of its row, and the first test's shaking flag (i >= 2 on dirt) mirrors that
    // choice.
    for (int s = 0; s < kSurfaceKinds; ++s) {
        car->params.tyreIndex[0][s] = 0;
        car->params.tyreIndex[1][s] = s == kShakeDirt ? 4 : 3;
    }
    return car;
}

// One wheel of the model: shake s and rate r; u ground speed along, w roll speed, L load.
struct ModelWheel {
    double s = 0.0, r = 0.0;
};

// One step of one wheel as the rules say; next() gives the random numbers in order.
template <class Next>
void modelStep(ModelWheel& m, double accel, double u, double w, double load, bool shaking, Next next) {
    double a = accel * 5.0;
    // The draw happens whatever the speed, so each wheel uses at least one number a step. At s = 0
    // and u = 20 a draw of 0.001 passes and adds 100; in reverse u is negative, so the same kick
    // pushes s down.
    if (0.02 > next() * (u >= 0.0 ? 1.0 - m.s : m.s + 1.0)) a += (1.0 - m.s) * 5.0 * u;
    // The order of the conditions matters: next() is reached only for a shaking, loaded wheel
    // rolling forwards. Drawing earlier would shift the numbers of every later wheel.
    if (shaking && u > 0.0 && load > 0.0 && 0.04 > next() * (1.0 - m.s)) a += (1.0 - m.s) * 20.0 * w;
    // A damped spring, with the new rate used at once for the shake. Braking at -6 from rest
    // without a kick gives a = -30, r = -0.5 and s about -0.0083.
    double r = (a - m.s * 100.0 - m.r * 5.0) * kShakeStep + m.r;
    double s = kShakeStep * r + m.s;
    if (s < -1.0 || s > 1.0) {
        s = std::clamp(s, -1.0, 1.0);
        r = 0.0;
    }
    m.s = s;
    m.r = r;
}

}  // namespace

TEST(CarWheelEffects, ShakeFollowsAccelerationKicksAndRoughGround) {
    GameFpMode mode;
    struct Case {
        const char* what;
        float accel, u, roll, load;
        int surface;
        std::vector<float> numbers;
        int steps;
    };
    // A draw of 0.001 always kicks, as 1 - s and s + 1 never exceed 2. A draw of 0.9 would need s
    // above 0.97, which braking never reaches. The mixed case draws six numbers a step from a list
    // of five, so they move on from wheel to wheel.
    const Case cases[] = {
        {"braking, no kicks", -6.0f, 20.0f, 20.0f, 3000.0f, 0, {0.9f}, 30},
        {"every draw kicks, on tarmac", 0.0f, 20.0f, 20.0f, 3000.0f, 0, {0.001f}, 40},
        {"every draw kicks, on dirt", 0.0f, 8.0f, 8.5f, 3000.0f, kShakeDirt, {0.001f}, 40},
        {"reversing kicks the other way", 0.0f, -10.0f, -10.0f, 3000.0f, 0, {0.001f}, 20},
        {"mixed draws on dirt", 2.0f, 12.0f, 12.0f, 2500.0f, kShakeDirt, {0.01f, 0.5f, 0.03f, 0.9f, 0.2f}, 120},
        {"dirt in the air: no rough kick", 1.0f, 12.0f, 12.0f, 0.0f, kShakeDirt, {0.01f, 0.03f}, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto car = shakeCar();
        ShakeRace race;
        race.numbers = c.numbers;
        car->accel = c.accel;
        for (WheelState& w : car->wheel) {
            w.groundVelocity[0] = c.u;
            w.rollSpeed = c.roll;
            w.load = c.load;
            w.surface = uint8_t(c.surface);
        }
        ModelWheel model[4];
        size_t k = 0;
        // modelStep takes this by value, but k is captured by reference, so all the copies advance
        // one counter.
        auto next = [&] { return double(c.numbers[k++ % c.numbers.size()]); };
        for (int step = 0; step < c.steps; ++step) {
            carWheelEffectsStep(*car, race);
            for (int i = 0; i < 4; ++i) {
                modelStep(model[i], c.accel, c.u, c.roll, c.load, i >= 2 && c.surface == kShakeDirt, next);
            }
            // Compared before the wheels' values: after one draw too many or too few, the two
            // sides would be reading different numbers.
            ASSERT_EQ(race.drawn, k) << "step " << step;
            for (int i = 0; i < 4; ++i) {
                ASSERT_NEAR(car->wheel[i].squeal, model[i].s, 1e-4) << "step " << step << " wheel " << i;
                ASSERT_NEAR(car->wheel[i].squealRate, model[i].r, 2e-3) << "step " << step << " wheel " << i;
                ASSERT_LE(std::fabs(car->wheel[i].squeal), 1.0f);
            }
        }
    }
}

TEST(CarWheelEffects, StandingStillOnDirtDrawsOnlyTheKick) {
    GameFpMode mode;
    auto car = shakeCar();
    ShakeRace race;
    // A draw of 0 passes the kick test on every wheel, yet the kick is a multiple of the ground
    // speed, so at a standstill it adds nothing and the shake stays exactly 0.
    race.numbers = {0.0f};
    for (WheelState& w : car->wheel) {
        w.load = 3000.0f;
        w.surface = kShakeDirt;
    }
    carWheelEffectsStep(*car, race);
    EXPECT_EQ(race.drawn, 4u);  // one kick number a wheel, no rough-ground number
    for (const WheelState& w : car->wheel) EXPECT_EQ(w.squeal, 0.0f);
}

TEST(CarWheelEffects, ShakeStopsDeadAtItsBounds) {
    GameFpMode mode;
    for (const float accel : {400.0f, -400.0f}) {
        auto car = shakeCar();
        ShakeRace race;
        car->accel = accel;
        // By the model's rules 400 gives s = 0.56 after one step and passes 1 on the second. From
        // then on each step overshoots again and is put back with its rate cleared, so exact
        // comparisons hold.
        for (int step = 0; step < 20; ++step) carWheelEffectsStep(*car, race);
        for (const WheelState& w : car->wheel) {
            EXPECT_EQ(w.squeal, accel > 0.0f ? 1.0f : -1.0f);
            EXPECT_EQ(w.squealRate, 0.0f);
        }
    }
}

TEST(CarWheelEffects, GroundSpeedShareIsFullAtFiftyMetresASecond) {
    GameFpMode mode;
    auto car = shakeCar();
    // The share is the length of both components over 50, whatever their signs: (3, 4) is 5 m/s
    // and gives 0.1, and (-25, 0) gives 0.5.
    const float velocity[4][2] = {{3.0f, 4.0f}, {30.0f, 40.0f}, {-25.0f, 0.0f}, {0.0f, 0.0f}};
    const float expected[4] = {0.1f, 1.0f, 0.5f, 0.0f};
    for (int i = 0; i < 4; ++i) {
        car->wheel[i].groundVelocity[0] = velocity[i][0];
        car->wheel[i].groundVelocity[1] = velocity[i][1];
    }
    carGroundSpeedShares(*car);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(car->wheel[i].groundSpeedShare, expected[i], 1e-6f) << "wheel " << i;
}
