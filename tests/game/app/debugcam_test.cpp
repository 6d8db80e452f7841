// The debug camera flown by a controls record: taking a view over from its view matrix, turning,
// moving, speed and field-of-view changes with their limits, the projection it draws with, the
// road under it, the listener and the held view kind. Expected values follow the camera's rules
// worked out here from first principles (angles, axes, matrices), not from its code.
#include <gtest/gtest.h>

#include <cmath>

#include "../dynamics/game_fp_mode.h"
#include "devices/window/debug_camera.h"
#include "devices/window/window_input.h"
#include "files/settings/input_map.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/gl/gl_matrix.h"
#include "kernel/kernel_testing.h"
#include "kernel/vblank.h"

namespace {

constexpr double kPi = 3.14159265358979;
double rad(double d) { return d * kPi / 180.0; }

double g_camNow = 10.0;
double camClock() { return g_camNow; }

// A view matrix (column-major, elements i, i + 4, i + 8 the camera's axis i) of a camera at the
// eye looking along (sin y cos p, sin p, cos y cos p): the usual right-handed view (its z axis
// behind the camera), or, mirrored, the right axis turned over as the console's views have it.
void viewMatrix(const double eye[3], double yawDeg, double pitchDeg, bool mirrored, float* m) {
    double y = rad(yawDeg), p = rad(pitchDeg);
    double f[3] = {std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p)};
    double r[3] = {std::cos(y), 0, -std::sin(y)};
    if (!mirrored) r[0] = -r[0], r[2] = -r[2];
    // up = right x back, back = -f
    double b[3] = {-f[0], -f[1], -f[2]};
    double u[3] = {r[1] * b[2] - r[2] * b[1], r[2] * b[0] - r[0] * b[2], r[0] * b[1] - r[1] * b[0]};
    if (mirrored) u[0] = -u[0], u[1] = -u[1], u[2] = -u[2];
    const double* axes[3] = {r, u, b};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[i + 4 * k] = float(axes[i][k]);
        m[12 + i] = float(-(axes[i][0] * eye[0] + axes[i][1] * eye[1] + axes[i][2] * eye[2]));
        m[3 + 4 * i] = 0;
    }
    m[15] = 1;
}

DebugCameraControls none() { return DebugCameraControls{}; }

class DebugCamTest : public testing::Test {
public:
    void SetUp() override {
        clock_set_source(camClock);
        settings_set_camera_y_look(false);
        settings_set_camera_ground(false);
        arm();
        DebugCamState s = debugcam_state();
        s.speed = 15;  // the speed is kept from flight to flight
        debugcam_set_state(s);
    }
    static void arm() {
        debugcam_reset(true);
        debug_camera_toggle();
        debugcam_update();
    }
    void TearDown() override {
        debugcam_reset(false);
        clock_set_source(nullptr);
    }
    // Takes the view over from a camera at the eye, level, facing along +z.
    void takeOver(double yaw = 0, double pitch = 0, bool mirrored = true) {
        arm();
        const double eye[3] = {10, 2, -5};
        float m[16], out[16];
        viewMatrix(eye, yaw, pitch, mirrored, m);
        ASSERT_EQ(debugcam_take_over(0, m, out), 1);
    }
    GameFpMode fp;
};

TEST_F(DebugCamTest, TakingOverKeepsThePictureOfTheViewItTookInEitherHandedness) {
    struct Case {
        double yaw, pitch;
        bool mirrored;
    };
    const Case cases[] = {{0, 0, true}, {30, -20, true}, {-135, 45, false}, {170, 10, false}};
    for (const Case& c : cases) {
        arm();
        const double eye[3] = {3, 1.5, -8};
        float m[16], out[16];
        viewMatrix(eye, c.yaw, c.pitch, c.mirrored, m);
        EXPECT_EQ(debugcam_take_over(1, m, out), 0) << "only the first view";
        ASSERT_EQ(debugcam_take_over(0, m, out), 1);
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], m[i], 2e-3) << c.yaw << " element " << i;
        DebugCamState s = debugcam_state();
        EXPECT_NEAR(s.yaw, c.yaw, 0.01);
        EXPECT_NEAR(s.pitch, c.pitch, 0.01);
        float p[3];
        ASSERT_TRUE(debugcam_position(0, p));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], eye[k], 1e-3);
        EXPECT_FALSE(debugcam_position(1, p));
    }
}

