// The player's field-of-view setting applied to a view's projection.
#pragma once

// Widens or narrows the current projection (selected as the current matrix) to the [Graphics]
// Fov setting, or ReplayFov for a played-back race: the vertical half angle becomes the setting's
// share of the projection's own, within 5 and 85 degrees. Nothing at 100 % or with skip (a
// cockpit view, which has its own setting). The factor it scaled by is kept.
void fov_apply_setting(bool replay, bool skip);
// The factor of the last fov_apply_setting (1 when it changed nothing).
float fov_scale_factor();

// Shows "CAMERA: " and the name (translated, upper case) for 1.5 seconds, when the player
// switches views.
void camera_name_popup(const char* name);
// [Graphics] ExtraCameras: the on-board camera offers the car model's extra views.
bool detail_extra_cameras();

// The view settings the race's drawing and the on-board camera ask for.
// [Graphics] RenderDistance as a factor of the course's own view distance (1 to 4).
float draw_distance_factor();
// [Graphics] ReplayDepthOfField as the played-back race's depth-of-field detail: 2 the course's
// own, 1 reduced, 0 none.
int detail_mode();
// The rear-view mirror settings of the bumper view and of the chase view.
bool onboard_option_first();
bool onboard_option_second();
// [Graphics] Fov in per cent.
float fov_setting();
// Whether [Graphics] ReflectionDetail is the full one.
bool detail_setting_is_one();
// The road reflection's buffer against the frame: answers [Graphics] ReflectionResolution and
// gives the reflection's size (a, b) over the frame's (c, d) at that resolution (half or full),
// at least 1 each; both 1 at the normal resolution or for a frame without size.
int detail_reflection_scale(float a, float b, float c, float d, float* x, float* y);
