/*
 * Holds the settings menu's selection, scroll position and opened groups, turns keys and pad
 * buttons into moves and value steps over the row table, and lays the panel out as drawing pieces.
 * The values themselves live behind the callbacks of the table's rows. The functions that handle
 * input or draw the menu take g_lock and call the _locked helpers, which expect it held and must
 * not take it again. settings_menu_frame does the pad input and the drawing under one lock, so a
 * press shows in the same frame.
 */
#include "pc/menus/settings_menu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/ui_text/ui_text.h"
#include "files/settings/hotkeys.h"
#include "pc/menus/settings_menu_rows.h"

namespace {

// The key numbers equal the Windows virtual-key codes.
enum : int { k_key_back = 8, k_key_enter = 13, k_key_escape = 27, k_key_space = 32, k_key_left = 37, k_key_up = 38,
             k_key_right = 39, k_key_down = 40 };
enum : uint16_t { k_pad_up = 0x0010, k_pad_right = 0x0020, k_pad_down = 0x0040, k_pad_left = 0x0080,
                  k_pad_circle = 0x2000, k_pad_cross = 0x4000 };
constexpr uint16_t k_pad_directions = k_pad_up | k_pad_right | k_pad_down | k_pad_left;
constexpr uint32_t k_repeat_gap_ms = 66, k_pad_first_repeat_ms = 400;
constexpr int k_rows_shown = 18;

enum : uint32_t {
    k_fill = 0xD7100C0A,
    k_border = 0xA0FFBE78,
    k_white = 0xFFFFFFFF,
    k_grey = 0xFF828282,
    k_bar = 0x1EFFFFFF,
    k_label = 0xFFAAAAAA,
    k_value = 0xFFFFBE78,
    k_help = 0xFF96C8C8,
    k_notice = 0xFF50C8FF,
};

// Not recursive: code that runs under it, such as a row's callback, must not call a function that
// locks again. g_open is atomic, so the menu can be queried, or closed by
// settings_menu_close_held, without the lock.
std::mutex g_lock;
std::atomic<bool> g_open{false};
int g_selected = 0;
int g_scroll = 0;
// Indexed by table row, so the table may have at most 256 rows; the rows arrays below rely on the
// same limit.
uint8_t g_expanded[256] = {};
uint64_t g_key_first_ms = 0, g_key_last_ms = 0;
// The buttons seen last on each port, from which fresh presses are told apart from held ones.
uint16_t g_pad_previous[2] = {};
bool g_pad_rebase = false;
uint16_t g_pad_held = 0;
uint64_t g_pad_press_ms = 0, g_pad_next_ms = 0;
uint64_t (*g_clock)() = nullptr;

const SettingsMenuRow& row_at(int row) { return g_settings_menu_table[row]; }

// An ancestor lets the rows under it show.
bool passes(int ancestor) {
    const SettingsMenuRow& r = row_at(ancestor);
    // A group shows its rows while it is opened. Other rows ask show_children if they have it;
    // otherwise the first choice, index 0, hides what is under them.
    if (r.choice_count < 0) return g_expanded[ancestor] != 0;
    if (r.show_children) return r.show_children();
    return r.get_index && r.get_index() != 0;
}

// Gives at least one line: null or empty text yields one empty string, and "a\n" yields "a" and an
// empty line.
std::vector<std::string> split_lines(const char* text) {
    std::vector<std::string> lines;
    const char* p = text ? text : "";
    for (;;) {
        const char* end = std::strchr(p, '\n');
        if (!end) {
            lines.emplace_back(p);
            return lines;
        }
        lines.emplace_back(p, end);
        p = end + 1;
    }
}

// The size counts a terminator, as for a char array: 256 keeps at most 255 bytes. It must not be
// 0.
std::string cut(std::string text, size_t size) {
    if (text.size() > size - 1) text.resize(size - 1);
    return text;
}

// The direction is -1, +1 or 0 for the confirm button, and held_ms is 0 for a fresh press. The
// sign of choice_count picks the kind of row: negative is a group, 0 a row with its own step
// callback, positive a list of choices.
void step_locked(int direction, uint32_t held_ms) {
    const int r = g_selected;
    const SettingsMenuRow& row = row_at(r);
    if (row.choice_count < 0) {
        // Repeats are ignored on a group; otherwise a held key would flip it open and shut or run
        // on up to the parents.
        if (held_ms != 0) return;
        if (direction == 0) {
            g_expanded[r] ^= 1;
        } else if (direction > 0) {
            g_expanded[r] = 1;
        } else if (g_expanded[r]) {
            g_expanded[r] = 0;
        } else {
            // Left on a group that is already closed moves to the row it belongs to.
            const int parent = settings_menu_parent(r);
            if (parent >= 0) g_selected = parent;
        }
        return;
    }
    if (row.choice_count == 0) {
        if (row.step) row.step(direction, held_ms);
        return;
    }
    const int n = row.choice_count;
    const int c = row.get_index();
    // Confirm goes round, left and right stop at the ends: with 3 choices at index 2, confirm
    // gives 0 and right stays at 2.
    const int next = std::clamp(direction == 0 ? (c + 1) % n : c + direction, 0, n - 1);
    // An unchanged choice is not set again, so holding a direction at the end does not apply the
    // setting repeatedly.
    if (next != c) row.set_index(next);
}

void move_locked(int delta) {
    int rows[256];
    int position = 0;
    const int count = settings_menu_visible_rows(rows, g_selected, &position);
    // Adding count keeps the sum from going negative: with 5 rows, up from position 0 gives (5 + 0
    // - 1) % 5 = 4, the last row. If the selected row is hidden, the move starts from position 0.
    if (count > 0) g_selected = rows[(count + position + delta) % count];
}

void pad_locked(const uint16_t pads[2], uint64_t now) {
    for (int port = 0; port < 2; ++port) {
        const uint16_t buttons = pads[port];
        // The first call after a toggle records the buttons without acting on them, so the press
        // that opened the menu does not also work in it.
        if (g_pad_rebase) {
            g_pad_previous[port] = buttons;
            continue;
        }
        // Keeps the bits that are down now and were not before: 0x4010 after 0x0010 leaves 0x4000.
        const uint16_t pressed = buttons & ~g_pad_previous[port];
        g_pad_previous[port] = buttons;
        if (pressed & k_pad_circle) {
            g_open.store(false);
            return;
        }
        if (pressed & k_pad_up) move_locked(-1);
        if (pressed & k_pad_down) move_locked(+1);
        if (pressed & k_pad_left) step_locked(-1, 0);
        if (pressed & k_pad_right) step_locked(+1, 0);
        if (pressed & k_pad_cross) step_locked(0, 0);
        // A new direction on either port replaces the one being repeated and starts its delay
        // afresh.
        if (pressed & k_pad_directions) {
            g_pad_held = pressed & k_pad_directions;
            g_pad_press_ms = now;
            g_pad_next_ms = now + k_pad_first_repeat_ms;
        }
    }
    g_pad_rebase = false;
    const uint16_t down = pads[0] | pads[1];
    // Both pads count together here; the repeat ends as soon as a held direction is down on
    // neither.
    if (g_pad_held == 0 || (down & g_pad_held) != g_pad_held) {
        g_pad_held = 0;
        return;
    }
    // A press at 1000 ms repeats first at 1400 ms and then at least 66 ms apart.
    if (now < g_pad_next_ms) return;
    const uint32_t held = uint32_t(now - g_pad_press_ms);
    if (g_pad_held & k_pad_up) move_locked(-1);
    if (g_pad_held & k_pad_down) move_locked(+1);
    if (g_pad_held & k_pad_left) step_locked(-1, held);
    if (g_pad_held & k_pad_right) step_locked(+1, held);
    // Counted from now and not from the missed time, so a late frame gives one repeat and no
    // burst.
    g_pad_next_ms = now + k_repeat_gap_ms;
}

std::vector<OsdPiece> draw_locked(const SettingsMenuFrameInput& in, int W, int H) {
    OsdPanel panel(in.cells);
    const std::string& K = in.key_text;
    const std::string key_line = cut(ui_text_format(ui_text_tr("UP/DOWN CHOOSE   LEFT/RIGHT CHANGE   %s%sESC CLOSE"),
                                                    K.c_str(), K.empty() ? "" : "/"),
                                     256);
    const std::string pad_line =
        cut(ui_text_format(ui_text_tr("PAD: D-PAD, %s NEXT VALUE, %s CLOSE, %s %s"), ui_text_tr(in.enter_label),
                           ui_text_tr(in.close_label), ui_text_tr(in.guide_label),
                           K.empty() ? ui_text_tr("CLOSE") : K.c_str()),
            256);
    const std::string title = cut(ui_text_tr("KZ8 PC SETTINGS"), 256);
    const std::string save_line = cut(ui_text_tr("CHANGES APPLY AT ONCE, SAVED IN KZ8PC.INI."), 256);
    const std::string group_line = cut(ui_text_tr("A GROUP: RIGHT OPENS IT, LEFT CLOSES IT"), 256);

    int m = 1, c = 0;
    // Measured over the help of all rows, not just the selected one, so the panel keeps its size
    // while the selection moves.
    settings_menu_measure(&m, &c, in.cells);
    int L = std::max(52, c);
    for (const std::string* t : {&save_line, &key_line, &group_line, &pad_line}) L = std::max(L, panel.cells(t->c_str()));
    // The largest whole scale that fits with 8 pixels free on each side, capped by the height: at
    // 1920 x 1080 with L = 60 and m = 4, the smallest of 3, 1904 / 380 = 5 and 1064 / 380 = 2 is
    // 2.
    int s = std::min({H / 360, (W - 16) / (6 * L + 20), (H - 16) / (12 * (m + 26) + 20)});
    // A window too small for the panel still gets scale 1; the panel then reaches past the edges.
    s = std::max(s, 1);
    const int PW = L * 6 * s + 20 * s, PH = (m + 26) * 12 * s + 20 * s;
    const float x0 = std::floor((W - PW) / 2.0f), y0 = std::floor((H - PH) / 2.0f);
    const float b = float(std::max(s / 2, 1));
    panel.rect(x0, y0, PW, PH, k_fill);
    panel.rect(x0, y0, PW, b, k_border);
    panel.rect(x0, y0 + PH - b, PW, b, k_border);
    panel.rect(x0, y0, b, PH, k_border);
    panel.rect(x0 + PW - b, y0, b, PH, k_border);

    const float tx = x0 + 10 * s, rx = x0 + PW - 10 * s, ty = y0 + 10 * s;
    panel.text(tx, ty, s, title, k_white);
    if (!K.empty()) panel.text(rx - panel.width(K, s), ty, s, K, k_grey);

    const float ry = ty + 24 * s;
    int rows[256];
    int p = 0;
    const int N = settings_menu_visible_rows(rows, g_selected, &p);
    // Limiting by p keeps the selected row from lying above the window, and N - 18 avoids empty
    // lines at the end. The next line handles a row below it: with N = 30, p = 20 and scroll 0,
    // the scroll becomes 3 and rows 3 to 20 show.
    g_scroll = std::max(0, std::min({g_scroll, p, N - k_rows_shown}));
    if (p >= g_scroll + k_rows_shown) g_scroll = p - (k_rows_shown - 1);
    for (int i = g_scroll; i < N && i < g_scroll + k_rows_shown; ++i) {
        const int r = rows[i];
        const SettingsMenuRow& row = row_at(r);
        const float y = ry + (i - g_scroll) * 12 * s;
        const bool selected = r == g_selected;
        if (selected) panel.rect(tx - 4 * s, y - 3 * s, (rx - tx) + 8 * s, 12 * s, k_bar);
        std::string label;
        char hotkey[64] = "";
        if (row.hotkey >= 0) hotkey_text(row.hotkey, hotkey, sizeof hotkey);
        if (row.choice_count < 0)
            label = ui_text_format("%s %s", g_expanded[r] ? "-" : "+", ui_text_tr(row.label));
        else if (hotkey[0])
            label = ui_text_format("%s (%s)", ui_text_tr(row.label), hotkey);
        else
            label = ui_text_tr(row.label);
        panel.text(tx + row.depth * 12 * s, y, s, label, selected || row.choice_count < 0 ? k_white : k_label);
        char value[160];
        // Bit 1 says a lower value exists, bit 2 a higher one. The selected row shows them as
        // arrows, with a space in place of a missing one so that the value stays put at the ends.
        const int bounds = settings_menu_value_text(r, value, sizeof value);
        std::string shown = value;
        if (selected && row.choice_count >= 0)
            shown = ui_text_format("%s %s %s", (bounds & 1) ? "<" : " ", value, (bounds & 2) ? ">" : " ");
        const float vx = rx - panel.width(shown, s);
        if (row.swatch) panel.rect(vx - 12 * s, y, 9 * s, 8 * s, row.swatch());
        panel.text(vx, y, s, shown, k_value);
    }
    if (N > k_rows_shown) {
        const float track_x = x0 + PW - 5 * s - b, track_y = ry - 3 * s;
        const float track_h = k_rows_shown * 12 * s - 3 * s;
        panel.rect(track_x, track_y, b, track_h, k_bar);
        // The bar's length and place are shares of the track: with 36 rows and scroll 9 it covers
        // half of it, starting a quarter down.
        panel.rect(track_x, track_y + g_scroll * track_h / N, b, track_h * k_rows_shown / N, k_border);
    }
    // 18 row lines and one empty line lie above the help, even when fewer rows are visible.
    const float help_y = ry + 19 * 12 * s;
    const std::string help = cut(ui_text_tr(row_at(g_selected).help ? row_at(g_selected).help : ""), 2048);
    const std::vector<std::string> lines = split_lines(help.c_str());
    for (size_t j = 0; j < lines.size(); ++j) panel.text(tx, help_y + j * 12 * s, s, lines[j], k_help);
    // Placed below the longest help, so the footer stays still. From ty to the last footer line
    // the offsets add up to (m + 26) * 12 * s; a changed gap must be matched in the 26 used for PH
    // and the scale.
    const float foot_y = help_y + (m + 1) * 12 * s;
    panel.text(tx, foot_y, s, save_line, k_grey);
    panel.text(tx, foot_y + 24 * s, s, key_line, k_grey);
    panel.text(tx, foot_y + 36 * s, s, group_line, k_grey);
    panel.text(tx, foot_y + 48 * s, s, pad_line, k_grey);
    return panel.pieces;
}

}  // namespace

