// The launcher's main window: creation of its controls, the message loop, command routing,
// painting of the tabs and the closing rules while a worker runs.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <objbase.h>

#include "base/log/log.h"
#include "base/text/util.h"
#include "base/ui_text/ui_text.h"
#include "console/memcard/save_folders.h"
#include "files/settings/ini_file.h"
#include "files/settings/save_names.h"
#include "launcher/install/ini_lists.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"
#include "launcher/run/install_register.h"
#include "launcher/run/install_run.h"
#include "launcher/ui/game_start.h"
#include "launcher/ui/play_texts.h"
#include "launcher/window/controls_page.h"
#include "launcher/window/mod_manager.h"
#include "launcher/window/save_manager.h"
#include "launcher/window/song_manager.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
LauncherState* g_state = new LauncherState;  // lives for the process; replaced only by a new open
// Empty in normal use, so the real boxes and dialogs appear. A test fills both through
// set_dialog_answers, and the box and dialog helpers below ask these first.
MessageBoxAnswer g_box_answer;
OpenFileAnswer g_file_answer;
TextObserver g_text_observer;
const wchar_t* k_class = L"KZ8LauncherWindow";
const wchar_t* k_box_title = L"Veloran 3 Q-Line";

// The position in this list is the page number used throughout: s.pages[3] is Audio, s.pages[4]
// Game and s.pages[5] Controls. Moving a text here without changing those numbers would put a
// tab's name over another page's settings.
const wchar_t* const k_tab_texts[page_count] = {L"Play", L"Display", L"Graphics", L"Audio", L"Game", L"Controls", L"Debug"};
const wchar_t* const k_game_subtabs[6] = {L"General", L"HUD", L"Cameras", L"Extras", L"Surfaces", L"Challenges"};
const wchar_t* const k_audio_subtabs[2] = {L"Settings", L"Songs"};
const wchar_t* const k_play_subtabs[2] = {L"Installed", L"Disc"};

constexpr COLORREF k_accent = RGB(214, 22, 22);

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

void repaint(HWND control) {
    if (control) InvalidateRect(control, nullptr, TRUE);
}

// A null handle is passed over, so callers may hand in optional controls, such as the unused slots
// of a page row, without checking them first.
void show(HWND control, bool shown) {
    if (control) ShowWindow(control, shown ? SW_SHOW : SW_HIDE);
}

// Draws one owner-drawn tab from back to front: the picture behind it, the red bar when selected,
// the text, the dot when marked, then the focus frame. Each object selected into the DC is put
// back at the end, because the DC belongs to the button.
void draw_tab_button(const DRAWITEMSTRUCT& item, const std::wstring& text, bool selected, bool marked) {
    LauncherState& s = state();
    RECT r = item.rcItem;
    HDC dc = item.hDC;
    // The button covers the window's picture, so it copies the piece that lies under it. A button
    // at (120, 10) in the window copies from (120, 10) of the background, which makes it look
    // transparent.
    if (s.background_dc) {
        POINT at = control_offset(item.hwndItem);
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, s.background_dc, at.x, at.y, SRCCOPY);
    } else {
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    }
    if (selected) {
        RECT bar{r.left + scale(10), r.bottom - scale(4), r.right - scale(10), r.bottom - scale(1)};
        HBRUSH brush = CreateSolidBrush(k_accent);
        FillRect(dc, &bar, brush);
        DeleteObject(brush);
    }
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, selected ? RGB(255, 255, 255) : RGB(168, 168, 168));
    HFONT font = s.bold_font ? s.bold_font : s.normal_font;
    HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
    RECT text_rect = r;
    // Centring the text in a slightly shorter rectangle lifts it clear of the bar at the bottom
    // edge.
    text_rect.bottom -= scale(3);
    DrawTextW(dc, text.c_str(), -1, &text_rect, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (marked) {
        SIZE size{};
        GetTextExtentPoint32W(dc, text.c_str(), int(text.size()), &size);
        // The centred text ends at the middle plus half its width, and the dot sits a little to
        // the right of that. For a button from 0 to 100 with text 40 wide, (40 + 0 + 100) / 2 is
        // 70, and at scale 1 the centre becomes 76. The measurement needs the tab's font still
        // selected in the DC.
        int cx = (size.cx + r.left + r.right) / 2 + scale(6);
        int mid = (r.top + text_rect.bottom) / 2 - scale(5);
        HBRUSH brush = CreateSolidBrush(k_accent);
        HGDIOBJ old_brush = SelectObject(dc, brush);
        HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
        Ellipse(dc, cx - scale(3), mid - scale(3), cx + scale(4), mid + scale(4));
        // The old pen and brush go back before the delete, since a GDI brush must not be deleted
        // while it is selected into a DC.
        SelectObject(dc, old_pen);
        SelectObject(dc, old_brush);
        DeleteObject(brush);
    }
    if (old) SelectObject(dc, old);
    // Windows sets ODS_NOFOCUSRECT while keyboard cues are hidden, so the frame stays away until
    // the keyboard is used.
    if ((item.itemState & ODS_FOCUS) && !(item.itemState & ODS_NOFOCUSRECT)) {
        RECT focus = r;
        InflateRect(&focus, -scale(3), -scale(3));
        DrawFocusRect(dc, &focus);
    }
}

// The rectangle is in the window's client coordinates, which are also the picture's, so source and
// target offsets are the same. Without a picture the area is filled black.
void paint_background(HDC dc, const RECT& r) {
    LauncherState& s = state();
    if (s.background_dc) {
        BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, s.background_dc, r.left, r.top, SRCCOPY);
    } else {
        FillRect(dc, &r, HBRUSH(GetStockObject(BLACK_BRUSH)));
    }
}

