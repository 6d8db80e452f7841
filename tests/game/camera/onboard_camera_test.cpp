// The on-board camera on a made-up car with a mount table: where its eye sits for a mounted
// view, the view button, the replay stepping and the saved view codes.
#include "camera_race_fixture.h"
#include "files/settings/settings_menu_notice.h"

namespace {

// Eight records: 0 and 1 the bumper and chase points, 2 a view fixed to the car with its own
// zoom, 3 and up selectable views, 4 outside the body.
std::vector<CameraMountRecord> g_onboardMounts;

CameraMounts onboardTestMounts(const RaceEntryCar*) {
    return CameraMounts{g_onboardMounts.data(), uint32_t(g_onboardMounts.size())};
}

CameraMountRecord mount(float x, float y, float z, float zoom, uint32_t flags) {
    CameraMountRecord r{};
    r.x = x;
    r.y = y;
    r.z = z;
    r.zoom = zoom;
    r.flags = flags;
    return r;
}

class OnBoardCameraTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        g_onboardMounts = {mount(0, -1.1f, -1.4f, 0, 0),  mount(0, -2.0f, -6.0f, 0, 2),
                           mount(0.3f, -1.2f, -0.5f, 2.0f, 4 | 8), mount(0, -1.5f, 0, 0, 8),
                           mount(0, -1.6f, 0, 0, 8 | 2), mount(0, -1.7f, 0, 0, 8),
                           mount(0, -1.8f, 0, 0, 8), mount(0, -1.9f, 0, 0, 8)};
        setCameraMountSource(onboardTestMounts);
        view.init(&organization, &course, 0);
        view.refresh();
        camera.reset(view);
    }
    void stepCamera(uint32_t pressed = 0, int play = 0) {
        control.press = pressed;
        control.play = play;
        CameraStep step{&organization, &control, view, table};
        camera.step(step);
        view.keepPose();
    }
    CameraView view;
    CarProgressTable table;
    CameraTestControl control;
    OnBoardCamera camera;
};

TEST_F(OnBoardCameraTest, AMountedViewPutsTheEyeAtTheRecordsPointInTheCarsFrame) {
    // The record stores the eye negated: (0.3, -1.2, -0.5) is an eye 1.2 m up, 0.5 m ahead and
    // 0.3 m to the side of the car's point; the car turned half round turns it with it.
    struct Case {
        float yaw;
        float eye[3];  // relative to the car's point
    };
    const Case cases[] = {{0.0f, {-0.3f, 1.2f, 0.5f}}, {3.14159265f, {0.3f, 1.2f, -0.5f}}};
    for (const Case& c : cases) {
        place(0, 5.0f, -7.0f, 0.5f, c.yaw);
        view.refresh();
        camera.selectView(2);
        stepCamera();
        EXPECT_NEAR(camera.eye[0], 5.0f + c.eye[0], 1e-4f) << "yaw " << c.yaw;
        EXPECT_NEAR(camera.eye[1], 0.5f + c.eye[1], 1e-4f) << "yaw " << c.yaw;
        EXPECT_NEAR(camera.eye[2], -7.0f + c.eye[2], 1e-4f) << "yaw " << c.yaw;
        EXPECT_FLOAT_EQ(camera.zoom, 2.0f);
    }
}

TEST_F(OnBoardCameraTest, BumperAndChaseUseTheFirstTwoRecords) {
    place(0, 1.0f, 2.0f, 0.5f, 0.0f);
    view.refresh();
    stepCamera();
    EXPECT_NEAR(camera.eye[1], 0.5f + 1.1f, 0.05f);  // the bumper sways a little
    EXPECT_EQ(camera.carVisibility(), 0);
    camera.selectView(1);
    stepCamera();
    EXPECT_NEAR(camera.eye[0], 1.0f, 1e-4f);
    EXPECT_NEAR(camera.eye[1], 0.5f + 2.0f, 1e-4f);
    EXPECT_NEAR(camera.eye[2], 2.0f + 6.0f, 1e-4f);
    EXPECT_EQ(camera.carVisibility(), 2);
    // A 60-degree field of view.
    EXPECT_NEAR(camera.zoom, 1.0f / std::tan(30.0f / 57.29578f), 1e-4f);
}

