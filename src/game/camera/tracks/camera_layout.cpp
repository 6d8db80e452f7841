/*
 * Turns a screen's place in a multi-screen picture into numbers for its camera. The layout becomes
 * cell counts first, and both the window and the panorama turn are worked out from those; the
 * stereo shift needs only the flags and the eye separation.
 */
#include "game/camera/tracks/camera_layout.h"

namespace {

bool panorama(int32_t flags) { return ((flags >> 4) & 0xf) == 1; }

}  // namespace

CameraCells cameraLayoutCells(const CameraScreenLayout& layout) {
    CameraCells c;
    if (layout.horizontalKind == 1) {
        // Indices count from 1. The zero on the other side makes cameraLayoutWindow use this one.
        c.left = layout.horizontalIndex;
        c.right = 0;
    } else if (layout.horizontalKind == 2) {
        c.left = 0;
        c.right = layout.horizontalIndex;
    }
    if (layout.verticalKind == 1) {
        c.up = layout.verticalIndex;
        c.down = 0;
    } else if (layout.verticalKind == 2) {
        c.up = 0;
        c.down = layout.verticalIndex;
    }
    return c;
}

CameraWindow cameraLayoutWindow(const CameraCells& c, int32_t flags) {
    CameraWindow w;
    // With an odd count the middle cell straddles the centre and left cell 2 spans -960 to -320.
    // With an even count an edge lies on the centre, so left cell 1 spans -640 to 0.
    if (flags & 4)
        w.left = c.left != 0 ? -640.0f - float(c.left - 1) * 640.0f : float(c.right - 1) * 640.0f;
    else
        w.left = c.left != 0 ? -320.0f - float(c.left - 1) * 640.0f : float(c.right - 1) * 640.0f - 320.0f;
    w.right = w.left + 640.0f;
    if (flags & 8)
        w.top = c.up != 0 ? float(c.up - 1) * 448.0f + 448.0f : 0.0f - float(c.down - 1) * 448.0f;
    else
        w.top = c.up != 0 ? float(c.up - 1) * 448.0f + 224.0f : 224.0f - float(c.down - 1) * 448.0f;
    w.bottom = w.top - 448.0f;
    // A panorama turns each screen's view instead of shifting its window.
    if (panorama(flags)) {
        w.left = -320.0f;
        w.right = 320.0f;
    }
    return w;
}

float cameraPanoramaTurn(const CameraCells& c, int32_t flags) {
    if (!panorama(flags)) return 0.0f;
    const float angle = (flags & 0x100) ? 45.0f : 60.0f;
    float turn = 0.0f;
    // Cell 1 is not turned; left cell 3 turns by -120 degrees, or -90 at the narrower angle.
    if (c.left >= 2) turn += -float(c.left - 1) * angle;
    if (c.right >= 2) turn += float(c.right - 1) * angle;
    return turn;
}

float cameraStereoShift(int32_t flags, float separation) {
    switch (flags & 3) {
        case 1: return separation / 2;
        case 2: return -separation / 2;
        default: return 0.0f;
    }
}
