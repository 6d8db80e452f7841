// Values between kz8pc.ini and the settings pages' controls: each row shows the file's value
// and writes it back the moment its control changes; the file is the only store.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <cmath>
#include <cwctype>

#include "base/text/util.h"
#include "files/settings/input_map.h"
#include "launcher/ui/game_start.h"
#include "launcher/ui/setting_values.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
bool same_nocase(const std::wstring& a, const std::wstring& b) { return same_folder(a, b); }

void write_row(const SettingRow& row, const std::wstring& value) {
    ini_write(shared_ini_path(), row.section.c_str(), row.key.c_str(), value.c_str());
}

std::wstring read_row(const SettingRow& row) {
    return ini_read(shared_ini_path(), row.section.c_str(), row.key.c_str(), row.default_text.c_str(), 127);
}

// Outlives each dialog, so custom colours mixed in one opening are there in the next, for any row,
// until the launcher ends.
COLORREF g_custom_colours[16] = {};

// Rows hold colours as 0xRRGGBB while COLORREF has red in the low byte: 0xFF8000 becomes
// 0x000080FF. from_colorref is the inverse; a value passed on without conversion would swap red
// and blue.
COLORREF to_colorref(uint32_t rgb) { return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }
uint32_t from_colorref(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

// Visibility is settled first, so that the page layout starts from the rows now shown.
void layout_after_visibility() {
    show_game_rows();
    layout_pages();
}
}  // namespace

// Reads the file's value into the row and then into its control. The kind is tested in a fixed
// order: colour, number, slider (a step above 0), and a choice list for what remains. A row
// without a control still gets its value, so this may run before the window exists.
void load_row_value(SettingRow& row) {
    const std::wstring text = read_row(row);
    if (row.is_colour) {
        row.colour = colour_of_text(text, row.default_colour);
        if (row.control) InvalidateRect(row.control, nullptr, TRUE);
        return;
    }
    if (row.is_number) {
        row.last_value = number_row_value(row, text);
        if (row.control) {
            SetWindowTextW(row.control, with_thousands(row.last_value).c_str());
            // Clears the edit's modified flag, so text set here does not pass for something the
            // user typed.
            SendMessageW(row.control, EM_SETMODIFY, FALSE, 0);
        }
        return;
    }
    if (row.step > 0) {
        const double value = row_value_of_text(row, text);
        row.last_value = value;
        if (row.control) {
            // The slider counts whole steps from 0, and slider_position_of turns the value into
            // such a step. The range must be set before the position, because a trackbar limits a
            // position to its current range. Only the last message asks for a redraw.
            SendMessageW(row.control, TBM_SETRANGEMIN, FALSE, 0);
            SendMessageW(row.control, TBM_SETRANGEMAX, FALSE, slider_steps(row));
            SendMessageW(row.control, TBM_SETLINESIZE, 0, 1);
            SendMessageW(row.control, TBM_SETPAGESIZE, 0, 5);
            SendMessageW(row.control, TBM_SETPOS, TRUE, slider_position_of(row, value));
        }
        if (row.side_control && row.format) SetWindowTextW(row.side_control, row.format(value).c_str());
        return;
    }
    int selected = matching_choice(row, text);
    // A value in the file that matches no choice is added as one of its own, so the list can show
    // it: with four choices it becomes index 4.
    if (selected < 0) {
        row.choices.push_back(as_set_choice(text));
        selected = int(row.choices.size() - 1);
    }
    if (!row.control) return;
    SendMessageW(row.control, CB_RESETCONTENT, 0, 0);
    // Strings go in by the order of row.choices, and save_choice_row relies on it to use the
    // list's index directly in that vector.
    for (const Choice& choice : row.choices) SendMessageW(row.control, CB_ADDSTRING, 0, LPARAM(choice.first.c_str()));
    SendMessageW(row.control, CB_SETCURSEL, WPARAM(selected), 0);
}