// Tells whether a static control is drawn straight over the picture. WM_CTLCOLORSTATIC asks this
// for its colours, so a new label on the picture has to be listed here or it gets the system's
// plain background.
bool is_picture_label(HWND control) {
    LauncherState& s = state();
    if (!control) return false;
    for (HWND h : {s.status_line, s.data_only_label, s.songs_text, s.mods_summary, s.textures_summary, s.saves_summary,
                   s.play_time_label, s.no_disc_text}) {
        if (control == h) return true;
    }
    for (const DiscRow& row : s.disc_rows) {
        if (control == row.name || control == row.image) return true;
    }
    for (int r = 0; r < 3; ++r) {
        if (control == s.version_title[r] || control == s.version_state[r]) return true;
    }
    for (const PageRow& row : s.page_rows) {
        if (control == row.label) return true;
        // The second control counts as a label only in rows that also have a third one. In a row
        // without a third, it keeps its normal colours.
        if (row.third && (control == row.second || control == row.third)) return true;
    }
    return false;
}

// Turns a control id into its settings row: base + 2 gives s.rows[2]. Ids below the base or past
// the last row give null. The upper end of the id range is not checked here, so callers compare
// the id with the start of the next range. The pointer is good only while s.rows is not resized.
SettingRow* row_of_id(int id, int base) {
    LauncherState& s = state();
    if (id < base) return nullptr;
    size_t i = size_t(id - base);
    return i < s.rows.size() ? &s.rows[i] : nullptr;
}

// Handles Enter when no button takes it. An edited number is saved first and nothing else happens,
// so confirming a value never starts a game. Otherwise, on the Play page with no work running, it
// does the obvious next step: play what is there, or add a disc or install when there is nothing
// to play.
void on_enter() {
    LauncherState& s = state();
    HWND focus = GetFocus();
    int focus_id = focus ? GetDlgCtrlID(focus) : 0;
    if (focus && (focus == s.frame_rate_fields[0] || focus == s.frame_rate_fields[1])) {
        save_frame_cap(focus_id);
        return;
    }
    if (SettingRow* row = row_of_id(focus_id, id_row_control)) {
        // The handle is compared as well as the id, because row_of_id has no upper limit and an id
        // from a later range could also give a row.
        if (row->is_number && row->control == focus) {
            save_number_row(*row);
            return;
        }
    }
    if (s.busy || s.current_page != 0) return;
    if (s.play_subtab == 1) {
        int n = first_playable_disc();
        if (n < 0) {
            add_disc();
        } else {
            // A copy of the path is passed, so the text stays valid even if the disc list is
            // rebuilt during the call.
            play_disc(std::wstring(s.discs[size_t(n)].image_path));
        }
        return;
    }
    int r = default_version();
    if (r >= 0) {
        play_version(r);
    } else {
        install_game_files();
    }
}

// True when the command was one of the window's.
bool on_command(int id, int code, HWND control) {
    LauncherState& s = state();
    (void)control;
    // A button also sends focus notifications with the same id. The branches that test this flag
    // still return true for those, so the default handler never sees them.
    const bool clicked = code == BN_CLICKED;
    if (id >= id_page_tab && id < id_page_tab + page_count) {
        if (clicked) select_page(id - id_page_tab);
        return true;
    }
    // Every id in this range goes to the Controls page with its notification code, which that page
    // judges itself.
    if (id >= controls::id_first && id <= controls::id_last) {
        controls::on_command(id, code);
        return true;
    }
    if (id >= id_audio_subtab && id < id_audio_subtab + 2) {
        // A click on the sub-tab already shown is ignored, so its page is not scrolled back or
        // laid out again for nothing.
        if (clicked && id - id_audio_subtab != s.audio_subtab) select_audio_subtab(id - id_audio_subtab);
        return true;
    }
    if (id >= id_game_subtab && id < id_game_subtab + 6) {
        if (clicked && id - id_game_subtab != s.game_subtab) select_game_subtab(id - id_game_subtab);
        return true;
    }
    if (id >= id_play_subtab && id < id_play_subtab + 2) {
        if (clicked && id - id_play_subtab != s.play_subtab) select_play_subtab(id - id_play_subtab);
        return true;
    }
    if (id == id_add_disc) {
        if (clicked) add_disc();
        return true;
    }
    // The ids run from the base by position in s.discs, with room for 100: id_disc_play + 2 plays
    // the third disc. The size test keeps an id without a disc from reading past the list.
    if (id >= id_disc_play && id < id_disc_play + 100 && size_t(id - id_disc_play) < s.discs.size()) {
        if (clicked && !s.busy) play_disc(std::wstring(s.discs[size_t(id - id_disc_play)].image_path));
        return true;
    }
    if (id >= id_disc_remove && id < id_disc_remove + 100 && size_t(id - id_disc_remove) < s.discs.size()) {
        // Posted instead of called, so that the removal runs after the button has finished
        // handling its own click. The position in the list travels in wparam and comes back in
        // msg_remove_disc.
        if (clicked) PostMessageW(s.window, msg_remove_disc, WPARAM(id - id_disc_remove), 0);
        return true;
    }
    // The display lists are asked before the settings rows. When the id is not one of theirs, the
    // command goes on to the branches below.
    if (code == CBN_SELCHANGE && display_list_changed(id)) return true;
    if (id == id_saves || id == id_mods || id == id_textures) {
        if (clicked) id == id_saves ? open_saves_window() : id == id_mods ? open_mods_window() : open_textures_window();
        return true;
    }
    if (id == id_song_manager) {
        if (clicked) open_songs_window();
        return true;
    }
    // The three row ranges share the same row numbers and differ only by base. The second half of
    // each test stops an id of a later range from being taken as a large row number of this one.
    if (SettingRow* row = row_of_id(id, id_row_side); row && id < id_row_label) {
        if (row->is_colour && clicked) set_row_colour(*row, row->default_colour);
        return true;
    }
    if (SettingRow* row = row_of_id(id, id_row_default); row && id < id_play_subtab) {
        if (clicked) reset_row(*row);
        return true;
    }
    if (SettingRow* row = row_of_id(id, id_row_control); row && id < id_row_side) {
        if (row->is_colour) {
            if (clicked) choose_row_colour(*row);
        } else if (row->is_number) {
            // A number is saved when the field loses the focus, but only if the user edited it.
            // Tabbing through the page therefore writes nothing to the ini file.
            if (code == EN_KILLFOCUS && SendMessageW(row->control, EM_GETMODIFY, 0, 0)) save_number_row(*row);
        } else if (code == CBN_SELCHANGE) {
            save_choice_row(id);
        }
        return true;
    }
    if (id >= id_version_play && id < id_version_play + 3) {
        if (clicked && !s.busy) play_version(id - id_version_play);
        return true;
    }
    switch (id) {
        case id_rate_edit:
        case id_time_edit:
            if (code == EN_KILLFOCUS) save_frame_cap(id);
            return true;
        case id_install:
            install_game_files();
            return true;
        // IsDialogMessageW turns Enter into IDOK when there is no default button, and Esc into
        // IDCANCEL, so these two cases are the window's keyboard handling.
        case IDOK:
            on_enter();
            return true;
        case IDCANCEL:
            if (s.busy) {
                confirm_cancel();
            } else {
                DestroyWindow(s.window);
            }
            return true;
        case id_cancel:
            confirm_cancel();
            return true;
        case id_exit:
            // Sent as WM_CLOSE so that the button and the title bar's close box follow the same
            // rules in on_close.
            SendMessageW(s.window, WM_CLOSE, 0, 0);
            return true;
        default:
            return false;
    }
}

