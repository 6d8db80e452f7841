// The interfaces of every camera and the pose every race camera publishes: view matrix, eye,
// zoom and distance with last frame's copies, the per-frame step and the projection.
#pragma once

#include <cstdint>

#include "game/camera/race/camera_view.h"

class RaceOrganization;

// What drives a view's buttons: the race's play mode (0 live, 1 replay or data logger, 2 demo)
// and this frame's pressed and held buttons.
class CameraControl {
public:
    virtual ~CameraControl() = default;
    virtual int playMode() const = 0;
    virtual uint32_t pressed() const = 0;
    virtual uint32_t held() const = 0;
    // The look stick (after its response curve), for the free look; none by default.
    virtual void lookStick(float* x, float* y) const { *x = *y = 0; }
    // The player's port whose pad works the view.
    virtual int port() const { return 0; }
};

// A control that carries only the race's play mode: what a race gives its first view until its
// input hands the player's buttons over.
class CameraPlayModeControl : public CameraControl {
public:
    int playMode() const override { return mode; }
    uint32_t pressed() const override { return 0; }
    uint32_t held() const override { return 0; }
    int mode = 0;
};

// The view window: the screen window, the planes and the focal distance.
struct CameraFrustum {
    float left = -320, right = 320, top = 224, bottom = -224;
    float nearPlane = 0.1f, farPlane = 750.0f, focal = 320.0f;
};

class CameraBase {
public:
    virtual ~CameraBase() = default;
    virtual void applyProjection() {}
    virtual void applyView() {}
    virtual float eyeX() const { return 0.0f; }
    virtual float eyeY() const { return 0.0f; }
    virtual float eyeZ() const { return 0.0f; }
    // The matrix the hook builds from the identity; the matrix stack is left as it was.
    virtual void getProjectionMatrix(float* out);
    virtual void getViewMatrix(float* out);
};

// Camera kinds as the manager reports them.
enum CameraKind : uint8_t {
    kCameraOnBoard = 0,
    kCameraDesigner = 1,
    kCameraStarting = 3,
    kCameraAutomatic = 4,
    kCameraMounted = 5,
    kCameraHeli = 6,
};

constexpr float kCameraDefaultZoom = 1.428148f;  // a 70-degree field of view

// The step context of a race camera.
struct CameraStep {
    RaceOrganization* organization;
    const CameraControl* control;
    CameraView& view;
    CarProgressTable& table;
};

class VariableCameraBase : public CameraBase {
public:
    explicit VariableCameraBase(uint8_t kind) : reportedKind(kind), classKind(kind) {}

    void applyView() override;
    float eyeX() const override { return eye[0]; }
    float eyeY() const override { return eye[1]; }
    float eyeZ() const override { return eye[2]; }

    virtual void reset(CameraView& view) = 0;
    virtual int carVisibility() const { return 3; }
    virtual int flags() const { return marks; }
    virtual void setFrustum(const CameraFrustum& window);
    // 1 when the motion is continuous, 0 at a cut.
    virtual int update(CameraStep& step);
    virtual int onBoardViewKind() const { return -1; }
    virtual int isFixedToSubject() const { return 0; }
    // 0 keep, 1 may cut, 2 must cut.
    virtual int cutWish(RaceOrganization*, int) { return 0; }
    virtual int wantsNewCamera(RaceOrganization*, const CameraView&) { return 0; }
    virtual int shownLongEnough() const { return 1; }
    virtual int isSettled() const { return 1; }
    virtual int isOutOfRange() const { return 0; }
    virtual int viewDetail() const { return 0; }
    virtual float blendTime() const { return 0.0f; }
    virtual int switchedToOnBoard() const { return 0; }

    void step(CameraStep& step);

    uint8_t reportedKind;
    uint8_t classKind;
    uint16_t marks = 0;
    float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float scale = 1, previousScale = 1;
    float zoom = kCameraDefaultZoom, previousZoom = kCameraDefaultZoom;
    float eye[4] = {0, 0, 0, 1}, previousEye[4] = {0, 0, 0, 1};
    float distance = 100, previousDistance = 100;
    int32_t continuity = 0;
    int32_t started = 0;
    int32_t frames = 0;
    float roll = 0;
    int32_t mode = 0;
    int32_t holdTimer = 0;
    int32_t showTimer = 0;
    float zoomMultiplier = 1;

protected:
    // Runs the builder on the identity with the matrix stack kept, and takes the result as the
    // view matrix; the console did it with interrupts off so that nothing drew in between.
    template <class Build>
    void buildView(Build build);
    void keepPrevious();
    static void textureDetail(float zoom);
};

void cameraMatrixBegin();
void cameraMatrixEnd(float* out);

template <class Build>
void VariableCameraBase::buildView(Build build) {
    cameraMatrixBegin();
    build();
    cameraMatrixEnd(view);
}
