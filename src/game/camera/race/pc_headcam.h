// The cockpit view of the on-board camera: the eye at a driver's head that the car model's
// analysis found, shifted by the player's calibration of that car ([CockpitOffsets], adjusted on
// the settings menu's panel), with the head and the glass before the eye hidden while it is drawn.
// Cars with two heads side by side have two cockpits.
#pragma once

class RaceEntryCar;
struct CockpitHead;

bool headcam_enabled();
float headcam_setting();
int headcam_cockpit_count(const RaceEntryCar* car);
// The first point of the car's mount table negated (true), or (0, 0.8, 0) without a table.
bool headcam_driver_eye(const RaceEntryCar* car, float* out);
// Head n (1 or 2) of the car's model record; null without one.
const CockpitHead* cockpit_head(const RaceEntryCar* car, int n);
// Cockpit n's eye: head n's eye (the driver's eye without one) plus the calibration's offsets.
void headcam_eye_position(const RaceEntryCar* car, int n, float* out);
float headcam_tilt(const RaceEntryCar* car, int n);
// The reference points of the custom cameras: 0 the car's point, 1 the bumper mount, 2 the chase
// mount, 3 the first cockpit's eye.
void headcam_reference_point(const RaceEntryCar* car, int from, float* out);
// Cockpit n's calibration (side, height, forward, tilt), read on first use; null without one.
const float* headcam_offsets(const RaceEntryCar* car, int n);
// Whether the car's model has a cockpit record (it was analysed).
bool headcam_calibrated(const RaceEntryCar* car);
// The car's choice of drawing its cockpit from the menu model, read on first use.
bool headcam_menu_model(const RaceEntryCar* car);
bool headcam_use_menu_model(const RaceEntryCar* car);

// Whether the panel is up for the calibration; when it is not, a running calibration is cancelled.
bool headcam_menu_active();
// The calibration panel's frame for the player's view showing cockpit n (0: not a cockpit view);
// 1 when this player works the panel.
int headcam_update(const RaceEntryCar* car, int n, int player, float stickX, float stickY);
void headcam_save();
void headcam_cancel();

// What the cockpit view hides while the car is drawn: around head n (with the glass), around
// another eye (a custom camera's), or the glass alone; not wanted clears it.
void headcam_clip_parts(const RaceEntryCar* car, int n, bool wanted);
void headcam_clip_eye(const RaceEntryCar* car, const float* eye, bool wanted);
void headcam_glass_list(const void* block);

// Forgets the calibrations read and any running one (tests).
void headcam_forget();