// Closes at once when idle. While the worker runs, it asks first, requests the cancel and sets
// exit_after, leaving the window standing because the worker still reports to it. Once a cancel is
// already under way, it no longer asks.
void on_close() {
    LauncherState& s = state();
    if (!s.busy) {
        DestroyWindow(s.window);
        return;
    }
    if (s.cancel_requested.load() == 0) {
        const wchar_t* text = s.converting ? L"The music is being converted.\n\nStop the conversion and exit? (It carries on "
                                             L"the next time the launcher starts.)"
                                           : L"The game files are being installed.\n\nStop the installation and exit?";
        if (!ask_yes_no(tr_wide(text))) return;
    }
    // The question box runs its own message loop, so the work can end while it is open. Both flags
    // are therefore read again after the answer; if the worker has finished, the window can go
    // immediately.
    if (s.busy) {
        if (s.cancel_requested.load() == 0) request_cancel();
        s.exit_after = true;
    } else {
        DestroyWindow(s.window);
    }
}

// Runs inside WM_CREATE, before CreateWindowExW has returned. The settings table is built before
// the rows that show it, and values are loaded once all controls exist.
void create_controls(HWND window) {
    LauncherState& s = state();
    // Set here because the helpers called below read the window from the state, and the creating
    // call has not yet given its handle back.
    s.window = window;
    for (int i = 0; i < page_count; ++i) s.page_tabs[i] = create_owner_button(window, tr_wide(k_tab_texts[i]), id_page_tab + i);
    for (int i = 0; i < page_count; ++i) s.pages[i] = register_panel_class(window, s.instance, id_page_panel + i);
    build_settings_table(s.rows, s.launcher_folder);

    HWND play = s.pages[0];
    for (int n = 0; n < 2; ++n) s.play_subtab_buttons[n] = create_owner_button(play, tr_wide(k_play_subtabs[n]), id_play_subtab + n);
    s.install_button = create_push_button(play, tr_wide(L"&Install game files..."), id_install);
    s.add_disc_button = create_push_button(play, tr_wide(L"Add &disc..."), id_add_disc);
    // The Disc sub-tab's controls start hidden, as does the empty-list text below;
    // select_play_subtab later swaps the two sets.
    ShowWindow(s.add_disc_button, SW_HIDE);
    for (int r = 0; r < 3; ++r) {
        s.version_title[r] = create_label(play, install::release_title(r), id_version_title + r);
        s.version_state[r] = create_label(play, L"", id_version_state + r, SS_ENDELLIPSIS);
        s.version_play[r] = create_push_button(play, tr_wide(L"&Play"), id_version_play + r);
    }
    s.data_only_label = create_label(play, L"", id_data_only);
    s.no_disc_text = create_label(play,
                                  tr_wide(L"No disc image has been added yet.\n\n\"Add disc...\" adds a Veloran 3 disc image "
                                          L"(USA, Europe, Japan) straight from its file, without installing it, and keeps "
                                          L"it in this list."),
                                  id_no_disc);
    ShowWindow(s.no_disc_text, SW_HIDE);
    s.tooltip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window, nullptr, s.instance, nullptr);

    // Display: the display mode, resolution and refresh rate lists, its first setting row, the
    // frame-rate cap, the rest of its rows and the monitors to span.
    size_t index = 0;
    for (int id = 1006; id <= 1008; ++id) add_display_list(1, id);
    add_setting_rows(1, index, 1);
    add_frame_rate_row();
    // The limit is the size of the whole table, so this call relies on the page number to stop at
    // the page's last row.
    add_setting_rows(1, index, s.rows.size());
    add_display_list(1, 1009);
    add_setting_rows(2, index, s.rows.size());
    HWND audio = s.pages[3];
    for (int n = 0; n < 2; ++n) {
        s.audio_subtab_buttons[n] = create_owner_button(audio, tr_wide(k_audio_subtabs[n]), id_audio_subtab + n);
    }
    add_setting_rows(3, index, s.rows.size());
    s.songs_text = create_label(audio, L"", id_songs_text);
    ShowWindow(s.songs_text, SW_HIDE);
    s.song_manager_button = create_push_button(audio, tr_wide(L"Song &manager..."), id_song_manager);
    ShowWindow(s.song_manager_button, SW_HIDE);
    HWND game = s.pages[4];
    for (int n = 0; n < 6; ++n) {
        s.game_subtab_buttons[n] = create_owner_button(game, tr_wide(k_game_subtabs[n]), id_game_subtab + n);
    }
    // Game: its first seven rows, the second player's monitor, the rest.
    add_setting_rows(4, index, 7);
    add_display_list(4, 1010);
    add_setting_rows(4, index, s.rows.size());
    show_game_rows();
    controls::create_page(s.pages[5], s.instance, shared_ini_path());
    add_setting_rows(6, index, s.rows.size());

    s.mods_button = create_push_button(window, tr_wide(L"M&ods..."), id_mods);
    s.mods_summary = create_label(window, L"", id_mods_summary, SS_CENTER);
    s.textures_button = create_push_button(window, tr_wide(L"&Textures..."), id_textures);
    s.textures_summary = create_label(window, L"", id_textures_summary, SS_CENTER);
    s.saves_button = create_push_button(window, tr_wide(L"&Saves..."), id_saves);
    s.saves_summary = create_label(window, L"", id_saves_summary, SS_CENTER);
    s.cancel_button = create_push_button(window, tr_wide(L"&Cancel"), id_cancel);
    s.exit_button = create_push_button(window, tr_wide(L"E&xit"), id_exit);
    s.play_time_label = create_label(window, L"", id_play_time, SS_CENTER);
    s.status_line = create_label(window, L"", id_status);
    // Created without WS_VISIBLE, so no bar appears before there is progress to show. The size of
    // 10 by 10 only stands until the layout sets a real one.
    s.progress_bar = CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD, 0, 0, 10, 10, window, HMENU(INT_PTR(id_progress)),
                                     s.instance, nullptr);
    for (SettingRow& row : s.rows) {
        // Rows for which no control was made are skipped, since there is nothing to load a value
        // into.
        if (row.control) load_row_value(row);
    }
    show_frame_cap(read_frame_cap());
    refresh_display_lists();
    select_page(0);
}

