// What each kind of race camera answers the manager between its updates: whether the car is
// drawn, its marks, its on-board view, whether it wants a new camera, may be cut, has been shown
// long enough, is out of range, its view detail and how long the cut into it cross-fades. Each
// row is the camera's own rule written out; the cameras are made as the manager makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "../dynamics/game_fp_mode.h"
#include "game/camera/race/free_cameras.h"
#include "game/camera/race/track_cameras.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "support/log_capture.h"

namespace camera_kind_answers {

struct Answers {
    int carVisibility, flags, onBoardViewKind, fixedToSubject, wantsNew, cutWish, shownLongEnough, outOfRange,
        viewDetail;
    float blendTime;
};

// A camera in a known state: marks 0x12, its subject just changed. The answers a row gives as -1
// (the designer camera's and the helicopter's, which read the race) are not asked.
Answers answersOf(VariableCameraBase& camera, const Answers& want) {
    camera.marks = 0x12;
    CameraView view;
    view.subjectChanged = 1;
    Answers got{camera.carVisibility(),    camera.flags(),
                camera.onBoardViewKind(),  camera.isFixedToSubject(),
                -1,                        -1,
                camera.shownLongEnough(),  camera.isOutOfRange(),
                camera.viewDetail(),       camera.blendTime()};
    if (want.wantsNew >= 0) got.wantsNew = camera.wantsNewCamera(nullptr, view);
    if (want.cutWish >= 0) got.cutWish = camera.cutWish(nullptr, 0);
    return got;
}

TEST(CameraKindAnswers, EachKindAnswersByItsOwnRule) {
    const struct {
        const char* kind;
        std::unique_ptr<VariableCameraBase> (*make)();
        Answers want;
    } cases[] = {
        // carVisibility, flags, onBoardViewKind, fixed, wantsNew, cutWish, shown, outOfRange, detail, blend
        {"automatic", [] { return std::unique_ptr<VariableCameraBase>(new AutomaticCamera); },
         {3, 0x12, -1, 0, 0, 0, 1, 0, 0, 0.0f}},
        {"riding (auto-mount)", [] { return std::unique_ptr<VariableCameraBase>(new AutomountCamera); },
         {3, 0x12, -1, 0, 1, 0, 1, 0, 0, 0.0f}},
        {"helicopter", [] { return std::unique_ptr<VariableCameraBase>(new HeliCamera); },
         {3, 0x12, -1, 0, 1, -1, 1, 0, 0, 1.0f}},
        {"matrix", [] { return std::unique_ptr<VariableCameraBase>(new MatrixCamera); },
         {3, 0x4000, -1, 1, 1, 0, 1, 0, 0, 1.0f}},
        {"zoom-up", [] { return std::unique_ptr<VariableCameraBase>(new ZoomupCamera); },
         {3, 0x4000, -1, 1, 1, 0, 1, 0, 0, 1.0f}},
        {"pass-line", [] { return std::unique_ptr<VariableCameraBase>(new PasslineCamera); },
         {3, 0x12, -1, 0, 0, 0, 1, 0, 0, 0.0f}},
        {"starting", [] { return std::unique_ptr<VariableCameraBase>(new StartingCamera); },
         {3, 0x12, -1, 0, 0, 0, 1, 0, 0, 0.0f}},
        {"data logger", [] { return std::unique_ptr<VariableCameraBase>(new LoggerCamera); },
         {2, 0x12, -1, 1, 0, 0, 1, 0, 0, 0.0f}},
        // The designer camera without a track camera: a fixed track camera's answers.
        {"designer, no track camera", [] { return std::unique_ptr<VariableCameraBase>(new DesignerCamera); },
         {3, 0x12, -1, 1, -1, -1, 1, 0, 0, 0.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        std::unique_ptr<VariableCameraBase> camera = c.make();
        const Answers got = answersOf(*camera, c.want);
        EXPECT_EQ(got.carVisibility, c.want.carVisibility);
        EXPECT_EQ(got.flags, c.want.flags);
        EXPECT_EQ(got.onBoardViewKind, c.want.onBoardViewKind);
        EXPECT_EQ(got.fixedToSubject, c.want.fixedToSubject);
        EXPECT_EQ(got.wantsNew, c.want.wantsNew);
        EXPECT_EQ(got.cutWish, c.want.cutWish);
        EXPECT_EQ(got.shownLongEnough, c.want.shownLongEnough);
        EXPECT_EQ(got.outOfRange, c.want.outOfRange);
        EXPECT_EQ(got.viewDetail, c.want.viewDetail);
        EXPECT_FLOAT_EQ(got.blendTime, c.want.blendTime);
    }
}

// The riding camera must be cut once the course covers it; the helicopter and the designer camera
// have been shown long enough once their show timer is below 1.
TEST(CameraKindAnswers, CoveredRidingCamerasMustBeCutAndShowTimersEndTheirShowing) {
    AutomountCamera riding;
    EXPECT_EQ(riding.cutWish(nullptr, 0), 0);
    riding.covered = 1;
    EXPECT_EQ(riding.cutWish(nullptr, 0), 2);

    HeliCamera heli;
    DesignerCamera designer;
    VariableCameraBase* const timed[] = {&heli, &designer};
    for (VariableCameraBase* camera : timed) {
        for (const auto& [timer, shown] : {std::pair{5, 0}, std::pair{1, 0}, std::pair{0, 1}, std::pair{-3, 1}}) {
            camera->showTimer = timer;
            EXPECT_EQ(camera->shownLongEnough(), shown) << "show timer " << timer;
        }
    }
}

// The designer camera on a track camera: on its on-board kind (3) it answers as the on-board
// camera (no car drawn from the bumper, the chase view's 2, its view kind) and cross-fades 1 s into
// it; on the other kinds it draws every car, has no on-board view and fades for the track
// camera's own blend time. Its out-of-range flag is its answer.
TEST(CameraKindAnswers, TheDesignerCameraAnswersAsItsTrackCameraKindSays) {
    CameraTrackRecord record{};
    record.blendTime = 2.5f;
    const struct {
        const char* what;
        int trackKind, viewIndex;
        int carVisibility, onBoardViewKind, fixed;
        float blend;
    } cases[] = {
        {"on-board kind, bumper view", 3, 0, 0, 0, 0, 1.0f},
        {"on-board kind, chase view", 3, 1, 2, 1, 0, 1.0f},
        {"a fixed track camera", 0, 1, 3, -1, 1, 2.5f},
        {"a track camera onto the on-board view", 1, 0, 3, -1, 1, 2.5f},
        {"on-board with the track's zoom", 2, 0, 3, -1, 1, 2.5f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DesignerCamera designer;
        designer.track.record = &record;
        designer.trackKind = c.trackKind;
        designer.viewIndex = c.viewIndex;
        EXPECT_EQ(designer.carVisibility(), c.carVisibility);
        EXPECT_EQ(designer.onBoardViewKind(), c.onBoardViewKind);
        EXPECT_EQ(designer.isFixedToSubject(), c.fixed);
        EXPECT_FLOAT_EQ(designer.blendTime(), c.blend);
        EXPECT_EQ(designer.isOutOfRange(), 0);
        designer.outOfRange = 1;
        EXPECT_EQ(designer.isOutOfRange(), 1);
    }
}

// A race camera that keeps every rule of the common race camera (only its reset is its own).
class PlainRaceCamera : public VariableCameraBase {
public:
    PlainRaceCamera() : VariableCameraBase(kCameraAutomatic) {}
    void reset(CameraView&) override {}
};

// A camera hands out its matrices as its own hooks applied to the identity, the matrix stack left
// as it was: the root camera has no hooks (both identities, its eye at the origin); a race
// camera's view matrix is its view, its projection still the identity.
TEST(CameraInterfaces, TheMatricesACameraHandsOutAreItsHooksOnTheIdentity) {
    GameFpMode fp;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A turn of 90 degrees about y and a shift: the view of an eye at (3, 4, 5).
    const float turned[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, -5, -4, 3, 1};
    const float onStack[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 7, 8, 9, 1};
    CameraBase root;
    PlainRaceCamera race;
    for (int i = 0; i < 16; ++i) race.view[i] = turned[i];
    EXPECT_EQ(root.eyeX(), 0.0f);
    EXPECT_EQ(root.eyeY(), 0.0f);
    EXPECT_EQ(root.eyeZ(), 0.0f);
    const struct {
        const char* what;
        CameraBase* camera;
        bool projection;
        const float* expected;
    } cases[] = {
        {"root, view", &root, false, identity},
        {"root, projection", &root, true, identity},
        {"race camera, view", &race, false, turned},
        {"race camera, projection", &race, true, identity},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        rvgMatrixMode(0);
        rvgLoadMatrix(onStack);
        float out[16];
        if (c.projection)
            c.camera->getProjectionMatrix(out);
        else
            c.camera->getViewMatrix(out);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], c.expected[i]) << i;
        float after[16];
        rvgGetMatrix(after);
        for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], onStack[i]) << "the stack, " << i;
    }
    rvgLoadIdentity();
}

