// The Play page: the installed releases, the added disc images and the summaries, which of its
// buttons act, and Play, which starts the game with its data folder and ends the launcher.
#include <windows.h>
#include <commctrl.h>

#include "base/text/util.h"
#include "console/memcard/save_folders.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"
#include "launcher/run/install_register.h"
#include "launcher/ui/game_start.h"
#include "launcher/ui/play_texts.h"
#include "launcher/window/controls_page.h"
#include "launcher/window/mod_manager.h"
#include "launcher/window/save_manager.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
// A null handle is skipped, so refresh_play_page can run over its controls without testing each
// one for existence.
void enable(HWND control, bool on) {
    if (control) EnableWindow(control, on ? TRUE : FALSE);
}

void set_text(HWND control, const std::wstring& text) {
    if (control) SetWindowTextW(control, text.c_str());
}

// Both separators count: "D:\images\a.iso" gives "a.iso", and a path without a separator comes
// back whole.
std::wstring file_part(const std::wstring& path) {
    size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? path : path.substr(at + 1);
}

void set_button_style(HWND button, bool is_default) {
    if (button) SendMessageW(button, BM_SETSTYLE, is_default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
}

// The order decides: the disc sub-tab looks only at the disc list, then one playable release is
// enough, and an old volume is searched for only when no release has state 1.
HintCase hint_case() {
    const LauncherState& s = state();
    if (s.play_subtab == 1) return s.discs.empty() ? HintCase::disc_none : HintCase::disc_some;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) == 1) return HintCase::installed_some;
    }
    return install::find_old_volume(s.launcher_folder) ? HintCase::old_volume : HintCase::nothing;
}

// Starts the game; true when its process exists (the handles are closed at once).
bool start_game(const std::wstring& data_folder) {
    LauncherState& s = state();
    const std::wstring program = s.launcher_folder + L"kz8pc.exe";
    // Not const, because CreateProcessW takes a writable command line and may change the buffer.
    std::wstring line = game_command_line(program, data_folder, s.shared_folder, s.launcher_folder);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The Controls page lets go of the devices (and SDL) before the game takes them.
    controls::set_active(false);
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, s.launcher_folder.c_str(), &startup,
                        &process)) {
        controls::set_active(s.current_page == 5);
        error_box(tr_format_wide(L"The game could not be started: %s.", windows_error_text(GetLastError())), MB_ICONERROR);
        return false;
    }
    // Closing the two handles does not end the game; it only gives up the launcher's hold on the
    // process and its first thread.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Both Play paths call this before they write any setting, so a missing program leaves the
// engine's ini file as it was.
bool game_program_present() {
    const LauncherState& s = state();
    if (install::is_file(s.launcher_folder + L"kz8pc.exe")) return true;
    error_box(install::tr_format2(L"The game (%s) was not found in %s.", L"kz8pc.exe", s.launcher_folder), MB_ICONERROR);
    return false;
}
}  // namespace

// On this page 1 is the one state that allows Play; any other value leaves the release's button
// off and its folder out of the Mods window.
int version_state(int release) {
    return install::data_folder_state(state().launcher_folder, install::data_folder_name(release));
}

std::wstring data_only_text(int& line_count) {
    return ui::data_only_text(install::list_data_only_folders(state().launcher_folder), line_count);
}

std::wstring mods_summary() {
    const std::vector<mods::FolderEntry> list = mods::load_list(engine_ini_path(), L"Mods", L"Mod");
    size_t enabled = 0;
    for (const mods::FolderEntry& e : list) enabled += e.on ? 1 : 0;
    return folders_summary(list.size(), enabled, false);
}

// Also the change callback of the Mods window. Without a summary control there is nothing to
// update; otherwise the pages are laid out again to suit the new text.
void update_mods_line() {
    LauncherState& s = state();
    if (!s.mods_summary) return;
    set_text(s.mods_summary, mods_summary());
    layout_pages();
}

