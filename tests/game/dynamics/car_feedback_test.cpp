// The pad's large vibration, the steering wheel's force and the view's lag behind the car, each
// against the rules worked out here in double precision; in the game threads' arithmetic mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_feedback.h"
#include "game_fp_mode.h"

using namespace dynamics;

namespace {

std::unique_ptr<CarDynamics> feedbackCar() {
    auto car = std::make_unique<CarDynamics>();
    *car = CarDynamics{};
    car->params.axleLoad[0] = 6000.0f;
    car->params.susp[0].spring = 49000.0f;
    car->velocity[1] = 20.0f;
    car->speed = 20.0f;
    for (int r = 0; r < 3; ++r) car->rotation[r][r] = 1.0f;
    for (int i = 0; i < 4; ++i) car->probe[i].plane[1] = 1.0f;  // flat ground
    return car;
}

struct FeedbackVibrationCase {
    const char* what;
    float slipFL, slipFR, driveFL, driveFR, brakeFL, brakeFR;
    float contact;
    float damper[4];
    uint8_t surfaceFL, surfaceFR;
    float loadFL, loadFR, speed;
    uint8_t frozen;
};

int expectedFeedbackVibration(const FeedbackVibrationCase& c) {
    const double a = std::fabs(((double(c.slipFR) * c.slipFR + double(c.slipFL) * c.slipFL) * 0.5 + 0.1) * (double(c.driveFL) + c.driveFR)) *
                     0.00065039063;
    const double b = (double(c.brakeFL) + c.brakeFR) / 19600.0;
    const double d = std::min(0.333, b * b) + std::min(0.333, a);
    const double e = c.contact > 0.0f ? c.contact * 8.0 + 0.25 : 0.0;
    double s = 0.0, t = 0.0;
    if (!c.frozen) {
        for (float f : c.damper) {
            if (f > 0.0f) t += std::min(1.0, f / 19600.0);
        }
        if (c.surfaceFL == 1) s += std::min(0.25, std::fabs(c.loadFL / 2940.0 * c.speed / 64.0));
        if (c.surfaceFR == 1) s += std::min(0.25, std::fabs(c.loadFR / 2940.0 * c.speed / 64.0));
    }
    return std::min(127, int(std::max({e, d, s + t}) * 256.0));
}

}  // namespace

TEST(CarFeedback, LargeVibrationFollowsSlipBrakingContactsAndKerbs) {
    GameFpMode mode;
    const FeedbackVibrationCase cases[] = {
        {"standing still", 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 0, 0, 0, 0},
        {"light drive, no slip", 0, 0, 500, 500, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"spinning front wheels", 0.4f, 0.3f, 1200, 900, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"drive slip at its limit", 1.0f, 1.0f, 3000, 3000, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"reverse drive counts by size", 0.2f, 0.2f, -1500, -1500, 0, 0, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 5, 0},
        {"moderate braking", 0, 0, 0, 0, 5000, 5000, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"hard braking with slip", 0.5f, 0.5f, 2000, 2000, 9000, 9500, 0, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"the faintest contact", 0, 0, 0, 0, 0, 0, 0.0001f, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"a firm contact", 0, 0, 0, 0, 0, 0, 0.02f, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"a hard contact", 0, 0, 0, 0, 0, 0, 0.5f, {0, 0, 0, 0}, 0, 0, 3000, 3000, 20, 0},
        {"dampers pushing", 0, 0, 0, 0, 0, 0, 0, {2000, 1500, -3000, 900}, 0, 0, 3000, 3000, 20, 0},
        {"one damper bottoming", 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 30000}, 0, 0, 3000, 3000, 20, 0},
        {"left front on the kerb", 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, 1, 0, 3000, 3000, 20, 0},
        {"both fronts on the kerb, fast", 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, 1, 1, 4000, 4000, 60, 0},
        {"kerb and dampers add", 0, 0, 0, 0, 0, 0, 0, {1000, 1000, 0, 0}, 1, 1, 2000, 2500, 15, 0},
        {"a frozen car feels no kerb", 0, 0, 0, 0, 0, 0, 0, {5000, 5000, 0, 0}, 1, 1, 4000, 4000, 60, 1},
        {"a frozen car still feels contact", 0, 0, 0, 0, 0, 0, 0.01f, {5000, 0, 0, 0}, 1, 1, 4000, 4000, 60, 1},
    };
    for (const FeedbackVibrationCase& c : cases) {
        SCOPED_TRACE(c.what);
        auto car = feedbackCar();
        car->wheel[0].slipRatio = c.slipFL;
        car->wheel[1].slipRatio = c.slipFR;
        car->wheel[0].drivingForce = c.driveFL;
        car->wheel[1].drivingForce = c.driveFR;
        car->wheel[0].brakingForce = c.brakeFL;
        car->wheel[1].brakingForce = c.brakeFR;
        car->contactStrength = c.contact;
        for (int i = 0; i < 4; ++i) car->wheel[i].damper = c.damper[i];
        car->wheel[0].surface = c.surfaceFL;
        car->wheel[1].surface = c.surfaceFR;
        car->wheel[0].load = c.loadFL;
        car->wheel[1].load = c.loadFR;
        car->speed = c.speed;
        car->frozen = c.frozen;
        const int want = expectedFeedbackVibration(c);
        EXPECT_EQ(carVibrationStep(*car), want);
        EXPECT_EQ(car->actuators[1], want);
        EXPECT_EQ(car->actuators[0], 0);
        if (c.contact > 0.0f) {
            EXPECT_GE(want, 64);
        }
    }
}