// The common race camera's projection: the frustum of the window with its focal distance as it
// is, and the texture detail of the default zoom (-256 x log2 1.428148, cut to an integer). A
// camera kind without an update of its own says so in the log and moves on.
TEST(CameraInterfaces, TheCommonRaceCamerasFrustumUpdateAndView) {
    GameFpMode fp;
    PlainRaceCamera camera;
    const CameraFrustum windows[] = {
        {},                                          // the full screen
        {-320, 0, 224, -224, 0.5f, 400.0f, 160.0f},  // the left half of a split screen
    };
    for (const CameraFrustum& w : windows) {
        SCOPED_TRACE(testing::Message() << w.left << " " << w.right << " " << w.focal);
        rvgMatrixMode(1);
        rvgLoadIdentity();
        rvgContext.texLodBase = 0;
        camera.setFrustum(w);
        float p[16];
        rvgGetMatrix(p);
        const double width = double(w.right) - w.left, height = double(w.top) - w.bottom;
        const double n = w.nearPlane, f = w.farPlane;
        const double expected[16] = {2 * w.focal / width, 0, 0, 0,
                                     0, 2 * w.focal / height, 0, 0,
                                     (double(w.left) + w.right) / width, (double(w.top) + w.bottom) / height, -(n + f) / (f - n), -1,
                                     0, 0, -2 * n * f / (f - n), 0};
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(p[i], expected[i], 1e-5 * (1 + std::fabs(expected[i]))) << i;
        EXPECT_EQ(rvgContext.texLodBase, int(std::trunc(-256.0 * std::log2(1.428148))));
        rvgLoadIdentity();
        rvgMatrixMode(0);
    }
    // Its view hook multiplies the current matrix by its view.
    for (int i = 0; i < 16; ++i) camera.view[i] = i % 5 == 0 ? 1.0f : 0.0f;
    camera.view[12] = -2, camera.view[13] = 6;
    rvgLoadIdentity();
    camera.applyView();
    float m[16];
    rvgGetMatrix(m);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(m[i], camera.view[i]) << i;
    rvgLoadIdentity();

    LogCapture log;
    CameraView view;
    CarProgressTable table;
    CameraStep step{nullptr, nullptr, view, table};
    EXPECT_EQ(camera.update(step), 1) << "a continuous motion";
    EXPECT_TRUE(log.contains("---- not defined  camera update")) << log.text();
}