// Hands over the full data folder paths of the playable releases only, so with none installed the
// window opens with an empty list.
void open_mods_window() {
    LauncherState& s = state();
    std::vector<std::wstring> data_folders;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) == 1) data_folders.push_back(s.launcher_folder + install::data_folder_name(r));
    }
    mods::open_window(s.window, engine_ini_path(), data_folders, update_mods_line);
}

// Counts like mods_summary, but the packs come from the shared ini file, not the engine's, and the
// last argument selects the other wording.
std::wstring textures_summary() {
    const std::vector<mods::FolderEntry> list = mods::load_list(shared_ini_path(), L"Textures", L"Pack");
    size_t enabled = 0;
    for (const mods::FolderEntry& e : list) enabled += e.on ? 1 : 0;
    return folders_summary(list.size(), enabled, true);
}

void update_textures_line() {
    LauncherState& s = state();
    if (!s.textures_summary) return;
    set_text(s.textures_summary, textures_summary());
    layout_pages();
}

void open_textures_window() { textures::open_window(state().window, shared_ini_path(), update_textures_line); }

std::wstring saves_summary() { return saves::slots_summary(engine_saves_root(), engine_ini_path()); }

void update_saves_line() {
    LauncherState& s = state();
    if (!s.saves_summary) return;
    set_text(s.saves_summary, saves_summary());
    layout_pages();
}

void open_saves_window() {
    LauncherState& s = state();
    // The engine's display name, as the game shows it: engine.txt's first line, else the
    // engine folder's own name for an engine with settings of its own.
    std::wstring folder = s.launcher_folder.substr(0, s.launcher_folder.empty() ? 0 : s.launcher_folder.size() - 1);
    // The last separator is already cut off: "C:\Games\KZ8\" became "C:\Games\KZ8" and now gives
    // "KZ8". Without a separator, npos + 1 wraps to 0 and the whole text is kept.
    folder = folder.substr(folder.find_last_of(L"\\/") + 1);
    std::string text;
    install::read_small_file(s.launcher_folder + L"engine.txt", 512, text);
    const std::wstring name = utf8_to_wide(engine_name_from_text(text, !shared_argument().empty(), wide_to_utf8(folder)));
    saves::open_window(s.window, engine_saves_root(), engine_ini_path(), name, update_saves_line);
}

// Both Play paths run this just before the start. The summary is rewritten only when the call
// reports true and the label exists.
void prepare_saves() {
    LauncherState& s = state();
    if (save_folder_create_defaults(wide_to_utf8(engine_saves_root()), wide_to_utf8(engine_ini_path()).c_str()) &&
        s.saves_summary) {
        set_text(s.saves_summary, saves_summary());
        layout_pages();
    }
}

void set_status_text(const std::wstring& text) {
    set_text(state().status_line, text);
    layout_status();
}

