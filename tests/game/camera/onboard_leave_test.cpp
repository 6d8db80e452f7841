// The on-board camera's own wishes: a mounted view whose eye would stand off the road or inside
// another car is left, and the bumper and chase views ask for the rear-view mirror by their
// settings. The eyes are placed by plain geometry: a record's point turned with the car's heading.
#include "camera_race_fixture.h"

namespace {

std::vector<CameraMountRecord> g_leaveMounts;

CameraMounts leaveTestMounts(const RaceEntryCar*) {
    return CameraMounts{g_leaveMounts.data(), uint32_t(g_leaveMounts.size())};
}

// A record's eye in the car's frame (x to the side, y up, z ahead), stored negated.
CameraMountRecord eyeAt(float x, float y, float z) {
    CameraMountRecord r{};
    r.x = -x;
    r.y = -y;
    r.z = -z;
    r.flags = 8;
    return r;
}

// A road 10 m wide along the drawing frame's z: off it beyond 5 m either side.
class NarrowRoad : public CameraTestCourse {
public:
    NarrowRoad() : CameraTestCourse(1000.0f) {}
    bool surfaceUnder(const float* point, float plane[4]) const override {
        if (std::fabs(point[0]) > 5.0f) return false;
        return CameraTestCourse::surfaceUnder(point, plane);
    }
};

class OnBoardLeaveTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        // 5: 8 m to the right and 1 m up; 6: 4 m ahead at 0.3 m up; 4: like 5 but among the
        // views the camera never leaves.
        g_leaveMounts = {eyeAt(0, 1.1f, 1.4f), eyeAt(0, 2, -6), eyeAt(0, 1, 0), eyeAt(0, 1, 0),
                         eyeAt(8, 1, 0),      eyeAt(8, 1, 0),  eyeAt(0, 0.3f, 4)};
        setCameraMountSource(leaveTestMounts);
        // The other cars far behind, out of the way.
        for (int i = 1; i < kCars; ++i) place(i, 0.0f, -100.0f * float(i), 0.5f, 0.0f);
        place(0, 0.0f, 0.0f, 0.5f, 0.0f);
        view.init(&organization, &road, 0);
        view.refresh();
        camera.reset(view);
    }
    void TearDown() override {
        settings_set_rear_view(0, true);
        settings_set_rear_view(1, false);
        CameraRaceTest::TearDown();
    }
    void stepCamera(uint32_t held = 0) {
        control.hold = held;
        CameraStep step{&organization, &control, view, table};
        camera.step(step);
        view.keepPose();
    }
    NarrowRoad road;
    CameraView view;
    CarProgressTable table;
    CameraTestControl control;
    OnBoardCamera camera;
};

TEST_F(OnBoardLeaveTest, AViewIsLeftWhenItsEyeWouldStandOffTheRoad) {
    const struct {
        int view;
        float yaw;   // the car's heading; half a turn puts the side view's eye on the other side
        float x;     // where the car stands across the road
        bool leave;
    } cases[] = {
        {5, 0.0f, 0.0f, true},            // 8 m out: beyond the road's 5 m
        {5, 0.0f, -4.0f, false},          // the car near the other edge: the eye 4 m out, on it
        {5, 3.14159265f, 4.0f, false},    // turned round: the eye at 4 - 8 = -4 m
        {5, 3.14159265f, -4.0f, true},    // turned round on the other side: at -12 m
        {5, 1.57079633f, 0.0f, false},    // turned a quarter: the eye out along the road
        {4, 0.0f, 0.0f, false},           // the first five views are never left
        {6, 0.0f, 0.0f, false},           // ahead of the car, on the road
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "view " << k.view << " yaw " << k.yaw << " at " << k.x);
        place(0, k.x, 0.0f, 0.5f, k.yaw);
        view.refresh();
        camera.selectView(k.view);
        ASSERT_EQ(camera.viewIndex, k.view);
        EXPECT_EQ(camera.leaveWish(&organization), k.leave);
        EXPECT_EQ(camera.cutWish(&organization, 0), k.leave ? 2 : 0);
    }
}

TEST_F(OnBoardLeaveTest, AViewIsLeftWhenItsEyeWouldStandInsideAnotherCar) {
    camera.selectView(6);
    // Car 1 straight ahead: the eye 4 m ahead and 0.3 m up lies in its body (1.3 m high).
    const struct {
        float x, z, height;
        bool leave;
    } cases[] = {
        {0.0f, 4.0f, 0.5f, true},  {0.0f, 5.9f, 0.5f, true},   // within its 2 m (and 5 cm) ahead and behind
        {0.0f, 6.1f, 0.5f, false}, {0.95f, 4.0f, 0.5f, false}, // beyond its half length, its half width
        {0.0f, 4.0f, 1.6f, false},                              // well above the eye
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "car 1 at " << k.x << ", " << k.z << ", " << k.height);
        place(1, k.x, k.z, k.height, 0.0f);
        EXPECT_EQ(camera.leaveWish(&organization), k.leave);
    }
}

TEST_F(OnBoardLeaveTest, TheBumperAndChaseViewsAskForTheMirrorByTheirSettings) {
    const uint32_t kLookBack = 0x10000;
    const struct {
        int view;
        bool bumper, chase;
        uint32_t held;
        int mirror;
    } cases[] = {
        {0, true, false, 0, 1},  {0, false, true, 0, 0}, {0, true, true, kLookBack, 0},
        {1, false, true, 0, 1},  {1, true, false, 0, 0}, {1, true, true, kLookBack, 0},
        {3, true, true, 0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "view " << k.view << " settings " << k.bumper << k.chase << " held " << k.held);
        settings_set_rear_view(0, k.bumper);
        settings_set_rear_view(1, k.chase);
        camera.selectView(k.view);
        stepCamera(k.held);
        ASSERT_EQ(camera.viewIndex, k.view);
        EXPECT_EQ(camera.viewDetail(), k.mirror);
    }
}

}  // namespace
