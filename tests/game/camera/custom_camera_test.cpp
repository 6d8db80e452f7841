// The on-board camera's custom and cockpit views: custom cameras read from [CustomCameras] (the
// global list, then the car model's own), the view button running through them with their names,
// the saved view codes, and where each view puts the eye for a table of car poses: the expected
// view matrices are built here from rotations and translations in the order the views are
// defined (a rigid camera follows the car's yaw, pitch and roll; a loose one leaves the car's
// lag out), with the cockpit's eye shifted by the player's [CockpitOffsets].
#include <string>

#include "camera_race_fixture.h"
#include "files/settings/settings_menu_notice.h"
#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/free_look.h"
#include "settings_fixture.h"
#include "support/log_capture.h"

namespace {

constexpr double kDeg = 57.29577951308232;

// Column-major 4 x 4 products, as the graphics library's matrix stack multiplies (each new
// transform on the right).
struct Mat {
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Mat operator*(const Mat& b) const {
        Mat r;
        for (int c = 0; c < 4; ++c)
            for (int row = 0; row < 4; ++row) {
                double v = 0;
                for (int k = 0; k < 4; ++k) v += m[k * 4 + row] * b.m[c * 4 + k];
                r.m[c * 4 + row] = v;
            }
        return r;
    }
};
Mat rotate(int axis, double degrees) {
    const double c = std::cos(degrees / kDeg), s = std::sin(degrees / kDeg);
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;  // the plane turned: y-z, z-x, x-y
    Mat r;
    r.m[a * 4 + a] = c;
    r.m[b * 4 + b] = c;
    r.m[a * 4 + b] = s;
    r.m[b * 4 + a] = -s;
    return r;
}
Mat translate(double x, double y, double z) {
    Mat r;
    r.m[12] = x, r.m[13] = y, r.m[14] = z;
    return r;
}

// The car's frame: roll, minus pitch, minus yaw (radians in, degrees turned), then minus its point.
Mat carFrame(const CameraCarPose& c, double yaw, double pitch, double roll) {
    return rotate(2, roll * kDeg) * rotate(0, -pitch * kDeg) * rotate(1, -yaw * kDeg) *
           translate(-c.position[0], -c.position[1], -c.position[2]);
}

std::vector<CameraMountRecord> g_customMounts;
CameraMounts customTestMounts(const RaceEntryCar*) { return {g_customMounts.data(), uint32_t(g_customMounts.size())}; }

const char* const kIni =
    "[CustomCameras]\n"
    "global.1=center onboard 0.250 1.100 -0.400 0.0 0.0 12.5 70.0 100 100 100 100 100 100 100 100 Hood\n"
    "global.2=bumper chase 0.000 0.500 -2.000 20.0 -10.0 0.0 55.0 0 100 100 100 100 100 100 100 Loose Turn\n"
    "global.3=chase chase 1.000 0.000 0.000 0.0 15.0 0.0 60.0 100 100 100 100 100 100 100 100 Behind\n"
    "global.4=cockpit onboard 0.000 0.000 0.100 0.0 0.0 0.0 80.0 100 100 100 100 100 100 100 100 Helmet\n"
    "global.5=nowhere chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 Broken\n"
    "global.6=center chase 0 0 0 0 0 0 60 0 0 0 0 0 0 0 0 After\n"
    "m0.mdl.1=centre chase -0.500 2.000 3.000 180.0 5.0 0.0 40.0 100 100 100 100 100 100 100 100 Own Camera\n"
    "[CockpitOffsets]\n"
    "m0.mdl=0.100 -0.050 0.200 -4.0\n";

class CustomCameraTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        fx.read_settings(kIni);
        customcam_forget();
        CameraMountRecord bumper{}, chase{};
        bumper.x = 0, bumper.y = -1.0f, bumper.z = -1.2f;
        chase.x = 0, chase.y = -2.0f, chase.z = -6.0f;
        g_customMounts = {bumper, chase};
        setCameraMountSource(customTestMounts);
        view.init(&organization, &course, 0);
        view.refresh();
        camera.reset(view);
    }
    void TearDown() override {
        customcam_forget();
        CameraRaceTest::TearDown();
    }
    void stepCamera(uint32_t pressed = 0) {
        control.press = pressed;
        control.play = 0;
        CameraStep step{&organization, &control, view, table};
        camera.step(step);
        view.keepPose();
    }
    void pose(float x, float z, float height, float yaw, float pitch, float roll) {
        place(0, x, z, height, yaw);
        cars[0]->pitch = pitch;
        cars[0]->roll = roll;
    }
    void expectView(const Mat& expected, const char* what) {
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(camera.view[i], expected.m[i], 2e-3) << what << " element " << i;
    }
    settings_fixture fx{"custom_cameras"};
    CameraView view;
    CarProgressTable table;
    CameraTestControl control;
    OnBoardCamera camera;
};