// Passes the drawing to the routine that owns the control. The return value is 1 when something
// drew it and 0 when the id is unknown, which lets the default handler have it.
LRESULT on_draw_item(const DRAWITEMSTRUCT& item) {
    LauncherState& s = state();
    const int id = int(item.CtlID);
    if (id >= id_page_tab && id < id_page_tab + page_count) {
        int p = id - id_page_tab;
        // The new-songs dot appears on the Audio tab and again on its Songs sub-tab, so the user
        // can follow it from any page. One flag drives both, and it is cleared once the Songs list
        // is really in view.
        draw_tab_button(item, tr_wide(k_tab_texts[p]), p == s.current_page, p == 3 && s.songs_new_mark);
    } else if (id == id_audio_subtab || id == id_audio_subtab + 1) {
        draw_tab_button(item, tr_wide(k_audio_subtabs[id - id_audio_subtab]), id - id_audio_subtab == s.audio_subtab,
                        id == id_audio_subtab + 1 && s.songs_new_mark);
    } else if (id >= id_game_subtab && id < id_game_subtab + 6) {
        draw_tab_button(item, tr_wide(k_game_subtabs[id - id_game_subtab]), id - id_game_subtab == s.game_subtab, false);
    } else if (id == id_play_subtab || id == id_play_subtab + 1) {
        draw_tab_button(item, tr_wide(k_play_subtabs[id - id_play_subtab]), id - id_play_subtab == s.play_subtab, false);
    } else if (SettingRow* row = row_of_id(id, id_row_control); row && id < id_row_side && row->is_colour) {
        draw_colour_swatch(item, *row);
    } else if (!controls::draw_sub_tab(item)) {
        return 0;
    }
    return 1;
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LauncherState& s = state();
    switch (message) {
        case WM_CREATE:
            create_controls(window);
            return 0;
        case WM_COMMAND:
            if (on_command(LOWORD(wparam), HIWORD(wparam), HWND(lparam))) return 0;
            break;
        case WM_ACTIVATE:
            // Windows does not restore the focused child of a plain window when it is activated
            // again, so the handle is kept here on the way out.
            if (LOWORD(wparam) == WA_INACTIVE) {
                s.saved_focus = GetFocus();
            } else if (s.saved_focus && IsChild(window, s.saved_focus) && IsWindowVisible(s.saved_focus) &&
                       IsWindowEnabled(s.saved_focus)) {
                SetFocus(s.saved_focus);
            } else if (HWND focus = default_focus_control()) {
                SetFocus(focus);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT paint;
            HDC dc = BeginPaint(window, &paint);
            RECT client;
            GetClientRect(window, &client);
            paint_background(dc, client);
            EndPaint(window, &paint);
            return 0;
        }
        // Child controls send this to have their background painted by the parent into their own
        // DC, which arrives in wparam.
        case WM_PRINTCLIENT: {
            RECT client;
            GetClientRect(window, &client);
            paint_background(HDC(wparam), client);
            return 0;
        }
        case WM_ERASEBKGND:
            // Reports the background as erased without drawing. WM_PAINT covers the whole client
            // area anyway, and a separate erase would flicker.
            return 1;
        case WM_CLOSE:
            on_close();
            return 0;
        case WM_DESTROY:
            controls::set_active(false);
            // Ends the GetMessageW loop in run_main_window, and the 0 becomes the process's exit
            // code.
            PostQuitMessage(0);
            return 0;
        case WM_DRAWITEM:
            if (on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam))) return 1;
            break;
        case WM_NOTIFY: {
            const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
            if (header->code == UDN_DELTAPOS && (header->idFrom == id_rate_updown || header->idFrom == id_time_updown)) {
                HWND buddy = s.frame_rate_fields[header->idFrom == id_rate_updown ? 0 : 1];
                // A number typed into the field but not yet saved is saved before the arrow's step
                // is applied, so the typed value is not lost.
                if (buddy && SendMessageW(buddy, EM_GETMODIFY, 0, 0)) save_frame_cap(GetDlgCtrlID(buddy));
                step_frame_cap(int(header->idFrom), reinterpret_cast<const NMUPDOWN*>(lparam)->iDelta);
                // A non-zero answer stops the up-down control from changing its own position,
                // because step_frame_cap has already made the step.
                return 1;
            }
            break;
        }
        case WM_HSCROLL:
            // A slider passes its handle in lparam. It is zero for a window's own scroll bar,
            // which has no id to look up.
            if (lparam) {
                int id = GetDlgCtrlID(HWND(lparam));
                if (id >= controls::id_first && id <= controls::id_last) controls::on_slider(id, LOWORD(wparam));
                else if (row_of_id(id, id_row_control) && id < id_row_side) on_slider_scroll(id, LOWORD(wparam));
            }
            return 0;
        case WM_TIMER:
            if (controls::on_timer(wparam)) return 0;
            break;
        case WM_DPICHANGED:
            apply_dpi(HIWORD(wparam), reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_DISPLAYCHANGE:
            displays_changed();
            return 0;
        case WM_CTLCOLORBTN:
            return LRESULT(GetStockObject(BLACK_BRUSH));
        case WM_CTLCOLORSTATIC:
            if ((is_picture_label(HWND(lparam)) || controls::is_page_label(HWND(lparam))) && s.background_brush) {
                HDC dc = HDC(wparam);
                SetTextColor(dc, RGB(236, 236, 236));
                SetBkMode(dc, TRANSPARENT);
                POINT at = control_offset(HWND(lparam));
                // Shifts the picture brush so that the label shows the part it covers. For a label
                // at (40, 100) the origin becomes (-40, -100), which puts the brush's pixel (40,
                // 100) at the label's own corner. Without this, each label would show the
                // picture's top left.
                SetBrushOrgEx(dc, -at.x, -at.y, nullptr);
                return LRESULT(s.background_brush);
            }
            break;
        // IsDialogMessageW asks this when Enter is pressed. While work runs or the Play page is
        // shown, the current default button answers. On the other pages 0 means that there is
        // none, so Enter arrives as IDOK and reaches on_enter.
        case DM_GETDEFID:
            if (s.busy || s.current_page == 0) return MAKELRESULT(s.default_button_id, DC_HASDEFID);
            return 0;
        // The text must come from new wchar_t[], and this handler owns it from here on. It is
        // freed even when it is not shown. After a cancel request it is dropped, so that
        // "Cancelling..." stays on screen.
        case msg_status: {
            wchar_t* text = reinterpret_cast<wchar_t*>(lparam);
            if (s.cancel_requested.load() == 0 && text) {
                s.status_text = text;
                s.progress_shown = false;
                update_status_line();
            }
            delete[] text;
            return 0;
        }
        // Carries no numbers: update_status_line reads the two counters from the state itself.
        case msg_progress:
            if (s.cancel_requested.load() == 0) {
                s.progress_shown = true;
                update_status_line();
            }
            return 0;
        case msg_work_end:
            on_install_finished();
            return 0;
        case msg_remove_disc:
            remove_disc(size_t(wparam));
            return 0;
        // The answer is the message's result and the string still belongs to the sender, so this
        // must be sent and not posted. The sender waits while the user decides.
        case msg_keep_files:
            return ask_yes_no(*reinterpret_cast<const std::wstring*>(lparam)) ? 1 : 0;
        default:
            break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool register_window_class(HINSTANCE instance) {
    WNDCLASSW wc{};
    // A window class stays registered for the whole process, and registering it twice fails. A
    // second open therefore finds it here and goes on.
    if (GetClassInfoW(instance, k_class, &wc)) return true;
    wc.lpfnWndProc = main_window_proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(101));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.lpszClassName = k_class;
    return RegisterClassW(&wc) != 0;
}