TEST_F(DebugCamTest, AViewWithAFlatAxisIsNotTakenOver) {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, out[16];
    EXPECT_EQ(debugcam_take_over(0, m, out), 0);
    EXPECT_EQ(debugcam_state().state, 1);
}

TEST_F(DebugCamTest, StickCurveTurnsAndMovesAsTheRulesSay) {
    // The curve: nothing up to 10 %, full at 1, the square in between.
    const float curve[][2] = {{0.1f, 0}, {-0.05f, 0}, {0.55f, 0.25f}, {-1.0f, -1.0f}, {1.5f, 1.0f}};
    for (const auto& c : curve) EXPECT_NEAR(debugcam_curve(c[0]), c[1], 1e-6) << c[0];

    takeOver(0, 30);
    DebugCamState s = debugcam_state();
    const float dt = 0.05f;
    DebugCameraControls k = none();
    k.lookRight = 1;
    k.lookUp = 1;
    debugcam_fly(k, dt);
    DebugCamState t = debugcam_state();
    EXPECT_NEAR(t.yaw, s.yaw + 6.0f * s.yawSign, 1e-3);  // 120 degrees a second
    EXPECT_NEAR(t.pitch, 34.5f, 1e-3);                   // 90 degrees a second
    k = none();
    k.lookRightCounts = 40;  // mouse counts: 0.05 degrees each
    k.lookUpCounts = 2000;
    debugcam_fly(k, dt);
    EXPECT_NEAR(debugcam_state().yaw, t.yaw + 2.0f * s.yawSign, 1e-3);
    EXPECT_EQ(debugcam_state().pitch, 89.0f);

    // Forward with the Y-axis look off stays level, at 15 m/s along the yaw.
    takeOver(40, 30);
    k = none();
    k.moveForward = 1;
    debugcam_fly(k, 0.1f);
    float p[3];
    debugcam_position(0, p);
    EXPECT_NEAR(p[0], 10 + 1.5 * std::sin(rad(40)), 1e-3);
    EXPECT_NEAR(p[1], 2, 1e-4);
    EXPECT_NEAR(p[2], -5 + 1.5 * std::cos(rad(40)), 1e-3);
    // With it on, forward climbs with the pitch; up is straight up.
    settings_set_camera_y_look(true);
    takeOver(40, 30);
    k.moveUp = -1;
    debugcam_fly(k, 0.1f);
    debugcam_position(0, p);
    EXPECT_NEAR(p[1], 2 + 1.5 * std::sin(rad(30)) - 1.5, 1e-3);
    EXPECT_NEAR(p[0], 10 + 1.5 * std::sin(rad(40)) * std::cos(rad(30)), 1e-3);
    // Sideways along the right axis, which matches the taken view's own.
    takeOver(0, 0);
    k = none();
    k.moveRight = 1;
    debugcam_fly(k, 0.1f);
    debugcam_position(0, p);
    EXPECT_NEAR(p[0], 10 + 1.5, 1e-3);  // the mirrored view's right axis points along +x
}

