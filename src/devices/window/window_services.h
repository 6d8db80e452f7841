// What the game window's keys and hotkeys reach in other areas: the settings, texture and song
// menus, the adjustment panel, frame stepping, the performance monitor, the debug camera, the
// system menu and the memory cards.
#pragma once

// The settings and system menus and the memory cards lie in layers above the window: the
// program's wiring hands them in (until then no menu is open and no card is busy).
struct window_menu_hooks {
    bool (*settings_is_open)();
    void (*settings_toggle)();
    void (*settings_close)();
    void (*settings_key)(int key, bool repeat);
    bool (*system_is_open)();
    void (*system_toggle)();
    void (*system_close)();
    void (*system_key)(int key, bool repeat);
    // A memory card has an open file or wrote within the last two seconds.
    bool (*memcard_busy)();
};
void window_menus_set(const window_menu_hooks& hooks);
const window_menu_hooks& window_menus();
// The adjustment panel's pad hook: a controller (kind 0) or wheel (kind 1) of a port offers its
// buttons (1 up, 2 down, 4 left, 8 right, 16 cross, 32 circle, 64 triangle); true when the panel
// takes them, and the game then does not see them.
enum { kCockpitPadController = 0, kCockpitPadWheel = 1 };

#include "devices/osd/cockpit_osd.h"
#include "devices/osd/frame_step.h"
#include "devices/osd/perf_monitor.h"
#include "devices/osd/song_osd.h"
#include "devices/osd/texture_menu.h"
#include "devices/window/debug_camera.h"
