// The texture menu: a small keyboard-driven panel at the top left of the picture that switches
// the replacement textures, dumping, pre-caching and compression, asks for a refresh of the
// replacement folders and, while dumping chosen textures, steps through the textures drawn
// recently. The replacement engine hands it a table of operations when it starts; until then the
// status reads as empty and refreshes are "not ready".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"

enum : int64_t { k_texture_menu_message_ns = 3000000000 };

// What the replacement engine reports.
struct TextureMenuStatus {
    bool listed;
    uint32_t folders, files, loaded, loads_waiting, failed;
    uint32_t dumps_written, dumps_waiting, pre_cache_made, pre_cache_waiting;
    uint32_t recent_count;
    int32_t selected_index;
    uint32_t selected_low, selected_high;
    uint16_t width, height;
    bool replaced, dumped, kept, refresh_pending;
    uint32_t refreshes, last_changed, last_new, last_gone;
};

// The engine's operations, in this order.
struct TextureMenuEngine {
    void (*status)(TextureMenuStatus* out);
    void (*set_select_mode)(bool on);
    void (*settings_changed)();
    void (*select_step)(int32_t direction);
    bool (*dump_selected)();
    bool (*refresh_request)();
    uint32_t (*refresh_count)();
};
void texture_menu_set_engine(const TextureMenuEngine* engine);

// Hotkeys: TextureMenu opens and closes it, TextureRefresh asks for a refresh, TextureToggle
// flips the replacements.
void texture_menu_toggle();
void texture_menu_close();
bool texture_menu_is_open();
// A key-down while the menu is open; false for keys the menu does not use and while closed.
bool texture_menu_key(int key, bool repeat);
// Carries out a row with direction -1, 0 or +1.
void texture_menu_action(int row, int direction);
int texture_menu_row();
void texture_menu_message(const char* text);
void texture_menu_message_at(const char* text, int64_t now_ns);
std::string texture_menu_refresh_text();
void texture_menu_refresh();
void texture_menu_toggle_replacement();

// With an engine: posts a notice when a refresh was adopted since the last call (menu open or
// closed). Called every present before the panel.
void texture_menu_poll_refresh();
// The panel at that time in a frame of that size; key_text is the TextureMenu hotkey's key
// text. Nothing while the menu is closed.
std::vector<OsdPiece> texture_menu_panel(int64_t now_ns, int width, int height, const std::string& key_text,
                                         OsdTextCells cells);
