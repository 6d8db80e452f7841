// What each kind of race camera answers the manager between its updates: whether the car is
// drawn, its marks, its on-board view, whether it wants a new camera, may be cut, has been shown
// long enough, is out of range, its view detail and how long the cut into it cross-fades. Each
// row is the camera's own rule written out; the cameras are made as the manager makes them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "game/camera/race/free_cameras.h"
#include "game/camera/race/track_cameras.h"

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

}  // namespace camera_kind_answers
