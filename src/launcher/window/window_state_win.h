// The launcher window's one state object and the routines its units share. Window thread only,
// apart from the atomic fields the worker writes.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/install/install_types.h"
#include "launcher/ui/settings_table.h"
#include "launcher/window/main_window.h"

namespace ui {

// Control ids.
enum : int {
    id_install = 1001, id_cancel = 1002, id_exit = 1003, id_status = 1004, id_progress = 1005,
    id_play_time = 1011, id_mods = 1012, id_mods_summary = 1013, id_textures = 1014, id_textures_summary = 1015,
    id_saves = 1016, id_saves_summary = 1017, id_rate_edit = 1018, id_time_edit = 1019, id_rate_updown = 1020,
    id_time_updown = 1021, id_fps_label = 1022, id_ms_label = 1023,
    id_page_tab = 1100, id_page_panel = 1110, id_game_subtab = 1170, id_version_play = 1180, id_version_title = 1184,
    id_version_state = 1188, id_data_only = 1192, id_audio_subtab = 1194, id_songs_text = 1196, id_song_manager = 1197,
    id_row_control = 1200, id_row_side = 1700, id_row_label = 2000, id_row_default = 2400,
    id_play_subtab = 3000, id_add_disc = 3002, id_no_disc = 3003, id_disc_play = 3100, id_disc_remove = 3200,
    id_disc_name = 3300, id_disc_image = 3400,
};

constexpr UINT msg_status = WM_APP + 1, msg_progress = WM_APP + 2, msg_work_end = WM_APP + 3, msg_remove_disc = WM_APP + 4,
              msg_keep_files = WM_APP + 5;
constexpr int page_count = 7;

struct PageRow {
    int page = 0;
    HWND label = nullptr;
    HWND control = nullptr;
    HWND second = nullptr;
    HWND third = nullptr;
    int sub_tab = 0;
    bool frame_rate_row = false;
    std::vector<HWND> extra;  // "FPS", rate up-down, "ms", time up-down
    bool second_is_button = false;
    bool number_row = false;
    int setting_index = -1;
};

struct DiscRow {
    HWND name = nullptr, image = nullptr, play = nullptr, remove = nullptr;
};

struct LauncherState {
    HINSTANCE instance = nullptr;
    HWND window = nullptr;
    HWND install_button = nullptr, cancel_button = nullptr, exit_button = nullptr, status_line = nullptr,
         progress_bar = nullptr;
    int status_left = 0, status_bottom = 0;
    HWND page_tabs[page_count] = {};
    HWND pages[page_count] = {};
    int current_page = 0;
    HWND version_play[3] = {}, version_title[3] = {}, version_state[3] = {};
    HWND data_only_label = nullptr;
    HWND mods_button = nullptr, mods_summary = nullptr, textures_button = nullptr, textures_summary = nullptr,
         saves_button = nullptr, saves_summary = nullptr;
    int play_subtab = 0;
    HWND play_subtab_buttons[2] = {};
    HWND add_disc_button = nullptr, no_disc_text = nullptr, tooltip = nullptr;
    std::vector<install::DiscEntry> discs;
    std::vector<uint8_t> image_present;
    std::vector<DiscRow> disc_rows;
    HWND play_time_label = nullptr;
    int default_version = 0;
    std::vector<PageRow> page_rows;
    SettingTable rows;
    HWND frame_rate_fields[2] = {};
    HFONT normal_font = nullptr, bold_font = nullptr;
    HICON big_icon = nullptr, small_icon = nullptr;
    HBITMAP background = nullptr;
    HDC background_dc = nullptr;
    HGDIOBJ background_dc_bitmap = nullptr;
    HBRUSH background_brush = nullptr;
    int dpi = 96;
    int default_button_id = 0;
    HWND saved_focus = nullptr;
    std::wstring launcher_folder, shared_folder;
    int audio_subtab = 0;
    HWND audio_subtab_buttons[2] = {};
    HWND songs_text = nullptr, song_manager_button = nullptr;
    int game_subtab = 0;
    HWND game_subtab_buttons[6] = {};
    std::vector<std::wstring> songs_notes;
    bool songs_new_mark = false;
    bool busy = false, converting = false, exit_after = false;
    HANDLE worker = nullptr;  // the one worker thread while it runs
    std::atomic<uint8_t> cancel_requested{0};
    std::atomic<uint64_t> done{0}, total{0};
    std::wstring status_text;
    bool progress_shown = false;
    int result = 0;
    std::wstring result_text;
    bool com_initialised = false;
    HWND last_focus_seen = nullptr;
};

LauncherState& state();

// Main window (main_window_win.cpp).
void select_page(int n);
void select_play_subtab(int n);
void select_audio_subtab(int n);
void select_game_subtab(int n);
HWND default_focus_control();
int first_playable_disc();
int default_version();
bool ask_yes_no(const std::wstring& text);
int message_box(const std::wstring& text, UINT flags);
void error_box(const std::wstring& text, UINT icon);
// A message box of a tool window, with its own caption (answered by the tests' hook as well).
int tool_message_box(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags);
// The folder dialog of a tool window (answered by the tests' hook as well).
std::wstring tool_pick_folder(HWND owner, const std::wstring& title, const std::wstring& ok_label, const std::wstring& start);
std::wstring open_file_dialog(const std::wstring& title);
// Whether the tests answer the file dialogs, and their answer (one path a line).
bool tool_files_answered();
std::wstring tool_open_file_answer(const std::wstring& title);
std::wstring engine_ini_path();
std::wstring shared_ini_path();
std::wstring engine_saves_root();
void confirm_cancel();
void request_cancel();
void update_status_line();
// One message of the loop: the wheel router, Ctrl+Tab and Ctrl+Page Up/Down, the dialog keys.
bool dispatch_launcher_message(MSG& message);
POINT control_offset(HWND control);
std::wstring window_text(HWND control, size_t limit = 2047);
std::wstring ini_read(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* fallback,
                      DWORD size);
void ini_write(const std::wstring& path, const wchar_t* section, const wchar_t* key, const wchar_t* value);

// Page layout (page_layout_win.cpp).
int scale(int x);
void apply_dpi(int dpi, const RECT* suggested);
// The system's message font at that DPI and its heavier, larger form for headings; null where
// the system gives no metrics. The caller deletes them.
void message_fonts(int dpi, HFONT* normal, HFONT* bold);
// The message font at `dpi` set on every child of `window`; `previous` (the font it replaces) is
// deleted. Returns the new font (none when the system metrics cannot be read).
HFONT apply_message_font(HWND window, int dpi, HFONT previous);
void layout_pages();
void layout_side_column();
void layout_status();
HWND create_push_button(HWND parent, const std::wstring& text, int id);
// Registers a tool window's class once (`registered` kept by its caller), with the owner's icons;
// false when it cannot be registered.
bool register_tool_class(bool& registered, const wchar_t* name, WNDPROC proc, HWND owner);
// The owner's DPI; 96 without an owner or when the system cannot tell.
int owner_dpi(HWND owner);
// A tool window's place: a client area of `width` x `height` at 96 DPI, scaled to `dpi`, framed
// by `style`, centred on its owner (on the screen's origin without one).
struct ToolWindowPlace {
    int x, y, w, h;
};
ToolWindowPlace tool_window_place(HWND owner, int dpi, DWORD style, int width, int height);
HWND create_label(HWND parent, const std::wstring& text, int id, DWORD extra_style = 0);
HWND create_owner_button(HWND parent, const std::wstring& text, int id);
HWND create_combo(HWND parent, int id);
HWND create_edit(HWND parent, int id);
HWND create_trackbar(HWND parent, int id);
HWND create_updown(HWND parent, int id);
void add_setting_rows(int page, size_t& index, size_t count);
HWND add_combo_row(int page, const std::wstring& label, int id);
void add_frame_rate_row();
void fit_list_width(HWND combo);

// Display page (display_page_win.cpp): its five lists, made as combo rows of pages 1 and 4.
void add_display_list(int page, int id);
void refresh_display_lists();
void fill_monitor_lists();
// True when the id is one of its lists (the change is handled and written).
bool display_list_changed(int id);
void displays_changed();
// The full-screen refresh rate chosen on the page (0: the default); -1 when the display mode is
// not full screen.
int fullscreen_refresh_choice();
void forget_display_lists();
void make_background();
void free_window_resources();
int text_width(HWND window, const std::wstring& text, HFONT font);
bool row_shown(const PageRow& row);

// Scrolling panel (scroll_panel_win.cpp).
HWND register_panel_class(HWND parent, HINSTANCE instance, int id);
bool is_panel(HWND window);
int panel_set_content(HWND panel, int content_height, int line);
void panel_place(HWND panel, HWND child, int x, int y, int width, int height);
void panel_scroll(HWND window, int position);
bool panel_wheel(HWND panel, int delta);
void scroll_focus_into_view(HWND window);
bool route_mouse_wheel(const MSG& message);
int panel_position(HWND panel);

// Setting controls (setting_controls_win.cpp).
void load_row_value(SettingRow& row);
void save_choice_row(int id);
void on_slider_scroll(int id, int code);
void save_number_row(SettingRow& row);
void choose_row_colour(SettingRow& row);
void set_row_colour(SettingRow& row, uint32_t colour);
void reset_row(SettingRow& row);
void draw_colour_swatch(const DRAWITEMSTRUCT& item, const SettingRow& row);
bool row_dependency_met(const PageRow& record);
void show_game_rows();
void restart_launcher();
void check_clutch_mapping();
double read_frame_cap();
void show_frame_cap(double milliseconds);
void save_frame_cap(int id);
void step_frame_cap(int id, int delta);

// Play page and starting the game (play_page_win.cpp).
void build_disc_rows();
void refresh_play_page(const std::wstring& message);
void remove_disc(size_t n);
int version_state(int release);
std::wstring data_only_text(int& line_count);
std::wstring mods_summary();
std::wstring textures_summary();
std::wstring saves_summary();
// The Play page's Saves button and the saves line the Saves window keeps up to date.
void open_saves_window();
void open_mods_window();
void open_songs_window();
void open_textures_window();
void update_saves_line();
void prepare_saves();
void set_status_text(const std::wstring& text);
void play_version(int release);
void play_disc(const std::wstring& image);
std::wstring shared_argument();

// Install and conversion (window_work_win.cpp).
void install_game_files();
// Adds a disc image to the launcher's discs and remembers it; a failure is shown and false.
bool add_disc_image_reported(const std::wstring& image, install::AddedDisc& added);
void add_disc();
void start_install_thread(const std::wstring& source, bool from_volume);
bool start_music_conversion();
// Brings the installed releases' folders up to date and tells what changed in one box.
void show_conversion_summary();
void on_install_finished();
// Waits for the worker (when there is one) and releases it.
void join_worker();

// Songs notes (songs_notes_win.cpp).
void add_songs_note(const std::wstring& text);
void add_new_songs(const std::wstring& folder, const std::wstring& title);
void add_new_songs_to_version(int release);
void add_new_songs_everywhere();
std::wstring songs_summary();
void write_missing_ads_txt();

}  // namespace ui
