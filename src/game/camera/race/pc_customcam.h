// Making, editing, saving, cancelling and deleting the player's custom cameras on the settings
// menu's adjustment panel, every frame from the on-board camera that shows them. The lists and
// the poses are custom_cameras' own; this unit changes them and writes them to [CustomCameras].
#pragma once

#include <cstdint>

#include "devices/osd/cockpit_osd.h"
#include "files/settings/settings.h"

class RaceEntryCar;

// Whether the panel is up for the custom cameras.
bool customcam_menu_active();
// The per-frame hook of an on-board camera: `current` the custom camera it shows (0 none), which
// the hook may change; `view` the built-in view's settings when no custom camera is shown (or
// null); the look stick after its response curve. Bits 0-1 set while the panel edits a camera,
// bit 2 when the shown camera's type changed.
int customcam_update(const void* camera, const RaceEntryCar* car, int player, int* current, const custom_camera* view,
                     float stickX, float stickY);

// Camera n of a car: its list's key and its place in the list; false when there is none.
bool customcam_record(const RaceEntryCar* car, int n, const char** key, int* index);
// One row of the panel stepped and moved by the stick; 4 when the camera's type changed.
int customcam_adjust(custom_camera& record, const RaceEntryCar* car, int row, int step, float stickX, float stickY);
// The panel's seventeen rows for a record.
void customcam_panel_rows(const custom_camera& record, CockpitOsdRow rows[17]);
void customcam_new(const void* camera, const RaceEntryCar* car, const char* key, const custom_camera* view, int* current);
void customcam_delete(const RaceEntryCar* car, int* current);
void customcam_edit_begin(const void* camera, const char* key, int index, bool isNew, const custom_camera& record);
void customcam_edit_revert(int* current);
void customcam_edit_save();
bool customcam_editing();
// Forgets a running edit (tests).
void customcam_edit_forget();