// Writes the value behind the picked text, the pair's second part, and then runs what hangs on
// that setting. The control's id less id_row_control is the row's index. An id out of range or a
// list with no selection (a negative index) writes nothing.
void save_choice_row(int id) {
    LauncherState& s = state();
    if (id < id_row_control || size_t(id - id_row_control) >= s.rows.size()) return;
    SettingRow& row = s.rows[size_t(id - id_row_control)];
    const LRESULT selected = SendMessageW(row.control, CB_GETCURSEL, 0, 0);
    if (selected < 0 || size_t(selected) >= row.choices.size()) return;
    const std::wstring value = row.choices[size_t(selected)].second;
    // The write must come before the steps below: row_dependency_met, the clutch check and a
    // restarted launcher look at the file and not at the control.
    write_row(row, value);
    if (same_nocase(row.key, L"ShiftBehavior")) {
        layout_after_visibility();
        if (value == L"clutch") check_clutch_mapping();
    } else if (same_nocase(row.key, L"StartingCredits")) {
        layout_after_visibility();
    } else if (same_nocase(row.section, L"Interface") && same_nocase(row.key, L"Language")) {
        restart_launcher();
    }
}

// Handles each notification of a slider, but writes the file only when a step is settled. While
// the thumb is dragged, last_value keeps the stored value: dragging from 0.5 to 0.7 changes the
// text alone, the release writes 0.7, and a further end notification finds no difference and
// stops.
void on_slider_scroll(int id, int code) {
    LauncherState& s = state();
    if (id < id_row_control || size_t(id - id_row_control) >= s.rows.size()) return;
    SettingRow& row = s.rows[size_t(id - id_row_control)];
    if (!(row.step > 0) || row.is_colour || row.is_number) return;
    const int position = int(SendMessageW(row.control, TBM_GETPOS, 0, 0));
    const double value = slider_value_at(row, position);
    if (row.side_control && row.format) SetWindowTextW(row.side_control, row.format(value).c_str());
    if (code == TB_THUMBTRACK) return;  // dragging changes the text only
    // Both numbers are fractional, so they are compared with a small tolerance and not for
    // equality.
    if (std::fabs(value - row.last_value) < 0.000001) return;
    row.last_value = value;
    write_row(row, slider_value_text(row, value));
}

// Loads the row again whether or not anything was written. Accepted text comes back in its grouped
// form, and text that yields no value is replaced by what the file holds.
void save_number_row(SettingRow& row) {
    if (auto text = number_text_to_write(row, window_text(row.control, 63))) write_row(row, *text);
    load_row_value(row);
}

void choose_row_colour(SettingRow& row) {
    CHOOSECOLORW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = state().window;
    dialog.rgbResult = to_colorref(row.colour);
    dialog.lpCustColors = g_custom_colours;
    dialog.Flags = CC_FULLOPEN | CC_RGBINIT;
    // ChooseColorW returns zero when the user cancels, which leaves both row and file as they
    // were.
    if (ChooseColorW(&dialog)) set_row_colour(row, from_colorref(dialog.rgbResult));
}

// Unlike the other rows' writes, this one sets row and file together without reading back. The
// default colour is passed as null instead of text, the same form reset_row uses, so no colour
// text is written for it.
void set_row_colour(SettingRow& row, uint32_t colour) {
    row.colour = colour;
    ini_write(shared_ini_path(), row.section.c_str(), row.key.c_str(),
              colour == row.default_colour ? nullptr : colour_text(colour).c_str());
    if (row.control) InvalidateRect(row.control, nullptr, TRUE);
}

// The load must follow the write, since it takes the row's value from the file.
void reset_row(SettingRow& row) {
    ini_write(shared_ini_path(), row.section.c_str(), row.key.c_str(), nullptr);
    load_row_value(row);
}