TEST_F(DebugCamTest, SpeedAndFieldOfViewChangeWithinTheirLimits) {
    takeOver();
    DebugCameraControls k = none();
    k.speedNotches = 5;
    debugcam_fly(k, 0.01f);
    EXPECT_NEAR(debugcam_state().speed, 15 * std::pow(1.25, 5), 1e-3);
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA SPEED 45.8 M/S");
    k = none();
    k.speed = 1;
    debugcam_fly(k, 0.5f);  // full stick: times 4 a second
    EXPECT_NEAR(debugcam_state().speed, 15 * std::pow(1.25, 5) * 2, 1e-2);
    k.speed = 0;
    k.speedNotches = 40;
    debugcam_fly(k, 0.01f);
    EXPECT_EQ(debugcam_state().speed, 500.0f);
    k.speedNotches = -80;
    debugcam_fly(k, 0.01f);
    EXPECT_EQ(debugcam_state().speed, 0.5f);

    // The field of view waits until the first draw tells it.
    k = none();
    k.fieldOfViewNotches = 3;
    debugcam_fly(k, 0.01f);
    EXPECT_EQ(debugcam_state().fieldOfView, 0.0f);
    DebugCamState s = debugcam_state();
    s.fieldOfView = 60;
    debugcam_set_state(s);
    debugcam_fly(k, 0.01f);
    EXPECT_NEAR(debugcam_state().fieldOfView, 75.0f, 1e-4);
    EXPECT_EQ(settings_menu_notice_current().text, "DEBUG CAMERA FIELD OF VIEW 75");
    k.fieldOfViewNotches = 100;
    debugcam_fly(k, 0.01f);
    EXPECT_EQ(debugcam_state().fieldOfView, 150.0f);
    k.fieldOfViewNotches = -100;
    debugcam_fly(k, 0.01f);
    EXPECT_EQ(debugcam_state().fieldOfView, 10.0f);
}

TEST_F(DebugCamTest, ALateFrameMovesAsIfATenthOfASecondHadPassed) {
    input_map_init("");  // the default [DebugCamera] bindings: W moves forward
    takeOver();          // at z = -5, facing +z
    window_input_key('W', true);
    g_camNow += 0.05;
    debugcam_update();
    EXPECT_NEAR(debugcam_state().position[2], -5 + 0.75, 1e-4);
    g_camNow += 5.0;
    debugcam_update();
    EXPECT_NEAR(debugcam_state().position[2], -5 + 0.75 + 1.5, 1e-4);
    window_input_key('W', false);
    // Switched off, the next update leaves the view to its camera.
    debug_camera_toggle();
    debugcam_update();
    EXPECT_EQ(debugcam_state().state, 0);
    EXPECT_FALSE(debugcam_in_control(0));
}

TEST_F(DebugCamTest, TheProjectionTakesTheCamerasFieldOfViewAndANearerPlane) {
    takeOver();
    // A 60-degree projection, near 0.1, far 20 (a far plane near enough that a slip in the new
    // near plane's terms shows).
    const double n = 0.1, f = 20, t = std::tan(rad(30));
    float p[16] = {};
    p[0] = float(1 / t);
    p[5] = float(1 / t);
    p[10] = float(-(f + n) / (f - n));
    p[11] = -1;
    p[14] = float(-2 * f * n / (f - n));
    rvgMatrixMode(1);
    rvgLoadMatrix(p);
    debugcam_apply_view(0);
    EXPECT_NEAR(debugcam_state().fieldOfView, 60.0f, 1e-3);  // known from the first draw
    float q[16];
    rvgGetMatrix(q);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(q[i], p[i], 1e-4) << i;

    // At 90 degrees: the picture widens by tan 30 / tan 45 and the near plane comes to
    // 0.1 tan 30 / tan 45.
    DebugCamState s = debugcam_state();
    s.fieldOfView = 90;
    debugcam_set_state(s);
    rvgLoadMatrix(p);
    debugcam_apply_view(0);
    rvgGetMatrix(q);
    const double k = t / std::tan(rad(45)), l = 0.1 * t;
    EXPECT_NEAR(q[0], p[0] * k, 1e-4);
    EXPECT_NEAR(q[5], p[5] * k, 1e-4);
    EXPECT_NEAR(q[10], -(l + f) / (f - l), 1e-5);
    EXPECT_NEAR(q[14], -2 * f * l / (f - l), 1e-5);
    rvgMatrixMode(0);
}

bool flatRoad(const void* user, float, float, float, float* out) {
    *out = *static_cast<const float*>(user);
    return true;
}