TEST_F(OnBoardCameraTest, TheViewButtonTogglesBumperAndChaseUnlessExtraCamerasAreOn) {
    const uint32_t kView = 0x20000;
    std::vector<int> shown;
    for (int i = 0; i < 3; ++i) {
        stepCamera(kView);
        shown.push_back(camera.viewIndex);
    }
    EXPECT_EQ(shown, (std::vector<int>{1, 0, 1}));
    settings_set_extra_cameras(true);
    shown.clear();
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        stepCamera(kView);
        shown.push_back(camera.viewIndex * 10 + camera.cockpit());
        names.push_back(settings_menu_notice_current().text);
    }
    // From the chase view to the cockpit (view 0, cockpit 1), the first extra view (3), then
    // through the table and round.
    EXPECT_EQ(shown, (std::vector<int>{1, 30, 40, 50, 60, 70, 0, 10}));
    EXPECT_EQ(names, (std::vector<std::string>{"CAMERA: COCKPIT", "CAMERA: MIRROR-L", "CAMERA: MIRROR-R", "CAMERA: NOSE",
                                               "CAMERA: OPTION-3", "CAMERA: ROOF", "CAMERA: BUMPER", "CAMERA: CHASE"}));
}

TEST_F(OnBoardCameraTest, ReplayStepsThroughSelectableViewsOnlyWithSixRecordsOrMore) {
    camera.designerView = 1;
    camera.selectView(3);
    stepCamera(0x80000, 1);
    EXPECT_EQ(camera.viewIndex, 4);
    EXPECT_EQ(camera.carVisibility(), 1);  // record 4 lies outside the body
    stepCamera(0x40000, 1);
    EXPECT_EQ(camera.viewIndex, 3);
    stepCamera(0x40000, 1);
    EXPECT_EQ(camera.viewIndex, 2);
    g_onboardMounts.resize(5);
    stepCamera(0x80000, 1);
    EXPECT_EQ(camera.viewIndex, 0);
}

TEST_F(OnBoardCameraTest, SavedViewCodesRestoreWhatTheCarCanShow) {
    struct Case {
        bool extra;
        size_t records;
        int code;
        int expected;
    };
    const Case cases[] = {
        {false, 8, 1, 1}, {false, 8, 5, 0}, {true, 8, 5, 5}, {true, 4, 5, 0}, {true, 8, 66, 0}, {true, 0, 1, 1},
    };
    for (const Case& c : cases) {
        settings_set_extra_cameras(c.extra);
        g_onboardMounts.resize(c.records, mount(0, -1, 0, 0, 8));
        camera.restoreView(c.code);
        EXPECT_EQ(camera.viewIndex, c.expected) << "code " << c.code << " with " << c.records << " records";
    }
}

TEST_F(OnBoardCameraTest, ViewNames) {
    const std::pair<int, const char*> cases[] = {{0, "Bumper"}, {1, "Chase"}, {3, "Mirror-L"}, {4, "Mirror-R"}, {19, "Option-2"},
                                                 {20, ""},      {31, ""}};
    for (const auto& c : cases) EXPECT_STREQ(onBoardViewName(c.first), c.second) << c.first;
}

TEST_F(OnBoardCameraTest, AnotherCarHidesTheEyeOnlyWhenTheEyeIsInsideItsBody) {
    place(0, 0, 0, 0.5f, 0);
    view.refresh();
    camera.selectView(1);
    stepCamera();
    RaceEntryCar* other = organization.entry(1);
    place(1, camera.eye[0], camera.eye[2], camera.eye[1], 0);
    EXPECT_TRUE(camera.hidesCar(&organization, other));
    place(1, camera.eye[0] + 3.0f, camera.eye[2], camera.eye[1], 0);  // the eye is beside it
    EXPECT_FALSE(camera.hidesCar(&organization, other));
    EXPECT_FALSE(camera.hidesCar(&organization, organization.entry(0)));  // its own car
}

}  // namespace

