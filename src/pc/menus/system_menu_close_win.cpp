// The system menu's close of the game window (tests give their own in its place).
#include "devices/window/window.h"
#include "pc/menus/system_menu.h"

void system_menu_close_window() { window_request_close(); }
