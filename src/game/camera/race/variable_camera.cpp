/*
 * Takes a race camera through one frame and reads its matrices off the shared stack. Each step
 * saves the old pose, counts the timers down, lets the camera's own update run, then works the eye
 * position out of the view matrix. Begin and end calls must pair up, or the stack and the
 * interrupts do not return to their former state.
 */
#include "game/camera/race/variable_camera.h"

#include <cmath>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "kernel/kernel.h"

namespace {

// Matrix work on the shared stack nests (a track camera builds on an on-board view); each level
// remembers whether it turned interrupts off.
int g_depth = 0;
int g_took[8] = {};

void copyIdentityHook(CameraBase& camera, bool projection, float* out) {
    cameraMatrixBegin();
    if (projection)
        camera.applyProjection();
    else
        camera.applyView();
    cameraMatrixEnd(out);
}

}  // namespace

void cameraMatrixBegin() {
    int took = kernel_interrupts_off();
    if (g_depth < 8) g_took[g_depth] = took;
    ++g_depth;
    rvgPushMatrix();
    rvgLoadIdentity();
}

void cameraMatrixEnd(float* out) {
    if (out) rvgGetMatrix(out);
    rvgPopMatrix();
    --g_depth;
    // Interrupts come back on only at the level that turned them off, so ending a nested build
    // leaves the outer one undisturbed.
    if (g_depth < 8 && g_took[g_depth] == 1) kernel_interrupts_on();
}

void CameraBase::getProjectionMatrix(float* out) { copyIdentityHook(*this, true, out); }

void CameraBase::getViewMatrix(float* out) { copyIdentityHook(*this, false, out); }

void VariableCameraBase::applyView() { rvgMultMatrix(view); }

// The product is a base-2 logarithm, so each doubling of z lowers the value by about 256; the
// default zoom gives -131. z must be above 0.
void VariableCameraBase::textureDetail(float z) {
    // Wider views sample coarser mip levels.
    rvgTexParameter(10, int(-256.0f * (std::log(z) * 1.442695f)));
}

void VariableCameraBase::setFrustum(const CameraFrustum& w) {
    rvgFrustum(w.left, w.right, w.bottom, w.top, w.nearPlane, w.farPlane, w.focal);
    textureDetail(kCameraDefaultZoom);
}

int VariableCameraBase::update(CameraStep&) {
    gamePrintf("---- not defined  camera update\n");
    return 1;
}

void VariableCameraBase::keepPrevious() {
    previousScale = scale;
    previousZoom = zoom;
    for (int i = 0; i < 4; ++i) previousEye[i] = eye[i];
    previousDistance = distance;
}

void VariableCameraBase::step(CameraStep& s) {
    keepPrevious();
    continuity = 1;
    if (holdTimer > 0) --holdTimer;
    if (showTimer > 0) --showTimer;
    int continuous = update(s);
    static const float kOrigin[4] = {0, 0, 0, 1};
    cameraMatrixBegin();
    // The inverted view matrix carries the camera's own origin to its place in the world.
    rvgLoadMatrix(view);
    rvgInvertMatrix();
    rvgTransformVector(eye, kOrigin);
    cameraMatrixEnd(nullptr);
    if (!continuous) keepPrevious();
}
