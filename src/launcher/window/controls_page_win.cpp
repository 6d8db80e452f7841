// The Controls page's window: its controls, their texts and places, the commands, the 15 ms tick
// and the capture filter. The rules it follows are in controls_rules.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "base/text/util.h"
#include "launcher/window/controls_page.h"
#include "launcher/window/controls_poll.h"
#include "launcher/window/window_state_win.h"

namespace controls {

namespace {

// Several ids are the first of a run, indexed by row, zone or hotkey. The gaps set the room: row
// labels have 30 ids (1500 to 1529), bindings 60 for two columns of 30 rows, and each hotkey run
// 32. k_rows_max and k_hotkey_count must stay within that or ids collide, and the highest must not
// pass id_last.
enum : int {
    id_set = 1400, id_tab_mapping = 1401, id_tab_calibration = 1402, id_reset = 1403, id_header = 1404, id_panel = 1410,
    id_zone_slider = 1420, id_zone_label = 1430, id_device_list = 1440, id_device_label = 1441, id_readout = 1442,
    id_hint = 1443, id_plays_list = 1444, id_plays_label = 1445, id_tab_hotkeys = 1450, id_hotkey_reset = 1451,
    id_hotkey_hint = 1452, id_zone_value = 1480, id_row_label = 1500, id_binding = 1530, id_hotkey_label = 1590,
    id_hotkey_key = 1622, id_hotkey_device = 1654,
};

// The state of the one page, reached through g and reset by create_page. working, keys and pads
// are the edited copies of what the settings file holds; the handlers change them and then save. A
// value of -1 in row or hotkey means that no capture of that kind is running.
struct PageState {
    HINSTANCE instance = nullptr;
    HWND page = nullptr, panel = nullptr;
    std::string settings_path;  // ANSI code page: the input map's profile functions are narrow
    HWND set_list = nullptr, reset = nullptr, tabs[3] = {}, headers[3] = {};
    HWND row_labels[k_rows_max] = {}, bindings[k_rows_max][2] = {};
    HWND zone_labels[4] = {}, zone_sliders[4] = {}, zone_values[4] = {};
    HWND device_label = nullptr, device_list = nullptr, readout = nullptr, hint = nullptr, plays_label = nullptr,
         plays_list = nullptr;
    HWND hotkey_labels[k_hotkey_count] = {}, hotkey_buttons[k_hotkey_count][2] = {};
    HWND hotkey_reset = nullptr, hotkey_hint = nullptr;
    HFONT font = nullptr, caption_font = nullptr;
    int dpi = 96;
    bool active = false;
    int set = 0, sub_tab = 0;
    InputBindingSet working;
    HotkeyKey keys[k_hotkey_count] = {};
    InputBinding pads[k_hotkey_count] = {};
    // Captures.
    int hotkey = -1, hotkey_column = 0;
    // Text that replaces the usual prompt on the captured button, such as the reason a key was
    // refused.
    std::wstring hotkey_prompt_text;
    int row = -1, column = 0;
    std::wstring prompt_text;
    // The tick count at which the running capture ends; mapping and hotkey captures share it.
    DWORD deadline = 0;
    POINT cursor{};
    DeviceSnapshot baseline;
    // Right-button presses consumed on a button, cleared at its release.
    HWND right_pressed = nullptr;
    // The other wheel's set while a wheel set is selected, otherwise a default one; load_mapping
    // fills it.
    InputBindingSet other_wheel;
    std::string other_device_name, wheel_names[2];
    // Runs parallel to the entries of device_list, so a combo index picks the stored name here and
    // not the shown text.
    std::vector<std::string> device_names;
    // The snapshot generation the chooser was filled from. Setting it to -1 makes the next
    // comparison in tick differ, which asks for a refill.
    long long chooser_generation = -1;
    std::wstring readout_text;
};

PageState g;

HWND root() { return g.page ? GetAncestor(g.page, GA_ROOT) : nullptr; }
// Turns a length designed at 96 dpi into pixels of the current dpi: 28 becomes 42 at 144 dpi.
int px(int length) { return MulDiv(length, g.dpi, 96); }
bool sdl() { return sdl3_state() >= 0 && sdl3_present(); }
int row_count() { return input_set_action_count(g.set); }

// SW_SHOWNA shows the control without activating it, so a refresh does not move the activation.
void show(HWND h, bool shown) {
    if (h) ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
}

// Text that has not changed is not set again, which spares a repaint on the repeated refreshes.
void set_text(HWND h, const std::wstring& text) {
    if (h && ui::window_text(h) != text) SetWindowTextW(h, text.c_str());
}

// The control starts hidden, at a placeholder size. refresh_page decides whether it is shown and
// layout_page gives it its place, so a new control needs an entry in both.
HWND child(HWND parent, DWORD ex, const wchar_t* cls, DWORD style, int id) {
    return CreateWindowExW(ex, cls, L"", WS_CHILD | style, 0, 0, 10, 10, parent, HMENU(INT_PTR(id)), g.instance, nullptr);
}
// SS_NOPREFIX makes an ampersand in a label show as itself instead of underlining the next letter.
HWND label(HWND parent, int id, DWORD extra = 0) { return child(parent, 0, L"Static", SS_NOPREFIX | extra, id); }
HWND button(HWND parent, int id) { return child(parent, 0, L"Button", WS_TABSTOP | BS_PUSHBUTTON, id); }
HWND combo(HWND parent, int id) {
    return child(parent, 0, L"ComboBox", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, id);
}

void save_set() { input_map_save_set(g.settings_path.c_str(), g.set, g.working); }
void save_hotkey(int n) { input_map_save_hotkeys(g.settings_path.c_str(), n, g.keys[n], g.pads[n]); }

// A cell under capture shows its prompt instead of its binding, so show_binding has to be called
// whenever g.row, g.column or the prompt text changes.
std::wstring binding_button_text(int r, int c) {
    if (g.row == r && g.column == c) return mapping_prompt(g.set, r, c, g.prompt_text);
    return binding_text(g.working.bindings[r][c]);
}

void show_binding(int r, int c) {
    if (r >= 0 && r < k_rows_max && c >= 0 && c < 2) set_text(g.bindings[r][c], binding_button_text(r, c));
}

void show_hotkey_button(int n, int c) {
    if (n < 0 || n >= k_hotkey_count) return;
    std::wstring text = g.hotkey == n && g.hotkey_column == c ? hotkey_prompt(c, g.hotkey_prompt_text)
                        : c == 0                              ? hotkey_key_text(g.keys[n])
                                                              : binding_text(g.pads[n]);
    set_text(g.hotkey_buttons[n][c], text);
}

// The cell is copied and g.row cleared before the button is redrawn, because binding_button_text
// picks the prompt as long as g.row names the cell. Without a running capture this does nothing
// visible.
void cancel_mapping_capture() {
    const int r = g.row, c = g.column;
    g.row = -1;
    g.prompt_text.clear();
    if (r >= 0) show_binding(r, c);
}

void cancel_hotkey_capture() {
    const int n = g.hotkey, c = g.hotkey_column;
    g.hotkey = -1;
    g.hotkey_prompt_text.clear();
    if (n >= 0) show_hotkey_button(n, c);
}

void cancel_captures() {
    cancel_mapping_capture();
    cancel_hotkey_capture();
}

// Rereads the hotkeys and the selected set from the file, replacing the copies in g. Sets 2 and 3
// are the two wheels: with set 2 selected the other wheel is wheels[1], with set 3 it is
// wheels[0]. For the remaining sets the other wheel's set and name are emptied, so nothing stays
// from an earlier selection.
void load_mapping() {
    hotkeys_read(g.settings_path.c_str());
    for (int n = 0; n < k_hotkey_count; ++n) {
        g.keys[n] = hotkey_binding(n);
        g.pads[n] = hotkey_pad_binding(n);
    }
    input_map_load_set(g.settings_path.c_str(), g.set, &g.working);
    g.other_wheel = InputBindingSet{};
    InputBindingSet wheels[2];
    for (int w = 0; w < 2; ++w) {
        input_map_load_set(g.settings_path.c_str(), 2 + w, &wheels[w]);
        g.wheel_names[w] = wheels[w].device_name;
    }
    if (is_wheel_set(g.set)) g.other_wheel = wheels[g.set == 2 ? 1 : 0];
    g.other_device_name = g.set == 2 ? g.wheel_names[1] : g.set == 3 ? g.wheel_names[0] : std::string();
}

// Leaves an open list alone, since refilling would change it under the user's hand. In that case
// the generation is not recorded either, so tick tries again until the list is closed.
void fill_device_list(const DeviceSnapshot& snapshot) {
    if (!is_wheel_set(g.set) || SendMessageW(g.device_list, CB_GETDROPPEDSTATE, 0, 0)) return;
    g.chooser_generation = snapshot.generation;
    int selected = 0;
    const std::vector<Choice> choices = device_choices(snapshot, g.set, g.working.device_name, &selected);
    SendMessageW(g.device_list, CB_RESETCONTENT, 0, 0);
    g.device_names.clear();
    for (const Choice& c : choices) {
        SendMessageW(g.device_list, CB_ADDSTRING, 0, LPARAM(c.text.c_str()));
        g.device_names.push_back(c.name);
    }
    SendMessageW(g.device_list, CB_SETCURSEL, WPARAM(selected), 0);
}

// Runs at each tick of the Calibration tab, so the text is compared with the last one written.
// Clearing g.readout_text elsewhere forces the next write unless the new text is empty.
void update_readout(const DeviceSnapshot& snapshot) {
    if (is_shifter_set(g.set)) return;
    const std::wstring text = device_readout(snapshot, sdl(), g.set, g.working, g.other_wheel, g.other_device_name,
                                             g.wheel_names[0], g.wheel_names[1]);
    if (text == g.readout_text) return;
    g.readout_text = text;
    SetWindowTextW(g.readout, text.c_str());
}

// Brings the texts, values and visibility of the controls in line with g, without placing them. A
// change of set or tab therefore calls layout_page afterwards, since the number of rows and the
// columns differ.
void refresh_page() {
    const bool mapping = g.sub_tab == 0, calibration = g.sub_tab == 1, hotkeys = g.sub_tab == 2;
    const bool shifter = is_shifter_set(g.set), wheel = is_wheel_set(g.set);
    for (int r = 0; r < k_rows_max; ++r) {
        const bool exists = r < row_count();
        if (exists) {
            set_text(g.row_labels[r], utf8_to_wide(input_action_label(g.set, r)));
            show_binding(r, 0);
            show_binding(r, 1);
        }
        show(g.row_labels[r], mapping && exists);
        show(g.bindings[r][0], mapping && exists);
        // Shifter sets have a single binding column, which layout_page widens over the space of
        // the second.
        show(g.bindings[r][1], mapping && exists && !shifter);
    }
    // Column -1 is the heading over the row labels, hence the shift by one into headers.
    for (int c = -1; c < 2; ++c) set_text(g.headers[c + 1], column_header(g.sub_tab, g.set, c, sdl()));
    show(g.headers[0], !calibration);
    show(g.headers[1], !calibration);
    show(g.headers[2], hotkeys || (mapping && !shifter));
    show(g.reset, mapping);
    show(g.set_list, !hotkeys);
    const int zones = input_set_dead_zone_count(g.set);
    for (int j = 0; j < 4; ++j) {
        if (j < zones) {
            set_text(g.zone_labels[j], utf8_to_wide(input_dead_zone_label(g.set, j)));
            // The sliders hold the percentage itself, so the position is the dead zone with no
            // conversion.
            SendMessageW(g.zone_sliders[j], TBM_SETPOS, TRUE, LPARAM(g.working.dead_zones[j]));
            set_text(g.zone_values[j], std::to_wstring(g.working.dead_zones[j]) + L"%");
        }
        const bool shown = calibration && !shifter && j < zones;
        for (HWND h : {g.zone_labels[j], g.zone_sliders[j], g.zone_values[j]}) show(h, shown);
    }
    for (HWND h : {g.device_label, g.device_list, g.plays_label, g.plays_list}) show(h, calibration && wheel);
    set_text(g.plays_label, g.set == 3 ? tr_wide(L"Player 2 plays with") : tr_wide(L"Player 1 plays with"));
    SendMessageW(g.plays_list, CB_SETCURSEL, g.working.as_controller ? 1 : 0, 0);
    show(g.readout, calibration && !shifter);
    show(g.hint, calibration);
    set_text(g.hint, calibration_hint(g.set, g.keys));
    for (int n = 0; n < k_hotkey_count; ++n) {
        set_text(g.hotkey_labels[n], utf8_to_wide(hotkey_label(n)));
        show_hotkey_button(n, 0);
        show_hotkey_button(n, 1);
        for (HWND h : {g.hotkey_labels[n], g.hotkey_buttons[n][0], g.hotkey_buttons[n][1]}) show(h, hotkeys);
    }
    show(g.hotkey_reset, hotkeys);
    show(g.hotkey_hint, hotkeys);
    // Forgets the generation first, so that a list which cannot be refilled now is taken up by a
    // later tick.
    g.chooser_generation = -1;
    fill_device_list(copy_snapshot());
    g.readout_text.clear();
    // The tabs draw themselves and mark the current one, so a change of tab has to repaint them.
    for (HWND t : g.tabs) InvalidateRect(t, nullptr, TRUE);
}

// Measures the height the control's text needs when broken at the given width, and draws nothing.
// The page font is selected for it, so a result from before set_fonts does not fit the new font.
int wrapped(HWND control, int width) {
    const std::wstring text = ui::window_text(control, 4096);
    HDC dc = GetDC(control);
    HGDIOBJ old = g.font ? SelectObject(dc, g.font) : nullptr;
    RECT r{0, 0, width, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    if (old) SelectObject(dc, old);
    ReleaseDC(control, dc);
    return r.bottom;
}

void place(HWND h, int x, int y, int w, int height) { ui::panel_place(g.panel, h, x, y, w, height); }

// A capture started on a cell: what it compares devices against, and where the cursor was.
void start_baseline() { g.baseline = copy_snapshot(); }

// The previous capture is ended first, so its button returns to its binding before the new cell
// takes over g.row.
void begin_mapping_capture(int r, int c) {
    if (g.row == r && g.column == c) {
        cancel_mapping_capture();
        return;
    }
    cancel_mapping_capture();
    g.row = r;
    g.column = c;
    // The capture ends by itself after five seconds; a refused input does not extend the time.
    g.deadline = GetTickCount() + 5000;
    g.prompt_text = c == 0 && !sdl() ? tr_wide(L"No SDL3.dll (Esc)") : std::wstring();
    // The snapshot is what later device states are compared with, and the cursor position below is
    // the origin for mouse movement. Both have to be taken at the start of the capture.
    start_baseline();
    GetCursorPos(&g.cursor);
    show_binding(r, c);
}

void begin_hotkey_capture(int n, int c) {
    if (g.hotkey == n && g.hotkey_column == c) {
        cancel_captures();
        return;
    }
    cancel_captures();
    g.hotkey = n;
    g.hotkey_column = c;
    g.deadline = GetTickCount() + 5000;
    // The key column listens to window messages and needs no device snapshot; the device column is
    // judged against one.
    if (c == 1) {
        g.hotkey_prompt_text = sdl() ? std::wstring() : tr_wide(L"No SDL3.dll (Esc)");
        start_baseline();
    }
    show_hotkey_button(n, c);
}

void assign_hotkey_device(const Captured& input) {
    const InputBinding b = bind_hotkey_device(input);
    const std::wstring refusal = hotkey_device_refusal(g.hotkey, b, g.pads);
    // A refused input leaves the capture running with the reason on the button, so another can be
    // tried before the deadline.
    if (!refusal.empty()) {
        g.hotkey_prompt_text = refusal;
        show_hotkey_button(g.hotkey, 1);
        return;
    }
    // cancel_hotkey_capture sets g.hotkey to -1, so the index is copied first. The pad is stored
    // before that call, whose redraw then shows the new binding.
    const int n = g.hotkey;
    g.pads[n] = b;
    cancel_hotkey_capture();
    save_hotkey(n);
}

// The single way in for captured devices and mouse input, and for keys of a mapping. A running
// hotkey capture takes the input first; with no capture running it is ignored.
void assign_captured(const Captured& input) {
    if (g.hotkey >= 0) {
        assign_hotkey_device(input);
        return;
    }
    if (g.row < 0) return;
    bool set_device = false;
    const InputBinding b = bind_mapping(input, g.set, g.working, g.other_wheel, g.other_device_name, copy_snapshot(),
                                        &set_device);
    // Written before the capture is cancelled, for two reasons: the cancel resets g.row, and its
    // redraw reads this binding.
    g.working.bindings[g.row][g.column] = b;
    cancel_mapping_capture();
    save_set();
    // set_device reports that binding also concerned the set's device, so the chooser is filled
    // again from g.working.device_name.
    if (set_device) {
        g.chooser_generation = -1;
        fill_device_list(copy_snapshot());
    }
}

void assign_hotkey_key(const HotkeyKey& key) {
    InputBindingSet sets[k_sets];
    // The key is checked against the bindings of every set, not just the selected one, so they are
    // read from the file. Binding edits are saved as they are made, which keeps the file current
    // for this.
    for (int s = 0; s < k_sets; ++s) input_map_load_set(g.settings_path.c_str(), s, &sets[s]);
    const std::wstring refusal = hotkey_key_refusal(g.hotkey, key, g.keys, sets);
    if (!refusal.empty()) {
        g.hotkey_prompt_text = refusal;
        show_hotkey_button(g.hotkey, 0);
        return;
    }
    const int n = g.hotkey;
    g.keys[n] = key;
    cancel_hotkey_capture();
    save_hotkey(n);
}

// The qualified call reaches the function with two arguments; unqualified, the name would find
// this one, which hides it.
void detect_device_input() {
    const Captured input = controls::detect_device_input(g.baseline, copy_snapshot());
    if (input.found) assign_captured(input);
}

void tick() {
    const DWORD now = GetTickCount();
    if (g.row >= 0) {
        // The signed difference keeps the test right when the 32-bit tick count wraps. With the
        // deadline at 16 just after the wrap and now 16 before it, the difference is -32, so the
        // time has not run out.
        if (LONG(now - g.deadline) >= 0) cancel_mapping_capture();
        else if (mapping_takes(g.set, g.row, g.column).devices) detect_device_input();
    }
    if (g.hotkey >= 0) {
        if (LONG(now - g.deadline) >= 0) cancel_hotkey_capture();
        else if (g.hotkey_column == 1) detect_device_input();
    }
    // The chooser and readout are shown on the Calibration tab alone, so the other tabs skip this
    // work.
    if (g.sub_tab == 1) {
        const DeviceSnapshot snapshot = copy_snapshot();
        if (static_cast<long long>(snapshot.generation) != g.chooser_generation) fill_device_list(snapshot);
        update_readout(snapshot);
    }
}

// The button under a message, when it is a binding or hotkey button: its row (or hotkey) and
// column.
bool binding_button_of(HWND h, int* r, int* c) {
    // Stops at the rows the current set has; the buttons behind them are hidden.
    for (int i = 0; i < row_count(); ++i)
        for (int k = 0; k < 2; ++k)
            if (h && h == g.bindings[i][k]) return *r = i, *c = k, true;
    return false;
}
bool hotkey_button_of(HWND h, int* n, int* c) {
    for (int i = 0; i < k_hotkey_count; ++i)
        for (int k = 0; k < 2; ++k)
            if (h && h == g.hotkey_buttons[i][k]) return *n = i, *c = k, true;
    return false;
}

// The range takes in releases and character messages as well as presses, so a capture swallows all
// that one keystroke produces.
bool is_key_message(UINT m) { return m >= WM_KEYFIRST && m <= WM_KEYLAST; }
bool is_press(UINT m) {
    return m == WM_LBUTTONDOWN || m == WM_RBUTTONDOWN || m == WM_MBUTTONDOWN || m == WM_XBUTTONDOWN ||
           m == WM_LBUTTONDBLCLK || m == WM_RBUTTONDBLCLK || m == WM_MBUTTONDBLCLK || m == WM_XBUTTONDBLCLK;
}
bool is_release(UINT m) { return m == WM_LBUTTONUP || m == WM_RBUTTONUP || m == WM_MBUTTONUP || m == WM_XBUTTONUP; }
// Gives the Windows virtual-key codes of the mouse buttons, where 3 belongs to no button. The
// default case covers the two X buttons, so the message must have passed is_press before.
int mouse_code(const MSG& m) {
    switch (m.message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: return 1;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: return 2;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: return 4;
        default: return GET_XBUTTON_WPARAM(m.wParam) == XBUTTON2 ? 6 : 5;
    }
}
// Bit 30 of lParam is set when the key was down already, so auto-repeat does not count as a new
// press.
bool key_down(const MSG& m) {
    return (m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN) && !(m.lParam & (1 << 30));
}

// Handles one message while a mapping cell is captured. What the cell accepts comes from
// mapping_takes; keys, clicks and the wheel are consumed whether accepted or not, so they do not
// also work the page's controls.
bool filter_mapping(MSG& m) {
    const Takes takes = mapping_takes(g.set, g.row, g.column);
    if (is_key_message(m.message)) {
        if (key_down(m)) {
            std::wstring prompt;
            switch (mapping_key(takes, int(m.wParam), g.keys, &prompt)) {
                case KeyAnswer::cancel: cancel_mapping_capture(); break;
                // A refused key shows its reason and leaves the capture open.
                case KeyAnswer::refuse:
                    g.prompt_text = prompt;
                    show_binding(g.row, g.column);
                    break;
                case KeyAnswer::assign: {
                    Captured key;
                    key.found = true;
                    key.binding = input_binding_key(int(m.wParam));
                    assign_captured(key);
                    break;
                }
                case KeyAnswer::pass: break;
            }
        }
        return true;
    }
    if (is_press(m.message)) {
        if (takes.mouse_buttons) {
            Captured click;
            click.found = true;
            click.binding = input_binding_key(mouse_code(m));
            assign_captured(click);
        } else {
            // Where the cell takes no mouse buttons, a click anywhere ends the capture. The click
            // is still consumed, so it does not press what lies under it.
            cancel_mapping_capture();
        }
        return true;
    }
    // The press was consumed, so its release is kept from the controls too.
    if (is_release(m.message)) return true;
    if (m.message == WM_MOUSEWHEEL) {
        if (takes.wheel) {
            Captured wheel;
            wheel.found = true;
            // Only the direction of the wheel is bound: a positive delta, away from the user,
            // gives 1 and a negative one -1, whatever its size.
            wheel.binding = input_binding_pack(7, 0, GET_WHEEL_DELTA_WPARAM(m.wParam) > 0 ? 1 : -1);
            assign_captured(wheel);
        }
        return true;
    }
    if ((m.message == WM_MOUSEMOVE || m.message == WM_NCMOUSEMOVE) && takes.movement) {
        POINT at;
        GetCursorPos(&at);
        Captured move;
        // The distance is counted from where the capture began, not from the last message, so slow
        // movement adds up. From (400, 300) to (460, 300) it is (60, 0); the dpi goes along to
        // movement_binding.
        if (movement_binding(at.x - g.cursor.x, at.y - g.cursor.y, g.dpi, &move.binding)) {
            move.found = true;
            assign_captured(move);
        }
    }
    // Movement is passed on even when it was bound, as is every other message not handled above.
    return false;
}

// Handles one message while a hotkey is captured. Keys are consumed in both columns, but in the
// device column Esc is the one that acts. In the key column Esc goes to assign_hotkey_key like
// other keys and does not cancel here.
bool filter_hotkey(MSG& m) {
    if (is_key_message(m.message)) {
        const int vk = int(m.wParam);
        if (key_down(m)) {
            if (g.hotkey_column == 1) {
                // A modifier pressed alone is passed over, so the capture waits for the key it is
                // held with. The limit of 255 also keeps the narrowing to uint8_t below exact.
                if (vk == VK_ESCAPE) cancel_hotkey_capture();
            } else if (vk >= 1 && vk <= 255 && vk != VK_SHIFT && vk != VK_CONTROL && vk != VK_MENU && vk != VK_LSHIFT &&
                       vk != VK_RSHIFT && vk != VK_LCONTROL && vk != VK_RCONTROL && vk != VK_LMENU && vk != VK_RMENU &&
                       vk != VK_PROCESSKEY) {
                HotkeyKey key;
                key.code = uint8_t(vk);
                // GetKeyState gives the state that belongs to the message being handled, so a
                // modifier let go shortly afterwards still counts.
                key.ctrl = GetKeyState(VK_CONTROL) < 0;
                key.alt = GetKeyState(VK_MENU) < 0;
                key.shift = GetKeyState(VK_SHIFT) < 0;
                assign_hotkey_key(key);
            }
        }
        return true;
    }
    if (is_press(m.message)) {
        // A press on the captured button itself must not cancel here: its click reaches
        // begin_hotkey_capture, which ends the capture. Cancelled at the press, the capture would
        // be started again by that click.
        if (m.hwnd != g.hotkey_buttons[g.hotkey][g.hotkey_column]) cancel_hotkey_capture();
    }
    return false;
}

// Right-click or Delete on a button clears what it binds.
bool filter_clear(MSG& m) {
    int r = 0, c = 0;
    // Both lookups write the same r and c, so after a hit r is a hotkey number or a mapping row,
    // depending on hotkey.
    const bool hotkey = hotkey_button_of(m.hwnd, &r, &c);
    const bool binding = !hotkey && g.sub_tab == 0 && binding_button_of(m.hwnd, &r, &c);
    if (!hotkey && !binding) return false;
    if (m.message == WM_RBUTTONDOWN || m.message == WM_RBUTTONDBLCLK) {
        // The clearing waits for the release on the same button. Pressed on one button and
        // released over another, nothing is cleared.
        g.right_pressed = m.hwnd;
        return true;
    }
    const bool clear = (m.message == WM_RBUTTONUP && g.right_pressed == m.hwnd) || (key_down(m) && m.wParam == VK_DELETE);
    // Reset after the comparison above, which still needs it.
    if (m.message == WM_RBUTTONUP) g.right_pressed = nullptr;
    if (!clear) return false;
    if (hotkey) {
        // Column 0 is the key and column 1 the device; the other one of the pair is kept.
        if (c == 0) g.keys[r] = HotkeyKey{};
        else g.pads[r] = InputBinding{};
        save_hotkey(r);
        show_hotkey_button(r, c);
    } else {
        g.working.bindings[r][c] = InputBinding{};
        save_set();
        show_binding(r, c);
    }
    return true;
}

}  // namespace

// Starts from an empty state and creates the controls hidden, apart from the tabs and the panel.
// They are filled at the end but not placed, so layout_page has to follow before the page can be
// used. The controls of the tabs sit in the panel; the set list, tabs and headings stay on the
// page itself.
void create_page(HWND page, HINSTANCE instance, const std::wstring& settings_path) {
    g = PageState{};
    g.page = page;
    g.instance = instance;
    // Cuts the path at an embedded null, where the conversion below would stop as well.
    const std::wstring path = settings_path.substr(0, settings_path.find(L'\0'));
    const int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
    // The count includes the closing null, so 1 means an empty path and 0 a failure; in both cases
    // settings_path stays empty.
    if (n > 1) {
        g.settings_path.resize(size_t(n));
        WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &g.settings_path[0], n, nullptr, nullptr);
        // Drops the closing null from the string's length: an ASCII path of 8 characters gives n =
        // 9, and the string ends with size 8.
        g.settings_path.resize(std::strlen(g.settings_path.c_str()));
    }
    g.set_list = combo(page, id_set);
    // The entries are added in set order, so the combo index is the set number that on_command
    // reads back.
    for (int s = 0; s < k_sets; ++s) SendMessageW(g.set_list, CB_ADDSTRING, 0, LPARAM(set_display_name(s).c_str()));
    SendMessageW(g.set_list, CB_SETCURSEL, 0, 0);
    const int tab_ids[3] = {id_tab_mapping, id_tab_calibration, id_tab_hotkeys};
    // The tabs are created visible because refresh_page does not show them; draw_sub_tab paints
    // them.
    for (int t = 0; t < 3; ++t) g.tabs[t] = child(page, 0, L"Button", WS_VISIBLE | WS_TABSTOP | BS_OWNERDRAW, tab_ids[t]);
    SetWindowTextW(g.tabs[0], tr_wide(L"Mapping").c_str());
    SetWindowTextW(g.tabs[1], tr_wide(L"Calibration").c_str());
    SetWindowTextW(g.tabs[2], tr_wide(L"Hotkeys").c_str());
    for (int h = 0; h < 3; ++h) g.headers[h] = label(page, id_header + h);
    g.panel = ui::register_panel_class(page, instance, id_panel);
    ShowWindow(g.panel, SW_SHOWNA);
    HWND p = g.panel;
    for (int r = 0; r < k_rows_max; ++r) {
        g.row_labels[r] = label(p, id_row_label + r);
        // Row and column are packed into the id: row 3, column 1 is 1530 + 7 = 1537. on_command
        // undoes this, so both must change together.
        for (int c = 0; c < 2; ++c) g.bindings[r][c] = button(p, id_binding + 2 * r + c);
    }
    g.reset = button(p, id_reset);
    SetWindowTextW(g.reset, tr_wide(L"Reset to defaults").c_str());
    for (int j = 0; j < 4; ++j) {
        g.zone_labels[j] = label(p, id_zone_label + j);
        g.zone_sliders[j] = child(p, 0, TRACKBAR_CLASSW, WS_TABSTOP | TBS_NOTICKS | TBS_TRANSPARENTBKGND, id_zone_slider + j);
        // Dead zones run from 0 to 50 percent, the same limits on_slider clamps to.
        SendMessageW(g.zone_sliders[j], TBM_SETRANGE, FALSE, MAKELPARAM(0, 50));
        SendMessageW(g.zone_sliders[j], TBM_SETLINESIZE, 0, 1);
        SendMessageW(g.zone_sliders[j], TBM_SETPAGESIZE, 0, 5);
        g.zone_values[j] = label(p, id_zone_value + j);
    }
    g.device_list = combo(p, id_device_list);
    g.device_label = label(p, id_device_label);
    SetWindowTextW(g.device_label, tr_wide(L"Device").c_str());
    g.readout = label(p, id_readout);
    g.hint = label(p, id_hint);
    g.plays_list = combo(p, id_plays_list);
    // The order matters: index 0 is the wheel and 1 the controller, and the index is stored as
    // as_controller.
    SendMessageW(g.plays_list, CB_ADDSTRING, 0, LPARAM(tr_wide(L"The wheel (while both are connected)").c_str()));
    SendMessageW(g.plays_list, CB_ADDSTRING, 0, LPARAM(tr_wide(L"The controller (while both are connected)").c_str()));
    g.plays_label = label(p, id_plays_label);
    for (int n = 0; n < k_hotkey_count; ++n) {
        g.hotkey_labels[n] = label(p, id_hotkey_label + n);
        g.hotkey_buttons[n][0] = button(p, id_hotkey_key + n);
        g.hotkey_buttons[n][1] = button(p, id_hotkey_device + n);
    }
    g.hotkey_reset = button(p, id_hotkey_reset);
    SetWindowTextW(g.hotkey_reset, tr_wide(L"Reset to defaults").c_str());
    g.hotkey_hint = label(p, id_hotkey_hint);
    SetWindowTextW(g.hotkey_hint,
                   tr_wide(L"A click, then the key, with any of Ctrl, Alt and Shift held; a click again cancels. A "
                           L"right-click or Delete: no key. The game keeps a hotkey's key from the controls, and reads the "
                           L"hotkeys when it starts. Controller / device: a click, then a button, D-pad direction or axis "
                           L"on any controller, wheel or other device (Esc cancels). A controller's works on any "
                           L"controller; the press also reaches the game.")
                       .c_str());
    // The state has to be loaded first, as refresh_page reads its texts and values from g.
    load_mapping();
    refresh_page();
}

// Turning the page on starts the device polling and rereads the file, so changes made elsewhere
// meanwhile are taken in. Turning it off ends the captures and the timer before the polling they
// draw on.
void set_active(bool active) {
    if (active == g.active || !g.page) return;
    if (active) {
        g.active = true;
        start_poll_thread();
        load_mapping();
        refresh_page();
        layout_page(g.dpi);
        // The timer belongs to the top-level window, so that window's handler must pass WM_TIMER
        // to on_timer. KillTimer below names the same window.
        SetTimer(root(), timer_id, 15, nullptr);
    } else {
        cancel_captures();
        if (HWND r = root()) KillTimer(r, timer_id);
        stop_poll_thread();
        g.active = false;
    }
}

void on_command(int id, int code) {
    if (!g.page) return;
    const bool clicked = code == BN_CLICKED;
    if (id == id_set && code == CBN_SELCHANGE) {
        const int s = int(SendMessageW(g.set_list, CB_GETCURSEL, 0, 0));
        // Choosing the set already shown stops here, which also keeps a running capture.
        if (s < 0 || s >= k_sets || s == g.set) return;
        cancel_mapping_capture();
        g.set = s;
        load_mapping();
        refresh_page();
        layout_page(g.dpi);
    } else if ((id == id_tab_mapping || id == id_tab_calibration || id == id_tab_hotkeys) && clicked) {
        const int t = id == id_tab_mapping ? 0 : id == id_tab_calibration ? 1 : 2;
        if (t == g.sub_tab) return;
        cancel_captures();
        g.sub_tab = t;
        refresh_page();
        layout_page(g.dpi);
    } else if (id == id_reset && clicked) {
        cancel_mapping_capture();
        InputBindingSet fresh;
        input_set_defaults(g.set, &fresh);
        // A reset is about the bindings: the dead zones and the chosen device are carried over
        // into the defaults before they replace the working set. What is not copied, such as
        // as_controller, takes its default.
        std::copy(g.working.dead_zones, g.working.dead_zones + 4, fresh.dead_zones);
        std::copy(g.working.device_name, g.working.device_name + sizeof fresh.device_name, fresh.device_name);
        g.working = fresh;
        save_set();
        refresh_page();
    } else if (id == id_plays_list && code == CBN_SELCHANGE) {
        const int i = int(SendMessageW(g.plays_list, CB_GETCURSEL, 0, 0));
        if (i != 0 && i != 1) return;
        g.working.as_controller = uint8_t(i);
        save_set();
    } else if (id == id_device_list && code == CBN_SELCHANGE) {
        const int i = int(SendMessageW(g.device_list, CB_GETCURSEL, 0, 0));
        if (i < 0 || size_t(i) >= g.device_names.size()) return;
        // The name is cut to 127 bytes, and snprintf ends it with a null within the size of the
        // field.
        std::snprintf(g.working.device_name, sizeof g.working.device_name, "%s", g.device_names[size_t(i)].substr(0, 127).c_str());
        save_set();
    } else if (id == id_hotkey_reset && clicked) {
        // Ends a capture first, or its prompt would stay on a button while the defaults are
        // written.
        cancel_hotkey_capture();
        for (int n = 0; n < k_hotkey_count; ++n) {
            g.keys[n] = hotkey_default_key(n);
            g.pads[n] = hotkey_default_pad(n);
            save_hotkey(n);
            show_hotkey_button(n, 0);
            show_hotkey_button(n, 1);
        }
    } else if (id >= id_binding && id < id_binding + 2 * int(k_rows_max) && clicked) {
        // Id 1537 is offset 7, so row 3 and column 1.
        const int r = (id - id_binding) / 2, c = (id - id_binding) % 2;
        // Refuses rows the set does not have and, for shifter sets, the second column, which has
        // no visible button.
        if (r < row_count() && !(c == 1 && is_shifter_set(g.set))) begin_mapping_capture(r, c);
    } else if (id >= id_hotkey_key && id < id_hotkey_key + int(k_hotkey_count) && clicked) {
        begin_hotkey_capture(id - id_hotkey_key, 0);
    } else if (id >= id_hotkey_device && id < id_hotkey_device + int(k_hotkey_count) && clicked) {
        begin_hotkey_capture(id - id_hotkey_device, 1);
    }
}

// While the thumb is dragged the value and its text follow, but the file is written only on the
// other notifications, so a drag does not save at each step.
void on_slider(int id, int code) {
    const int j = id - id_zone_slider;
    if (j < 0 || j >= 4 || j >= input_set_dead_zone_count(g.set)) return;
    const int position = std::clamp(int(SendMessageW(g.zone_sliders[j], TBM_GETPOS, 0, 0)), 0, 50);
    g.working.dead_zones[j] = position;
    set_text(g.zone_values[j], std::to_wstring(position) + L"%");
    if (code != TB_THUMBTRACK) save_set();
    // Makes the next tick write the readout again, now with the new dead zone.
    g.readout_text.clear();
}

// The page's timer is claimed even when the page is inactive, so a late tick is answered without
// doing anything.
bool on_timer(unsigned long long timer) {
    if (timer != timer_id) return false;
    if (g.active) tick();
    return true;
}

bool draw_sub_tab(const DRAWITEMSTRUCT& item) {
    int t = -1;
    for (int i = 0; i < 3; ++i)
        if (item.hwndItem == g.tabs[i]) t = i;
    if (t < 0) return false;
    const ui::LauncherState& s = ui::state();
    RECT r = item.rcItem;
    HDC dc = item.hDC;
    // With a background picture, the part behind the tab is copied in, so the tab looks
    // transparent; without one it is filled black.
    if (s.background_dc) {
        POINT at = ui::control_offset(item.hwndItem);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, s.background_dc, at.x, at.y, SRCCOPY);
    } else {
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    }
    const bool current = t == g.sub_tab;
    if (current) {
        // The bar under the current tab is 3 pixels high, from bottom - 4 to bottom - 1. The
        // caption's rectangle further down is shortened by 3 to make room.
        RECT bar{r.left + 10, r.bottom - 4, r.right - 10, r.bottom - 1};
        HBRUSH brush = CreateSolidBrush(RGB(214, 22, 22));
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, current ? RGB(255, 255, 255) : RGB(168, 168, 168));
    // Falls back from the caption font to the page font and then to a stock font, so the tab can
    // be drawn before set_fonts. The old font is selected back in below, as the DC is not ours.
    HGDIOBJ old = SelectObject(dc, g.caption_font ? g.caption_font : g.font ? g.font : GetStockObject(DEFAULT_GUI_FONT));
    RECT text = r;
    text.bottom -= 3;
    const std::wstring caption = ui::window_text(item.hwndItem);
    DrawTextW(dc, caption.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    // The focus frame is left out when Windows asks for hidden focus cues.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus{r.left + 3, r.top + 3, r.right - 3, r.bottom - 3};
        DrawFocusRect(dc, &focus);
    }
    return true;
}