// Installed as the translator by open_main_window. The observer receives the English text before
// the lookup, whether or not the catalogue holds it.
std::wstring translate_for_window(const std::wstring& english) {
    if (g_text_observer) g_text_observer(english);
    return ui_text_tr_wide(english.c_str());
}
}  // namespace

// The reference is good until the next open_main_window, which deletes the state and makes a new
// one. It must not be kept across that call.
LauncherState& state() { return *g_state; }
HWND main_window() { return g_state->window; }

// Replaces both answers at once. Passing empty functions brings the real boxes and dialogs back.
void set_dialog_answers(MessageBoxAnswer message_box, OpenFileAnswer open_file) {
    g_box_answer = std::move(message_box);
    g_file_answer = std::move(open_file);
}

void set_text_observer(TextObserver observer) { g_text_observer = std::move(observer); }

int message_box(const std::wstring& text, UINT flags) {
    if (g_box_answer) return g_box_answer(text, flags);
    return MessageBoxW(state().window, text.c_str(), k_box_title, flags);
}

void error_box(const std::wstring& text, UINT icon) { message_box(text, MB_OK | icon); }

bool tool_files_answered() { return bool(g_file_answer); }

std::wstring tool_open_file_answer(const std::wstring& title) { return g_file_answer ? g_file_answer(title) : std::wstring(); }

// Folder questions share the file answer, so a test tells them apart by the title alone.
std::wstring tool_pick_folder(HWND owner, const std::wstring& title, const std::wstring& ok_label, const std::wstring& start) {
    if (g_file_answer) return g_file_answer(title);
    return pick_folder(owner, title, ok_label, start);
}

int tool_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags) {
    if (g_box_answer) return g_box_answer(text, flags);
    return MessageBoxW(owner, text.c_str(), caption.c_str(), flags);
}

