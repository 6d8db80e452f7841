// The cameras that follow the course's camera tracks: the designer camera (replays, demos and
// the television views), the pass-line and starting cameras on the start track, and the data
// logger's camera behind the car.
#pragma once

#include <cstdint>

#include "game/camera/race/onboard_camera.h"

// A track camera with the set whose curves it reads.
struct CameraTrackRef {
    // Either pointer may be null, and curves then read as 0. The record has to come from this very
    // set, because its curve offsets are resolved against the set's data.
    const CameraTrackSet* set = nullptr;
    const CameraTrackRecord* record = nullptr;
    float curve(int which, float t) const {
        return set && record ? curveValue(CameraTrack::curve(*set, *record, which), t) : 0.0f;
    }
};

// Track kind 3 makes this an on-board view: car visibility and view kind then come from the
// on-board side. Other kinds report visibility 3, which cameraViewDistanceClass puts in class 2,
// and view kind -1.
class DesignerCamera : public OnBoardCamera {
public:
    DesignerCamera() : OnBoardCamera(kCameraDesigner) {}

    void reset(CameraView& view) override { OnBoardCamera::reset(view); }
    int carVisibility() const override { return trackKind == 3 ? OnBoardCamera::carVisibility() : 3; }
    int flags() const override { return marks; }
    void setFrustum(const CameraFrustum& window) override;
    // Answering 0 tells step() of a cut; it then copies the new pose over the previous one, so the
    // two do not differ across the jump.
    int update(CameraStep& step) override;
    int onBoardViewKind() const override { return trackKind == 3 ? viewIndex : -1; }
    int isFixedToSubject() const override { return trackKind != 3; }
    int cutWish(RaceOrganization* organization, int replayMode) override;
    int wantsNewCamera(RaceOrganization* organization, const CameraView& view) override;
    // step() lowers showTimer once a frame, before update, and stops at 0, so a timer set to 3 and
    // then left alone turns this true on the third step.
    int shownLongEnough() const override { return showTimer < 1; }
    int isSettled() const override { return settled; }
    int isOutOfRange() const override { return outOfRange; }
    int viewDetail() const override { return 0; }
    float blendTime() const override;
    int switchedToOnBoard() const override { return switched; }

    void setUpTrack(CameraView& view, int lapOffset, const CameraTrackSet* set, const CameraTrackRecord* track,
                    int index);
    void switchToOnBoard(CameraView& view);
    float trackPosition(const CameraView& view) const;

    CameraTrackRef track;
    int32_t lapOffset = -1;
    int32_t lapAtSetUp = 0;
    int32_t trackKind = 0;
    uint32_t trackFlags = 0;
    float t = 0;
    uint8_t outOfRange = 0, reversing = 0, onBoard = 0, switched = 0;
    int32_t settled = 1, settleCounter = 120;
    CameraRotDamper yawDamper, pitchDamper;
    float zoomValue = 0, zoomVelocity = 0;
    float zoomKick = 0;  // the zoom spring's velocity at the first update after a set-up
    NoiseGenerator panNoise;
    float wobble = 0, wobbleVelocity = 0;
    float pitchOffset = 0, yawOffset = 0, fixedZoom = 1;
    uint8_t pitchOverride = 0, yawOverride = 0, zoomOverride = 0;
    int16_t trackIndex = 0;
    float pitchAngle = 0, yawAngle = 0;
};

class PasslineCamera : public VariableCameraBase {
public:
    PasslineCamera() : VariableCameraBase(kCameraDesigner) {}
    explicit PasslineCamera(uint8_t kind) : VariableCameraBase(kind) {}

    // There is no course to hand over here, so setUp has to accept a null one.
    void reset(CameraView& view) override { setUp(view, nullptr); }
    int update(CameraStep& step) override;
    void setUp(CameraView& view, const CameraCourse* course);

    CameraTrackRef track;
    float parameter = 0;
};

// Shares the pass-line camera's set-up, track and parameter; only the kind and the per-frame
// update differ.
class StartingCamera : public PasslineCamera {
public:
    StartingCamera() : PasslineCamera(kCameraStarting) {}
    int update(CameraStep& step) override;
};

// Passes the on-board kind, yet reports visibility 2, the chase view's, and leaves onBoardViewKind
// at the base's -1.
class LoggerCamera : public VariableCameraBase {
public:
    LoggerCamera() : VariableCameraBase(kCameraOnBoard) {}
    void reset(CameraView& view) override;
    int carVisibility() const override { return 2; }
    int isFixedToSubject() const override { return 1; }
    int update(CameraStep& step) override;

    float height = 5, back = 10, pitch = 20;
};