void draw_colour_swatch(const DRAWITEMSTRUCT& item, const SettingRow& row) {
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    HBRUSH fill = CreateSolidBrush(to_colorref(row.colour));
    FillRect(dc, &r, fill);
    DeleteObject(fill);
    FrameRect(dc, &r, GetSysColorBrush(COLOR_GRAYTEXT));
    SetBkMode(dc, TRANSPARENT);
    // A true answer gives white letters on the fill, a false one black.
    SetTextColor(dc, colour_text_is_dark(row.colour) ? RGB(255, 255, 255) : RGB(0, 0, 0));
    HGDIOBJ old = state().normal_font ? SelectObject(dc, state().normal_font) : nullptr;
    DrawTextW(dc, colour_text(row.colour).c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // The DC belongs to the sender of the draw request, so its own font goes back in before
    // returning.
    if (old) SelectObject(dc, old);
    // ODS_NOFOCUSRECT is set while Windows hides the keyboard cues, so the frame appears only once
    // they are wanted. The negative inflate moves it inside the border.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        InflateRect(&r, -scale(3), -scale(3));
        DrawFocusRect(dc, &r);
    }
}

// Asks the file for the key that the row depends on, in the row's own section. A record without a
// setting, or a setting without a dependency, counts as met.
bool row_dependency_met(const PageRow& record) {
    const LauncherState& s = state();
    if (record.setting_index < 0 || size_t(record.setting_index) >= s.rows.size()) return true;
    const SettingRow& row = s.rows[size_t(record.setting_index)];
    if (row.depends_key.empty()) return true;
    const std::wstring value = ini_read(shared_ini_path(), row.section.c_str(), row.depends_key.c_str(), L"", 63);
    return same_nocase(value, row.depends_value);
}

// Touches the rows of page 4 alone. A row shows when it is on the chosen sub-tab and its
// dependency is met, and its label and controls change together; empty handles are skipped.
void show_game_rows() {
    LauncherState& s = state();
    for (const PageRow& row : s.page_rows) {
        if (row.page != 4) continue;
        const bool shown = row.sub_tab == s.game_subtab && row_dependency_met(row);
        for (HWND h : {row.label, row.control, row.second, row.third}) {
            if (h) ShowWindow(h, shown ? SW_SHOW : SW_HIDE);
        }
    }
}

// Starts a second launcher with the same folders and then closes this one. While a worker exists,
// or if the new process cannot start, this launcher stays open and a message says that the
// language changes at the next start.
void restart_launcher() {
    LauncherState& s = state();
    const std::wstring later = tr_wide(L"The launcher shows the new language from its next start.");
    if (s.worker) {
        error_box(later, MB_ICONINFORMATION);
        return;
    }
    wchar_t program[32768] = {};
    GetModuleFileNameW(nullptr, program, 32768);
    std::wstring line = restart_command_line(program, s.shared_folder, s.launcher_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may modify its command line, so it gets the string's own writable buffer.
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        error_box(later, MB_ICONINFORMATION);
        return;
    }
    // Closing these handles does not end the new process; keeping them would only hold its kernel
    // objects open.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Posted and not sent, so the window closes after the control notification that led here has
    // returned.
    PostMessageW(s.window, WM_CLOSE, 0, 0);
}

namespace {
// A catalogue format with its "%%" as one percent sign and its "%s" filled with the text.
std::wstring fill_percent_format(const wchar_t* english, const std::wstring& text) {
    std::wstring format = tr_wide(english);
    // The search goes on after the kept sign, so "%%%%" becomes "%%" and does not shrink to one.
    // It runs before the text goes in, so percent signs within the text stay as they are.
    for (size_t at = format.find(L"%%"); at != std::wstring::npos; at = format.find(L"%%", at + 1)) format.erase(at, 1);
    size_t at = format.find(L"%s");
    if (at != std::wstring::npos) format.replace(at, 2, text);
    return format;
}

// The first call measures and the second converts. The length is given explicitly, so no
// terminator is counted in n. An empty path or a failed conversion gives an empty string.
std::string ansi_path(const std::wstring& path) {
    int n = WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_ACP, 0, path.c_str(), int(path.size()), out.data(), n, nullptr, nullptr);
    return out;
}
}  // namespace