// The set-up a reset gives: the designer camera is the on-board camera reset (its first view, its
// 60-degree field of view: zoom 1 / tan 30 degrees, distance 100); the pass-line camera is set up
// without a course (no track, the default zoom, its parameter at the start).
TEST(CameraKindAnswers, AResetPutsTheDesignerAndPassLineCamerasBackToTheirStart) {
    GameFpMode fp;
    CameraView view;
    DesignerCamera designer;
    designer.viewIndex = 1;
    designer.scale = 3, designer.zoom = 9, designer.roll = 0.5f, designer.distance = 7, designer.started = 1;
    designer.reset(view);
    EXPECT_EQ(designer.viewIndex, 0);
    EXPECT_FLOAT_EQ(designer.scale, 1.0f);
    EXPECT_NEAR(designer.zoom, 1.0 / std::tan(std::atan(1.0) * 4 / 6), 1e-5);
    EXPECT_EQ(designer.roll, 0.0f);
    EXPECT_EQ(designer.distance, 100.0f);
    EXPECT_EQ(designer.started, 0);

    PasslineCamera passline;
    CameraTrackRecord record{};
    passline.track.record = &record;
    passline.scale = 3, passline.zoom = 9, passline.parameter = 0.7f, passline.started = 1;
    passline.reset(view);
    EXPECT_EQ(passline.track.record, nullptr);
    EXPECT_FLOAT_EQ(passline.scale, 1.0f);
    EXPECT_FLOAT_EQ(passline.zoom, 1.428148f);
    EXPECT_EQ(passline.parameter, 0.0f);
    EXPECT_EQ(passline.started, 0);
}

}  // namespace camera_kind_answers
