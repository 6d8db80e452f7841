// Stand-ins for the menus, panels and performance monitor the window and the device reach
// until their areas exist: nothing is ever open, no camera takes the input, nothing is counted.
// A hotkey or button that would open one logs, once a function, that it is not available.
#include "platform/log.h"
#include "platform/window_services.h"

namespace {

void not_available(const char* what) {
    if (log_once("hotkey-not-available", what)) log_printf("hotkeys: %s is not available yet", what);
}

}  // namespace

bool settings_menu_is_open() { return false; }
void settings_menu_toggle() { not_available("the settings menu"); }
void settings_menu_close() {}
void settings_menu_key(int, bool) {}
bool texture_menu_is_open() { return false; }
bool texture_menu_key(int, bool) { return false; }
void texture_menu_close() {}
void texture_menu_toggle() { not_available("the texture replacement menu"); }
void texture_menu_refresh() { not_available("refreshing the replacement textures"); }
void texture_menu_toggle_replacement() { not_available("switching the replacement textures"); }
void song_osd_toggle() { not_available("the song changer"); }
void song_osd_step(int) { not_available("the song changer"); }
bool cockpit_osd_active() { return false; }
void cockpit_osd_cycle_row(int) {}
void cockpit_osd_step(int) {}
void cockpit_osd_save() {}
void cockpit_osd_cancel() {}
void cockpit_osd_zero_axis() {}
bool cockpit_osd_pad_input(int, int, int) { return false; }
void frame_step_pause() { not_available("the frame step (pause / next tick)"); }
void frame_step_resume() { not_available("the frame step (resume)"); }
void perf_monitor_step() { not_available("the frame time monitor"); }
void debug_camera_toggle() { not_available("the debug camera"); }
bool debug_camera_takes_input() { return false; }

void perf_present_end() {}
void perf_add_time(int, double) {}
void perf_frame_end() {}