// Rebuilds the rows from nothing out of the engine's ini file. The new controls are 10 by 10
// pixels at the origin and their buttons are not yet enabled or disabled to suit, so callers
// follow with refresh_play_page, which sets the states and lays out the pages.
void build_disc_rows() {
    LauncherState& s = state();
    for (DiscRow& row : s.disc_rows) {
        // A tool is found by its window and id together, so both must equal the values used when
        // it was added below. It is removed while the button's handle is still valid.
        TOOLINFOW tool{};
        tool.cbSize = sizeof tool;
        tool.hwnd = s.window;
        tool.uId = UINT_PTR(row.remove);
        if (s.tooltip) SendMessageW(s.tooltip, TTM_DELTOOLW, 0, LPARAM(&tool));
        for (HWND h : {row.name, row.image, row.play, row.remove}) {
            if (h) DestroyWindow(h);
        }
    }
    s.disc_rows.clear();
    s.discs = install::load_disc_list(engine_ini_path());
    // Every image counts as absent until refresh_play_page has looked for the files.
    s.image_present.assign(s.discs.size(), 0);
    HWND page = s.pages[0];
    // Rows made while the other sub-tab is open must start hidden, or they would show through it.
    const DWORD shown = s.play_subtab == 1 ? WS_VISIBLE : 0;
    for (size_t n = 0; n < s.discs.size(); ++n) {
        const install::DiscEntry& entry = s.discs[n];
        DiscRow row;
        const std::wstring name = entry.display_name.empty() ? file_part(entry.image_path) : entry.display_name;
        // The index is added to each base id, so a command's id minus its base gives the place in
        // the disc list: the third row's Play has id_disc_play + 2.
        const int i = int(n);
        row.name = CreateWindowExW(0, L"Static", name.c_str(), WS_CHILD | shown | SS_ENDELLIPSIS | SS_NOPREFIX, 0, 0, 10, 10, page,
                                   HMENU(INT_PTR(id_disc_name + i)), s.instance, nullptr);
        // End ellipsis rather than path ellipsis: Wine's text drawing stops the program on an
        // assertion when it shortens a long path in the middle.
        row.image = CreateWindowExW(0, L"Static", entry.image_path.c_str(), WS_CHILD | shown | SS_ENDELLIPSIS | SS_NOPREFIX, 0,
                                    0, 10, 10, page, HMENU(INT_PTR(id_disc_image + i)), s.instance, nullptr);
        row.play = CreateWindowExW(0, L"Button", tr_wide(L"&Play").c_str(), WS_CHILD | shown | WS_TABSTOP | BS_PUSHBUTTON, 0, 0,
                                   10, 10, page, HMENU(INT_PTR(id_disc_play + i)), s.instance, nullptr);
        row.remove = CreateWindowExW(0, L"Button", L"X", WS_CHILD | shown | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 10, 10, page,
                                     HMENU(INT_PTR(id_disc_remove + i)), s.instance, nullptr);
        if (s.tooltip) {
            std::wstring tip = tr_wide(L"Remove from this list (the file stays)");
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
            tool.hwnd = s.window;
            tool.uId = UINT_PTR(row.remove);
            tool.lpszText = tip.data();
            SendMessageW(s.tooltip, TTM_ADDTOOLW, 0, LPARAM(&tool));
        }
        HFONT bold = s.bold_font ? s.bold_font : s.normal_font;
        SendMessageW(row.name, WM_SETFONT, WPARAM(bold), FALSE);
        for (HWND h : {row.image, row.play, row.remove}) SendMessageW(h, WM_SETFONT, WPARAM(s.normal_font), FALSE);
        s.disc_rows.push_back(row);
    }
    if (s.no_disc_text) ShowWindow(s.no_disc_text, s.play_subtab == 1 && s.disc_rows.empty() ? SW_SHOW : SW_HIDE);
}

// Brings the whole page in line with the disk, the ini files and the busy flag. Button states come
// first, then the default button, then the status line, and the layout last because the texts may
// have changed.
void refresh_play_page(const std::wstring& message) {
    LauncherState& s = state();
    for (int r = 0; r < 3; ++r) {
        const int st = version_state(r);
        const std::wstring folder = install::data_folder_name(r);
        set_text(s.version_state[r], version_state_text(st, install::installed_edition(s.launcher_folder, folder), folder));
        enable(s.version_play[r], !s.busy && st == 1);
    }
    int lines = 0;
    set_text(s.data_only_label, data_only_text(lines));
    set_text(s.mods_summary, mods_summary());
    set_text(s.textures_summary, textures_summary());
    set_text(s.saves_summary, saves_summary());
    set_text(s.play_time_label,
             play_time_text(ini_read(shared_ini_path(), L"Stats", L"PlayTime", L"0", 31)));
    enable(s.install_button, !s.busy);
    if (s.cancel_button) {
        ShowWindow(s.cancel_button, s.busy ? SW_SHOW : SW_HIDE);
        // Once a cancel has been requested the button stays visible but goes dead, so the request
        // is made once.
        enable(s.cancel_button, s.busy && s.cancel_requested.load() == 0);
    }
    if (s.progress_bar) ShowWindow(s.progress_bar, s.busy ? SW_SHOW : SW_HIDE);
    s.image_present.assign(s.discs.size(), 0);
    // Both lengths are tested because rows and discs are separate lists; the index must be valid
    // in each.
    for (size_t n = 0; n < s.disc_rows.size() && n < s.discs.size(); ++n) {
        const std::wstring& image = s.discs[n].image_path;
        s.image_present[n] = install::is_file(image) ? 1 : 0;
        set_text(s.disc_rows[n].image, s.image_present[n] ? image : tr_format_wide(L"Not found: %s", image));
        enable(s.disc_rows[n].play, !s.busy && s.image_present[n]);
        enable(s.disc_rows[n].remove, !s.busy);
    }
    enable(s.add_disc_button, !s.busy);
    // Asked only after the buttons above have been enabled or disabled, so the choice can rest on
    // their present state.
    HWND chosen = default_focus_control();
    s.default_button_id = chosen ? GetDlgCtrlID(chosen) : 0;
    // Every button is set, not just the chosen one, so that the previous default loses its thick
    // border. With no choice, a missing button also compares equal, but set_button_style skips
    // null handles.
    for (HWND b : {s.install_button, s.cancel_button, s.exit_button, s.add_disc_button, s.version_play[0], s.version_play[1],
                   s.version_play[2]}) {
        set_button_style(b, b == chosen);
    }
    for (const DiscRow& row : s.disc_rows) set_button_style(row.play, row.play == chosen);
    // While a job runs the status line is left alone, so a refresh does not overwrite its progress
    // text.
    if (!s.busy) set_status_text(idle_status(message, ready_hint(hint_case())));
    layout_pages();
}