TEST(CarFeedback, WheelForceOfComputerDrivenCarsFollowsTheirSteering) {
    GameFpMode mode;
    struct Case {
        uint8_t driverKind, raceState;
        int16_t steerInput;
        int want;
    };
    const Case cases[] = {
        {1, 0, 4096, 0}, {1, 0, 0, 128}, {1, 0, -4096, 255}, {2, 0, 1000, 97}, {0, 3, -640, 148}, {1, 0, 31, 128},
    };
    for (const Case& c : cases) {
        auto car = feedbackCar();
        car->driverKind = c.driverKind;
        car->raceState = c.raceState;
        car->steerInput = c.steerInput;
        car->wheel[0].lateralForce = 5000.0f;  // ignored for these cars
        EXPECT_EQ(carWheelForceStep(*car, 0), c.want) << c.steerInput;
        EXPECT_EQ(car->actuators[2], c.want);
    }
}

TEST(CarFeedback, WheelForceBelowWalkingSpeedFollowsOnlyTheSteeringAngle) {
    GameFpMode mode;
    constexpr double kDeg = 3.14159265358979 / 180.0;
    struct Case {
        double degrees;
        int want;
    };
    // Over 10 degrees is full force, held at 5 degrees: half the force at most.
    const Case cases[] = {{0, 128}, {5, 65}, {-5, 191}, {20, 65}, {-30, 191}, {2, 128 - int(2.0 / 10.0 * 127)}, {-3, 128 + int(3.0 / 10.0 * 127)}};
    for (int kind : {0, 4}) {
        for (const Case& c : cases) {
            auto car = feedbackCar();
            car->velocity[0] = 0.3f;
            car->velocity[1] = 0.4f;  // 0.5 m/s, under 2 km/h
            car->steer = float(c.degrees * kDeg);
            car->wheel[0].lateralForce = car->wheel[1].lateralForce = 3000.0f;
            EXPECT_EQ(carWheelForceStep(*car, kind), c.want) << c.degrees << " kind " << kind;
        }
    }
}

