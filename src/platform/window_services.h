// What the game window's keys and hotkeys reach in other areas: the settings, texture and song
// menus, the adjustment panel, frame stepping, the performance monitor, the debug camera, the
// system menu and the memory cards.
#pragma once

bool settings_menu_is_open();
void settings_menu_toggle();
void settings_menu_close();
void settings_menu_key(int key, bool repeat);
// The adjustment panel's pad hook: a controller (kind 0) or wheel (kind 1) of a port offers its
// buttons (1 up, 2 down, 4 left, 8 right, 16 cross, 32 circle, 64 triangle); true when the panel
// takes them, and the game then does not see them.
enum { kCockpitPadController = 0, kCockpitPadWheel = 1 };

#include "platform/cockpit_osd.h"
#include "platform/debug_camera.h"
#include "platform/frame_step.h"
#include "platform/perf_monitor.h"
#include "platform/song_osd.h"
#include "platform/system_menu.h"
#include "platform/texture_menu.h"

// A memory card has an open file or wrote within the last two seconds.
bool memcard_busy();