int settings_menu_row_count() { return g_settings_menu_table_size; }
const SettingsMenuRow& settings_menu_row(int row) { return row_at(row); }

int settings_menu_selected() { return g_selected; }
void settings_menu_select(int row) {
    // A row outside the table leaves the selection as it was.
    if (row >= 0 && row < g_settings_menu_table_size) g_selected = row;
}
bool settings_menu_expanded(int row) { return row >= 0 && row < g_settings_menu_table_size && g_expanded[row]; }

// The tree lies in the table's order and depths: the parent is the nearest earlier row with a
// smaller depth. For depths 0, 1, 2, 1 the last row's parent is the first; a top row gives -1.
int settings_menu_parent(int row) {
    for (int r = row - 1; r >= 0; --r)
        if (row_at(r).depth < row_at(row).depth) return r;
    return -1;
}

// The whole chain of ancestors must pass, so closing an outer group hides the rows of an inner one
// that stays marked as opened.
bool settings_menu_row_visible(int row) {
    for (int a = settings_menu_parent(row); a >= 0; a = settings_menu_parent(a))
        if (!passes(a)) return false;
    return true;
}

// The out array needs room for the whole table. A selected row that is hidden leaves position at
// 0.
int settings_menu_visible_rows(int* out, int selected, int* position) {
    int count = 0;
    *position = 0;
    for (int r = 0; r < g_settings_menu_table_size; ++r) {
        if (!settings_menu_row_visible(r)) continue;
        if (r == selected) *position = count;
        out[count++] = r;
    }
    return count;
}

