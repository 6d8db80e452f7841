// The debug camera's switches and controls: the DebugCamera hotkey turns it on and off, its Lock
// action hands the driving back to the players while the camera stays, and once a frame its
// controls are read from the input map's [DebugCamera] actions into a movement record that the
// camera code applies.
#pragma once

#include <cstdint>

#include "files/settings/input_map.h"

// One frame's controls. Levels are 0..1 differences of two actions; counts are mouse movement,
// notches are mouse-wheel steps.
struct DebugCameraControls {
    float moveForward, moveRight, moveUp;
    float lookRight, lookUp;
    int32_t lookRightCounts, lookUpCounts;
    float speed, fieldOfView;
    int32_t speedNotches, fieldOfViewNotches;
};

// The actions of the [DebugCamera] binding set, in the set's order.
enum DebugCameraAction : int {
    kDebugForward, kDebugBack, kDebugLeft, kDebugRight, kDebugUp, kDebugDown,
    kDebugLookUp, kDebugLookDown, kDebugLookLeft, kDebugLookRight,
    kDebugFaster, kDebugSlower, kDebugFovUp, kDebugFovDown,
    kDebugLock, kDebugYAxisLook, kDebugGroundCollision, kDebugActionCount
};

void debug_camera_allow(bool allowed);
void debug_camera_toggle();
bool debug_camera_on();
// On and not locked: the players do not drive.
bool debug_camera_free();
// Free and no menu open: the window routes its keys and the mouse to the camera.
bool debug_camera_takes_input();
void debug_camera_update(DebugCameraControls* out);
void debug_camera_notice(const char* text, double seconds);

// What the controls read besides the window's keys, wheel and mouse: whether the settings or
// the system menu is open, and the controllers' states with the given binding set's dead zones
// (the pad code's; a program without controllers leaves both unset).
struct DebugCameraSources {
    bool (*menus_open)() = nullptr;
    void (*devices)(int set, InputEvalContext* out) = nullptr;
};
void debug_camera_connect(const DebugCameraSources& sources);

// One frame's record from a binding set and what the devices give: the wheel notches and the
// mouse movement since the last frame.
void debug_camera_fill(const InputBindingSet& set, const InputEvalContext& context, int32_t wheel_up,
                       int32_t wheel_down, int32_t mouse_dx, int32_t mouse_dy, DebugCameraControls* out);
// Forgets the previous frame's totals and press levels (a new run).
void debug_camera_reset_controls();
