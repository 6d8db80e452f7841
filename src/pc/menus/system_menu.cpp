// The system menu's rows, keys, controller input, pending actions and panel layout.
#include "pc/menus/system_menu.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "console/memcard/memcard_card.h"
#include "files/settings/command_line.h"

namespace {

struct Row {
    const char* label;
    const char* help;
};
// The order is tied to the action numbers in the header: choose_locked takes the row index plus 1,
// so row 2 is action 3, restart as new game. Moving a row without its number makes it do another
// row's action.
const Row k_rows[k_system_menu_rows] = {
    {"BACK", "CLOSES THIS MENU."},
    {"RESTART", "THE GAME STARTS AGAIN FROM THE BEGINNING.\nWHAT IS NOT SAVED IS LOST."},
    {"RESTART AS NEW GAME",
     "THE GAME STARTS AGAIN WITHOUT LOADING A SAVE.\nYOUR SAVES STAY ON THE MEMORY CARD.\nWHAT IS NOT SAVED IS LOST."},
    {"EXIT", "CLOSES THE GAME.\nWHAT IS NOT SAVED IS LOST."},
};
const char k_key_hint[] = "UP/DOWN CHOOSE   ENTER SELECT   ESC CLOSE";
const char k_pad_hint[] = "PAD: D-PAD, %s SELECT, %s CLOSE";
const char k_waiting[] = "WAITING FOR THE MEMORY CARD:\nTHE SAVE GOES ON. ESC: CANCEL.";
const char k_title[] = "KZ8 PC";

// Written under g_lock, but atomic so that system_menu_is_open can read it without the lock.
std::atomic<bool> g_open{false};
std::mutex g_lock;
int g_selected = 0;
int g_pending = 0;
uint16_t g_previous[2] = {};
bool g_first_frame = false;

// The _locked functions expect the caller to hold g_lock, which is not recursive. Closing also
// drops an action still waiting for the memory card.
void close_locked() {
    g_open = false;
    g_pending = 0;
}

// Adding the row count before the remainder keeps it from going negative: up from row 0 gives (0 -
// 1 + 4) % 4 = 3, the last row.
void move_locked(int d) { g_selected = (g_selected + d + k_system_menu_rows) % k_system_menu_rows; }

// While the card is busy the action is only stored, a later choice replaces it, and
// system_menu_input carries it out. Otherwise it runs at once with g_lock held, so nothing
// system_menu_action reaches may call a function here that takes the lock.
void choose_locked() {
    int action = g_selected + 1;
    if (action == k_system_menu_back) {
        close_locked();
    } else if (memcard_busy()) {
        g_pending = action;
    } else {
        system_menu_action(action);
    }
}

// Lines of a text split at its line breaks.
std::vector<std::string> lines_of(const char* text) {
    std::vector<std::string> lines(1);
    for (const char* c = text; *c; ++c) {
        if (*c == '\n')
            lines.emplace_back();
        else
            lines.back() += *c;
    }
    return lines;
}

// Rounds towards minus infinity where plain division goes towards zero: -3 gives -2, not -1.
// Negative values come from a panel larger than the picture.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

bool system_menu_is_open() { return g_open; }

void system_menu_toggle() {
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_open) {
        close_locked();
        return;
    }
    g_selected = 0;
    g_pending = 0;
    g_first_frame = true;
    g_open = true;
}

void system_menu_close() {
    std::lock_guard<std::mutex> hold(g_lock);
    close_locked();
}

void system_menu_key(int key, bool repeat) {
    std::lock_guard<std::mutex> hold(g_lock);
    switch (key) {
    case 8:
    case 27:
        // Close and choose ignore a held key's repeats; up and down below accept them, so holding
        // one keeps moving.
        if (!repeat) close_locked();
        break;
    case 13:
    case 32:
        if (!repeat) choose_locked();
        break;
    case 38: move_locked(-1); break;
    case 40: move_locked(1); break;
    default: break;
    }
}

void system_menu_choose() {
    std::lock_guard<std::mutex> hold(g_lock);
    choose_locked();
}

// Any action other than the two restarts is handled as exit. Each path ends by closing the window,
// so a restart is requested first.
void system_menu_action(int action) {
    if (action == k_system_menu_restart) {
        log_printf("system menu: restart");
        restart_request(false);
    } else if (action == k_system_menu_restart_new_game) {
        log_printf("system menu: restart as a new game");
        restart_request(true);
    } else {
        log_printf("system menu: exit");
    }
    system_menu_close_window();
}

int system_menu_selected() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_selected;
}

int system_menu_pending() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_pending;
}

