// The free look: the stick's response, the angles that follow the stick and spring back, and the
// view turned in place or about a point of the car, with the eye kept above the ground. The
// expectations come from the rules' own numbers (the curve's exponential, a 35 % smoothing step,
// targets that lose 3 % and then 0.05 degrees a frame) and from geometry: a turn about the up axis
// keeps the eye's distance to the pivot and turns the view direction by the yaw.
#include <gtest/gtest.h>

#include <cmath>

#include "../dynamics/game_fp_mode.h"
#include "game/camera/race/free_look.h"

namespace {

// A level view matrix (column-major) at the eye, looking along +z: right -x, up +y, back -z.
void levelView(const float eye[3], float* m) {
    const float axes[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 3; ++k) m[i + 4 * k] = axes[i][k];
        m[12 + i] = -(axes[i][0] * eye[0] + axes[i][1] * eye[1] + axes[i][2] * eye[2]);
    }
}

void eyeOf(const float* m, float* out) {
    // The axes are unit vectors here: eye = -(sum of axis_i t_i).
    for (int k = 0; k < 3; ++k) out[k] = -(m[0 + 4 * k] * m[12] + m[1 + 4 * k] * m[13] + m[2 + 4 * k] * m[14]);
}

double degreesBetween(const float* a, const float* b) {
    double d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    double la = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]), lb = std::sqrt(b[0] * b[0] + b[1] * b[1] + b[2] * b[2]);
    return std::acos(std::clamp(d / la / lb, -1.0, 1.0)) * 57.29577951308232;
}

class FreeLookTest : public testing::Test {
public:
    ~FreeLookTest() override {
        for (const int& c : cameras) freelook_release(&c);
    }
    GameFpMode fp;
    int cameras[20] = {};
};

TEST_F(FreeLookTest, TheStickResponse) {
    const double e3 = std::exp(3.0);
    const double cases[][2] = {{0.1, 0}, {0.15, 0}, {-0.15, 0}, {0.575, (std::exp(1.5) - 1) / (e3 - 1)},
                               {-0.575, -(std::exp(1.5) - 1) / (e3 - 1)}, {1, 1}, {-3, -1}};
    for (const auto& c : cases) EXPECT_NEAR(freelook_curve(float(c[0])), c[1], 1e-5) << c[0];
    EXPECT_NEAR(freelook_curve(0.575f), 0.18, 0.005);
}

TEST_F(FreeLookTest, TheAnglesFollowTheStickAndSpringBack) {
    const float eye[3] = {0, 1, 0};
    float m[16];
    double target = 0, smoothed = 0;
    const double q = std::exp(-0.03);
    auto back = [&](double t) { t *= q; return t > 0.05 ? t - 0.05 : t < -0.05 ? t + 0.05 : 0.0; };
    for (int frame = 0; frame < 300; ++frame) {
        const float x = frame < 10 ? 1.0f : 0.0f;
        levelView(eye, m);
        freelook_apply_rear(&cameras[0], m, x, 0);
        target = std::clamp(back(target) + x * 6.0, -180.0, 180.0);
        smoothed += (target - smoothed) * 0.35;
        if (target == 0 && std::fabs(smoothed) <= 0.05) smoothed = 0;
        float a[4];
        freelook_angles(&cameras[0], a);
        ASSERT_NEAR(a[2], target, 1e-3) << frame;
        ASSERT_NEAR(a[0], smoothed, 1e-3) << frame;
        // Turned in place: the eye stays, the view direction turns by the smoothed yaw.
        float e[3];
        eyeOf(m, e);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(e[k], eye[k], 1e-4);
        const float back0[3] = {0, 0, -1}, back1[3] = {m[2], m[6], m[10]};
        EXPECT_NEAR(degreesBetween(back0, back1), std::fabs(smoothed), 0.05) << frame;
    }
    float a[4];
    freelook_angles(&cameras[0], a);
    EXPECT_EQ(a[0], 0.0f);  // back in the centre some seconds after the stick was let go
    // The in-place pitch stops at 60 degrees.
    for (int frame = 0; frame < 60; ++frame) {
        levelView(eye, m);
        freelook_apply_rear(&cameras[1], m, 0, 1);
    }
    freelook_angles(&cameras[1], a);
    EXPECT_EQ(a[3], 60.0f);
}

