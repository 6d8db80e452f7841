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
