// The cameras that place themselves around the subject car: which updates are cuts, the matrix
// camera's sweep and where it ends, the riding camera's covered stretches and the helicopter's
// cut wishes.
#include "camera_race_fixture.h"

namespace {

// Runs cameras a frame at a time against entry 0's car and checks what they report. Data flows
// from the car through the view to the camera: a test moves the car or sets its course distance,
// calls view.refresh(), then steps the camera and reads its fields or its cut wish. The view and
// the progress table are shared by all the cameras of a test, and a car changed without a refresh
// would leave the view at the old pose.
class FreeCameraTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        camtrackbuild::Set s;
        s.tracks.push_back(camtrackbuild::straightTrack(0, 3000, 0, 0, 1));
        s.zones = {{100, 120, 1}};
        course.setTracks(s);
        view.init(&organization, &course, 0);
        view.refresh();
    }
    // Returns the camera's own answer: 0 where the update is a cut, 1 where it carries on the
    // shot.
    int updateOnce(VariableCameraBase& camera) {
        CameraStep step{&organization, nullptr, view, table};
        return camera.update(step);
    }
    CameraView view;
    CarProgressTable table;
};

TEST_F(FreeCameraTest, OnlyTheStillCamerasFirstUpdateIsACut) {
    AutomaticCamera automatic;
    AutomountCamera automount;
    HeliCamera heli;
    MatrixCamera matrix;
    ZoomupCamera zoomup;
    LoggerCamera logger;
    automatic.setUp(view, &course, 0.5f);
    automount.setUp(view);
    heli.setUpTrack(view, -1, nullptr);
    matrix.setUp(view, 2.0f);
    zoomup.setUp(view);
    logger.reset(view);
    const std::pair<VariableCameraBase*, int> cases[] = {{&automatic, 0}, {&automount, 1}, {&heli, 1},
                                                         {&matrix, 1},    {&zoomup, 1},    {&logger, 1}};
    for (const auto& c : cases) EXPECT_EQ(updateOnce(*c.first), c.second) << int(c.first->reportedKind);
    // The same camera again: the 0 above belonged to its first update alone.
    EXPECT_EQ(updateOnce(automatic), 1);
}

TEST_F(FreeCameraTest, TheSweepIsFastestPastTheNoseAndTail) {
    // e(v) = 90 (1.4285715 c - 0.557143 c^2 + 0.12857151 c^3), c = v / 90, mirrored per quarter.
    const std::pair<float, float> cases[] = {{0, 0},          {45, 53.196430f},   {90, 90},  {135, 126.80357f},
                                             {180, 180},      {225, 233.19643f},  {315, 306.80357f}};
    for (const auto& c : cases) EXPECT_NEAR(matrixSweepEase(c.first), c.second, 1e-3f) << c.first;
}

TEST_F(FreeCameraTest, TheMatrixSweepEndsAtItsBaseHeightAndStaysWithTheCar) {
    MatrixCamera matrix;
    matrix.setUp(view, 0.5f);
    for (int i = 0; i < 40; ++i) updateOnce(matrix);  // past its 30 frames
    // The car is 2 m long each way and 1.8 m wide: the camera's distance is then
    // sqrt(base^2 + (2 + 0.2 + extra)^2), whatever the sweep.
    float g = 2.2f + matrix.extraDistance;
    EXPECT_NEAR(matrix.distance, std::sqrt(matrix.baseHeight * matrix.baseHeight + g * g), 1e-4f);
    CameraStep step{&organization, nullptr, view, table};
    matrix.step(step);
    float before[3] = {matrix.eye[0], matrix.eye[1], matrix.eye[2]};
    // The arguments run x, z, height, yaw, so the eye must shift by 25 in x and -3 in z, with its
    // height unchanged.
    place(0, 25.0f, -3.0f, 0.5f, 0.0f);
    view.refresh();
    matrix.step(step);
    EXPECT_NEAR(matrix.eye[0] - before[0], 25.0f, 1e-3f);
    EXPECT_NEAR(matrix.eye[1] - before[1], 0.0f, 1e-3f);
    EXPECT_NEAR(matrix.eye[2] - before[2], -3.0f, 1e-3f);
}

TEST_F(FreeCameraTest, ARidingCameraMustCutWhereTheCourseCoversIt) {
    AutomountCamera automount;
    automount.setUp(view);
    struct Case {
        float lapDistance;
        int wish;
    };
    // The covered zone runs from 100 to 120. At 99.5 the wish is already 2, just before the zone
    // starts, and at 121 it is 0 again.
    const Case cases[] = {{50, 0}, {99.5f, 2}, {110, 2}, {121, 0}};
    for (const Case& c : cases) {
        cars[0]->courseDistance = c.lapDistance;
        view.refresh();
        updateOnce(automount);
        EXPECT_EQ(automount.cutWish(&organization, 0), c.wish) << c.lapDistance;
    }
}

TEST_F(FreeCameraTest, HelicopterCutWishesByModeAndHold) {
    HeliCamera heli;
    camtrackbuild::Set s;
    s.tracks.push_back(camtrackbuild::straightTrack(1000, 1100, 0, 0, 1));
    course.setTracks(s);
    view.init(&organization, &course, 0);
    uint32_t n = 0;
    const CameraTrackRecord* track = CameraTrack::tracks(course.tracks(), n);
    struct Case {
        float lapDistance;  // course position 1000 + this
        int mode, hold, replayMode;
        int wish;
    };
    // The track spans 1000 to 1100, so 50 lies on it and 150 past its end. Mode 3 wishes a cut
    // past the end even with hold left, while mode 2 does not. A hold of 0 brings the wish in each
    // mode, and a non-zero replay mode turns 2 into 1.
    const Case cases[] = {
        {50, 3, 10, 0, 0},  {150, 3, 10, 0, 2}, {150, 3, 10, 2, 1}, {50, 3, 0, 0, 2},
        {50, 1, 10, 0, 0},  {50, 1, 0, 0, 2},   {150, 2, 10, 0, 0}, {150, 2, 0, 1, 1},
    };
    for (const Case& c : cases) {
        heli.setUpTrack(view, -1, track);
        cars[0]->courseDistance = c.lapDistance;
        view.refresh();
        updateOnce(heli);
        // Set after the update, so that cutWish sees the case's values whatever the update left
        // there.
        heli.mode = c.mode;
        heli.holdTimer = c.hold;
        EXPECT_EQ(heli.cutWish(&organization, c.replayMode), c.wish)
            << c.lapDistance << " mode " << c.mode << " hold " << c.hold << " replay " << c.replayMode;
    }
}

}  // namespace