// Reports the clutch mappings without changing any. Each set with a mapping adds one line, its
// name and then its one or two bindings joined by " / "; a set that does not load is passed over
// like one with no mapping.
void check_clutch_mapping() {
    const std::string ini = ansi_path(shared_ini_path());
    std::wstring lines;
    // Two controllers, then two wheels: their Clutch control is 24 and 20.
    for (int set = 0; set < 4; ++set) {
        InputBindingSet bindings{};
        if (!input_map_load_set(ini.c_str(), set, &bindings)) continue;
        const int clutch = set < 2 ? 24 : 20;
        std::wstring joined;
        for (int slot = 0; slot < 2; ++slot) {
            char described[161] = {};
            input_binding_describe_on(bindings.bindings[clutch][slot], described, sizeof described);
            // The buffer starts zeroed, so an empty description means there is nothing to list for
            // this slot.
            if (!described[0]) continue;
            if (!joined.empty()) joined += L" / ";
            joined += utf8_to_wide(described);
        }
        if (!joined.empty()) lines += L"\n" + tr_wide(utf8_to_wide(input_set_display_name(set))) + L": " + joined;
    }
    if (!lines.empty()) {
        // Each line begins with its own line break, which is why "%s" follows "mapped to" without
        // a space.
        error_box(fill_percent_format(L"Realistic + Clutch: the clutch is mapped to%s\n\n85 %% of its travel is fully out. "
                                      L"Change it in the Controls tab.",
                                      lines),
                  MB_ICONINFORMATION);
    } else {
        error_box(fill_percent_format(L"Realistic + Clutch: nothing is mapped to the clutch.\n\nAdd a mapping in the "
                                      L"Controls tab: choose a controller or a wheel, then its Clutch row (an axis or a "
                                      L"pedal; 85 %% of its travel is fully out).\n\nUntil then the gears shift as Realistic.",
                                      L""),
                  MB_ICONWARNING);
    }
}

// Text that does not parse as a number or a ratio counts as 0, the same as the default for an
// absent key.
double read_frame_cap() {
    return parse_number_or_ratio(ini_read(shared_ini_path(), L"Graphics", L"FrameCap", L"0", 31)).value_or(0);
}

// Fills both fields from one frame time, the rate in field 0 and the time in field 1, and clears
// their modified flags. Either field may not exist yet.
void show_frame_cap(double milliseconds) {
    LauncherState& s = state();
    const FrameCapTexts texts = frame_cap_texts(milliseconds);
    for (int i = 0; i < 2; ++i) {
        if (!s.frame_rate_fields[i]) continue;
        SetWindowTextW(s.frame_rate_fields[i], (i == 0 ? texts.rate : texts.time).c_str());
        SendMessageW(s.frame_rate_fields[i], EM_SETMODIFY, FALSE, 0);
    }
}

namespace {
// Stores the cap as a frame time and refreshes both fields, so an edit to the rate also updates
// the time and the other way round.
void write_frame_cap(double milliseconds) {
    ini_write(shared_ini_path(), L"Graphics", L"FrameCap", frame_cap_file_text(milliseconds).c_str());
    show_frame_cap(milliseconds);
}

// The rate a first step of the frame time starts from: the full-screen rate chosen when the game
// runs full screen at a chosen rate, else the desktop's (also full screen's default, 0).
double display_refresh_rate() {
    const int chosen = fullscreen_refresh_choice();
    if (chosen > 0) return double(chosen);
    DEVMODEW mode{};
    // EnumDisplaySettingsW requires dmSize to be set before the call.
    mode.dmSize = sizeof mode;
    if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return double(mode.dmDisplayFrequency);
    return 0;
}
}  // namespace

// The id decides twice, which field is read and how its text is understood. An id other than
// id_rate_edit means the time field.
void save_frame_cap(int id) {
    LauncherState& s = state();
    HWND field = s.frame_rate_fields[id == id_rate_edit ? 0 : 1];
    write_frame_cap(frame_cap_from_typed(window_text(field, 63), id == id_rate_edit));
}

// Steps from the cap in the file and not from the field's text, so typing that has not been saved
// is replaced by the stepped value. The display's rate matters only for stepping the time.
void step_frame_cap(int id, int delta) {
    const double current = read_frame_cap();
    const double next = id == id_rate_updown ? step_frame_cap_rate(current, delta)
                                             : step_frame_cap_time(current, delta, display_refresh_rate());
    write_frame_cap(next);
}

}  // namespace ui
