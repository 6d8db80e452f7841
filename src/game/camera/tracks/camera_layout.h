// A view's cell of a multi-screen picture: which screen of the row and column it is, the part
// of the wide picture its window covers, and the turn a panorama gives it instead.
#pragma once

#include <cstdint>

// {horizontal kind, horizontal index, vertical kind, vertical index, flags}: kind 1 counts the
// index to the left (or up), 2 to the right (or down), anything else the middle cell.
struct CameraScreenLayout {
    int32_t horizontalKind;
    int32_t horizontalIndex;
    int32_t verticalKind;
    int32_t verticalIndex;
    int32_t flags;  // bits 0-1 stereo eye, 2 even count across, 3 even count down, 4-7 panorama, 8 narrower angle
};

struct CameraCells {
    int32_t left = 1, right = 1, up = 1, down = 1;  // 1 and 1: the middle of its axis
};

// The window of the 640 x 448 picture, centred on its middle with y upwards.
struct CameraWindow {
    float left = -320, right = 320, top = 224, bottom = -224;
};

CameraCells cameraLayoutCells(const CameraScreenLayout& layout);
CameraWindow cameraLayoutWindow(const CameraCells& cells, int32_t flags);
// Degrees about the vertical axis that a panorama turns the view by (0 without a panorama).
float cameraPanoramaTurn(const CameraCells& cells, int32_t flags);
// The sideways shift of a stereo eye: plus or minus half the eye separation, else 0.
float cameraStereoShift(int32_t flags, float separation);