TEST_F(FreeLookTest, AboutThePivotTheEyeKeepsItsDistance) {
    const float eye[3] = {0, 2, -6}, pivot[3] = {0, 0.5f, 0};
    float m[16];
    for (int frame = 0; frame < 20; ++frame) {
        levelView(eye, m);
        freelook_apply(&cameras[2], m, pivot, 1, 0, nullptr, nullptr, 0, 0, false);
    }
    float a[4], e[3];
    freelook_angles(&cameras[2], a);
    eyeOf(m, e);
    // The pivot is lifted 0.5 m along the up axis; the eye turns about it by the yaw.
    const double py = 1.0;
    const double r0 = std::hypot(eye[1] - py, eye[2]), r1 = std::sqrt(e[0] * e[0] + (e[1] - py) * (e[1] - py) + e[2] * e[2]);
    EXPECT_NEAR(r1, r0, 1e-3);
    EXPECT_NEAR(e[1], eye[1], 1e-3);  // a yaw alone keeps the height
    const float from0[3] = {0, 0, -6}, from1[3] = {e[0], 0, e[2]};
    EXPECT_NEAR(degreesBetween(from0, from1), a[0], 0.05);
}

bool flatGround(const void*, float, float, float, float* height) {
    *height = 0;
    return true;
}

TEST_F(FreeLookTest, ThePitchStopsWhereTheEyeWouldComeNearerTheGroundThanThirtyCentimetres) {
    const float eye[3] = {0, 1.5f, -6}, pivot[3] = {0, 0.5f, 0};
    float m[16], e[3], a[4];
    for (int frame = 0; frame < 60; ++frame) {
        levelView(eye, m);
        // The stick pushed to lower the eye (a negative pitch takes the eye down).
        freelook_apply(&cameras[3], m, pivot, 0, -1, flatGround, nullptr, 0, 0, false);
        eyeOf(m, e);
        ASSERT_GE(e[1], 0.3f - 0.01f) << frame;
    }
    freelook_angles(&cameras[3], a);
    EXPECT_NEAR(e[1], 0.3f, 0.01f);  // held at the limit, found to 12 halvings
    EXPECT_GE(a[3], a[1]);           // the target was lifted with the smoothed pitch
    // Without ground the pitch goes on to its limit of 45 degrees.
    for (int frame = 0; frame < 60; ++frame) {
        levelView(eye, m);
        freelook_apply(&cameras[4], m, pivot, 0, -1, nullptr, nullptr, 0, 0, false);
    }
    freelook_angles(&cameras[4], a);
    EXPECT_EQ(a[3], -45.0f);
}

TEST_F(FreeLookTest, EachCameraKeepsItsOwnAngles) {
    const float eye[3] = {0, 1, 0};
    float m[16], a[4];
    for (int frame = 0; frame < 3; ++frame) {
        levelView(eye, m);
        freelook_apply_rear(&cameras[5], m, 1, 0);
        levelView(eye, m);
        freelook_apply_rear(&cameras[6], m, -1, 0);
    }
    freelook_angles(&cameras[5], a);
    EXPECT_GT(a[2], 0.0f);
    freelook_angles(&cameras[6], a);
    EXPECT_LT(a[2], 0.0f);
}

TEST_F(FreeLookTest, TheSeventeenthCameraSharesTheFirstSlot) {
    const float eye[3] = {0, 1, 0};
    float m[16], a[4];
    for (int i = 0; i < 17; ++i) {
        levelView(eye, m);
        freelook_apply_rear(&cameras[i], m, 1, 0);
    }
    freelook_angles(&cameras[1], a);
    EXPECT_EQ(a[2], 6.0f);  // the others keep their angles
    freelook_angles(&cameras[0], a);
    EXPECT_EQ(a[2], 0.0f);  // camera 0 lost its slot to the seventeenth and starts anew
}

}  // namespace