int settings_menu_value_text(int row, char* out, int size) {
    const SettingsMenuRow& r = row_at(row);
    // Cleared first, because a row without format_value writes nothing.
    if (size > 0) out[0] = '\0';
    if (r.choice_count < 0) {
        if (r.format_value) r.format_value(out, size);
        return 0;
    }
    if (r.choice_count == 0) {
        if (r.format_value) r.format_value(out, size);
        return r.bounds ? r.bounds() : 0;
    }
    const int c = r.get_index();
    std::snprintf(out, size_t(size), "%s", ui_text_tr(r.choice_text(c)));
    // With 3 choices, index 0 gives 2, index 1 gives 3 and index 2 gives 1.
    return (c > 0 ? 1 : 0) | (c < r.choice_count - 1 ? 2 : 0);
}

void settings_menu_measure(int* max_lines, int* max_cells, OsdTextCells cells) {
    int lines_most = 1, widest = 0;
    for (int r = 0; r < g_settings_menu_table_size; ++r) {
        const std::vector<std::string> lines = split_lines(ui_text_tr(row_at(r).help ? row_at(r).help : ""));
        lines_most = std::max(lines_most, int(lines.size()));
        // Without a cell counter the width stays 0, and draw_locked falls back on its minimum.
        for (const std::string& line : lines) widest = std::max(widest, cells ? cells(line.c_str()) : 0);
    }
    *max_lines = lines_most;
    *max_cells = widest;
}

