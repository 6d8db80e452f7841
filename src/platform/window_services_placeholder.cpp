// Stand-ins for the menus and panels the window reaches until their areas exist: nothing is
// ever open and no camera takes the input.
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
void debug_camera_toggle() { not_available("the debug camera"); }
bool debug_camera_takes_input() { return false; }
