/*
 * Settles which camera mode and sub-choice a view uses, with a table row per mode deciding what is
 * allowed, and encodes mode changes and car visibility for the race.
 */
#include "game/camera/tracks/camera_modes.h"

namespace {

const CameraModeRow kModeRows[kCameraModeCount] = {
    {1u << 0, false, 0},
    {1u << 2, true, 2},
    {(1u << 0) | (1u << 1) | (1u << 2), false, 2},
    {1u << 0, false, 0},
};

}  // namespace

const CameraModeRow& cameraModeRow(int mode) { return kModeRows[mode >= 0 && mode < kCameraModeCount ? mode : 0]; }

CameraModeChoice cameraModeChoice(int mode, int sub) {
    if (mode < 0 || mode >= kCameraModeCount) mode = 0;
    if (sub < 0 || sub > 2) sub = 0;
    const CameraModeRow& row = cameraModeRow(mode);
    // Sub-choice 0 under mode 1 becomes 2, the only one that row allows.
    if (!(row.allowed & (1u << sub))) sub = row.defaultSub;
    return {mode, sub};
}

int cameraModeAfterButtons(int mode, uint32_t pressed) {
    int n = mode;
    if (pressed & kCameraButtonPrevMode) n = n - 1 < 0 ? kCameraModeCount - 1 : n - 1;
    // Starts from the previous button's result, so pressing both together cancels out.
    if (pressed & kCameraButtonNextMode) n = n + 1 >= kCameraModeCount ? 0 : n + 1;
    return n;
}

uint32_t cameraModeEventValue(int view, int mode, float cutStyle) {
    uint32_t style = mode != 1 ? 0 : cutStyle < 0.5f ? 1 : 2;
    return (((uint32_t(mode) & 0xff) | style << 8) << 8) | (uint32_t(view) & 0xff);
}

DemoCameraChoice demoCameraMode(float r, bool directorUsed, int counter) {
    // The counter restarts at 1 after a director demo, so with low draws two plain ones can follow
    // (2, 3) before the next is forced.
    bool director = directorUsed && (r >= 0.75f || counter + 1 >= 4);
    if (director) return {1, 2, 1};
    return {0, 0, counter + 1};
}

int cameraViewDistanceClass(int carVisibility) {
    if (carVisibility == 2) return 1;
    if (carVisibility == 0 || carVisibility == 1) return 0;
    return 2;
}