TEST_F(CustomCameraTest, TheListsAreReadOnceAndNumberedGlobalFirst) {
    LogCapture log;
    const RaceEntryCar* car = organization.entry(0);
    // Five global cameras up to the one that does not read, then the car's own.
    EXPECT_EQ(customcam_count(car), 5);
    EXPECT_EQ(customcam_count(nullptr), 0);
    EXPECT_STREQ(customcam_name(car, 2), "Loose Turn");
    EXPECT_STREQ(customcam_name(car, 5), "Own Camera");
    EXPECT_STREQ(customcam_name(car, 6), "");
    EXPECT_TRUE(customcam_is_onboard(car, 1));
    EXPECT_FALSE(customcam_is_onboard(car, 2));
    EXPECT_FALSE(customcam_is_onboard(car, 9));
    CustomCamPose p;
    EXPECT_FALSE(customcam_apply(car, 0, &p));
    ASSERT_TRUE(customcam_apply(car, 2, &p));
    // From the bumper mount (the record's point negated) plus the offsets.
    EXPECT_FLOAT_EQ(p.eye[1], 1.0f + 0.5f);
    EXPECT_FLOAT_EQ(p.eye[2], 1.2f - 2.0f);
    EXPECT_FLOAT_EQ(p.looseness[0], 1.0f);
    EXPECT_FLOAT_EQ(p.looseness[1], 0.0f);
    EXPECT_FLOAT_EQ(p.fieldOfView, 55.0f);
    // From the chase mount, and from the cockpit's calibrated eye.
    ASSERT_TRUE(customcam_apply(car, 3, &p));
    EXPECT_FLOAT_EQ(p.eye[0], 1.0f);
    EXPECT_FLOAT_EQ(p.eye[2], 6.0f);
    ASSERT_TRUE(customcam_apply(car, 4, &p));
    EXPECT_NEAR(p.eye[0], 0.1f, 1e-6);
    EXPECT_NEAR(p.eye[1], 1.0f - 0.05f, 1e-6);
    EXPECT_NEAR(p.eye[2], 1.2f + 0.2f + 0.1f, 1e-6);
    EXPECT_FLOAT_EQ(headcam_tilt(car, 1), -4.0f);
    EXPECT_FLOAT_EQ(headcam_tilt(car, 2), 0.0f);
    EXPECT_TRUE(log.contains("PC: custom cameras: 4 of global"));
    EXPECT_TRUE(log.contains("PC: custom cameras: 1 of m0.mdl"));
    log.clear();
    customcam_count(car);
    EXPECT_FALSE(log.contains("custom cameras"));  // read once
}

