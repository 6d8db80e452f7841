// The system menu: a small panel over the game picture to go back to the game, restart the
// program, restart it as a new game or exit. Opened and closed by its hotkey and a long press of
// a controller's guide button, driven by the window's keys and by the controllers once per
// presented frame. The rules and the panel's layout are here; system_menu_win.cpp reads the
// controllers, closes the window and draws through the overlay.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : int { k_system_menu_rows = 4 };
enum : int {
    k_system_menu_back = 1,
    k_system_menu_restart = 2,
    k_system_menu_restart_new_game = 3,
    k_system_menu_exit = 4,
};
// The console's button bits the menu reads.
enum : uint16_t {
    k_system_menu_pad_up = 0x0010,
    k_system_menu_pad_down = 0x0040,
    k_system_menu_pad_circle = 0x2000,
    k_system_menu_pad_cross = 0x4000,
};

bool system_menu_is_open();
void system_menu_toggle();
void system_menu_close();
// A key-down message while the menu is open; repeat when the key was already down.
void system_menu_key(int key, bool repeat);
// The menu's overlay pass over the picture on the back buffer (it also takes the controllers'
// input then), once per presented frame.
struct ID3D11RenderTargetView;
void system_menu_frame(ID3D11RenderTargetView* view);
void system_menu_choose();
void system_menu_action(int action);
int system_menu_selected();
// The action waiting for the memory card, 0 for none.
int system_menu_pending();

// Once per presented frame while the menu is open: a waiting action whose card became idle is
// carried out, then the two ports' console button masks (0 when unreadable) are handled.
void system_menu_input(const uint16_t masks[2]);

// Closes the game window (the same path as closing it by hand); system_menu_win.cpp.
void system_menu_close_window();

// One rectangle or text of the panel, in the order they are drawn.
struct SystemMenuPiece {
    bool is_text = false;
    int left = 0, top = 0, width = 0, height = 0;  // width and height of rectangles
    int scale = 0;                                   // of texts
    std::string text;
    uint32_t colour = 0;  // 0xAABBGGRR
};

// The texts the panel takes from elsewhere: the width of a text in cells of 6 units, the menu
// hotkey's key text and the connected controller's select and close button labels.
struct SystemMenuPanelInput {
    int (*text_cells)(const char* text) = nullptr;
    std::string key_text;
    const char* select_label = "CROSS";
    const char* close_label = "CIRCLE";
};

// The panel for a frame of width by height pixels; empty while the menu is closed.
std::vector<SystemMenuPiece> system_menu_panel(int width, int height, const SystemMenuPanelInput& in);