// No is the default button, so pressing Enter without reading does no harm. Any result other than
// IDYES, including a box that could not be shown, counts as no.
bool ask_yes_no(const std::wstring& text) { return message_box(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES; }

std::wstring open_file_dialog(const std::wstring& title) {
    if (g_file_answer) return g_file_answer(title);
    // The filter is a list of name and pattern pairs, each ended by a null, with one more null
    // after the last. That final one is the string's own terminator. The nulls are added as
    // one-character strings because a plain literal would be cut at its first null.
    std::wstring filter = tr_wide(L"PlayStation 2 disc image") + L" (*.iso)" + std::wstring(1, L'\0') + L"*.iso" +
                          std::wstring(1, L'\0') + tr_wide(L"All files") + L" (*.*)" + std::wstring(1, L'\0') + L"*.*" +
                          std::wstring(1, L'\0');
    // Room for the longest path Windows allows, since the dialog fails when the chosen name does
    // not fit. The zeroed start also means that no file name is suggested.
    std::vector<wchar_t> file(32768, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = state().window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = DWORD(file.size());
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_EXPLORER | OFN_DONTADDTORECENT;
    // Cancelling and a failed dialog both give an empty path.
    if (!GetOpenFileNameW(&dialog)) return {};
    return file.data();
}

// Reads at most limit characters, and one more is reserved for the terminator. With a limit of 3,
// a field holding 12345 gives 123. A null control gives an empty text.
std::wstring window_text(HWND control, size_t limit) {
    if (!control) return {};
    std::vector<wchar_t> text(limit + 1, L'\0');
    int n = GetWindowTextW(control, text.data(), int(text.size()));
    return std::wstring(text.data(), size_t(n > 0 ? n : 0));
}

// The size is the longest value in characters, without the terminator; a longer value is cut. A
// missing file, section or key gives the fallback.
std::wstring ini_read(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                      DWORD size) {
    std::vector<wchar_t> value(size + 1, L'\0');
    DWORD n = GetPrivateProfileStringW(section, key, fallback, value.data(), size + 1, path.c_str());
    return std::wstring(value.data(), n);
}

namespace {
// The text in the ANSI code page; false when a character has no exact form there.
bool ini_ansi(const wchar_t* text, std::string* out) {
    // Null and empty text both succeed with an empty result. The caller has to keep the two apart
    // itself, as ini_write does for the value.
    out->clear();
    if (!text || !*text) return true;
    BOOL used_default = FALSE;
    // This first call only measures. The flag against best-fit characters makes a near match count
    // as a failure, so a letter is never silently swapped for a similar one.
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &used_default);
    // The count includes the terminator because the length was given as -1: "US" gives 3. Since
    // empty text has already been dealt with, 1 or less means that the conversion failed.
    if (n <= 1 || used_default) return false;
    out->resize(size_t(n));
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, &(*out)[0], n, nullptr, nullptr);
    // Drops the terminator that the second call wrote into the string, leaving 2 characters for
    // "US".
    out->pop_back();
    return true;
}
}  // namespace

void ini_write(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value) {
    // The game's writer: the whole file anew beside the old one, put in its place once it is on
    // the disk, so that a full disk never leaves a cut file. A name, value or path the ANSI code
    // page cannot hold goes through the launcher's own writer, which does the same in wide
    // characters and keeps the file's own kind.
    // (The game's writer also refuses a file of 16-bit text, which the launcher's keeps as such.)
    if (!section || !key) return;
    std::string file, section_text, key_text, value_text;
    // The conversions run in order and stop at the first failure, so the game's writer never gets
    // a half-converted name. A null value is passed on as null and not as an empty string, because
    // the two are different requests.
    if (ini_ansi(path.c_str(), &file) && ini_ansi(section, &section_text) && ini_ansi(key, &key_text) &&
        ini_ansi(value, &value_text) &&
        ini_write_string(file.c_str(), section_text.c_str(), key_text.c_str(), value ? value_text.c_str() : nullptr)) {
        return;
    }
    if (!install::ini_write_key(path, section, key, value)) {
        // A failed write is only logged. The caller gets no result, so the control goes on showing
        // a value that the file does not hold.
        log_printf("settings: [%s] %s could not be written to %s\n", wide_to_utf8(section).c_str(), wide_to_utf8(key).c_str(),
                   wide_to_utf8(path).c_str());
    }
}

// The engine's own settings stay in the launcher's folder, even when a shared folder holds the
// game settings and saves.
std::wstring engine_ini_path() { return state().launcher_folder + L"kz8pc_engine.ini"; }
std::wstring shared_ini_path() {
    const LauncherState& s = state();
    return (s.shared_folder.empty() ? s.launcher_folder : s.shared_folder) + L"kz8pc.ini";
}
std::wstring engine_saves_root() {
    const LauncherState& s = state();
    return saves_root(s.shared_folder.empty() ? s.launcher_folder : s.shared_folder, s.launcher_folder);
}

// Gives the control's top left corner in the main window's client coordinates, also for a control
// nested in a page panel. The painting code uses it to find the matching part of the picture.
POINT control_offset(HWND control) {
    POINT at{0, 0};
    MapWindowPoints(control, state().window, &at, 1);
    return at;
}

// Shows one page and hides the others, then puts the focus on its tab. Callers that want it on
// another control must set it afterwards, as open_main_window does.
void select_page(int n) {
    LauncherState& s = state();
    s.current_page = n;
    for (int i = 0; i < page_count; ++i) show(s.pages[i], i == n);
    // The Controls page is told when it comes into view and when it leaves, since it also handles
    // timers and key capture.
    controls::set_active(n == 5);
    // The mark goes only when the song list itself is visible: page 3 with its second sub-tab.
    // Opening Audio on its Settings leaves the dot in place.
    if (n == 3 && s.audio_subtab == 1) s.songs_new_mark = false;
    for (HWND tab : s.page_tabs) repaint(tab);
    for (HWND b : s.audio_subtab_buttons) repaint(b);
    for (HWND b : s.game_subtab_buttons) repaint(b);
    for (HWND b : s.play_subtab_buttons) repaint(b);
    if (s.page_tabs[n]) SetFocus(s.page_tabs[n]);
}

void select_play_subtab(int n) {
    LauncherState& s = state();
    s.play_subtab = n;
    const bool installed = n == 0;
    for (int r = 0; r < 3; ++r) {
        show(s.version_title[r], installed);
        show(s.version_state[r], installed);
        show(s.version_play[r], installed);
    }
    show(s.data_only_label, installed);
    show(s.install_button, installed);
    show(s.add_disc_button, !installed);
    for (const DiscRow& row : s.disc_rows) {
        for (HWND h : {row.name, row.image, row.play, row.remove}) show(h, !installed);
    }
    // The hint is shown only for an empty list, and only on the Disc sub-tab.
    show(s.no_disc_text, !installed && s.disc_rows.empty());
    for (HWND b : s.play_subtab_buttons) repaint(b);
    panel_scroll(s.pages[0], 0);
    refresh_play_page(L"");
}

