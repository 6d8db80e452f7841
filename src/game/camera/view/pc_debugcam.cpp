/*
 * Replaces the picture of view 0 with one flown by the player, keeping the whole camera in the
 * shared object g. Its state goes from off to armed in debugcam_update, from armed to flying once
 * debugcam_take_over has captured a usable view matrix, and back to off when the camera is
 * switched off or reset. While flying, the controls change yaw, pitch, speed and position; the
 * view matrix, projection, road height and listener are derived from those.
 */
#include "game/camera/view/pc_debugcam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numbers/fast_math.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/frame_step.h"
#include "devices/window/debug_camera.h"
#include "files/settings/settings.h"
#include "game/camera/view/view_settings.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_texture.h"
#include "kernel/vblank.h"

namespace {

constexpr float kDegrees = 57.29577951f;
constexpr float kRadians = 0.017453292f;
// How far the listener may stand from the position noted at the last race step.
constexpr float kListenerReach = 4.9717503f;

struct Camera {
    DebugCamState s{0, {0, 0, 0}, 0, 0, 1, 1, {1, 1, 1}, 0, 15.0f, false, 0, 0};
    float captured[16] = {};
    float lastX = 0, lastZ = 0, lastY = 0;
    double lastTime = 0;
    const void* heldCamera = nullptr;
    int heldValue = 0;
    bool holding = false;
    bool used = false;
    bool remembered = false;
    float rememberedPosition[3] = {};
    double rememberedTime = 0;
};
Camera g;

struct Axes {
    float f[3], r[3], u[3];
};

// With yaw 0, pitch 0 and both signs 1, forward is +z, right is +x and up comes out as (0, -1, 0),
// the cross product of right and forward. yawSign therefore flips right and up together, upSign up
// alone.
Axes axesOf(float yaw, float pitch, float yawSign, float upSign) {
    float sy, cy, sp, cp;
    fastSinCos(yaw * kRadians, &sy, &cy);
    fastSinCos(pitch * kRadians, &sp, &cp);
    Axes a{{sy * cp, sp, cy * cp}, {cy * yawSign, 0, -sy * yawSign}, {}};
    a.u[0] = (a.r[1] * a.f[2] - a.r[2] * a.f[1]) * upSign;
    a.u[1] = (a.r[2] * a.f[0] - a.r[0] * a.f[2]) * upSign;
    a.u[2] = (a.r[0] * a.f[1] - a.r[1] * a.f[0]) * upSign;
    return a;
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

float wrap180(float a) {
    if (a > 180.0f) a -= 360.0f;
    if (a < -180.0f) a += 360.0f;
    return a;
}

bool flying(int view) { return debugcam_in_control(view) && g.s.state == 2; }

void notice(const char* english, float value) {
    char text[128];
    std::snprintf(text, sizeof text, ui_text_tr(english), double(value));
    debug_camera_notice(text, 1.0);
}

// Splits the matrix into three axes, the rows of its upper 3x3 part, and their lengths. A zero or
// NaN length returns false before g is touched, so the camera stays armed and the next call can
// try again.
bool capture(const float* m) {
    float a[3][3], s[3];
    for (int i = 0; i < 3; ++i) {
        float v[3] = {m[i], m[i + 4], m[i + 8]};
        s[i] = std::sqrt(dot(v, v));
        if (!(s[i] > 0.0f)) return false;
        for (int k = 0; k < 3; ++k) a[i][k] = v[k] / s[i];
    }
    DebugCamState& c = g.s;
    for (int k = 0; k < 3; ++k)
        c.position[k] = -(a[0][k] * m[12] / s[0] + a[1][k] * m[13] / s[1] + a[2][k] * m[14] / s[2]);
    c.yaw = std::atan2(-a[2][0], -a[2][2]) * kDegrees;
    c.pitch = std::clamp(std::asin(std::clamp(-a[2][1], -1.0f, 1.0f)) * kDegrees, -89.0f, 89.0f);
    c.yawSign = 1;
    // Yaw and pitch cannot express a mirrored view, so the rebuilt axes are compared with the
    // captured ones. yawSign has to be settled first because up is computed from right.
    if (dot(axesOf(c.yaw, c.pitch, 1, 1).r, a[0]) < 0) c.yawSign = -1;
    c.upSign = 1;
    if (dot(axesOf(c.yaw, c.pitch, c.yawSign, 1).u, a[1]) < 0) c.upSign = -1;
    for (int i = 0; i < 3; ++i) c.axisScale[i] = s[i];
    std::memcpy(g.captured, m, sizeof g.captured);
    c.fieldOfView = 0;
    c.groundFollow = false;
    c.state = 2;
    return true;
}

}  // namespace

// Measuring from the edge of the dead zone avoids a jump there: 0.55 becomes 0.5 and then 0.25,
// and -0.55 gives -0.25.
float debugcam_curve(float v) {
    float a = std::fabs(v);
    if (a <= 0.1f) return 0;
    float w = std::clamp((a - 0.1f) / 0.9f, 0.0f, 1.0f);
    return v < 0 ? -w * w : w * w;
}

void debugcam_fly(const DebugCameraControls& k, float dt) {
    DebugCamState& c = g.s;
    // Deflections are rates and scale with dt; counts are finished amounts and do not. yawSign
    // keeps a turn to the right going right in a mirrored view.
    c.yaw = wrap180(c.yaw + (debugcam_curve(k.lookRight) * 120.0f * dt + float(k.lookRightCounts) * 0.05f) * c.yawSign);
    c.pitch = std::clamp(c.pitch + debugcam_curve(k.lookUp) * 90.0f * dt + float(k.lookUpCounts) * 0.05f, -89.0f, 89.0f);
    float speed = c.speed;
    if (k.speed != 0.0f) speed *= std::pow(4.0f, debugcam_curve(k.speed) * dt);
    if (k.speedNotches != 0) speed *= std::pow(1.25f, float(k.speedNotches));
    speed = std::clamp(speed, 0.5f, 500.0f);
    if (speed != c.speed) {
        c.speed = speed;
        notice("DEBUG CAMERA SPEED %.1f M/S", speed);
    }
    if (c.fieldOfView > 0.0f && (k.fieldOfView != 0.0f || k.fieldOfViewNotches != 0)) {
        float fov = std::clamp(c.fieldOfView + debugcam_curve(k.fieldOfView) * 45.0f * dt + float(k.fieldOfViewNotches) * 5.0f,
                               10.0f, 150.0f);
        if (fov != c.fieldOfView) {
            c.fieldOfView = fov;
            notice("DEBUG CAMERA FIELD OF VIEW %.0f", fov);
        }
    }
    Axes a = axesOf(c.yaw, settings_camera_y_look() ? c.pitch : 0.0f, c.yawSign, c.upSign);
    float right = debugcam_curve(k.moveRight), forward = debugcam_curve(k.moveForward), up = debugcam_curve(k.moveUp);
    c.position[0] += (a.r[0] * right + a.f[0] * forward) * c.speed * dt;
    c.position[2] += (a.r[2] * right + a.f[2] * forward) * c.speed * dt;
    c.position[1] += (a.f[1] * forward + up) * c.speed * dt;
}

void debugcam_update() {
    double now = clock_seconds();
    // The first call and long stalls would give a huge step, so one update covers at most 0.1
    // seconds.
    float dt = float(std::clamp(now - g.lastTime, 0.0, 0.1));
    g.lastTime = now;
    if (!frame_step_paused()) g.used = false;
    if (!debug_camera_on()) {
        g.s.state = 0;
        return;
    }
    if (g.s.state == 0) g.s.state = 1;
    if (g.s.state != 2) return;
    DebugCameraControls k;
    debug_camera_update(&k);
    debugcam_fly(k, dt);
}

int debugcam_take_over(int view, const float* m, float* out) {
    if (!debugcam_in_control(view)) return 0;
    if (g.s.state == 1 && !capture(m)) return 0;
    if (g.s.state != 2) return 0;
    const DebugCamState& c = g.s;
    Axes a = axesOf(c.yaw, c.pitch, c.yawSign, c.upSign);
    // Elements 3, 7, 11 and 15 are not written below and keep the captured values.
    std::memcpy(out, g.captured, sizeof g.captured);
    for (int k = 0; k < 3; ++k) {
        out[k * 4 + 0] = a.r[k] * c.axisScale[0];
        out[k * 4 + 1] = a.u[k] * c.axisScale[1];
        out[k * 4 + 2] = -a.f[k] * c.axisScale[2];
    }
    out[12] = -dot(a.r, c.position) * c.axisScale[0];
    out[13] = -dot(a.u, c.position) * c.axisScale[1];
    out[14] = dot(a.f, c.position) * c.axisScale[2];
    return 1;
}

void debugcam_apply_view(int view) {
    if (!flying(view)) return;
    float p[16];
    rvgGetMatrix(p);
    if (p[5] == 0.0f) return;
    float h = std::atan(1.0f / std::fabs(p[5]));
    DebugCamState& c = g.s;
    if (!(c.fieldOfView > 0.0f)) c.fieldOfView = std::clamp(2.0f * h * kDegrees, 10.0f, 150.0f);
    float half = c.fieldOfView * 0.5f * kRadians;
    // Only perspective matrices pass, and p[10] of 1 or -1 would divide by zero. With p[10] -2 and
    // p[14] -3 the planes come out as n 1 and f 3.
    if (p[11] < 0.0f && p[15] == 0.0f && p[10] != 1.0f && p[10] != -1.0f) {
        float n = p[14] / (p[10] - 1.0f), f = p[14] / (p[10] + 1.0f);
        // A wider angle pulls the near plane in: 0.1 up to 60 degrees, about 0.033 at 120, never
        // under 0.02.
        float l = std::clamp(0.1f * std::tan(30.0f * kRadians) / std::tan(half), 0.02f, 0.1f);
        if (n > 0.0f && f > l && l != n) {
            p[10] = -(l + f) / (f - l);
            p[14] = -2.0f * f * l / (f - l);
            // Loading replaces the current matrix, so it must come before the scale below.
            rvgLoadMatrix(p);
        }
    }
    float k = std::tan(h) / std::tan(half);
    rvgScale(k, k, 1.0f);
    // Both scalings shrink or enlarge the picture, so the texture level follows their product; a
    // product of 0.5 adds 256 to the base.
    float d = fov_scale_factor() * k;
    if (d > 0.0f) rvgTexParameter(10, rvgContext.texLodBase - int(std::lround(256.0f * std::log2(d))));
}

void debugcam_move(const DebugCamRoad& road) {
    DebugCamState& c = g.s;
    if (!flying(0) || !settings_camera_ground()) {
        c.groundFollow = false;
        return;
    }
    float* p = c.position;
    float reference = p[1];
    // The search height lets the road climb by 1 plus the horizontal distance flown since the last
    // call, which keeps a bridge well overhead from being picked.
    if (c.groundFollow) reference = c.ground + 1.0f + std::hypot(p[0] - g.lastX, p[2] - g.lastZ);
    float h = 0;
    bool found = road.height && road.height(road.user, p[0], p[2], reference, &h);
    if (c.groundFollow) {
        // Vertical flight since the last call changes the height kept. With ground 10 and height
        // 2, rising from 12 to 12.5 over road at 11 ends at 13.5; without road the old ground
        // stays.
        c.aboveGround += p[1] - g.lastY;
        if (found) c.ground = h;
    } else {
        if (!found) return;
        c.groundFollow = true;
        c.aboveGround = p[1] - h;
        c.ground = h;
    }
    c.aboveGround = std::max(c.aboveGround, 0.3f);
    g.lastX = p[0];
    g.lastZ = p[2];
    p[1] = g.lastY = c.ground + c.aboveGround;
}

bool debugcam_in_control(int view) { return view == 0 && g.s.state != 0 && debug_camera_on(); }

bool debugcam_position(int view, float* out) {
    if (!flying(view)) return false;
    std::memcpy(out, g.s.position, sizeof g.s.position);
    return true;
}

bool debugcam_listener(int view, float* out) {
    if (!debugcam_position(view, out)) return false;
    if (!g.remembered || clock_seconds() - g.rememberedTime > 0.25) return true;
    float d[3], length = 0;
    for (int k = 0; k < 3; ++k) {
        d[k] = g.rememberedPosition[k] - out[k];
        length += d[k] * d[k];
    }
    length = std::sqrt(length);
    // A length of 0 ends here, so the division below is defined. A farther note pulls the listener
    // from the camera toward it: at 20 apart it stops about 4.97 from the camera.
    if (length <= kListenerReach) {
        std::memcpy(out, g.rememberedPosition, sizeof g.rememberedPosition);
        return true;
    }
    for (int k = 0; k < 3; ++k) out[k] += d[k] / length * kListenerReach;
    return true;
}

void debugcam_remember_position(const float* position) {
    std::memcpy(g.rememberedPosition, position, sizeof g.rememberedPosition);
    g.rememberedTime = clock_seconds();
    g.remembered = true;
}

bool debugcam_direction(int view, float* out) {
    if (!flying(view)) return false;
    Axes a = axesOf(g.s.yaw, g.s.pitch, g.s.yawSign, g.s.upSign);
    for (int k = 0; k < 3; ++k) out[k] = a.r[k] * g.s.axisScale[0];
    return true;
}

// One slot serves all cameras: while it is taken, another camera also gets the substitute, but its
// value is not kept.
int debugcam_hold(const void* camera, bool hold, int value, int substitute) {
    if (hold && debug_camera_on()) {
        if (!g.holding) {
            g.holding = true;
            g.heldCamera = camera;
            g.heldValue = value;
        }
        return substitute;
    }
    if (g.holding && g.heldCamera == camera) {
        g.holding = false;
        g.heldCamera = nullptr;
        return g.heldValue;
    }
    return value;
}

bool debugcam_enabled() { return debug_camera_on(); }

void debugcam_reset(bool allowed) {
    debug_camera_allow(allowed);
    g.s.state = 0;
    g.holding = false;
    g.heldCamera = nullptr;
    g.used = false;
}

// Asking while the camera is on sets the mark; debugcam_update clears it when frame stepping is
// not paused, so it outlasts switching off during a pause.
bool debugcam_used() {
    if (debug_camera_on()) g.used = true;
    return g.used;
}

DebugCamState debugcam_state() { return g.s; }
void debugcam_set_state(const DebugCamState& state) { g.s = state; }
