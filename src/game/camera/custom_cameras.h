// The player's own cameras: up to eight for every car ("global") and eight more for each car
// model, read from [CustomCameras] on first use. Each is a place relative to a reference point of
// the car, a direction, a field of view, a type (chase or on-board) and eight rigidities that say
// how firmly it follows the car's motions. The on-board camera shows them after its own views;
// with the cockpit camera's eye (the driver's eye shifted by the player's [CockpitOffsets]).
#pragma once

#include <cstdint>

#include "game/base/random.h"
#include "game/camera/camera_math.h"
#include "platform/settings.h"

class RaceEntryCar;

// A custom camera's pose for the on-board camera.
struct CustomCamPose {
    float eye[3];  // in the car's frame
    float pan, tilt, angle, fieldOfView;
    bool onBoard;
    // 1 - rigidity: turn, pitch, roll, speed shake, slip shake, side force, bumps, sway.
    float looseness[8];
};

int customcam_count(const RaceEntryCar* car);
const char* customcam_name(const RaceEntryCar* car, int n);
bool customcam_is_onboard(const RaceEntryCar* car, int n);
bool customcam_apply(const RaceEntryCar* car, int n, CustomCamPose* out);
// The two wander springs of a camera's slot (eight slots, found by the camera).
void customcam_shake_update(const void* camera, omkstd::Random& random, float stiffness);
void customcam_shake_values(const void* camera, float* a, float* b);
void customcam_shake_reset(const void* camera);
// Gives the camera's slot back (a camera that goes away).
void customcam_shake_release(const void* camera);
// Forgets every list read (the next use reads the settings again).
void customcam_forget();

// The settings key of a car's own cameras and cockpit calibration: its model file's name ("" for
// none).
const char* customcam_car_key(const RaceEntryCar* car);

// The cockpit view's eye and settings.
bool headcam_enabled();
float headcam_setting();
int headcam_cockpit_count(const RaceEntryCar* car);
// The first point of the car's mount table negated (true), or (0, 0.8, 0) without a table.
bool headcam_driver_eye(const RaceEntryCar* car, float* out);
// Cockpit n's eye: the driver's eye plus the calibration's side, height and forward.
void headcam_eye_position(const RaceEntryCar* car, int n, float* out);
float headcam_tilt(const RaceEntryCar* car, int n);
// The reference points of the custom cameras: 0 the car's point, 1 the bumper mount, 2 the chase
// mount, 3 the first cockpit's eye.
void headcam_reference_point(const RaceEntryCar* car, int from, float* out);
