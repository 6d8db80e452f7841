// The cameras that place themselves at random around the subject car: a still camera beside or
// ahead of it, a camera riding with it (and the helicopter, which rides with a track camera's
// stretch), a sweep round it and a close, narrow view of one of its ends.
#pragma once

#include <cstdint>

#include "game/camera/race/track_cameras.h"

// A reset goes through setUp with a null course and a speed factor of 0, so setUp has to cope with
// both.
class AutomaticCamera : public VariableCameraBase {
public:
    AutomaticCamera() : VariableCameraBase(kCameraAutomatic) {}
    void reset(CameraView& view) override { setUp(view, nullptr, 0); }
    int update(CameraStep& step) override;
    void setUp(CameraView& view, const CameraCourse* course, float speedFactor);

    // The seed is fixed, so each new camera object starts the same sequence of random draws.
    omkstd::Random random{0x87654321u};
};

// The constructor that takes a kind is for derived cameras: HeliCamera passes its own through it.
class AutomountCamera : public VariableCameraBase {
public:
    AutomountCamera() : VariableCameraBase(kCameraMounted) {}
    explicit AutomountCamera(uint8_t kind) : VariableCameraBase(kind) {}
    void reset(CameraView& view) override { setUp(view); }
    int update(CameraStep& step) override;
    // The wish is 2 while covered is set and 0 otherwise; neither argument plays a part.
    int cutWish(RaceOrganization*, int) override { return covered ? 2 : 0; }
    int wantsNewCamera(RaceOrganization*, const CameraView& view) override { return view.subjectChanged; }
    void setUp(CameraView& view);

    omkstd::Random random{0x87654321u};
    float mountX = 0, mountZ = 0, height = 0, fieldOfView = 0;
    uint8_t covered = 0;
    WanderSpring wander[4];
};

// Inherits the mount fields, the wander springs and wantsNewCamera, so a change of subject still
// asks for a new camera; placing, updating and the cut wish are its own.
class HeliCamera : public AutomountCamera {
public:
    HeliCamera() : AutomountCamera(kCameraHeli) {}
    // Passes the same values the members start with, no track and a lap offset of -1, so
    // setUpTrack must accept a null track.
    void reset(CameraView& view) override { setUpTrack(view, -1, nullptr); }
    int update(CameraStep& step) override;
    int cutWish(RaceOrganization* organization, int replayMode) override;
    int shownLongEnough() const override { return showTimer < 1; }
    float blendTime() const override { return 1.0f; }
    void setUpTrack(CameraView& view, int lapOffset, const CameraTrackRecord* track);

    const CameraTrackRecord* track = nullptr;
    int32_t lapOffset = -1;
    float t = 0.5f;
};

// Registers under kCameraMounted, as AutomountCamera and ZoomupCamera do, so the kind alone does
// not tell the three apart.
class MatrixCamera : public VariableCameraBase {
public:
    MatrixCamera() : VariableCameraBase(kCameraMounted) {}
    void reset(CameraView& view) override { setUp(view, 0.0f); }
    int flags() const override { return 0x4000; }
    int isFixedToSubject() const override { return 1; }
    int update(CameraStep& step) override;
    int wantsNewCamera(RaceOrganization*, const CameraView& view) override { return view.subjectChanged; }
    float blendTime() const override { return 1.0f; }
    void setUp(CameraView& view, float duration);

    omkstd::Random random{0x87654321u};
    float extraDistance = 0, startAngle = 0, sweep = 0, direction = 1;
    float startSide = 0, endSide = 0, startDepth = 0, endDepth = 0;
    float baseHeight = 0, heightRange = 0, fieldOfView = 0;
    // Both start at the same small value above 0, so timeLeft / duration is defined and equals 1
    // even before setUp has run.
    float duration = 0.01f, timeLeft = 0.01f;
};

class ZoomupCamera : public VariableCameraBase {
public:
    ZoomupCamera() : VariableCameraBase(kCameraMounted) {}
    // Changes nothing: the framing fields stay 0, or keep their last values, until setUp is called
    // directly.
    void reset(CameraView&) override {}
    int flags() const override { return 0x4000; }
    int isFixedToSubject() const override { return 1; }
    int update(CameraStep& step) override;
    int wantsNewCamera(RaceOrganization*, const CameraView& view) override { return view.subjectChanged; }
    float blendTime() const override { return 1.0f; }
    void setUp(CameraView& view);

    omkstd::Random random{0x87654321u};
    float depth = 0, height = 0, side = 0, lookHeight = 0;
    WanderSpring wander[2];
    JoltSpring jolt[2];
};

// The matrix camera's ease of its sweep angle: fastest past the car's nose and tail.
float matrixSweepEase(float angle);
