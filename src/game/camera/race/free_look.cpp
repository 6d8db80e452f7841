/*
 * Keeps a pair of look angles for each camera and turns finished view matrices by them. Both apply
 * functions take the same path: the stick moves the slot's targets, the smoothed angles follow,
 * the matrix is split into unit axes, scales and an eye, and it is written back turned. One moves
 * the eye round a pivot and can keep it off the ground, the other turns the view where it stands.
 * The angles advance by a fixed amount per call, so a camera should be applied once a step, and
 * its slot is found by its address until it is released.
 */
#include "game/camera/race/free_look.h"

#include <algorithm>
#include <cmath>

#include "base/numbers/fast_math.h"
#include "files/settings/settings.h"
#include "game/camera/race/camera_math.h"
#include "game/control/control_devices.h"

namespace {

constexpr float kFreeLookRadians = 0.017453292f;

// All angles are in degrees. The targets take the stick and the pull to the centre; yaw and pitch
// trail behind them.
struct LookSlot {
    const void* owner = nullptr;
    float yaw = 0, pitch = 0, targetYaw = 0, targetPitch = 0;
};
LookSlot g_look[16];

LookSlot& lookSlotOf(const void* camera) { return cameraSlotOf(g_look, camera); }

// Returns the targets towards the centre, adds the stick and smooths; false when both smoothed
// angles are 0.
bool stepAngles(LookSlot& s, float x, float y, float pitchLow, float pitchHigh) {
    const float q = fastExp(-0.03f);
    auto back = [q](float t) {
        // Loses about 3 % and then a flat 0.05 degrees a step: 10 becomes 9.70, then 9.65. The
        // flat part brings the target to exactly 0, which the snap of the smoothed angles below
        // waits for.
        t *= q;
        return t > 0.05f ? t - 0.05f : t < -0.05f ? t + 0.05f : 0.0f;
    };
    // Full stick adds 6 degrees of yaw a step and 3 of pitch. The pull would balance 6 degrees
    // only near 201, so a held stick does reach the 180 limit.
    s.targetYaw = std::clamp(back(s.targetYaw) + x * 360.0f / 60.0f, -180.0f, 180.0f);
    s.targetPitch = std::clamp(back(s.targetPitch) + y * 180.0f / 60.0f, pitchLow, pitchHigh);
    s.yaw += (s.targetYaw - s.yaw) * 0.35f;
    s.pitch += (s.targetPitch - s.pitch) * 0.35f;
    // Smoothing alone would only creep towards 0. The snap makes the angle exactly 0, so that the
    // caller can leave the matrix untouched.
    if (s.targetYaw == 0.0f && std::fabs(s.yaw) <= 0.05f) s.yaw = 0;
    if (s.targetPitch == 0.0f && std::fabs(s.pitch) <= 0.05f) s.pitch = 0;
    return s.yaw != 0.0f || s.pitch != 0.0f;
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// v in the basis {R, U, B} turned by pitch p about R, then yaw w about U (degrees).
void lookRotate(const float* v, const float* R, const float* U, const float* B, float p, float w, float* out) {
    float sp, cp, sw, cw;
    fastSinCos(p * kFreeLookRadians, &sp, &cp);
    fastSinCos(w * kFreeLookRadians, &sw, &cw);
    // The basis has to be orthonormal, since the dot products are used as coordinates. A vector
    // along B goes to U with p = 90 and to R with w = 90, so a positive pitch lifts an eye that
    // lies along B.
    const float a = dot3(v, R), b = dot3(v, U), d = dot3(v, B);
    const float b1 = cp * b + sp * d, d1 = cp * d - sp * b;
    const float a2 = cw * a + sw * d1, d2 = cw * d1 - sw * a;
    for (int k = 0; k < 3; ++k) out[k] = a2 * R[k] + b1 * U[k] + d2 * B[k];
}

struct ViewAxes {
    float axis[3][3], scale[3], eye[3];
};

// The axes are the rows of the matrix's upper 3x3 part. The translation holds minus the eye
// measured along each scaled axis, so dividing by the scale and summing along the axes gives the
// eye back. An axis of zero length or NaN fails the test, and the callers then leave the matrix as
// it was.
bool takeApart(const float* m, ViewAxes& v) {
    for (int i = 0; i < 3; ++i) {
        const float a[3] = {m[i], m[i + 4], m[i + 8]};
        v.scale[i] = std::sqrt(dot3(a, a));
        if (!(v.scale[i] > 0.0f)) return false;
        for (int k = 0; k < 3; ++k) v.axis[i][k] = a[k] / v.scale[i];
    }
    for (int k = 0; k < 3; ++k)
        v.eye[k] = -(v.axis[0][k] * m[12] / v.scale[0] + v.axis[1][k] * m[13] / v.scale[1] + v.axis[2][k] * m[14] / v.scale[2]);
    return true;
}

// Writes the three axes turned by (p, w) in the basis, scaled back, and the translation of the eye.
void rebuild(float* m, const ViewAxes& v, const float* R, const float* U, const float* B, float p, float w, const float* eye) {
    for (int i = 0; i < 3; ++i) {
        float turned[3];
        lookRotate(v.axis[i], R, U, B, p, w, turned);
        for (int k = 0; k < 3; ++k) m[i + 4 * k] = turned[k] * v.scale[i];
    }
    // Has to follow the loop above, as the translation is measured along the new, scaled axes.
    for (int i = 0; i < 3; ++i) {
        const float a[3] = {m[i], m[i + 4], m[i + 8]};
        m[12 + i] = -dot3(a, eye);
    }
}

}  // namespace

float freelook_setting() { return float(settings_chase_angle()); }

float freelook_curve(float v) {
    v = std::clamp(v, -1.0f, 1.0f);
    const float a = std::fabs(v);
    if (a <= 0.15f) return 0;
    // Rises from 0 at the edge of the dead zone to 1 at full travel: an input of 0.575, half of
    // what is left, gives only about 0.18.
    const float r = (std::exp(3.0f * (a - 0.15f) / 0.85f) - 1.0f) / (std::exp(3.0f) - 1.0f);
    return v < 0 ? -r : r;
}

void freelook_read_stick(int port, bool wheel, bool xSkip, bool ySkip, float* x, float* y) {
    float ax = 0, ay = 0;
    const ControlDevices& devices = control_devices();
    // Without a reader for the camera axes both values stay 0 and the view springs back to the
    // centre.
    if (devices.padCameraAxes) devices.padCameraAxes(port, wheel, xSkip, ySkip, &ax, &ay);
    *x = -freelook_curve(ax);
    *y = -freelook_curve(ay);
}

void freelook_apply(const void* camera, float* m, const float* pivot, float x, float y, FreeLookGround ground,
                    const void* groundData, float defaultGround, float c, bool keepAxis) {
    LookSlot& s = lookSlotOf(camera);
    // The limits are shifted by the base pitch so that the sum stays within L either way: with c =
    // 10 the stick's pitch runs from -55 to 35 and the total from -45 to 45.
    const float L = std::max(45.0f, std::fabs(c));
    // The angles are stepped in any case. A base pitch other than 0 must still be applied when
    // they are centred.
    if (!stepAngles(s, x, y, -L - c, L - c) && c == 0.0f) return;
    ViewAxes v;
    if (!takeApart(m, v)) return;
    float R[3], U[3], B[3], p2[3], o[3];
    // Keeps U pointing upwards when the view is upside down, so that yaw does not reverse.
    const float upSign = v.axis[1][1] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k) {
        R[k] = v.axis[0][k];
        U[k] = v.axis[1][k] * upSign;
    }
    const float fromPivot[3] = {v.eye[0] - pivot[0], v.eye[1] - pivot[1], v.eye[2] - pivot[2]};
    // Points B from the pivot towards the eye, so a positive pitch raises the eye on either side
    // of the pivot; keepAxis leaves the view's own direction.
    const float backSign = !keepAxis && dot3(v.axis[2], fromPivot) < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k) {
        B[k] = v.axis[2][k] * backSign;
        p2[k] = pivot[k] + 0.5f * U[k];
        o[k] = v.eye[k] - p2[k];
    }
    auto eyeAt = [&](float pitch, float* out) {
        float turned[3];
        lookRotate(o, R, U, B, pitch, s.yaw, turned);
        for (int k = 0; k < 3; ++k) out[k] = p2[k] + turned[k];
    };
    // Where the ground function finds no road, the default height takes its place.
    auto good = [&](float pitch) {
        float e[3], h = defaultGround;
        eyeAt(pitch, e);
        if (!ground(groundData, e[0], e[1], e[2], &h)) h = defaultGround;
        return e[1] >= h + 0.3f;
    };
    float p = s.pitch + c;
    if (p < 0.0f && ground && !good(p)) {
        // The lowest good pitch between p and 0.
        float bad = p, ok = 0.0f;
        // Pitch 0 is taken as good without a test. Twelve halvings narrow a range of 45 degrees to
        // about 0.01, and ok holds the last pitch that passed.
        for (int i = 0; i < 12; ++i) {
            const float mid = (bad + ok) * 0.5f;
            if (good(mid))
                ok = mid;
            else
                bad = mid;
        }
        p = ok;
        // Writes the limit back into the slot. Otherwise the stored angles would stay below the
        // ground and the stick would first have to undo that hidden part.
        if (s.pitch < p - c) {
            s.pitch = p - c;
            if (s.targetPitch < s.pitch) s.targetPitch = s.pitch;
        }
    }
    float eye[3];
    eyeAt(p, eye);
    rebuild(m, v, R, U, B, p, s.yaw, eye);
}

void freelook_apply_rear(const void* camera, float* m, float x, float y) {
    LookSlot& s = lookSlotOf(camera);
    // No base pitch here, so centred angles leave the matrix exactly as it came.
    if (!stepAngles(s, x, y, -60.0f, 60.0f)) return;
    ViewAxes v;
    if (!takeApart(m, v)) return;
    float U[3];
    const float upSign = v.axis[1][1] < 0 ? -1.0f : 1.0f;
    for (int k = 0; k < 3; ++k) U[k] = v.axis[1][k] * upSign;
    const float eye[3] = {v.eye[0], v.eye[1], v.eye[2]};
    rebuild(m, v, v.axis[0], U, v.axis[2], s.pitch, s.yaw, eye);
}

void freelook_release(const void* camera) {
    // An empty slot has no owner, so a later camera at the same address does not take over old
    // angles.
    for (LookSlot& s : g_look)
        if (s.owner == camera) s = LookSlot{};
}

void freelook_angles(const void* camera, float out[4]) {
    LookSlot& s = lookSlotOf(camera);
    out[0] = s.yaw, out[1] = s.pitch, out[2] = s.targetYaw, out[3] = s.targetPitch;
}
