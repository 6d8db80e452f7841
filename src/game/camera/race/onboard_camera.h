// The player's own race camera and the near-car views of replays: the bumper and chase views
// and the views a car model's mount table places around the car, shaking with the road and the
// speed, with the view button and looking back.
#pragma once

#include <cstdint>

#include "files/settings/settings.h"
#include "game/camera/race/variable_camera.h"

// One record of a car model's mount table: the eye in the car's frame (stored negated), its
// angles in degrees and its zoom (1 / tan of half the field of view, 0 the camera's own).
struct CameraMountRecord {
    float x, y, z;
    float pitch, yaw, roll;
    float zoom;
    uint32_t flags;  // bit 1 outside the body, 2 fixed to the car, 3 selectable, 9 and up a class
    uint8_t rest[32];
};
static_assert(sizeof(CameraMountRecord) == 64, "camera mount record");

struct CameraMounts {
    const CameraMountRecord* records = nullptr;
    uint32_t count = 0;
};
// Where the cameras find a car's mount table; the car models register theirs.
using CameraMountSource = CameraMounts (*)(const RaceEntryCar* entry);
void setCameraMountSource(CameraMountSource source);
CameraMounts cameraMountsOf(const RaceEntryCar* entry);

// The view names the player sees when switching: "Bumper", then the table's names by index.
const char* onBoardViewName(int view);

// The sector class of a view looking along a yaw (degrees): bit 1 ahead, 2 behind, 4 and 8 the
// two sides, the diagonals two bits.
int onBoardSectorClass(float yaw);

class OnBoardCamera : public VariableCameraBase {
public:
    OnBoardCamera() : VariableCameraBase(kCameraOnBoard) {}
    explicit OnBoardCamera(uint8_t kind) : VariableCameraBase(kind) {}
    // Gives back its free-look and shake slots, which are kept by the camera's address.
    ~OnBoardCamera() override;

    void applyView() override;
    void reset(CameraView& view) override;
    int carVisibility() const override;
    int flags() const override { return 0; }
    void setFrustum(const CameraFrustum& window) override;
    int update(CameraStep& step) override;
    int onBoardViewKind() const override { return viewIndex; }
    int cutWish(RaceOrganization* organization, int) override { return leaveWish(organization) ? 2 : 0; }
    int viewDetail() const override { return rearMirror; }

    void setUp(const RaceEntryCar* entry);
    void follow(const CameraView& view);
    void selectView(int view);
    void stepView(int step, uint32_t mask);
    int selectViewByMask(int start, uint32_t mask, uint32_t required);
    void nextView();
    void restoreView(int code);
    // The saved view code: a custom camera n gives n + 63, a cockpit 2, else the view index.
    int viewCode() const { return customCamera > 0 ? customCamera + 63 : cockpitMode ? 2 : viewIndex; }
    void selectCustom(int n);
    // 0 none, 1 or 2 the cockpit shown (only in view 0).
    int cockpit() const { return viewIndex == 0 ? cockpitMode : 0; }
    // The name of the view shown, as the player sees it when switching.
    const char* shownName() const;
    bool hidesCar(RaceOrganization* organization, const RaceEntryCar* other) const;
    // The director's lists of car-model views (records 2 and up) with flags & flagMask non-zero
    // and every required flag: those whose sector class meets the class mask, and those whose
    // class is exactly the sector in which car `car` lies seen from the followed car.
    int candidateViews(int classMask, int* out, int capacity, uint32_t flagMask, uint32_t required) const;
    int candidateViewsFacing(RaceOrganization* organization, int car, int* out, int capacity, uint32_t flagMask,
                             uint32_t required) const;
    int recordCount() const { return int(mounts().count); }
    // The built-in view shown as a custom camera's settings would give it (the start of a new
    // custom camera made while it is shown): its reference point, type, offsets from that point,
    // direction, field of view and how firmly it follows each of the car's motions.
    custom_camera builtInView() const;
    bool leaveWish(RaceOrganization* organization) const;

    int32_t viewIndex = 0;
    float fieldOfView = 60.0f;
    uint8_t lookBack = 0;
    uint8_t outside = 0;
    uint8_t designerView = 0;
    uint8_t rearMirror = 0;
    JoltSpring carInput[2];
    omkstd::Random random{0x87654321u};
    WanderSpring wander[2];
    JoltSpring sway[2];
    float speedFactor = 0;
    const RaceEntryCar* followed = nullptr;
    int32_t followedCar = -1;
    int32_t cockpitMode = 0;   // 0 none, 1 cockpit, 2 second cockpit
    int32_t customCamera = 0;  // 0 none, else the custom camera's number

protected:
    CameraMounts mounts() const { return cameraMountsOf(followed); }
    // The course of the view, for the road under a view's eye.
    const CameraCourse* course_ = nullptr;
    void initSprings();
    void showName() const;
    // Turns the view by the look stick: about the car for the chase and custom views, in place
    // for the bumper and the cockpit.
    void lookAround(const CameraStep& s);
    bool customSetUp(const CameraCarPose& c);
};
