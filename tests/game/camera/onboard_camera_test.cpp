// The on-board camera on a made-up car with a mount table: where its eye sits for a mounted
// view, the view button, the replay stepping and the saved view codes.
#include "camera_race_fixture.h"
#include "platform/settings_menu_notice.h"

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