TEST(CarFeedback, WheelForceFromTheFrontTyresAndTheRoadCamber) {
    GameFpMode mode;
    struct Case {
        const char* what;
        int kind;
        float latFL, latFR;
        int16_t steerInput, steerInputPrev;
        float filter;
        double slope;  // the road's rise across the car, radians
        double rise = 0;         // and along it
        float wheelAngle = 0;    // the front wheels' steered angle
    };
    const Case cases[] = {
        {"straight ahead", 0, 0, 0, 0, 0, 0, 0},
        {"a light left turn", 0, 300, 250, 0, 0, 0, 0},
        {"a light right turn, averaged with the last force", 0, -400, -350, 0, 0, 0.2f, 0},
        {"saturated torque", 0, 4000, 4000, 0, 0, 0, 0},
        {"the wheel turning fast", 0, 300, 300, 1500, 0, 0, 0},
        {"the wheel turning back", 0, 200, 200, -2000, 500, -0.1f, 0},
        {"a cambered road", 0, 0, 0, 0, 0, 0, 0.05},
        {"a cambered road against the turn", 0, -600, -600, 0, 0, 0, -0.08},
        {"second wheel kind, square-root response", 4, 300, 250, 0, 0, 0.5f, 0},
        {"second wheel kind to the right, no smoothing", 4, -200, -100, 0, 0, 0, 0},
        {"second wheel kind, steep camber", 4, 1000, 1000, 0, 0, 0, 0.2},
        {"a rising cambered road under steered wheels", 0, 100, 100, 0, 0, 0, 0.03, 0.1, 0.3f},
        {"a falling road under wheels steered right", 4, -100, 0, 0, 0, 0, 0.0, -0.15, -0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto car = feedbackCar();
        car->wheel[0].lateralForce = c.latFL;
        car->wheel[1].lateralForce = c.latFR;
        car->wheel[0].load = 3100.0f;
        car->wheel[1].load = 2900.0f;
        car->steerInput = c.steerInput;
        car->steerInputPrev = c.steerInputPrev;
        car->ffbFilter = c.filter;
        car->steer = 0.2f;  // the steering angle's own term is off in both sets
        for (int i = 0; i < 2; ++i) {
            // The road's normal in the drawing frame (x, up, -y), tilted about both of the car's axes.
            car->probe[i].plane[0] = float(std::sin(c.rise));
            car->probe[i].plane[1] = float(std::cos(c.rise) * std::cos(c.slope));
            car->probe[i].plane[2] = float(-std::cos(c.rise) * std::sin(c.slope));
            car->wheel[i].steerAngle = c.wheelAngle;
        }
        const bool second = c.kind == 4;
        double h = (double(c.latFL) + c.latFR) / 6000.0 * (second ? 0.8 : 2.4);
        h = std::clamp(h, -1.0, 1.0);
        // The square-root response at percent 100: y = 10 sqrt(|h| + 4.95^2) - 49.5, through 0 and 1.
        const double m = second ? std::copysign(10.0 * std::sqrt(std::fabs(h) + 4.95 * 4.95) - 49.5, h) : h;
        const double a = m + (second ? 0.0 : (double(c.steerInput) - c.steerInputPrev) * 60.0 * 0.1 / 4096.0);
        const double smoothed = second ? a : (a + c.filter) / 2.0;
        // The normal's component along the steered wheels' across axis, by the wheels' loads.
        const double camber = (3100.0 + 2900.0) * (std::cos(c.wheelAngle) * std::cos(c.rise) * std::sin(c.slope) -
                                                    std::sin(c.wheelAngle) * std::sin(c.rise));
        const double k = (49000.0 + 49000.0) / 196000.0 * camber * (second ? 5.0 : 20.0) / 6000.0 + smoothed;
        const int scaled = int(std::clamp(k, -1.0, 1.0) * 127.0);
        const int want = ((-scaled - 128) % 256 + 256) % 256;
        EXPECT_EQ(carWheelForceStep(*car, c.kind), want) << k;
        if (!second) {
            EXPECT_NEAR(car->ffbFilter, a, 1e-5);
        }
    }
}

TEST(CarFeedback, ViewLagsBehindATurnAndCatchesUpWhenItEnds) {
    GameFpMode mode;
    auto car = feedbackCar();
    car->yaw = 3.0f;
    car->pitch = 0.05f;
    car->viewYawRate = 5.0f;
    car->viewYawLag = 1.0f;
    carViewLagReset(*car);
    EXPECT_EQ(car->viewYaw, 3.0f);
    EXPECT_EQ(car->viewPitch, 0.05f);
    EXPECT_EQ(car->viewYawRate, 0.0f);
    EXPECT_EQ(car->viewYawLag, 0.0f);
    EXPECT_EQ(car->viewPitchLag, 0.0f);

    // A steady left turn at 0.6 rad/s through the half turn and a pitch rising at 0.1 rad/s:
    // the filters (lag'' = -30 lag - 10 lag' + 10 w and -20 lag - 10 lag' + 10 w) settle at
    // w / 3 and w / 2 behind.
    const double w = 0.6, wp = 0.1;
    double yaw = 3.0;
    for (int i = 0; i < 600; ++i) {
        yaw += w / 60.0;
        car->yaw = float(std::remainder(yaw, 2 * 3.14159265358979));
        car->pitch += float(wp / 60.0);
        carViewLagStep(*car);
        EXPECT_GT(car->viewYawLag, 0.0f);
        EXPECT_LT(car->viewYawLag, 0.25f);  // across the wrap at the half turn too
    }
    EXPECT_NEAR(car->viewYawLag, w / 3.0, 0.01);
    EXPECT_NEAR(car->viewPitchLag, wp / 2.0, 0.005);
    // The turn ends: both lags return to nothing.
    for (int i = 0; i < 300; ++i) carViewLagStep(*car);
    EXPECT_NEAR(car->viewYawLag, 0.0, 0.002);
    EXPECT_NEAR(car->viewPitchLag, 0.0, 0.002);
}

// The two smoothing modes that no shipped set uses: "hold the larger" keeps the filter's force
// while the new one pulls the same way and is weaker, and "decay" holds it six steps before it
// sinks toward 0 by 8 a second (8 / 60 a step). Either lets go at once when the force turns the
// other way, so a wheel swung back is never pushed on the old side.
TEST(CarFeedback, SmoothingHoldsTheStrongerForceOnlyWhileItPullsTheSameWay) {
    GameFpMode mode;
    struct Case {
        const char* what;
        float filter, force, want, filterAfter;
    };
    const Case holds[] = {
        {"weaker, same way", 0.5f, 0.3f, 0.5f, 0.5f},
        {"weaker, same way to the left", -0.5f, -0.3f, -0.5f, -0.5f},
        {"stronger", 0.2f, 0.6f, 0.6f, 0.6f},
        {"stronger to the left", -0.2f, -0.6f, -0.6f, -0.6f},
        {"turned to the left", 0.5f, -0.3f, -0.3f, -0.3f},
        {"turned to the right", -0.5f, 0.3f, 0.3f, 0.3f},
    };
    for (const Case& c : holds) {
        auto car = feedbackCar();
        car->ffbFilter = c.filter;
        EXPECT_FLOAT_EQ(ffbSmooth(*car, 2, c.force), c.want) << c.what;
        EXPECT_FLOAT_EQ(car->ffbFilter, c.filterAfter) << c.what;
    }

    const double step = 8.0 / 60.0;
    struct Run {
        const char* what;
        float filter, force;
        std::vector<double> shown;  // step by step
    };
    const Run runs[] = {
        {"held six steps, then sinking until the force passes it", 0.5f, 0.3f,
         {0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 - step, 0.5 - 2 * step, 0.3}},
        {"sinking toward 0 from the left", -0.5f, -0.1f,
         {-0.5, -0.5, -0.5, -0.5, -0.5, -0.5, -0.5 + step, -0.5 + 2 * step, -0.5 + 3 * step}},
        {"no further than 0", 0.1f, 0.0f, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.0, 0.0}},
        {"turned the other way: taken at once", 0.5f, -0.1f, {-0.1, -0.1, -0.1}},
    };
    for (const Run& r : runs) {
        SCOPED_TRACE(r.what);
        auto car = feedbackCar();
        car->ffbFilter = r.filter;
        for (size_t i = 0; i < r.shown.size(); ++i) EXPECT_NEAR(ffbSmooth(*car, 3, r.force), r.shown[i], 1e-6) << i;
    }
    // A force that turns round during the hold restarts it.
    auto car = feedbackCar();
    car->ffbFilter = 0.5f;
    for (int i = 0; i < 5; ++i) ffbSmooth(*car, 3, 0.3f);
    EXPECT_FLOAT_EQ(ffbSmooth(*car, 3, -0.4f), -0.4f);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(ffbSmooth(*car, 3, -0.2f), -0.4f) << i;
    EXPECT_NEAR(ffbSmooth(*car, 3, -0.2f), -0.4 + step, 1e-6);
}
