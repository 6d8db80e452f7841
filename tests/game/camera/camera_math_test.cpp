// The cameras' numeric helpers against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "../dynamics/game_fp_mode.h"
#include "files/settings/settings.h"
#include "game/camera/race/camera_math.h"
#include "game/camera/view/view_settings.h"
#include "game/gl/gl_matrix.h"

namespace {

TEST(CameraMath, EaseCurvesHaveTheirShapes) {
    GameFpMode fp;
    struct Case {
        float a, b, s, x, expected;
    };
    const Case cases[] = {
        {1, 0, 2, 0.5f, 0.75f},   // 2x - x^2
        {0, 0, 3, 0.5f, 0.5f},    // 3x^2 - 2x^3
        {0, 0, 3, 0.25f, 0.15625f},
        {0, 0, 3, 1.5f, 1.0f},    // held to [0, 1]
        {0, 0, 3, -1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(EaseCurve::make(c.a, c.b, c.s).value(c.x), c.expected, 1e-5f) << c.a << " " << c.s << " at " << c.x;
}

TEST(CameraMath, JoltSpringAnswersAChangeAndThenStops) {
    GameFpMode fp;
    JoltSpring j;
    j.init(0, 0);
    // A step of the input from 0 to 60: the first step's velocity is 60 / 60 = 1, the value 1 / 60.
    EXPECT_NEAR(j.step(60.0f), 1.0f / 60.0f, 1e-6f);
    // Held, the velocity falls by a fifth a frame: the value ends at (1 / 60) / (1 / 5) = 1 / 12.
    for (int i = 0; i < 600; ++i) j.step(60.0f);
    EXPECT_NEAR(j.value, 1.0f / 12.0f, 1e-4f);
    float held = j.value;
    j.step(60.0f);
    EXPECT_NEAR(j.value, held, 1e-6f);
    j.init(5.0f, 0);
    EXPECT_EQ(j.output(), 1.0f);  // the output is held to [-1, 1]
}

TEST(CameraMath, AnglesWrapAndAim) {
    GameFpMode fp;
    EXPECT_FLOAT_EQ(cameraWrap360(370.0f), 10.0f);
    EXPECT_FLOAT_EQ(cameraWrap360(-90.0f), 270.0f);
    EXPECT_FLOAT_EQ(cameraWrap360(180.0f), 180.0f);
    EXPECT_FLOAT_EQ(cameraWrap180(270.0f), -90.0f);
    EXPECT_FLOAT_EQ(cameraWrap180(-190.0f), 170.0f);
    EXPECT_FLOAT_EQ(cameraWrap180(180.0f), 180.0f);
    // Looking down the -z axis is yaw 0 (180 - 180), along +x yaw 90, up 45 degrees pitch -45.
    EXPECT_NEAR(cameraWrap360(cameraYawTowards(0, -1)), 0.0f, 1e-4f);
    EXPECT_NEAR(cameraYawTowards(1, 0), 90.0f, 1e-4f);
    EXPECT_NEAR(cameraPitchTowards(1, 1, 0), -45.0f, 1e-4f);
}

// Instant or with its noise (a gain between 0.2 and 1.2 of the instant one, never turning it
// round), the damper comes to rest on a target that stands still.
TEST(CameraMath, RotDamperSettlesOnAStillTarget) {
    GameFpMode fp;
    for (bool instant : {true, false}) {
        CameraRotDamper d;
        d.start(10.0f, 40.0f, 0, 0, 30);
        float angle = 0;
        for (int i = 0; i < 600; ++i) angle = d.step(40.0f, 30.0f, 0, instant);
        EXPECT_NEAR(angle, 40.0f, 0.5f) << (instant ? "instant" : "with noise");
    }
}

}  // namespace

namespace {

// The projection's vertical half angle, degrees.
float halfAngle() {
    float p[16];
    rvgGetMatrix(p);
    return std::atan(1.0f / std::fabs(p[5])) * 57.29578f;
}

TEST(FieldOfView, TheSettingScalesTheViewsHalfAngleWithinFiveAndEightyFiveDegrees) {
    GameFpMode fp;
    struct Case {
        int fov, replayFov;
        bool replay, skip;
        float focal;      // of a 448-unit-high window: the half angle is atan(224 / focal)
        float expected;   // degrees, of the half angle afterwards; 0: unchanged
    } cases[] = {
        {110, 100, false, false, 320.0f, 1.10f * 34.99202f},
        {50, 100, false, false, 320.0f, 0.5f * 34.99202f},
        {100, 60, false, false, 320.0f, 0.0f},
        {100, 60, true, false, 320.0f, 0.6f * 34.99202f},
        {150, 100, false, true, 320.0f, 0.0f},      // a cockpit view keeps its own
        {200, 100, false, false, 100.0f, 85.0f},    // 2 x 65.9 held at 85
        {50, 100, false, false, 2000.0f, 5.0f},     // 6.4 / 2 held at 5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fov << " " << c.replayFov << " " << c.replay << " " << c.skip);
        settings_set_fov(c.fov);
        settings_set_replay_fov(c.replayFov);
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgFrustum(-320, 320, -224, 224, 0.1f, 1000.0f, c.focal);
        const float before = halfAngle();
        fov_apply_setting(c.replay, c.skip);
        EXPECT_NEAR(halfAngle(), c.expected > 0 ? c.expected : before, 0.01f);
        if (c.expected == 0) {
            EXPECT_EQ(fov_scale_factor(), 1.0f);
        }
        rvgMatrixMode(0);
    }
    settings_set_fov(100);
    settings_set_replay_fov(100);
}

// The replays' depth of field: "original" full, "reduced" reduced, "off" none (the race draws it
// only above 0).
TEST(FieldOfView, TheReplaysDepthOfFieldSettingGivesTheDetailMode) {
    const int expected[3] = {2, 1, 0};
    for (int setting = 0; setting < 3; ++setting) {
        settings_set_replay_depth_of_field(setting);
        EXPECT_EQ(detail_mode(), expected[setting]) << setting;
    }
    settings_set_replay_depth_of_field(0);
}

}  // namespace