TEST_F(CustomCameraTest, TheViewButtonRunsThroughTheCustomCamerasWithTheirNames) {
    const uint32_t kView = 0x20000;
    std::vector<std::string> names;
    std::vector<int> codes;
    for (int i = 0; i < 8; ++i) {
        stepCamera(kView);
        names.push_back(settings_menu_notice_current().text);
        codes.push_back(camera.viewCode());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"CAMERA: CHASE", "CAMERA: HOOD", "CAMERA: LOOSE TURN", "CAMERA: BEHIND",
                                               "CAMERA: HELMET", "CAMERA: OWN CAMERA", "CAMERA: BUMPER", "CAMERA: CHASE"}));
    EXPECT_EQ(codes, (std::vector<int>{1, 64, 65, 66, 67, 68, 0, 1}));
    // An on-board custom camera sits in the car (view 0), a chase one behind it (view 1).
    camera.restoreView(64);
    EXPECT_EQ(camera.viewIndex, 0);
    camera.restoreView(66);
    EXPECT_EQ(camera.viewIndex, 1);
    EXPECT_EQ(camera.customCamera, 3);
    camera.restoreView(70);  // the car has five
    EXPECT_EQ(camera.customCamera, 0);
    EXPECT_EQ(camera.viewIndex, 0);
    // A replay or demo drops the custom camera.
    camera.restoreView(65);
    control.play = 1;
    control.press = 0;
    CameraStep step{&organization, &control, view, table};
    camera.step(step);
    EXPECT_EQ(camera.customCamera, 0);
}

TEST_F(CustomCameraTest, CustomAndCockpitEyesFollowTheCarsPose) {
    struct Pose {
        float x, z, height, yaw, pitch, roll, yawLag;
    };
    const Pose poses[] = {{0, 0, 0.5f, 0, 0, 0, 0.2f},
                          {12, -30, 1.0f, 1.2f, 0.05f, -0.1f, -0.3f},
                          {-5, 80, 3.0f, -2.5f, -0.08f, 0.2f, 0.4f},
                          {100, 4, 0.0f, 3.14159265f, 0.0f, 0.03f, 0.1f}};
    settings_set_cockpit_camera(true);
    for (const Pose& q : poses) {
        pose(q.x, q.z, q.height, q.yaw, q.pitch, q.roll);
        cars[0]->viewYawLag = q.yawLag;
        view.refresh();
        view.keepPose();  // the car stands: no shake from its speed
        const CameraCarPose c = cameraCarPose(*cars[0]);
        auto show = [&](int code) {
            camera.reset(view);
            camera.restoreView(code);
            stepCamera();
        };
        // Camera 1: rigid, from the car's point, offsets (0.25, 1.1, -0.4), the picture turned
        // 12.5 degrees about the view axis.
        show(64);
        expectView(rotate(2, 12.5) * rotate(0, 0) * rotate(1, 0) * translate(-0.25, -1.1, 0.4) *
                       carFrame(c, c.yaw, c.pitch, c.roll),
                   "rigid custom");
        EXPECT_NEAR(camera.zoom, 1 / std::tan(35 / kDeg), 1e-4);
        // Camera 2: loose in turn: the car's yaw less its lag; pan 20, tilt -10.
        show(65);
        expectView(rotate(0, 10) * rotate(1, 20) * translate(0, -1.5, 0.8) * carFrame(c, c.yaw - q.yawLag, c.pitch, c.roll),
                   "loose custom");
        // Camera 5, the car's own, looks back from ahead of it.
        show(68);
        expectView(rotate(0, -5) * rotate(1, 180) * translate(0.5, -2, -3) * carFrame(c, c.yaw, c.pitch, c.roll), "own");
        // The cockpit: the driver's eye (the bumper mount) shifted by the calibration, tilted.
        show(2);
        ASSERT_EQ(camera.cockpit(), 1);
        expectView(rotate(0, 4) * translate(-0.1, -(1.0 - 0.05), -(1.2 + 0.2)) * carFrame(c, c.yaw, c.pitch, c.roll),
                   "cockpit");
        // Looking back from the cockpit: the car's frame turned half round, pitch and roll mirrored.
        control.hold = 0x10000;
        show(2);
        control.hold = 0;
        expectView(rotate(0, 4) * translate(-0.1, -(1.0 - 0.05), -(1.2 + 0.2)) *
                       carFrame(c, c.yaw + 3.14159265, -c.pitch, -c.roll),
                   "cockpit looking back");
        // And from a custom camera.
        control.hold = 0x10000;
        show(64);
        control.hold = 0;
        expectView(rotate(2, 12.5) * translate(-0.25, -1.1, 0.4) * carFrame(c, c.yaw + 3.14159265, -c.pitch, -c.roll),
                   "custom looking back");
    }
}

