/*
 * Moves a show-room camera by damped motions and turns their positions into a projection and a
 * view. reset loads the preset of the camera's kind and must come first, since it also fills the
 * window that applyProjection reads. After that, update advances the motions one step and
 * applyView computes the eye from yaw, pitch and distance and loads the view. The setters place a
 * motion at once or change what it is pulled to.
 */
#include "game/menu/car/menu_car_camera.h"

#include <cmath>

#include "base/numbers/fast_math.h"
#include "game/gl/gl_matrix.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/framework/operator.h"

using kzqx_menu::Motion;
using kzqx_menu::springStep;

namespace {

// Words of a preset (value i is its word i + 4).
enum PresetValue {
    // Vectors take consecutive values from their first index: the look point is 52 to 54 and its
    // goal 56 to 58, with the stiffness following at 59.
    kLookX = 52, kLookGoalX = 56, kLookStiffness = 59, kLookDamping = 60,
    kPitch = 61, kYaw = 62, kDistance = 63,
    kPitchRate = 65, kYawRate = 66, kAngleDamping = 67, kDistanceGoal = 68, kDistanceStiffness = 69,
    kDistanceDamping = 70, kShiftX = 71, kShiftY = 72, kTiltX = 73, kTiltY = 74, kFieldOfView = 75,
};

// The other two members become 0, so a placed motion starts at rest.
void placeMotion(Motion& m, float position) { m = Motion{0, 0, position}; }

float wrapDegrees(float a) { return floatModulo(1, a, 360.0f); }

}  // namespace

// The pull grows with the distance to the goal: goal 10, position 4 and stiffness 0.5 add 3 to the
// acceleration. It has to be added before springStep for this step to use it.
void menuCameraPull(Motion& m, float goal, float stiffness, float damping) {
    m.acceleration += (goal - m.position) * stiffness;
    springStep(m, damping);
}

void MenuCarCamera::reset(const void* control) {
    // The assignment below wipes the whole object, so the two fields that choose the preset are
    // saved first. The shift and tilt stiffnesses are not reloaded and stay 0, which leaves those
    // motions without a pull.
    const int32_t keptKind = kind;
    const uint8_t* keptPresets = presets;
    *this = MenuCarCamera();
    kind = keptKind;
    presets = keptPresets;
    const uint8_t* block = presets ? presets : showroomPresets();
    const int slot = showroomPresetOf(kind);
    auto value = [block, slot](int v) { return showroomPresetFloat(block, v, slot); };

    for (int i = 0; i < 3; ++i) placeMotion(look[i], value(kLookX + i));
    lookGoal = {value(kLookGoalX), value(kLookGoalX + 1), value(kLookGoalX + 2), value(kLookStiffness),
                value(kLookDamping)};
    placeMotion(pitch, value(kPitch));
    placeMotion(yaw, value(kYaw));
    placeMotion(distance, value(kDistance));
    pitchRate = value(kPitchRate);
    yawRate = value(kYawRate);
    angleDamping = value(kAngleDamping);
    distanceGoal = value(kDistanceGoal);
    distanceStiffness = value(kDistanceStiffness);
    distanceDamping = value(kDistanceDamping);
    placeMotion(shift[0], value(kShiftX));
    placeMotion(shift[1], value(kShiftY));
    placeMotion(tilt[0], value(kTiltX));
    placeMotion(tilt[1], value(kTiltY));
    // Mirrors the view left to right: sideways values change sign and a yaw of 30 becomes 330,
    // turning the other way. Pitch, distance and the vertical values stay as they are.
    if (kind == 2) {
        look[0].position = -look[0].position;
        lookGoal.x = -lookGoal.x;
        yawRate = -yawRate;
        shift[0].position = -shift[0].position;
        shiftGoal[0] = -shiftGoal[0];
        tilt[1].position = -tilt[1].position;
        tiltGoal[1] = -tiltGoal[1];
        yaw.position = 360.0f - yaw.position;
    }
    // The field of view is in degrees, and half of it spans the half width of 320: 90 degrees give
    // a focal length of 320.
    const float focal = 320.0f / std::tan(value(kFieldOfView) * 0.5f * 0.017453292f);
    const float w[7] = {-320.0f, 320.0f, -224.0f, 224.0f, 0.1f, 1000.0f, focal};
    for (int i = 0; i < 7; ++i) window[i] = w[i];
    update(control);
}

void MenuCarCamera::update(const void*) {
    const float goal[3] = {lookGoal.x, lookGoal.y, lookGoal.z};
    for (int i = 0; i < 3; ++i) menuCameraPull(look[i], goal[i], lookGoal.stiffness, lookGoal.damping);
    menuCameraPull(distance, distanceGoal, distanceStiffness, distanceDamping);
    // Pitch and yaw have no goal. Their rate is added on each step, so the car keeps turning, and
    // the angle is wrapped after the step to keep it from growing without end.
    pitch.acceleration += pitchRate;
    springStep(pitch, angleDamping);
    pitch.position = wrapDegrees(pitch.position);
    yaw.acceleration += yawRate;
    springStep(yaw, angleDamping);
    yaw.position = wrapDegrees(yaw.position);
    for (int i = 0; i < 2; ++i) {
        menuCameraPull(shift[i], shiftGoal[i], shiftStiffness, shiftDamping);
        menuCameraPull(tilt[i], tiltGoal[i], tiltStiffness, tiltDamping);
    }
}

void MenuCarCamera::applyProjection() { rvgFrustum(window[0], window[1], window[2], window[3], window[4], window[5], window[6]); }

void MenuCarCamera::applyView() {
    rvgMatrixMode(0);
    // The eye: the orbit's angles turn the distance away from the car's origin.
    rvgLoadIdentity();
    // The matrix serves as scratch space here: it turns the point (0, 0, distance) into the eye,
    // so with both angles 0 the eye is straight out along z. It must be reset before the view is
    // built.
    rvgRotateY(yaw.position);
    rvgRotateX(pitch.position);
    const float out[4] = {0, 0, distance.position, 1};
    float e[4];
    rvgTransformVector(e, out);
    // The view: the screen-plane shift and the tilt turn the look-at view further.
    rvgLoadIdentity();
    rvgTranslate(shift[0].position, shift[1].position, 0);
    rvgRotateY(tilt[1].position);
    rvgRotateX(tilt[0].position);
    rvgLookAt(e[0], e[1], e[2], look[0].position, look[1].position, look[2].position, 0, 1, 0);
    // The eye motions are a result of the view, so this overwrites whatever setEye stored.
    for (int i = 0; i < 3; ++i) placeMotion(eye[i], e[i]);
}

void MenuCarCamera::setEye(float x, float y, float z) {
    placeMotion(eye[0], x);
    placeMotion(eye[1], y);
    placeMotion(eye[2], z);
}

// Jumps without a glide, but the next update pulls the point towards lookGoal again; to hold it
// there, set the goal as well.
void MenuCarCamera::setLookPoint(float x, float y, float z) {
    placeMotion(look[0], x);
    placeMotion(look[1], y);
    placeMotion(look[2], z);
}

void MenuCarCamera::setEyeGoal(float x, float y, float z, float stiffness, float damping) {
    eyeGoal = {x, y, z, stiffness, damping};
}

void MenuCarCamera::setLookGoal(float x, float y, float z, float stiffness, float damping) {
    lookGoal = {x, y, z, stiffness, damping};
}
