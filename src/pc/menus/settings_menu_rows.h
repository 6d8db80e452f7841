// The settings menu's row table and what its rows share with the menu: the table is laid out in
// settings_menu_rows.cpp; the menu's model, keys and layout are in settings_menu.cpp.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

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

// The rows after EXTRAS' car multipliers: the surfaces, CHALLENGE MODES, MEMORY CARDS, CONTROLS,
// DEBUG, INTERFACE LANGUAGE and TAKE SCREENSHOT (settings_menu_rows_late.cpp).
void settings_menu_add_late_rows(std::vector<SettingsMenuRow>& table);

// Row builders both row files share.
namespace settings_menu_shapes {

inline void put(char* out, int32_t size, const std::string& text) {
    if (size > 0) std::snprintf(out, size_t(size), "%s", text.c_str());
}
inline SettingsMenuRow group(int depth, const char* label, const char* help, void (*format)(char*, int32_t) = nullptr,
                             uint32_t (*swatch)() = nullptr) {
    return SettingsMenuRow{depth, label, help, -1, nullptr, nullptr, nullptr, format, nullptr, nullptr, -1, swatch, nullptr};
}
inline SettingsMenuRow list(int depth, const char* label, const char* help, int n, int32_t (*get)(),
                            void (*set)(int32_t), const char* (*text)(int32_t), int hotkey = -1,
                            bool (*show)() = nullptr) {
    return SettingsMenuRow{depth, label, help, n, get, set, text, nullptr, nullptr, nullptr, hotkey, nullptr, show};
}
inline SettingsMenuRow value(int depth, const char* label, const char* help, void (*format)(char*, int32_t),
                             void (*step)(int32_t, uint32_t), int32_t (*bounds)(), int hotkey = -1) {
    return SettingsMenuRow{depth, label, help, 0, nullptr, nullptr, nullptr, format, step, bounds, hotkey, nullptr, nullptr};
}
inline SettingsMenuRow on_off_row(int depth, const char* label, const char* help, int32_t (*get)(),
                                  void (*set)(int32_t)) {
    return list(depth, label, help, 2, get, set, settings_menu_on_off_text);
}
// A fixed table of choice texts; "?" past it.
template <const char* const* Texts, int N>
const char* table_text(int32_t index) {
    return index >= 0 && index < N ? Texts[index] : "?";
}
// Rows that show no arrows.
inline int32_t no_bounds() { return 0; }
// Flags as list indices.
template <bool (*Get)()>
int32_t flag() {
    return Get() ? 1 : 0;
}
template <void (*Set)(bool)>
void set_flag(int32_t i) {
    Set(i != 0);
}
inline int32_t step_grid(int64_t v, int direction, uint32_t held_ms, int64_t fine, int64_t coarse) {
    const int64_t sizes[2] = {fine, coarse};
    const uint32_t at[1] = {1500};
    return int32_t(settings_menu_grid_step(v, direction, settings_menu_step_size(held_ms, sizes, at, 2)));
}

}  // namespace settings_menu_shapes
