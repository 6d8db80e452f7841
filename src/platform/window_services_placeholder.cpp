// Stand-ins for the menus the window reaches until their areas exist: nothing is ever open.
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
