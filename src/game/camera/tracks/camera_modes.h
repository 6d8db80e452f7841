// The replay camera modes of a view and the rules the camera manager applies to them: which
// sub-choices a mode allows, the mode buttons, the event that tells of a change, the mode a
// demonstration draws, and how the race draws a view from its camera's car visibility.
#pragma once

#include <cstdint>

// One row of the mode table: allowed sub-choices as bits, whether choosing the mode marks the
// director as used, and the sub-choice taken when the asked one is not allowed.
struct CameraModeRow {
    uint8_t allowed;
    bool marksDirectorUsed;
    uint16_t defaultSub;
};

// Modes 0 and 3 plain track cameras, 1 the director, 2 track cameras with the director's
// subject; 5 is the manager's own while the data logger runs.
enum : int { kCameraModeCount = 4, kCameraModeLogger = 5 };

// The row of a mode; modes outside 0..3 read row 0.
const CameraModeRow& cameraModeRow(int mode);

// A mode and sub-choice as a view keeps them: a mode outside 0..3 becomes 0, a sub-choice
// outside 0..2 becomes 0, one the mode does not allow becomes its default.
struct CameraModeChoice {
    int mode;
    int sub;
};
CameraModeChoice cameraModeChoice(int mode, int sub);

// The mode after this frame's mode buttons: previous (0x800000) first, then next (0x1000000),
// each wrapping round the four modes.
enum : uint32_t { kCameraButtonPrevMode = 0x800000, kCameraButtonNextMode = 0x1000000 };
int cameraModeAfterButtons(int mode, uint32_t pressed);

// The value of the race event that tells of a view's new mode: the view in bits 0-7, the mode
// in 8-15 and, for the director, its cut style in 16-23 (1 below 0.5, else 2).
uint32_t cameraModeEventValue(int view, int mode, float cutStyle);

// The mode a demonstration's first view shows, drawn from a random fraction r: the director
// about one demo in four and at the latest every fourth, once the player has used it.
struct DemoCameraChoice {
    int mode;
    int sub;
    int counter;  // the saved demo counter afterwards
};
DemoCameraChoice demoCameraMode(float r, bool directorUsed, int counter);

// The race's view-distance class from the current camera's car visibility: 1 for a chase
// view (2), 0 for an inside view (0 or 1), 2 for anything else.
int cameraViewDistanceClass(int carVisibility);

// The car after (step +1) or before (step -1) car `from` in a list of n cars, wrapping, that
// the predicate accepts, at most one full turn; `from` itself when none is.
template <class Accept>
int cameraCycleCar(int from, int n, int step, Accept accept) {
    for (int k = 1; k <= n; ++k) {
        int c = ((from + step * k) % n + n) % n;
        if (accept(c)) return c;
    }
    return from;
}

// The first car from index a on (a itself first), wrapping, that the predicate accepts; a when none is.
template <class Accept>
int cameraFirstCarFrom(int a, int n, Accept accept) {
    for (int k = 0; k < n; ++k) {
        int c = ((a + k) % n + n) % n;
        if (accept(c)) return c;
    }
    return a;
}
