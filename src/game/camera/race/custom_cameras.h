// The player's own cameras: up to eight for every car ("global") and eight more for each car
// model, read from [CustomCameras] on first use. Each is a place relative to a reference point of
// the car, a direction, a field of view, a type (chase or on-board) and eight rigidities that say
// how firmly it follows the car's motions. The on-board camera shows them after its own views.
#pragma once

#include <cstdint>

#include "base/numbers/random.h"
#include "files/settings/settings.h"
#include "game/camera/race/camera_math.h"
#include "game/camera/race/pc_headcam.h"

class RaceEntryCar;

// A custom camera's pose for the on-board camera.
struct CustomCamPose {
    float eye[3];  // in the car's frame
    float pan, tilt, angle, fieldOfView;
    bool onBoard;
    // 1 - rigidity: turn, pitch, roll, speed shake, slip shake, side force, bumps, sway.
    float looseness[8];
};

// A key's list ("global" or a car model's file name), read from the settings on first use.
struct CustomCamList {
    int count = 0;
    custom_camera records[8] = {};
};
CustomCamList& customcam_list(const char* key);

int customcam_count(const RaceEntryCar* car);
const char* customcam_name(const RaceEntryCar* car, int n);
bool customcam_is_onboard(const RaceEntryCar* car, int n);
bool customcam_apply(const RaceEntryCar* car, int n, CustomCamPose* out);
// The two wander springs of a camera's slot (eight slots, found by the camera).
void customcam_shake_update(const void* camera, omkstd::Random& random, float stiffness);
void customcam_shake_values(const void* camera, float* a, float* b);
void customcam_shake_reset(const void* camera);
// Notes the camera's eye (the view matrix's) in the car's frame (car: the world-to-car matrix);
// false, the eye forgotten, when an axis of the view has no length.
bool customcam_note_eye(const void* camera, const float* view, const float* car);
// The eye noted last; false when none is.
bool customcam_noted_eye(const void* camera, float* out);
// Hides what lies around the noted eye while the car is drawn (not wanted: nothing).
void customcam_cockpit_clip(const void* camera, const RaceEntryCar* car, bool wanted);
// Gives the camera's slot back (a camera that goes away).
void customcam_shake_release(const void* camera);
// Forgets every list read (the next use reads the settings again).
void customcam_forget();

// The settings key of a car's own cameras and cockpit calibration: its model file's name ("" for
// none).
const char* customcam_car_key(const RaceEntryCar* car);