void select_audio_subtab(int n) {
    LauncherState& s = state();
    s.audio_subtab = n;
    for (const PageRow& row : s.page_rows) {
        if (row.page != 3) continue;
        // Unused handles in a row are null, which show passes over.
        for (HWND h : {row.label, row.control, row.second, row.third}) show(h, n == 0);
    }
    show(s.songs_text, n == 1);
    show(s.song_manager_button, n == 1);
    // The sub-tab can be switched while another page is in front. The songs have not been seen
    // then, so the mark stays.
    if (n == 1 && s.current_page == 3) s.songs_new_mark = false;
    for (HWND b : s.audio_subtab_buttons) repaint(b);
    repaint(s.page_tabs[3]);
    layout_pages();
}

void select_game_subtab(int n) {
    LauncherState& s = state();
    s.game_subtab = n;
    show_game_rows();
    for (HWND b : s.game_subtab_buttons) repaint(b);
    panel_scroll(s.pages[4], 0);
    layout_pages();
}

// Gives the first disc whose image file was found, or -1. The rows and the found flags are two
// lists read side by side, so the loop stops at the shorter one.
int first_playable_disc() {
    const LauncherState& s = state();
    for (size_t n = 0; n < s.disc_rows.size() && n < s.image_present.size(); ++n) {
        if (s.image_present[n]) return int(n);
    }
    return -1;
}

// Picks the version Enter will play: the saved one if its state is 1, else the lowest such
// version, else -1. With states 1, 0, 1 and a saved version of 2, the loop notes 0 and then
// returns 2; with a saved version of 1 it returns 0.
int default_version() {
    const LauncherState& s = state();
    int lowest = -1;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) != 1) continue;
        if (r == s.default_version) return r;
        if (lowest < 0) lowest = r;
    }
    return lowest;
}

// Follows the same choice as on_enter, so the control with the focus is the one whose action Enter
// would perform.
HWND default_focus_control() {
    const LauncherState& s = state();
    if (s.busy) return s.cancel_button;
    if (s.play_subtab == 1) {
        int n = first_playable_disc();
        return n < 0 ? s.add_disc_button : s.disc_rows[size_t(n)].play;
    }
    int r = default_version();
    return r < 0 ? s.install_button : s.version_play[r];
}

void confirm_cancel() {
    LauncherState& s = state();
    if (!s.busy || s.cancel_requested.load() != 0) return;
    const wchar_t* text = s.converting ? L"Stop converting the music? (It carries on the next time the launcher starts.)"
                                       : L"Stop installing the game files?";
    // The work may have ended while the question was open. Without the second look at busy, the
    // cancel would be requested with nothing left to cancel.
    if (ask_yes_no(tr_wide(text)) && s.busy) request_cancel();
}

// Only asks the worker to stop; it does not wait. The flag is set first, because from then on
// msg_status and msg_progress no longer overwrite the text set below.
void request_cancel() {
    LauncherState& s = state();
    s.cancel_requested.exchange(1);
    EnableWindow(s.cancel_button, FALSE);
    s.status_text = tr_wide(L"Cancelling...");
    s.progress_shown = false;
    update_status_line();
}

void update_status_line() {
    LauncherState& s = state();
    // Stays -1 when there is no bar position to set, and the bar is then left alone.
    int bar = -1;
    std::wstring text = status_with_progress(s.status_text, s.progress_shown, s.done.load(), s.total.load(), bar);
    if (bar >= 0) SendMessageW(s.progress_bar, PBM_SETPOS, WPARAM(bar), 0);
    set_status_text(text);
}

