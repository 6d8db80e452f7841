// What the game window's keys and hotkeys reach in other areas: the settings, texture and song
// menus, the adjustment panel, frame stepping, the performance monitor, the debug camera, the
// system menu and the memory cards. window_services_placeholder.cpp stands in for those not
// built yet (all but the system menu and the memory cards).
#pragma once

bool settings_menu_is_open();
void settings_menu_toggle();
void settings_menu_close();
void settings_menu_key(int key, bool repeat);
bool texture_menu_is_open();
bool texture_menu_key(int key, bool repeat);
void texture_menu_close();
void texture_menu_toggle();
void texture_menu_refresh();
void texture_menu_toggle_replacement();
void song_osd_toggle();
void song_osd_step(int step);
bool cockpit_osd_active();
void cockpit_osd_cycle_row(int step);
void cockpit_osd_step(int step);
void cockpit_osd_save();
void cockpit_osd_cancel();
void cockpit_osd_zero_axis();
// The panel's pad hook: a controller (kind 0) or wheel (kind 1) of a port offers its buttons
// (1 up, 2 down, 4 left, 8 right, 16 cross, 32 circle, 64 triangle); true when the panel takes
// them, and the game then does not see them.
enum { kCockpitPadController = 0, kCockpitPadWheel = 1 };
bool cockpit_osd_pad_input(int kind, int port, int bits);
void frame_step_pause();
void frame_step_resume();
void perf_monitor_step();
void debug_camera_toggle();
bool debug_camera_takes_input();

// The performance monitor: the present's wait interval closed, a duration added to a bucket
// (0..6), the frame's record closed.
void perf_present_end();
void perf_add_time(int bucket, double milliseconds);
void perf_frame_end();

#include "platform/system_menu.h"

// A memory card has an open file or wrote within the last two seconds.
bool memcard_busy();
