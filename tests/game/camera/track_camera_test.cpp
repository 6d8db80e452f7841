// The designer camera along made-up track cameras, its eye and zoom checked at times and
// positions whose track parameters are worked out by hand.
#include "camera_race_fixture.h"

namespace {

// Lap 1000 m, end 3000 m, first start 0: two lap steps. Track 0 runs by time over 2 s, track 1
// by the subject's course position over 1000..1200 (lap step 1). Their position curves go from
// 10 to 20 and their look curves from 100 to 120 on every axis; the zoom is 2.
camtrackbuild::Set trackTestSet(float zoomMin = 1, float zoomMax = 3) {
    camtrackbuild::Set s;
    s.lapLength = 1000;
    s.endPosition = 3000;
    auto timed = camtrackbuild::straightTrack(0, 400, 10, 100, 2);
    timed.duration = 2.0f;
    auto placed = camtrackbuild::straightTrack(1000, 1200, 10, 100, 2);
    for (auto* t : {&timed, &placed}) {
        t->zoomMin = zoomMin;
        t->zoomMax = zoomMax;
    }
    s.tracks = {timed, placed};
    return s;
}

// The point as the view matrix sees it: row vector times the matrix.
void toCamera(const float* m, const float* p, float* out) {
    for (int j = 0; j < 3; ++j) out[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
}

class TrackCameraTest : public CameraRaceTest {
public:
    void SetUp() override {
        CameraRaceTest::SetUp();
        course.setTracks(trackTestSet());
        view.init(&organization, &course, 0);
        view.refresh();
        table.reset(&organization, &course);
    }
    const CameraTrackRecord* record(int i) {
        uint32_t n = 0;
        return CameraTrack::tracks(course.tracks(), n) + i;
    }
    void stepDesigner(int frames) {
        for (int i = 0; i < frames; ++i) {
            CameraStep step{&organization, nullptr, view, table};
            designer.step(step);
            view.keepPose();
        }
    }
    CameraView view;
    CarProgressTable table;
    DesignerCamera designer;
};

TEST_F(TrackCameraTest, ATimedTrackMovesTheEyeByFramesSinceItsSetUp) {
    designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
    struct Case {
        int frames;   // steps taken so far
        float eye;    // 10 + 10 t on every axis, t = frames / 120
        bool outOfRange;
    };
    const Case cases[] = {{30, 12.5f, false}, {60, 15.0f, false}, {120, 20.0f, false}, {150, 20.0f, true}};
    int done = 0;
    for (const Case& c : cases) {
        stepDesigner(c.frames - done);
        done = c.frames;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(designer.eye[k], c.eye, 1e-3f) << "after " << c.frames << " frames";
        EXPECT_EQ(designer.isOutOfRange() != 0, c.outOfRange) << c.frames;
    }
}

TEST_F(TrackCameraTest, APlacedTrackFollowsTheSubjectsCoursePosition) {
    designer.setUpTrack(view, -1, &course.tracks(), record(1), 1);
    struct Case {
        float lapDistance;  // course position 1000 + this; t = lapDistance / 200
        float eye;
    };
    const Case cases[] = {{50, 12.5f}, {150, 17.5f}, {0, 10.0f}};
    for (const Case& c : cases) {
        cars[0]->courseDistance = c.lapDistance;
        view.refresh();
        stepDesigner(1);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(designer.eye[k], c.eye, 1e-3f) << "at " << c.lapDistance;
    }
}

TEST_F(TrackCameraTest, TheViewLooksAtTheLookCurvesPointWithTheTracksZoom) {
    designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
    stepDesigner(60);  // t = 0.5: eye 15, look point 110 on every axis
    const float look[3] = {110, 110, 110};
    float c[3];
    toCamera(designer.view, look, c);
    EXPECT_NEAR(c[0], 0.0f, 1e-2f);
    EXPECT_NEAR(c[1], 0.0f, 1e-2f);
    EXPECT_NEAR(std::fabs(c[2]), 95.0f * std::sqrt(3.0f), 1e-2f);
    EXPECT_NEAR(designer.distance, 95.0f * std::sqrt(3.0f), 1e-2f);
    EXPECT_NEAR(designer.zoom, 2.0f, 1e-4f);
}

TEST_F(TrackCameraTest, ZoomLimitsTheWrongWayRoundAreReportedAndTheMinimumUsed) {
    course.setTracks(trackTestSet(2.5f, 1.0f));
    view.init(&organization, &course, 0);
    view.refresh();
    designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
    stepDesigner(1);
    intptr_t text = 0;
    ASSERT_EQ(organization.takeAndRemoveEvent(23, &text), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "ERROR : zoom min-max value");
    EXPECT_NEAR(designer.zoom, 2.5f, 1e-4f);
}

TEST_F(TrackCameraTest, TheFirstUpdateAfterASetUpIsACut) {
    designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
    stepDesigner(1);
    // The previous pose is the new one: nothing blends across the set-up.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(designer.previousEye[k], designer.eye[k]);
    stepDesigner(1);
    EXPECT_NE(designer.previousEye[0], designer.eye[0]);
}

// The zoom spring of a timed track (zoom 2, no blend running) kicked at its set-up: the first
// update starts it at the zoom moving at the kick; velocity += ((2 - value) x 30 - velocity x 10)
// / 60 within [-30, 10], value += velocity / 60. Without a kick the zoom stays 2.
TEST_F(TrackCameraTest, AZoomKickAtTheSetUpMovesTheZoomSpring) {
    struct Case {
        float kick;
        float zooms[3];  // after the first, second and third update
    };
    const Case cases[] = {
        {0.0f, {2.0f, 2.0f, 2.0f}},
        // v = -100 + 1000 / 60 -> -30, value 1.5; v = -30 + (15 + 300) / 60 = -24.75, value 1.0875.
        {-100.0f, {2.0f, 1.5f, 1.0875f}},
        // v = 60 - 600 / 60 -> 10 (the upper bound), value 2 + 1/6; v = 10 + (-5 - 100) / 60.
        {60.0f, {2.0f, 2.0f + 10.0f / 60.0f, 2.0f + 10.0f / 60.0f + (10.0f - 105.0f / 60.0f) / 60.0f}},
    };
    for (const Case& c : cases) {
        designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
        designer.zoomKick = c.kick;
        for (int n = 0; n < 3; ++n) {
            stepDesigner(1);
            EXPECT_NEAR(designer.zoom, c.zooms[n], 1e-4f) << "kick " << c.kick << ", update " << n + 1;
        }
    }
    // A set-up forgets a kick not yet taken.
    designer.zoomKick = -100.0f;
    designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
    stepDesigner(2);
    EXPECT_NEAR(designer.zoom, 2.0f, 1e-4f);
}

// A following track in replay camera modes 1 and 2 keeps a pair of cars in the picture: the angle
// between the two cars seen from the eye, a tenth more, plus the angle of 5 m at the look point's
// distance; zoomed 90 over that angle when it is wider than the track's halved wish allows, the
// halved wish when it is narrower, and 90 / 70 when either is wider than 70 degrees. Mode 0
// keeps the track's zoom.
TEST_F(TrackCameraTest, AFollowingTrackKeepsAPairInThePictureInReplayModesOneAndTwo) {
    camtrackbuild::Set set;
    set.lapLength = 1000;
    set.endPosition = 3000;
    auto follow = camtrackbuild::straightTrack(1000, 2000, 10, 100, 8);  // lap step 1
    follow.flags = 0x4;
    follow.zoomMin = 1;
    follow.zoomMax = 10;
    set.tracks = {follow};
    course.setTracks(set);
    struct Case {
        int mode;
        float second_x;  // where car 1 stands along the ground's x
        bool pair;
    };
    const Case cases[] = {{1, 10, true}, {2, 10, true}, {1, 1, true}, {1, 60, true}, {0, 10, true}, {1, 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << ", car 1 at " << c.second_x << (c.pair ? "" : ", one car"));
        place(1, c.second_x, 0.0f, 0.5f, 0.0f);
        view.init(&organization, &course, 0);
        if (c.pair) view.setTargetPair(0, 1, 0);
        view.mode = uint16_t(c.mode);
        view.refresh();
        designer.setUpTrack(view, -1, &course.tracks(), record(0), 0);
        stepDesigner(1);
        // The eye at t = 50 / 1000 (car 0 50 m into lap step 1) of the way from 10 to 20 on every
        // axis; the look point the target's raised by 0.4.
        const float eye[3] = {10.5f, 10.5f, 10.5f};
        const float look[3] = {view.look[0], view.look[1] + 0.4f, view.look[2]};
        const double u = std::sqrt(std::pow(look[0] - eye[0], 2) + std::pow(look[1] - eye[1], 2) +
                                   std::pow(look[2] - eye[2], 2));
        double expected = 8;
        if (c.pair && c.mode != 0) {
            const double pi = 3.14159265358979;
            auto yaw = [&](double x, double z) { return 180.0 - std::atan2(x - eye[0], z - eye[2]) * 180.0 / pi; };
            double between = std::fabs(yaw(0, 0) - yaw(c.second_x, 0));
            if (between > 180) between = 360 - between;
            const double m = between * 1.1 + std::atan2(5.0, u) * 180.0 / pi;
            expected = std::max(m, 90.0 / 4) > 70 ? 90.0 / 70 : m > 90.0 / 4 ? 90.0 / m : 4.0;
        }
        EXPECT_NEAR(designer.zoom, expected, 2e-4);
    }
}

TEST_F(TrackCameraTest, ProgressTableFoldsMovesAcrossTheLine) {
    cars[0]->courseDistance = 990;
    table.reset(&organization, &course);
    table.update(&organization, &course);
    EXPECT_EQ(table.progress(0), 1.0f);  // not valid before two frames
    cars[0]->courseDistance = 5;
    table.update(&organization, &course);
    EXPECT_NEAR(table.progress(0), 15.0f, 1e-3f);
    cars[0]->courseDistance = 995;
    table.update(&organization, &course);
    EXPECT_NEAR(table.progress(0), -10.0f, 1e-3f);
}

}  // namespace