TEST_F(CustomCameraTest, TheCockpitIsOfferedWithTheCockpitCameraOn) {
    // Off, and without extra cameras: a saved cockpit code falls back to the bumper view.
    camera.restoreView(2);
    EXPECT_EQ(camera.cockpit(), 0);
    settings_set_cockpit_camera(true);
    camera.restoreView(2);
    EXPECT_EQ(camera.cockpit(), 1);
    EXPECT_EQ(camera.viewCode(), 2);
    // One driver's head: the button leaves the cockpit for the first custom camera.
    stepCamera(0x20000);
    EXPECT_EQ(camera.cockpit(), 0);
    EXPECT_EQ(camera.customCamera, 1);
    EXPECT_EQ(settings_menu_notice_current().text, "CAMERA: HOOD");
}

}  // namespace

namespace {

// A course whose road lies level at a height of the test's choice.
class RaisedRoad : public CameraTestCourse {
public:
    explicit RaisedRoad(float height) : CameraTestCourse(1000.0f), height_(height) {}
    bool surfaceUnder(const float*, float plane[4]) const override {
        plane[0] = plane[2] = 0.0f;
        plane[1] = 1.0f;
        plane[3] = -height_;
        return true;
    }

private:
    float height_;
};

// The look stick held down (a negative pitch takes the eye down).
class LookingDown : public CameraTestControl {
public:
    void lookStick(float* x, float* y) const override {
        *x = 0.0f;
        *y = -1.0f;
    }
};

void ccEyeOf(const float* m, float* out) {
    for (int k = 0; k < 3; ++k) out[k] = -(m[0 + 4 * k] * m[12] + m[1 + 4 * k] * m[13] + m[2 + 4 * k] * m[14]);
}

// Looked round from an on-board custom camera, the eye goes no nearer the road under it than
// 30 cm: a road just under the hood stops the pitch there, a road far below leaves it free.
TEST_F(CustomCameraTest, LookingDownFromAnOnBoardCustomCameraStopsAboveTheRoad) {
    pose(0, 0, 0.5f, 0, 0, 0);
    struct Case {
        float road;
        bool held;
    };
    const Case cases[] = {{1.0f, true}, {-10.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.road);
        RaisedRoad road(c.road);
        CameraView lookView;
        lookView.init(&organization, &road, 0);
        lookView.refresh();
        lookView.keepPose();
        OnBoardCamera looking;
        looking.reset(lookView);
        looking.restoreView(64);  // "Hood": on board
        ASSERT_EQ(looking.customCamera, 1);
        LookingDown stick;
        float eye[3] = {};
        float lowest = 1e9f;
        for (int frame = 0; frame < 90; ++frame) {
            CameraStep step{&organization, &stick, lookView, table};
            looking.step(step);
            lookView.keepPose();
            ccEyeOf(looking.view, eye);
            lowest = std::min(lowest, eye[1]);
        }
        if (c.held) {
            EXPECT_GE(lowest, c.road + 0.3f - 0.01f);
            EXPECT_NEAR(eye[1], c.road + 0.3f, 0.01f);  // held at the limit
        } else {
            EXPECT_LT(lowest, 1.0f + 0.3f - 0.05f);  // further down than the raised road lets it
        }
        freelook_release(&looking);
    }
}

}  // namespace
