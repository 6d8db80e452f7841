// The in-game settings menu: one fixed table of rows drawn over the game picture. A row is a
// group header, a list row (a setting with a few named choices) or a value row (a number, a name
// picked from a list or an action started with ENTER); the rows form a tree by their depth. Each
// row's callbacks read and write its setting through the settings store (which writes kz8pc.ini
// at once), so the menu holds no copy of any setting. Keys come from the game window, the pads'
// buttons from the menu's overlay pass; one lock, the menu lock, serialises them, and every row
// callback runs under it. The layout is made here as panel pieces; settings_menu_win.cpp draws
// them through the overlay.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"

struct SettingsMenuRow {
    int32_t depth;      // 0 to 4; 0 rows are top-level
    const char* label;  // English, upper case; translated when drawn
    const char* help;   // English, lines split by line breaks; translated when drawn
    int32_t choice_count;  // -1 group header, 0 value row, 2..8 list row
    int32_t (*get_index)();
    void (*set_index)(int32_t index);
    const char* (*choice_text)(int32_t index);
    void (*format_value)(char* out, int32_t size);
    void (*step)(int32_t direction, uint32_t held_ms);
    int32_t (*bounds)();  // bit 0: can go lower; bit 1: can go higher
    int32_t hotkey;       // -1 or the hotkey whose key text follows the label
    uint32_t (*swatch)();  // 0xAABBGGRR
    bool (*show_children)();
};

// The table, in display order.
int settings_menu_row_count();
const SettingsMenuRow& settings_menu_row(int row);

// The menu's state, guarded by the menu lock (the tests reach it without the window).
int settings_menu_selected();
void settings_menu_select(int row);
bool settings_menu_expanded(int row);

// The tree.
int settings_menu_parent(int row);
bool settings_menu_row_visible(int row);
// All visible rows in table order into out (room for every row); their count, and position the
// place of selected in the list (0 when it is not visible).
int settings_menu_visible_rows(int* out, int selected, int* position);
// The text at the right of a row; its bounds bits.
int settings_menu_value_text(int row, char* out, int size);
// The most help lines (at least 1) and the widest help line in cells over every row, in the
// current interface language.
void settings_menu_measure(int* max_lines, int* max_cells, OsdTextCells cells);

// Opening and closing; the window thread's keys (Windows virtual-key codes; repeat: the key was
// already down) and the actions they turn into.
void settings_menu_toggle();
void settings_menu_close();
bool settings_menu_is_open();
void settings_menu_key(int vk, bool is_repeat);
// The menu's overlay pass over the picture on the back buffer, once per presented frame.
struct ID3D11RenderTargetView;
void settings_menu_render(ID3D11RenderTargetView* view);
void settings_menu_step(int direction, uint32_t held_ms);
void settings_menu_move(int delta);
// Milliseconds of the menu's clock (GetTickCount64 in the game; tests set their own).
uint64_t settings_menu_now_ms();
void settings_menu_set_clock_for_test(uint64_t (*clock)());

// The overlay pass's half, once per presented frame while the menu is open, under the menu
// lock: the pads' console button words (0 where no pad is connected), then the panel.
struct SettingsMenuFrameInput {
    uint16_t pads[2] = {};
    OsdTextCells cells = nullptr;
    std::string key_text;  // the SettingsMenu hotkey's key, maybe empty
    const char* enter_label = "CROSS";
    const char* close_label = "CIRCLE";
    const char* guide_label = "GUIDE";
};
// Polls the pads, then lays out the panel for a frame of width x height pixels; drawn false (and
// no pieces) when the menu was closed or the frame has no size. The lock is held throughout.
struct SettingsMenuFrame {
    bool drawn = false;
    std::vector<OsdPiece> pieces;
};
SettingsMenuFrame settings_menu_frame(const SettingsMenuFrameInput& in, int width, int height);
// The same two steps, for the tests: one pad poll, and the panel of the menu as it stands.
void settings_menu_pad(const uint16_t pads[2]);
std::vector<OsdPiece> settings_menu_draw(const SettingsMenuFrameInput& in, int width, int height);

// The notice's panel for a frame of width x height pixels: up to its first four lines at the top.
std::vector<OsdPiece> settings_menu_notice_panel(const std::string& text, int width, int height, OsdTextCells cells);

// What the menu uses of the game window, the graphics device and the controllers.
int window_mode();  // 0 windowed, 1 borderless, 2 fullscreen
double gpu_refresh_rate();
void gpu_back_buffer_size(int* width, int* height);
