// The menu car's orbit camera on a made-up preset block: the start from each kind's preset (the
// mirrored split view, kinds out of range), the damped motions step by step and their settled
// turning speed, the frustum, and the view's eye and look-at worked out with plain rotations.
// The game threads' arithmetic mode is on.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/menu/car/menu_car_camera.h"
#include "game/menu/car/showroom_presets.h"

namespace {

class CameraFpMode {
public:
    CameraFpMode() : saved_(_mm_getcsr()) { _mm_setcsr((saved_ & ~0x6000u) | 0x6000u | 0x8040u); }
    ~CameraFpMode() { _mm_setcsr(saved_); }
    CameraFpMode(const CameraFpMode&) = delete;
    CameraFpMode& operator=(const CameraFpMode&) = delete;

private:
    unsigned saved_;
};

constexpr double kRad = 3.14159265358979 / 180.0;

// A block of eleven presets; value v of slot s is word v + 4 of the slot's 320 bytes.
struct PresetBlock {
    std::vector<float> words = std::vector<float>(11 * 80, 0.0f);
    void set(int slot, int value, float f) { words[size_t(slot * 80 + 4 + value)] = f; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(words.data()); }
};

// Slot s: look point (s, 0.5, -0.25), pitch 10, yaw 30 + s, distance 5, field of view 40,
// shift (0.2, -0.1), tilt (3, 4); no rates and no stiffness.
PresetBlock stillPresets() {
    PresetBlock b;
    for (int s = 0; s < 11; ++s) {
        b.set(s, 52, float(s));
        b.set(s, 53, 0.5f);
        b.set(s, 54, -0.25f);
        b.set(s, 56, float(s));
        b.set(s, 61, 10.0f);
        b.set(s, 62, 30.0f + float(s));
        b.set(s, 63, 5.0f);
        b.set(s, 71, 0.2f);
        b.set(s, 72, -0.1f);
        b.set(s, 73, 3.0f);
        b.set(s, 74, 4.0f);
        b.set(s, 75, 40.0f);
    }
    return b;
}

class MenuCarCameraTest : public testing::Test {
protected:
    void SetUp() override {
        rvgWorldScale(0, 1, 1, 1);
        rvgContext.attribTop = 0;
        rvgContextReset();
    }
    MenuCarCamera camera(const PresetBlock& b, int kind) {
        MenuCarCamera c;
        c.presets = b.bytes();
        c.kind = kind;
        c.reset();
        return c;
    }
    CameraFpMode mode_;
};

TEST_F(MenuCarCameraTest, EachKindStartsFromItsPresetAndTheSplitViewsSecondIsMirrored) {
    const PresetBlock b = stillPresets();
    const struct {
        int kind, slot;
        bool mirrored;
    } cases[] = {{0, 0, false}, {1, 1, false}, {2, 1, true}, {3, 2, false}, {5, 4, false},
                 {11, 10, false}, {12, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind);
        const MenuCarCamera cam = camera(b, c.kind);
        const float sign = c.mirrored ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(cam.look[0].position, sign * float(c.slot));
        EXPECT_FLOAT_EQ(cam.lookGoal.x, sign * float(c.slot));
        EXPECT_FLOAT_EQ(cam.look[1].position, 0.5f);
        EXPECT_FLOAT_EQ(cam.look[2].position, -0.25f);
        EXPECT_FLOAT_EQ(cam.pitch.position, 10.0f);
        EXPECT_FLOAT_EQ(cam.yaw.position, c.mirrored ? 360.0f - 31.0f : 30.0f + float(c.slot));
        EXPECT_FLOAT_EQ(cam.distance.position, 5.0f);
        EXPECT_FLOAT_EQ(cam.shift[0].position, sign * 0.2f);
        EXPECT_FLOAT_EQ(cam.shift[1].position, -0.1f);
        // No stiffness: the tilt stays at the preset's values.
        EXPECT_FLOAT_EQ(cam.tilt[0].position, 3.0f);
        EXPECT_FLOAT_EQ(cam.tilt[1].position, sign * 4.0f);
        const float focal = float(320.0 / std::tan(20.0 * kRad));
        const float window[7] = {-320, 320, -224, 224, 0.1f, 1000, focal};
        for (int i = 0; i < 7; ++i) EXPECT_NEAR(cam.window[i], window[i], 1e-3f * std::fabs(window[i])) << i;
    }
}

TEST_F(MenuCarCameraTest, TheOrbitSettlesToTheRateOverTheDampingAndTheMirrorTurnsBack) {
    PresetBlock b = stillPresets();
    b.set(1, 66, 12.0f);  // yaw rate
    b.set(1, 67, 2.0f);   // angle damping
    b.set(1, 65, 0.0f);
    const double settled = 12.0 * (1.0 - 2.0 / 60.0) / 2.0;  // degrees a second
    for (int kind : {1, 2}) {
        MenuCarCamera cam = camera(b, kind);
        for (int i = 0; i < 60 * 20; ++i) cam.update(nullptr);
        EXPECT_NEAR(cam.yaw.velocity, kind == 1 ? settled : -settled, 1e-3) << kind;
        EXPECT_GE(cam.yaw.position, 0.0f);
        EXPECT_LT(cam.yaw.position, 360.0f);
        EXPECT_FLOAT_EQ(cam.pitch.position, 10.0f);
    }
}

TEST_F(MenuCarCameraTest, MotionsArePulledToTheirGoalsOneStepAtATime) {
    PresetBlock b = stillPresets();
    b.set(0, 56, 2.0f);   // look goal x
    b.set(0, 59, 30.0f);  // look stiffness
    b.set(0, 60, 6.0f);   // look damping
    b.set(0, 68, 8.0f);   // distance goal
    b.set(0, 69, 20.0f);
    b.set(0, 70, 3.0f);
    // One reset runs one update; a model of the steps from the preset's places.
    MenuCarCamera cam = camera(b, 0);
    double lookX = 0, lookV = 0, lookY = 0.5, lookYV = 0, dist = 5, distV = 0;
    auto step = [](double& p, double& v, double goal, double k, double c) {
        v = (goal - p) * k / 60.0 + v;
        v -= v * c / 60.0;
        p += v / 60.0;
    };
    for (int n = 1; n <= 30; ++n) {
        step(lookX, lookV, 2.0, 30.0, 6.0);
        step(lookY, lookYV, 0.0, 30.0, 6.0);  // the goal's y is the preset's 0
        step(dist, distV, 8.0, 20.0, 3.0);
        SCOPED_TRACE(n);
        EXPECT_NEAR(cam.look[0].position, lookX, 1e-4);
        EXPECT_NEAR(cam.distance.position, dist, 1e-4);
        EXPECT_NEAR(cam.look[1].position, lookY, 1e-4);
        cam.update(nullptr);
    }
}

TEST_F(MenuCarCameraTest, TheViewLooksFromTheOrbitsEyeAtTheLookPoint) {
    PresetBlock b = stillPresets();
    const struct {
        float pitch, yaw, distance, shiftX, shiftY;
    } cases[] = {{10, 30, 5, 0, 0}, {350, 200, 7.5f, 0, 0}, {25, 90, 4, 0.3f, -0.2f}};
    for (const auto& c : cases) {
        b.set(0, 61, c.pitch);
        b.set(0, 62, c.yaw);
        b.set(0, 63, c.distance);
        b.set(0, 71, c.shiftX);
        b.set(0, 72, c.shiftY);
        b.set(0, 73, 0);
        b.set(0, 74, 0);
        MenuCarCamera cam = camera(b, 0);
        rvgMatrixMode(0);
        cam.applyView();
        // The eye: (0, 0, d) turned about X by the pitch, then about Y by the yaw.
        const double p = c.pitch * kRad, y = c.yaw * kRad, d = c.distance;
        const double eye[3] = {d * std::cos(p) * std::sin(y), -d * std::sin(p), d * std::cos(p) * std::cos(y)};
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " yaw " << c.yaw);
        EXPECT_NEAR(cam.eye[0].position, eye[0], 1e-3);
        EXPECT_NEAR(cam.eye[1].position, eye[1], 1e-3);
        EXPECT_NEAR(cam.eye[2].position, eye[2], 1e-3);
        // The camera interface's eye queries stay the base camera's 0: the orbit's eye is the
        // menu camera's own.
        const MenuCarCamera& asBase = cam;
        EXPECT_EQ(asBase.eyeX(), 0.0f);
        EXPECT_EQ(asBase.eyeY(), 0.0f);
        EXPECT_EQ(asBase.eyeZ(), 0.0f);
        // In the view the eye sits at the shift and the look point straight ahead of it.
        const double look[3] = {0, 0.5, -0.25};
        const double far = std::sqrt((eye[0] - look[0]) * (eye[0] - look[0]) + (eye[1] - look[1]) * (eye[1] - look[1]) +
                                     (eye[2] - look[2]) * (eye[2] - look[2]));
        const float e[4] = {float(eye[0]), float(eye[1]), float(eye[2]), 1};
        const float l[4] = {0, 0.5f, -0.25f, 1};
        float at[4];
        rvgTransformVector(at, e);
        EXPECT_NEAR(at[0], c.shiftX, 1e-3);
        EXPECT_NEAR(at[1], c.shiftY, 1e-3);
        EXPECT_NEAR(at[2], 0.0, 1e-3);
        rvgTransformVector(at, l);
        EXPECT_NEAR(at[0], c.shiftX, 1e-3);
        EXPECT_NEAR(at[1], c.shiftY, 1e-3);
        EXPECT_NEAR(at[2], -far, 1e-3);
    }
}

}  // namespace
