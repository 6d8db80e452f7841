// The cockpit camera adjustment panel: a small row editor at the top right that the cockpit
// camera's calibration and the custom camera editor fill with a title, a subtitle and up to 24
// rows every frame. The player moves between rows, steps the current value (-8..+8 a frame) and
// asks to save, cancel or zero an axis, with the Calibration hotkeys or either player's pad. The
// panel only collects these; the camera code takes them and changes the values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/osd/osd_panel.h"

enum : int { k_cockpit_rows_max = 24, k_cockpit_step_max = 8 };
enum : int { k_cockpit_action_none = 0, k_cockpit_action_save = 1, k_cockpit_action_cancel = 2, k_cockpit_action_zero = 3 };

struct CockpitOsdRow {
    char header[160];  // when not empty, a line of its own above the row
    char label[80];
    char value[80];
};
static_assert(sizeof(CockpitOsdRow) == 320, "a row is 320 bytes");

bool cockpit_osd_active();
int cockpit_osd_mode();  // 0 the cockpit camera's calibration, 1 the custom camera
void cockpit_osd_open_calibration();
void cockpit_osd_open_custom(int request);
void cockpit_osd_set_request(int request);
int cockpit_osd_take_request();
void cockpit_osd_reset();
// Every frame while the camera code edits: the rows published; the pending action taken.
int cockpit_osd_set_rows(const char* title, const char* subtitle, const CockpitOsdRow* rows, int count);
int cockpit_osd_take_step();
int cockpit_osd_row();
int cockpit_osd_player();
void cockpit_osd_note_view(int player);
// The hotkeys.
void cockpit_osd_step(int direction);
void cockpit_osd_cycle_row(int direction);
void cockpit_osd_save();
void cockpit_osd_cancel();
void cockpit_osd_zero_axis();
// A pad reader offers a pad's buttons (path 0 controller, 1 wheel): bits 0 previous row, 1 next
// row, 2 step down, 3 step up, 4 save, 5 cancel, 6 zero axis. True when the panel takes them.
bool cockpit_osd_pad_input(int path, int player, int bits);

// The same at a time of the steady clock.
int cockpit_osd_set_rows_at(const char* title, const char* subtitle, const CockpitOsdRow* rows, int count,
                            int64_t now_ns);
void cockpit_osd_note_view_at(int player, int64_t now_ns);
bool cockpit_osd_pad_input_at(int path, int player, int bits, int64_t now_ns);

// What the panel's drawing needs from the window and the settings. Keys: the seven Calibration
// hotkeys in the order Up, Down, Left, Right, Save, Cancel, Reset.
struct CockpitPanelInput {
    int64_t now_ns = 0;
    int width = 0, height = 0;
    int split_screen = 0;       // [Graphics] SplitScreen
    bool own_screen = false;    // drawn on the current player's screen of its own
    std::string buttons[7], keys[7];
    std::string save_word = "CROSS", cancel_word = "CIRCLE", reset_word = "TRIANGLE";
};
// Both players' views were drawn within the last 250 ms.
bool cockpit_osd_two_players(int64_t now_ns);
// Rows published within the last 250 ms while the panel is up.
bool cockpit_osd_shown(int64_t now_ns);
std::vector<OsdPiece> cockpit_osd_panel(const CockpitPanelInput& in, OsdTextCells cells);
