// Stand-ins for the menus, panels and performance monitor the window and the device reach
// until their areas exist: nothing is ever open, no camera takes the input, nothing is counted.
#include "platform/window_services.h"

bool settings_menu_is_open() { return false; }
void settings_menu_toggle() {}
void settings_menu_close() {}
void settings_menu_key(int, bool) {}
bool texture_menu_is_open() { return false; }
bool texture_menu_key(int, bool) { return false; }
void texture_menu_close() {}
void texture_menu_toggle() {}
void texture_menu_refresh() {}
void texture_menu_toggle_replacement() {}
void song_osd_toggle() {}
void song_osd_step(int) {}
bool cockpit_osd_active() { return false; }
void cockpit_osd_cycle_row(int) {}
void cockpit_osd_step(int) {}
void cockpit_osd_save() {}
void cockpit_osd_cancel() {}
void cockpit_osd_zero_axis() {}
bool cockpit_osd_pad_input(int, int, int) { return false; }
void frame_step_pause() {}
void frame_step_resume() {}
void perf_monitor_step() {}
void debug_camera_toggle() {}
bool debug_camera_takes_input() { return false; }

void perf_present_end() {}
void perf_add_time(int, double) {}
void perf_frame_end() {}