void system_menu_input(const uint16_t masks[2]) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (!g_open) return;
    if (g_pending && !memcard_busy()) {
        int action = g_pending;
        g_pending = 0;
        system_menu_action(action);
    }
    // Choosing BACK on the first port closes the menu, and the loop test then skips the second
    // port.
    for (int port = 0; port < 2 && g_open; ++port) {
        uint16_t mask = masks[port];
        // Only bits that were up last frame count: 0x4010 after 0x0010 leaves 0x4000, cross alone.
        uint16_t pressed = static_cast<uint16_t>(mask & ~g_previous[port]);
        g_previous[port] = mask;
        // The first frame after opening only records what is held, so a button already down by
        // then doesn't count as a press.
        if (g_first_frame) continue;
        if (pressed & k_system_menu_pad_circle) {
            close_locked();
            return;
        }
        if (pressed & k_system_menu_pad_up) move_locked(-1);
        if (pressed & k_system_menu_pad_down) move_locked(1);
        if (pressed & k_system_menu_pad_cross) choose_locked();
    }
    g_first_frame = false;
}

std::vector<SystemMenuPiece> system_menu_panel(int width, int height, const SystemMenuPanelInput& in) {
    std::lock_guard<std::mutex> hold(g_lock);
    std::vector<SystemMenuPiece> out;
    if (!g_open) return out;

    std::string key_hint = ui_text_tr(k_key_hint);
    std::string pad_hint = ui_text_format(k_pad_hint, ui_text_tr(in.select_label), ui_text_tr(in.close_label));
    std::vector<std::string> helps[k_system_menu_rows + 1];
    int widest = std::max(in.text_cells(key_hint.c_str()), in.text_cells(pad_hint.c_str()));
    int help_lines = 1;
    for (int i = 0; i <= k_system_menu_rows; ++i) {
        // Each help text and the waiting text are measured, not just the one shown, so the panel
        // keeps its size as the selection moves.
        helps[i] = lines_of(ui_text_tr(i < k_system_menu_rows ? k_rows[i].help : k_waiting));
        help_lines = std::max(help_lines, static_cast<int>(helps[i].size()));
        for (const std::string& line : helps[i]) widest = std::max(widest, in.text_cells(line.c_str()));
        if (i < k_system_menu_rows) widest = std::max(widest, in.text_cells(ui_text_tr(k_rows[i].label)));
    }

    // With a widest text of 48 cells and 3 help lines, 1280 by 720 gives min(720/360, 1264/308,
    // 704/176) = min(2, 4, 4) = 2, hence a panel of 616 by 352 at 332, 184. The scale never drops
    // below 1, even if the panel then overhangs the picture.
    int s = std::min({height / 360, (width - 16) / (6 * widest + 20), (height - 16) / (12 * (help_lines + 10) + 20)});
    s = std::max(s, 1);
    int m = 10 * s, l = 12 * s;
    int panel_w = 6 * s * widest + 2 * m, panel_h = l * (help_lines + 10) + 2 * m;
    int left = floor_half(width - panel_w), top = floor_half(height - panel_h);
    int t = std::max(1, s / 2);

    auto rect = [&](int x, int y, int w, int h, uint32_t colour) {
        SystemMenuPiece p;
        p.left = x, p.top = y, p.width = w, p.height = h, p.colour = colour;
        out.push_back(p);
    };
    auto text = [&](int x, int y, const std::string& value, uint32_t colour) {
        SystemMenuPiece p;
        p.is_text = true, p.left = x, p.top = y, p.scale = s, p.text = value, p.colour = colour;
        out.push_back(p);
    };

    rect(left, top, panel_w, panel_h, 0xD7100C0Au);
    rect(left, top, panel_w, t, 0xA0FFBE78u);
    rect(left, top + panel_h - t, panel_w, t, 0xA0FFBE78u);
    rect(left, top, t, panel_h, 0xA0FFBE78u);
    rect(left + panel_w - t, top, t, panel_h, 0xA0FFBE78u);

    int x = left + m, y = top + m, inner_w = panel_w - 2 * m;
    text(x, y, ui_text_tr(k_title), 0xFFFFFFFFu);
    text(x + inner_w - in.text_cells(in.key_text.c_str()) * 6 * s, y, in.key_text, 0xFF828282u);

    for (int i = 0; i < k_system_menu_rows; ++i) {
        int row_y = y + (2 + i) * l;
        if (i == g_selected) rect(x - 4 * s, row_y - 3 * s, inner_w + 8 * s, l, 0x1EFFFFFFu);
        text(x, row_y, ui_text_tr(k_rows[i].label), i == g_selected ? 0xFFFFFFFFu : 0xFFAAAAAAu);
    }
    // Counted in lines from y: title 0, rows 2 to 5, help from 7. With 3 help lines the hints take
    // 11 and 12, which fills the help_lines + 10 = 13 lines of panel_h.
    int help_y = y + (2 + k_system_menu_rows - 1 + 2) * l;
    const std::vector<std::string>& help = helps[g_pending ? k_system_menu_rows : g_selected];
    for (size_t i = 0; i < help.size(); ++i)
        text(x, help_y + static_cast<int>(i) * l, help[i], g_pending ? 0xFF50C8FFu : 0xFF96C8C8u);
    int hint_y = help_y + (help_lines + 1) * l;
    text(x, hint_y, key_hint, 0xFF828282u);
    text(x, hint_y + l, pad_hint, 0xFF828282u);
    return out;
}