// The index must still match the order in the ini file, which is why the rows are rebuilt right
// after the entry is dropped.
void remove_disc(size_t n) {
    LauncherState& s = state();
    if (s.busy || n >= s.discs.size()) return;
    install::forget_disc(engine_ini_path(), n);
    build_disc_rows();
    refresh_play_page(L"");
    if (s.disc_rows.empty()) {
        SetFocus(s.add_disc_button);
    } else {
        // The button that was pressed no longer exists, so focus goes to the row that moved into
        // its place, or to the last one. Of three rows, removing index 1 focuses index 1, and
        // removing index 2 also focuses index 1.
        SetFocus(s.disc_rows[n < s.disc_rows.size() ? n : s.disc_rows.size() - 1].remove);
    }
    layout_pages();
}

std::wstring shared_argument() { return ui::shared_argument(state().shared_folder, state().launcher_folder); }

void play_version(int release) {
    LauncherState& s = state();
    // The state is read again here because the folder may have changed since the buttons were set;
    // a release that is no longer playable only refreshes the page.
    if (release < 0 || release > 2 || version_state(release) != 1) {
        refresh_play_page(L"");
        return;
    }
    if (!game_program_present()) return;
    add_new_songs_to_version(release);
    ini_write(engine_ini_path(), L"Game", L"Version", utf8_to_wide(install::region_code(release)).c_str());
    // play_disc stores a folder name under this key; a release passes null instead, so the two
    // kinds of start do not mix.
    ini_write(engine_ini_path(), L"Game", L"Disc", nullptr);
    prepare_saves();
    // The launcher ends only when the process exists. After a failed start the window stays open
    // and another attempt is possible.
    if (start_game(s.launcher_folder + install::data_folder_name(release))) DestroyWindow(s.window);
}

void play_disc(const std::wstring& image) {
    LauncherState& s = state();
    if (s.busy) return;
    if (!game_program_present()) return;
    install::AddedDisc added;
    if (!add_disc_image_reported(image, added)) return;
    ini_write(engine_ini_path(), L"Game", L"Disc", added.data_folder.c_str());
    // The added disc's data lies in its own folder below "discs" in the launcher folder, and that
    // folder is what the game is given.
    const std::wstring folder = s.launcher_folder + L"discs\\" + added.data_folder;
    add_new_songs(folder, tr_format_wide(L"Disc image: %s", added.display_title));
    prepare_saves();
    if (start_game(folder)) {
        // Returning at once matters: the page's controls go with the window, so the rebuild below
        // must not run.
        DestroyWindow(s.window);
        return;
    }
    // The image was added before the start failed, so the list is read again to show what the ini
    // file now holds.
    build_disc_rows();
    refresh_play_page(L"");
}

}  // namespace ui
