// The settings menu's row table and what its rows share with the menu: the table is laid out in
// settings_menu_rows.cpp; the menu's model, keys and layout are in settings_menu.cpp.
#pragma once

#include <cstdint>

#include "pc/menus/settings_menu.h"

extern const SettingsMenuRow* const g_settings_menu_table;
extern const int g_settings_menu_table_size;

// Closes the menu from a row callback, with the menu lock already held.
void settings_menu_close_held();

// The callback shapes many rows share.
const char* settings_menu_on_off_text(int32_t index);
// The grid step: sizes s1 below the threshold and s2 from it; lands on a multiple of the size.
int64_t settings_menu_grid_step(int64_t value, int direction, int64_t size);
// The step size by held time: sizes[i] while held_ms < thresholds[i], the last size after.
int64_t settings_menu_step_size(uint32_t held_ms, const int64_t* sizes, const uint32_t* thresholds, int levels);
int32_t settings_menu_range_bounds(int64_t value, int64_t low, int64_t high);