void settings_menu_toggle() {
    std::lock_guard lock(g_lock);
    // Both pad fields are reset so that neither held buttons nor a running repeat carry over into
    // the newly opened menu.
    g_pad_rebase = true;
    g_pad_held = 0;
    g_open.store(!g_open.load());
}

void settings_menu_close() {
    std::lock_guard lock(g_lock);
    g_open.store(false);
}

void settings_menu_close_held() { g_open.store(false); }

bool settings_menu_is_open() { return g_open.load(); }

uint64_t settings_menu_now_ms() {
    if (g_clock) return g_clock();
    // The steady clock does not jump when the system time is set, which would upset the repeat
    // timing.
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

void settings_menu_set_clock_for_test(uint64_t (*clock)()) { g_clock = clock; }

void settings_menu_key(int vk, bool is_repeat) {
    std::lock_guard lock(g_lock);
    const uint64_t now = settings_menu_now_ms();
    uint32_t held = 0;
    if (is_repeat) {
        // Thins out the keyboard's own repeat: with repeats 30 ms apart, the one at 90 ms is the
        // first to pass, and the next gap counts from there.
        if (now - g_key_last_ms < k_repeat_gap_ms) return;
        g_key_last_ms = now;
        held = uint32_t(now - g_key_first_ms);
    } else {
        // Both times start at the press, so held grows from it across the repeats.
        g_key_first_ms = g_key_last_ms = now;
    }
    switch (vk) {
    case k_key_back:
    case k_key_escape: g_open.store(false); break;
    case k_key_enter:
    case k_key_space: step_locked(0, 0); break;
    case k_key_left: step_locked(-1, held); break;
    case k_key_right: step_locked(+1, held); break;
    case k_key_up: move_locked(-1); break;
    case k_key_down: move_locked(+1); break;
    default: break;
    }
}

void settings_menu_step(int direction, uint32_t held_ms) {
    std::lock_guard lock(g_lock);
    step_locked(direction, held_ms);
}

void settings_menu_move(int delta) {
    std::lock_guard lock(g_lock);
    move_locked(delta);
}

void settings_menu_pad(const uint16_t pads[2]) {
    std::lock_guard lock(g_lock);
    pad_locked(pads, settings_menu_now_ms());
}

std::vector<OsdPiece> settings_menu_draw(const SettingsMenuFrameInput& in, int width, int height) {
    std::lock_guard lock(g_lock);
    return draw_locked(in, width, height);
}

SettingsMenuFrame settings_menu_frame(const SettingsMenuFrameInput& in, int width, int height) {
    SettingsMenuFrame frame;
    std::lock_guard lock(g_lock);
    // The pad comes before the open check: a press that closes the menu already returns an undrawn
    // frame.
    pad_locked(in.pads, settings_menu_now_ms());
    if (!g_open.load() || width <= 0 || height <= 0) return frame;
    frame.drawn = true;
    frame.pieces = draw_locked(in, width, height);
    return frame;
}

// Uses nothing of the menu's state and so takes no lock.
std::vector<OsdPiece> settings_menu_notice_panel(const std::string& text, int W, int H, OsdTextCells cells) {
    OsdPanel panel(cells);
    std::vector<std::string> lines = split_lines(text.c_str());
    // Lines after the fourth are dropped before measuring, so they do not widen the panel.
    if (lines.size() > 4) lines.resize(4);
    int w = 0;
    for (const std::string& line : lines) w = std::max(w, panel.cells(line.c_str()));
    // At 1280 x 720 and 40 cells, the width would allow 1264 / 260 = 4, but 720 / 480 = 1 decides.
    const int s = std::max(std::min((W - 16) / (6 * w + 20), H / 480), 1);
    const float width = w * 6 * s + 16 * s, height = lines.size() * 12 * s + 16 * s - 3 * s;
    const float left = std::floor((W - width) / 2), top = 16 * s;
    const float b = float(std::max(s / 2, 1));
    panel.rect(left, top, width, height, k_fill);
    panel.rect(left, top, width, b, k_notice);
    panel.rect(left, top + height - b, width, b, k_notice);
    panel.rect(left, top, b, height, k_notice);
    panel.rect(left + width - b, top, b, height, k_notice);
    for (size_t j = 0; j < lines.size(); ++j)
        panel.text(left + 8 * s, top + 8 * s + j * 12 * s, s, lines[j], j == 0 ? k_notice : k_white);
    return panel.pieces;
}