// A running capture sees the message first, so a right-click or Delete during it does not reach
// filter_clear and clear a binding.
bool capture_hotkey(MSG& message) {
    if (!g.active || !g.page) return false;
    if (g.row >= 0) return filter_mapping(message);
    if (g.hotkey >= 0) return filter_hotkey(message);
    return filter_clear(message);
}

void layout_page(int dpi) {
    if (!g.page) return;
    // Stored before the first px call, since px reads g.dpi.
    g.dpi = dpi > 0 ? dpi : 96;
    RECT client{};
    GetClientRect(g.page, &client);
    const int W = client.right, H = client.bottom;
    ui::panel_set_content(g.page, H, px(28));
    const int M = px(12), L = px(g.sub_tab == 2 ? 200 : 150);
    const int V = GetSystemMetricsForDpi(SM_CXVSCROLL, UINT(g.dpi));
    // The width of each of the two columns, after both margins, the label column, the scroll bar
    // and a gap of 6. At 96 dpi with W = 800, L = 150 and a 17 pixel bar it is (800 - 24 - 150 -
    // 17 - 6) / 2 = 301. Room for the bar is kept whether it shows or not, so the columns do not
    // jump.
    const int C = (W - 2 * M - L - V - px(6)) / 2;
    const bool shifter = is_shifter_set(g.set);
    // For a drop-down combo the height covers the opened list as well, hence 240.
    ui::panel_place(g.page, g.set_list, M, px(4), px(150), px(240));
    for (int i = 0; i < 3; ++i) ui::panel_place(g.page, g.tabs[i], px(178 + 100 * i), px(2), px(100), px(28));
    int header = 0;
    if (g.sub_tab != 1) {
        const int widths[3] = {L, shifter && g.sub_tab == 0 ? 2 * C + px(6) : C, C};
        // The headings share the height of the tallest after wrapping, held between 20 and 40
        // scaled pixels.
        for (int h = 0; h < 3; ++h) header = std::max(header, std::min(wrapped(g.headers[h], widths[h]) + px(2), px(40)));
        header = std::max(header, px(20));
        ui::panel_place(g.page, g.headers[0], M, px(34), L, header);
        ui::panel_place(g.page, g.headers[1], M + L, px(34), widths[1], header);
        ui::panel_place(g.page, g.headers[2], M + L + C + px(6), px(34), C, header);
    }
    const int top = g.sub_tab == 1 ? px(34) : px(34) + header;
    ui::panel_place(g.page, g.panel, 0, top, W, std::max(0, H - top));
    int content = 0;
    if (g.sub_tab == 0) {
        int order[k_rows_max];
        const int rows = input_set_display_order(g.set, order, k_rows_max);
        for (int p = 0; p < rows; ++p) {
            // p is the place on the page and r the row of the set; bindings and ids go by r, so
            // only the position follows the display order.
            const int r = order[p], y = px(2 + 28 * p);
            place(g.row_labels[r], M, y + px(4), px(150), px(20));
            place(g.bindings[r][0], M + px(150), y, shifter ? 2 * C + px(6) : C, px(24));
            place(g.bindings[r][1], M + px(150) + C + px(6), y, C, px(24));
        }
        place(g.reset, M, px(28 * rows + 6), px(150), px(24));
        // With 8 rows at 96 dpi the reset button stands at 230 and ends at 254, and the content is
        // 264 high.
        content = px(28 * rows + 28 + 12);
    } else if (g.sub_tab == 2) {
        for (int n = 0; n < k_hotkey_count; ++n) {
            const int y = px(2 + 28 * n);
            place(g.hotkey_labels[n], M, y + px(4), px(200), px(20));
            place(g.hotkey_buttons[n][0], M + px(200), y, C, px(24));
            place(g.hotkey_buttons[n][1], M + px(200) + C + px(6), y, C, px(24));
        }
        // The 24 is the number of hotkey lines the places below count on: the last line ends at 2
        // + 28 * 23 + 24 = 670 and the button starts at 678. A change of k_hotkey_count has to be
        // carried into these figures.
        place(g.hotkey_reset, M, px(28 * 24 + 6), px(150), px(24));
        const int width = W - 2 * M, height = std::max(wrapped(g.hotkey_hint, width) + px(2), px(72));
        place(g.hotkey_hint, M, px(28 * 24 + 6 + 28 + 4), width, height);
        content = px(28 * 24 + 28 + 12) + height;
    } else {
        const int U = W - V - 2 * M;
        if (shifter) {
            const int height = wrapped(g.hint, U) + px(2);
            place(g.hint, M, px(6), U, height);
            content = px(12) + height;
        } else {
            int y = px(2), rows = 0;
            if (is_wheel_set(g.set)) {
                const int list = std::min(U - px(150), px(300));
                place(g.plays_label, M, y + px(4), px(150), px(20));
                place(g.plays_list, M + px(150), y, list, px(240));
                y += px(28);
                place(g.device_label, M, y + px(4), px(150), px(20));
                place(g.device_list, M + px(150), y, list, px(240));
                y += px(28);
                rows = 2;
            }
            // The slider takes what the label (150), gap (6) and value (50) leave, between 60 and
            // 200. At 96 dpi U = 500 gives 200, U = 300 gives 94 and U = 200 gives 60.
            const int S = std::max(px(60), std::min(U - px(150 + 6 + 50), px(200)));
            for (int j = 0; j < input_set_dead_zone_count(g.set); ++j) {
                place(g.zone_labels[j], M, y + px(4), px(150), px(20));
                place(g.zone_sliders[j], M + px(150), y, S, px(26));
                place(g.zone_values[j], M + px(150 + 6) + S, y + px(4), px(50), px(20));
                y += px(28);
                ++rows;
            }
            place(g.readout, M, y + px(4), U, px(54));
            const int height = std::max(wrapped(g.hint, U) + px(2), px(36));
            place(g.hint, M, y + px(58), U, height);
            // rows counts the lines placed above the readout. With both wheel choosers and three
            // dead zones there are 5, so at 96 dpi the hint starts at 200 and the content is 206
            // plus its height.
            content = px(28) * rows + px(54 + 12) + height;
        }
    }
    // Comes last, because the content height is known only after the hint has been measured.
    ui::panel_set_content(g.panel, content, px(28));
}