TEST_F(DebugCamTest, GroundFollowKeepsTheHeightAboveTheRoadAtLeastThirtyCentimetres) {
    settings_set_camera_ground(true);
    takeOver();  // 2 m up
    float road = 1.8f;
    debugcam_move(DebugCamRoad{flatRoad, &road});
    float p[3];
    debugcam_position(0, p);
    EXPECT_NEAR(p[1], 2.1f, 1e-5);  // 0.2 m above the road is raised to 0.3
    road = 3.0f;  // the road rises: the camera keeps its height above it
    debugcam_move(DebugCamRoad{flatRoad, &road});
    debugcam_position(0, p);
    EXPECT_NEAR(p[1], 3.3f, 1e-5);
    settings_set_camera_ground(false);
    debugcam_move(DebugCamRoad{flatRoad, &road});
    EXPECT_FALSE(debugcam_state().groundFollow);
}

TEST_F(DebugCamTest, TheListenerStaysNearThePositionNotedAtTheLastStep) {
    takeOver();  // at (10, 2, -5)
    float out[3];
    const float near[3] = {10, 2, -2};
    debugcam_remember_position(near);
    ASSERT_TRUE(debugcam_listener(0, out));
    EXPECT_NEAR(out[2], -2, 1e-5);  // within 4.97 m: the noted point itself
    const float far[3] = {10, 2, 15};
    debugcam_remember_position(far);
    debugcam_listener(0, out);
    EXPECT_NEAR(out[2], -5 + 4.9717503, 1e-4);
    g_camNow += 0.3;  // noted too long ago
    debugcam_listener(0, out);
    EXPECT_NEAR(out[2], -5, 1e-5);
}

TEST_F(DebugCamTest, AHeldViewKindComesBackOnceTheCameraIsOff) {
    int a = 0, b = 0;
    EXPECT_EQ(debugcam_hold(&a, true, 5, 0), 0);
    EXPECT_EQ(debugcam_hold(&a, true, 0, 0), 0);
    EXPECT_EQ(debugcam_hold(&b, false, 7, 0), 7);
    debug_camera_toggle();  // off
    EXPECT_EQ(debugcam_hold(&a, true, 0, 0), 5);
    EXPECT_EQ(debugcam_hold(&a, false, 3, 0), 3);
    EXPECT_FALSE(debugcam_in_control(0));
    debugcam_update();
    EXPECT_EQ(debugcam_state().state, 0);
}

// The sound's listener faces along the flown camera's right axis, at the length the taken view's
// first axis had: for the view just taken, its own first axis (elements 0, 4 and 8).
TEST_F(DebugCamTest, TheListenersDirectionIsTheTakenViewsFirstAxis) {
    struct Case {
        double yaw, pitch;
        bool mirrored;
        float scale;
    };
    const Case cases[] = {{0, 0, true, 1}, {30, -20, true, 2}, {-135, 45, false, 0.5f}};
    for (const Case& c : cases) {
        arm();
        float out[3] = {7, 7, 7};
        EXPECT_FALSE(debugcam_direction(0, out)) << "armed, not flying";
        EXPECT_EQ(out[0], 7.0f);
        const double eye[3] = {3, 1.5, -8};
        float m[16], view[16];
        viewMatrix(eye, c.yaw, c.pitch, c.mirrored, m);
        for (int i : {0, 4, 8, 12}) m[i] *= c.scale;
        ASSERT_EQ(debugcam_take_over(0, m, view), 1);
        EXPECT_FALSE(debugcam_direction(1, out)) << "only the first view";
        ASSERT_TRUE(debugcam_direction(0, out));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], m[4 * k], 1e-3) << c.yaw << " axis " << k;
    }
}

// The used flag: set while the camera is on, kept after it goes off until a frame that does not
// hold the game paused, cleared by a reset.
TEST_F(DebugCamTest, TheUsedFlagOutlastsTheCameraUntilTheNextFrame) {
    EXPECT_TRUE(debugcam_used());  // on since the fixture armed it
    debug_camera_toggle();         // off
    EXPECT_TRUE(debugcam_used());
    debugcam_update();
    EXPECT_FALSE(debugcam_used());
    debug_camera_toggle();  // on again
    EXPECT_TRUE(debugcam_used());
    debug_camera_toggle();
    debugcam_reset(true);
    EXPECT_FALSE(debugcam_used());
}

}  // namespace