namespace {

// A plain 4 x 4 model of the view matrix (rows of a row-major matrix, column vectors), built from
// the set-up's steps: each step multiplies on the right, as the graphics library's do.
struct PoseMat {
    double m[4][4];
    static PoseMat identity() {
        PoseMat r{};
        for (int i = 0; i < 4; ++i) r.m[i][i] = 1;
        return r;
    }
    PoseMat operator*(const PoseMat& b) const {
        PoseMat r{};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * b.m[k][j];
        return r;
    }
};

PoseMat poseRotation(int axis, double degrees) {
    const double a = degrees * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
    PoseMat r = PoseMat::identity();
    const int i = (axis + 1) % 3, j = (axis + 2) % 3;  // x: (y, z), y: (z, x), z: (x, y)
    r.m[i][i] = c;
    r.m[i][j] = -s;
    r.m[j][i] = s;
    r.m[j][j] = c;
    return r;
}

PoseMat poseTranslation(double x, double y, double z) {
    PoseMat r = PoseMat::identity();
    r.m[0][3] = x;
    r.m[1][3] = y;
    r.m[2][3] = z;
    return r;
}

constexpr double kPoseDeg = 180.0 / 3.14159265358979;

}  // namespace

TEST_F(OnBoardCameraTest, ViewMatricesFollowTheCarsPoseForEveryKindOfView) {
    // Record 2 is fixed to the car (no shake) and turned by its own angles.
    g_onboardMounts[2].pitch = 10.0f;
    g_onboardMounts[2].yaw = 30.0f;
    g_onboardMounts[2].roll = -5.0f;
    struct Pose {
        float x, z, height;
        float yaw, pitch, roll;  // radians
        float yawLag, pitchLag;  // the chase view's lag
    };
    const Pose poses[] = {
        {0, 0, 0.5f, 0, 0, 0, 0, 0},
        {12, -40, 3.0f, 1.2f, 0.05f, -0.08f, 0.1f, 0.02f},
        {-250, 75, -2.0f, -2.8f, -0.12f, 0.2f, -0.3f, -0.05f},
        {3, 3, 0, 3.14159265f, 0.3f, 0.3f, 0, 0},
    };
    for (const Pose& p : poses) {
        for (int view = 0; view < 3; ++view) {
            for (int back = 0; back < 2; ++back) {
                SCOPED_TRACE(testing::Message() << "pose yaw " << p.yaw << " view " << view << " back " << back);
                place(0, p.x, p.z, p.height, p.yaw);
                cars[0]->pitch = p.pitch;
                cars[0]->roll = p.roll;
                cars[0]->viewYawLag = p.yawLag;
                cars[0]->viewPitchLag = p.pitchLag;
                control.hold = back ? 0x10000 : 0;
                camera.selectView(view);
                stepCamera();
                // The car's point in the drawing frame: (x, height, z).
                const PoseMat toCar = poseTranslation(-p.x, -p.height, -p.z);
                const CameraMountRecord& r = g_onboardMounts[view];
                double yaw = p.yaw, pitch = p.pitch, roll = p.roll;
                PoseMat v = PoseMat::identity();
                if (view == 2) {
                    v = poseRotation(2, r.roll) * poseRotation(0, r.pitch) * poseRotation(1, r.yaw);
                } else if (view == 1) {
                    yaw -= p.yawLag;
                    pitch -= p.pitchLag;
                    roll = 0;
                }
                if (back && view < 2) {
                    pitch = -pitch;
                    roll = -roll;
                    yaw += 3.14159265;
                }
                v = v * poseTranslation(r.x, r.y, r.z) * poseRotation(2, roll * kPoseDeg) * poseRotation(0, -pitch * kPoseDeg) *
                    poseRotation(1, -yaw * kPoseDeg) * toCar;
                for (int row = 0; row < 4; ++row)
                    for (int col = 0; col < 4; ++col)
                        EXPECT_NEAR(camera.view[col * 4 + row], v.m[row][col], 2e-3) << row << "," << col;
                // The eye: where the view matrix takes the origin from.
                double eye[3];
                for (int i = 0; i < 3; ++i) {
                    eye[i] = 0;
                    for (int k = 0; k < 3; ++k) eye[i] -= v.m[k][i] * v.m[k][3];
                }
                for (int i = 0; i < 3; ++i) EXPECT_NEAR(camera.eye[i], eye[i], 5e-3) << "eye " << i;
            }
        }
    }
}