// Keeps the handles without owning them, so the caller must keep the fonts alive while the page
// uses them. Heights from wrapped depend on the font, so layout_page has to run again afterwards.
void set_fonts(HFONT normal, HFONT caption) {
    g.font = normal;
    g.caption_font = caption;
    auto send = [&](HWND h) {
        if (h) SendMessageW(h, WM_SETFONT, WPARAM(normal), FALSE);
    };
    send(g.set_list);
    send(g.reset);
    for (HWND h : g.headers) send(h);
    for (int r = 0; r < k_rows_max; ++r) {
        send(g.row_labels[r]);
        send(g.bindings[r][0]);
        send(g.bindings[r][1]);
    }
    for (int j = 0; j < 4; ++j) {
        send(g.zone_labels[j]);
        send(g.zone_sliders[j]);
        send(g.zone_values[j]);
    }
    for (HWND h : {g.device_label, g.device_list, g.readout, g.hint, g.plays_label, g.plays_list, g.hotkey_reset, g.hotkey_hint})
        send(h);
    for (int n = 0; n < k_hotkey_count; ++n) {
        send(g.hotkey_labels[n]);
        send(g.hotkey_buttons[n][0]);
        send(g.hotkey_buttons[n][1]);
    }
    // The tabs get no WM_SETFONT: draw_sub_tab picks the font from g, so a repaint is enough.
    for (HWND t : g.tabs) InvalidateRect(t, nullptr, TRUE);
}

// Tells the page's text controls from its buttons and combo boxes, which give false.
bool is_page_label(HWND window) {
    if (!window || !g.page) return false;
    for (HWND h : g.headers)
        if (h == window) return true;
    for (HWND h : g.row_labels)
        if (h == window) return true;
    // The zone sliders count here too; they are created with a transparent background like that of
    // a label.
    for (int j = 0; j < 4; ++j)
        if (window == g.zone_labels[j] || window == g.zone_sliders[j] || window == g.zone_values[j]) return true;
    for (HWND h : g.hotkey_labels)
        if (h == window) return true;
    for (HWND h : {g.device_label, g.plays_label, g.readout, g.hint, g.hotkey_hint})
        if (h == window) return true;
    return false;
}

}  // namespace controls
