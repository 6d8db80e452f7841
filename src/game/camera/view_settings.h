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
// [Graphics] ReplayDepthOfField as the depth of field's detail: 2 full ("original"), 1 reduced,
// 0 off.
int detail_mode();
