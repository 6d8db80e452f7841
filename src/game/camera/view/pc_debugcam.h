// The debug camera: a free-flying camera for the first view of a race. Switched on, it takes the
// view over at the next frame from wherever that view's camera looked, and the player flies it
// with the [DebugCamera] controls; the camera manager uses its view matrix and position, the
// race's drawing its projection, the race's sound its position for the listener. It can keep its
// height above the road.
#pragma once

#include <cstdint>

// Once per drawn frame, at the frame's start.
void debugcam_update();
// For view 0 while on: takes the view over when armed and builds the debug view matrix from the
// view's own; 0 when the view keeps its camera.
int debugcam_take_over(int view, const float* viewMatrix, float* out);
// After the view's projection is set (the projection the current matrix): its near plane, field
// of view and texture detail for the debug camera.
void debugcam_apply_view(int view);
// The road under a point: the highest surface at or below the reference height, else the lowest
// above it; false when no road lies under the point.
struct DebugCamRoad {
    bool (*height)(const void* user, float x, float z, float reference, float* out) = nullptr;
    const void* user = nullptr;
};
// Keeps the camera above the road when ground follow is on.
void debugcam_move(const DebugCamRoad& road);
bool debugcam_in_control(int view);
bool debugcam_position(int view, float* out);
bool debugcam_listener(int view, float* out);
// Notes view 0's position at a race step.
void debugcam_remember_position(const float* position);
bool debugcam_direction(int view, float* out);
// While hold is set and the camera is on: the first call for a camera keeps its value and
// answers the substitute; afterwards the kept camera gets its value back once.
int debugcam_hold(const void* camera, bool hold, int value, int substitute);
bool debugcam_enabled();
// A race is made (allowed) or ended (not allowed).
void debugcam_reset(bool allowed);
bool debugcam_used();

// The camera's state, for the tests.
struct DebugCamState {
    int32_t state;  // 0 off, 1 armed, 2 flying
    float position[3];
    float yaw, pitch, yawSign, upSign;
    float axisScale[3];
    float fieldOfView, speed;
    bool groundFollow;
    float ground, aboveGround;
};
DebugCamState debugcam_state();
void debugcam_set_state(const DebugCamState& state);
// One update with the given controls and time step (what debugcam_update does after reading the
// clock and the controls).
struct DebugCameraControls;
void debugcam_fly(const DebugCameraControls& controls, float dt);
// The input curve of the controls: nothing up to 10 %, then the square of the rest.
float debugcam_curve(float v);