bool open_main_window(int show_command, const std::wstring& shared_folder, const std::wstring& engine_folder) {
    // A window opened before (by a test) has ended: start from a fresh state.
    delete g_state;
    g_state = new LauncherState;
    LauncherState& s = state();
    // Must come before the first tr_wide, because the tab and button texts are translated while
    // the window is being created.
    util_set_translator(translate_for_window);
    s.instance = GetModuleHandleW(nullptr);
    // Paths are made by adding a file name directly to the folder, so the backslash at the end is
    // required.
    s.launcher_folder = with_trailing_backslash(engine_folder);
    s.shared_folder = shared_folder.empty() ? s.launcher_folder : with_trailing_backslash(shared_folder);
    if (!install::is_file(engine_ini_path())) install::ini_write_key(engine_ini_path(), L"Engine", L"Format", L"1");
    prepare_saves();

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    s.com_initialised = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE));
    // WM_CREATE runs inside this call and builds all the controls. The instance, the folders and
    // the common controls therefore have to be ready before it.
    if (!register_window_class(s.instance) ||
        !CreateWindowExW(0, k_class, tr_wide(L"Veloran 3 Q-Line - Launcher").c_str(),
                         WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, CW_USEDEFAULT, CW_USEDEFAULT, 100, 100,
                         nullptr, nullptr, s.instance, nullptr)) {
        MessageBoxW(nullptr, tr_wide(L"The launcher window could not be created.").c_str(), k_box_title,
                    MB_OK | MB_ICONERROR);
        // Undoes what was already set up. It comes after the message, which still needs the
        // translator.
        end_main_window();
        return false;
    }
    apply_dpi(int(GetDpiForWindow(s.window)), nullptr);
    if (!shared_argument().empty()) {
        // The engine's display name: engine.txt's first line, else its folder's own name.
        std::wstring name = s.launcher_folder.substr(0, s.launcher_folder.size() - 1);
        name = name.substr(name.find_last_of(L"\\/") + 1);
        std::string text;
        if (install::read_small_file(s.launcher_folder + L"engine.txt", 512, text)) {
            std::string first = engine_name_from_text(text, true, wide_to_utf8(name));
            if (!first.empty()) name = utf8_to_wide(first);
        }
        SetWindowTextW(s.window, (tr_wide(L"Veloran 3 Q-Line - Launcher") + L" - " + name).c_str());
    }
    // A reinstall stopped after its new folder was in place left the user's files aside: they
    // go back now, and the box says where.
    std::wstring moved = install::restore_previous_folders(s.launcher_folder);
    const std::wstring split = install::split_legacy_data_folder(s.launcher_folder);
    if (!split.empty()) moved += (moved.empty() ? L"" : L"\n\n") + split;
    s.default_version = default_version_of(ini_read(engine_ini_path(), L"Game", L"Version", L"US", 15));
    // The language choices were read while the window was being created, before these folders were
    // moved. They are read again so that the list fits the files now in place.
    if (!moved.empty()) {
        for (SettingRow& row : s.rows) {
            if (row.is_choice() && row.section == L"Game" && row.key == L"Language") {
                row.choices = game_language_choices(s.launcher_folder);
                load_row_value(row);
            }
        }
    }
    // Listed discs that have no data folder yet get one, provided their image file still exists.
    // If that fails, the entry stays as it is and the message is not shown; one bad disc does not
    // keep the launcher from opening.
    std::vector<install::DiscEntry> listed = install::load_disc_list(engine_ini_path());
    for (size_t n = 0; n < listed.size(); ++n) {
        if (!listed[n].data_folder.empty() || !install::is_file(listed[n].image_path)) continue;
        install::AddedDisc added;
        std::wstring message;
        if (install::add_disc_image(listed[n].image_path, s.launcher_folder, added, message) == 0) {
            install::rename_disc(engine_ini_path(), n, added.data_folder);
        }
    }
    build_disc_rows();
    // A saved disc means that a disc was the last choice, so the Play page opens on the Disc
    // sub-tab.
    if (!ini_read(engine_ini_path(), L"Game", L"Disc", L"", 127).empty() && !s.discs.empty()) select_play_subtab(1);
    refresh_play_page(L"");
    ShowWindow(s.window, show_command);
    UpdateWindow(s.window);
    // Shown only once the window is visible, so that the box has something to stand in front of.
    if (!moved.empty()) message_box(moved, MB_OK | MB_ICONINFORMATION);
    write_missing_ads_txt();
    show_conversion_summary();
    // New songs are added here only when no conversion was started.
    if (!start_music_conversion()) add_new_songs_everywhere();
    // select_page left the focus on the tab, so it moves on to the button the user most likely
    // wants.
    if (HWND focus = default_focus_control()) SetFocus(focus);
    return true;
}

// Offers a message to each possible taker in turn, and the first to accept it ends the search. The
// order matters: the tool windows come before the main window's keyboard handling, so their keys
// do not act on the launcher behind them.
bool dispatch_launcher_message(MSG& message) {
    LauncherState& s = state();
    // A capture takes the wheel before the scrolling panels do.
    if (message.message == WM_MOUSEWHEEL && controls::capture_hotkey(message)) return true;
    if (route_mouse_wheel(message)) return true;
    if (songs::is_dialog_message(&message)) return true;
    if (mods::is_window_message(&message) || textures::is_window_message(&message) || saves::is_dialog_message(&message)) return true;
    if (message.message != WM_MOUSEWHEEL && controls::capture_hotkey(message)) return true;
    // Taken before IsDialogMessageW, which would use Tab itself to move the focus. Ctrl+Tab and
    // Ctrl+Page Down go forward; Ctrl+Shift+Tab and Ctrl+Page Up go back.
    if (message.message == WM_KEYDOWN && GetKeyState(VK_CONTROL) < 0 &&
        (message.wParam == VK_TAB || message.wParam == VK_NEXT || message.wParam == VK_PRIOR)) {
        bool next = message.wParam == VK_NEXT || (message.wParam == VK_TAB && GetKeyState(VK_SHIFT) >= 0);
        // Wraps at both ends. With seven pages, forward from 6 gives 7 % 7 = 0, and back from 0
        // gives 6 % 7 = 6. Adding page_count - 1 keeps the number from going below zero.
        select_page(next ? (s.current_page + 1) % page_count : (s.current_page + page_count - 1) % page_count);
        return true;
    }
    if (!s.window || !IsDialogMessageW(s.window, &message)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The focus is compared after each message, which catches a change made by Tab, a click or
    // code alike. The scroll happens only on a change, so the user can scroll the focused control
    // out of view.
    HWND focus = GetFocus();
    if (focus != s.last_focus_seen) {
        s.last_focus_seen = focus;
        if (focus) scroll_focus_into_view(focus);
    }
    return true;
}

// Takes things down in an order that matters: the worker, the window, its resources, then COM and
// the translator. It also serves a failed open and a window the user has already closed, so each
// step checks for or allows what is missing.
void end_main_window() {
    LauncherState& s = state();
    if (s.worker) {
        s.cancel_requested.exchange(1);
        // The worker uses the window and the state, so it must have ended before either is taken
        // apart.
        join_worker();
    }
    if (s.window && IsWindow(s.window)) DestroyWindow(s.window);
    s.window = nullptr;
    forget_display_lists();
    free_window_resources();
    // Each successful CoInitializeEx needs exactly one CoUninitialize. The flag records the
    // success and is then cleared, so a second call does not release COM twice.
    if (s.com_initialised) CoUninitialize();
    s.com_initialised = false;
    util_set_translator(nullptr);
}

int run_main_window(int show_command, const std::wstring& shared_folder) {
    // Nothing is left to clean up here, since a failed open has already ended itself.
    if (!open_main_window(show_command, shared_folder, exe_folder())) return 1;
    MSG message{};
    int code = 0;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) dispatch_launcher_message(message);
    // The last message is WM_QUIT, whose wParam is the number given to PostQuitMessage. It is read
    // before the cleanup, which does not change it.
    code = int(message.wParam);
    end_main_window();
    // Song jobs can outlive the window, so the process waits for them instead of cutting them off
    // when it exits.
    songs::wait_for_jobs();
    return code;
}

}  // namespace ui
