// The Songs window: its controls, layout, threads and messages; what its buttons and boxes do to
// the music list is in song_list.cpp.
#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/text/util.h"
#include "launcher/install/disc_files.h"
#include "launcher/music/song_list.h"
#include "launcher/window/song_manager.h"
#include "launcher/window/window_state_win.h"

namespace songs {

namespace {

// These ids come back in WM_COMMAND and WM_NOTIFY, so on_command and on_notify tell the controls
// apart by them. They start well above IDOK and IDCANCEL, which are handled in the same switch;
// the Close button uses IDCANCEL itself and has no entry here.
enum : int {
    id_version = 2001, id_tip = 2002, id_tabs = 2003, id_race_list = 2004, id_title_label = 2005, id_title = 2006,
    id_artist_label = 2007, id_artist = 2008, id_add_files = 2009, id_remove = 2010, id_event_list = 2011, id_music_label = 2012,
    id_music = 2013, id_add_event_file = 2014, id_original = 2015, id_note = 2016, id_status = 2017, id_version_label = 2018,
    id_bpm_label = 2019, id_bpm = 2020, id_add_folder = 2021
};
// Posted by the worker threads to the window thread. msg_beats, msg_probe and msg_added carry a
// heap object in lparam, and whoever handles the message owns it. msg_probe also has the
// generation in wparam; msg_add_progress carries two plain numbers, done and total.
constexpr UINT msg_beats = WM_APP + 40, msg_probe = WM_APP + 41, msg_add_progress = WM_APP + 42, msg_added = WM_APP + 43;
// Both timers work as delays after typing: setting one again under the same id restarts it, and
// its handler stops it with KillTimer, so it acts once per pause.
constexpr UINT_PTR timer_save = 1, timer_tempo = 2;
const wchar_t* const k_class = L"KZ8LauncherSongManager";

// Everything that belongs to one open window, used on the window thread alone. The worker threads
// get copies or heap jobs and a window handle, and answer with posted messages, so nothing in here
// needs a lock. on_destroy puts the whole struct back to its defaults, and a null window means
// that no Songs window is open.
struct WindowState {
    HWND window = nullptr, owner = nullptr;
    HWND version_label = nullptr, version = nullptr, tip = nullptr, tabs = nullptr;
    HWND race_list = nullptr, title_label = nullptr, title = nullptr, artist_label = nullptr, artist = nullptr,
         bpm_label = nullptr, bpm = nullptr, add_files = nullptr, add_folder = nullptr, remove = nullptr;
    HWND event_list = nullptr, music_label = nullptr, music = nullptr, add_event_file = nullptr, original = nullptr,
         note = nullptr;
    HWND status = nullptr, close = nullptr;
    HFONT font = nullptr;
    int dpi = 96;
    std::vector<Target> targets;
    // Index into targets of the version on show. It stays -1 until the first fill_window, which
    // keeps WM_ACTIVATE from reloading while the window is still being built.
    int selected_target = -1;
    Model model;
    // Lower-case file name to row of the race list, so that a probe result finds its row without a
    // search. Rebuilt by fill_race_list; if two songs had the same file, the later row would be
    // the one found.
    std::map<std::string, int32_t> race_rows;
    // An add job is running. Its result will go into the model now loaded, so the version box is
    // disabled and WM_ACTIVATE does not reload meanwhile.
    bool adding = false;
    // Write time of ads.txt as last loaded or saved here, 0 when there was no file. A different
    // time when the window is activated means that the list was changed elsewhere.
    uint64_t list_time = 0;
    int current_tab = 0;
    // filling is set while code writes to the edit boxes and the music box, so their change
    // notifications are not taken for typing. dirty means that the model has a title or artist
    // edit not yet written to the file.
    bool filling = false, dirty = false;
    // Group index in the music list for each row of the event list, in row order.
    std::vector<int> event_rows;
    // File name for each entry of the music box, by the same index. The box is made without a
    // sorting style, so its entries stay in the order they were added and the two line up.
    std::vector<std::string> music_choices;
    // The race row whose values are in the edit boxes, or -1. It is kept apart from the list's
    // selection because the selection has already moved on when the last edit of the old row is
    // committed.
    int edited_row = -1;
    // The BPM box was changed by the user and the text has not been committed yet.
    bool tempo_edited = false;
    bool filling_list = false;  // list-view notifications of the window's own filling are not the user's
    bool columns_made = false;
};
WindowState g;
// Kept outside WindowState because the window class stays registered after the window is gone and
// the struct is reset.
bool class_registered = false;
// Number of the current load. Going up on each load and on closing, it makes older probe results
// recognisable as stale. It is atomic because probe_job reads it on its own thread, and it is not
// part of WindowState because a reset to 0 could make an old number valid again.
std::atomic<uint32_t> g_generation{0};

// The probe, add and beat threads, joined before the launcher ends (a window gone stops them
// early); those of earlier jobs are joined when a new one starts and none is running.
std::mutex g_jobs_mutex;
// Jobs whose work is not finished, guarded by g_jobs_mutex. At 0 the threads still in the vector
// have nothing left to do but exit.
int g_jobs_running = 0;
struct Jobs {
    std::vector<std::thread> threads;
    // A program that opened the window without the launcher's last step (the tests) joins here.
    ~Jobs() {
        // A std::thread destroyed while still joinable ends the program, so the join is needed
        // even at exit.
        for (std::thread& t : threads) t.join();
    }
};
// Declared after the mutex and the counter, so it is destroyed before them: threads that are just
// finishing still use both.
Jobs g_jobs;

// Runs job on a new thread with copies of the arguments. A pointer argument is copied as a
// pointer, so the job must own what it points to; add_job and beat_job take over their job objects
// this way.
template <class Job, class... Args>
void start_job(Job job, Args... args) {
    std::lock_guard<std::mutex> lock(g_jobs_mutex);
    if (g_jobs_running == 0) {
        // Joining with the lock held cannot deadlock here: with the count at 0, each of these
        // threads has already taken and released the lock for the last time.
        for (std::thread& t : g_jobs.threads) t.join();
        g_jobs.threads.clear();
    }
    // Counted before the thread exists, so a job that ends at once cannot take the count below
    // zero.
    ++g_jobs_running;
    g_jobs.threads.emplace_back([job, args...] {
        job(args...);
        std::lock_guard<std::mutex> done(g_jobs_mutex);
        --g_jobs_running;
    });
}

// Turns a length at 96 dpi into pixels at the window's dpi, rounded to the nearest: at 120 dpi,
// scale(12) is 12 * 120 / 96 = 15.
int scale(int length) { return MulDiv(length, g.dpi, 96); }

// Makes a visible child of the Songs window, so g.window must be set first. The position and size
// are placeholders until layout() runs. For a child window the menu argument carries the control
// id.
HWND make(const wchar_t* cls, const std::wstring& text, DWORD style, int id, DWORD ex_style = 0) {
    return CreateWindowExW(ex_style, cls, text.c_str(), WS_CHILD | WS_VISIBLE | style, 10, 10, 10, 10, g.window,
                           HMENU(INT_PTR(id)), GetModuleHandleW(nullptr), nullptr);
}

std::wstring text_of(HWND control) {
    // The extra place is for the terminating zero that GetWindowTextW writes. Its return value
    // leaves that zero out, so the resize cuts the string back to the text: "Run" needs a buffer
    // of 4 and ends with length 3.
    std::wstring text(size_t(GetWindowTextLengthW(control)) + 1, L'\0');
    text.resize(size_t(GetWindowTextW(control, text.data(), int(text.size()))));
    return text;
}

void set_status(const std::wstring& text) { SetWindowTextW(g.status, text.c_str()); }

void warn(const std::wstring& text) { ui::tool_message_box(g.window, text, tr_wide(L"Songs"), MB_OK | MB_ICONWARNING); }

// Joins the two halves of the file time into one number to compare. A missing file gives 0, so a
// version without a list keeps matching itself and is not reloaded at every activation.
uint64_t list_write_time() {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW((music::bgm_folder(g.model.data_folder) + L"ads.txt").c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
}

// The control's text drawn in its font: on one line when width is 0 or less, else wrapped to it.
SIZE measure_control_text(HWND control, int width) {
    wchar_t buffer[1024] = {};
    const int n = GetWindowTextW(control, buffer, 1024);
    HDC dc = GetDC(control);
    HFONT font = HFONT(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? HGDIOBJ(font) : GetStockObject(DEFAULT_GUI_FONT));
    RECT r{0, 0, width > 0 ? width : 0, 0};
    DrawTextW(dc, buffer, n, &r, DT_CALCRECT | DT_NOPREFIX | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    // The old font has to go back before the DC is released, since the DC must not keep the
    // control's font selected.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void set_list_item_text(HWND list, int item, int column, const std::wstring& text) {
    LVITEMW cell{};
    cell.iSubItem = column;
    // The message takes a non-const pointer because the same struct also serves for reading text;
    // setting an item does not write through it.
    cell.pszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(item), LPARAM(&cell));
}

// The searched row, or -1 when nothing is selected. Both lists are single-selection, so the first
// selected row found is the one.
int selected_row(HWND list) { return int(SendMessageW(list, LVM_GETNEXTITEM, WPARAM(-1), LVNI_SELECTED)); }

// Selects and focuses the row, then scrolls it into view. This raises LVN_ITEMCHANGED, which the
// fill functions hold back with filling_list.
void select_list_row(HWND list, int row) {
    LVITEMW state{};
    state.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    state.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, WPARAM(row), LPARAM(&state));
    SendMessageW(list, LVM_ENSUREVISIBLE, WPARAM(row), FALSE);
}

std::vector<spu2::BgmTrack>& race() { return g.model.list.groups[race_group]; }

// ---- Saving and loading

bool save() {
    // The timer and the flag are cleared before the write and before the warning box, so messages
    // handled while that box is open do not start the same save again.
    KillTimer(g.window, timer_save);
    g.dirty = false;
    std::wstring message;
    // songs:: names the function of the outer namespace; plain save would find this one, which
    // hides it. The same goes for the other songs:: calls below.
    if (songs::save(g.model, message)) {
        // Takes over the time of the file just written, so the next activation does not mistake
        // the window's own save for a change from outside.
        g.list_time = list_write_time();
        set_status(tr_wide(L"Saved to bgm\\ads.txt. The game reads it when it starts."));
        return true;
    }
    set_status(message);
    warn(message);
    return false;
}

void save_if_dirty() {
    if (g.dirty) save();
}

void set_race_row(int row) {
    if (row < 0 || size_t(row) >= race().size()) return;
    const std::vector<std::wstring> cells = race_cells(g.model, size_t(row));
    for (size_t c = 0; c < cells.size(); ++c) set_list_item_text(g.race_list, row, int(c), cells[c]);
}

// Puts the selected song into the edit boxes, or empties and disables them when no row is
// selected. It overwrites what is typed there, so callers first commit a pending tempo with
// make_beat_markers if it is to be kept.
void show_song() {
    const int row = selected_row(g.race_list);
    const bool shown = row >= 0 && size_t(row) < race().size();
    const bool editable = shown && tempo_editable(g.model, row);
    g.filling = true;
    SetWindowTextW(g.title, shown ? title_of(g.model, race()[size_t(row)]).c_str() : L"");
    SetWindowTextW(g.artist, shown ? artist_of(g.model, race()[size_t(row)]).c_str() : L"");
    const double tempo = shown ? race()[size_t(row)].bpm : 0;
    // A tempo of 0 stands for none and leaves the box empty, which lets its cue text show. The box
    // is also empty for a song whose tempo cannot be edited.
    SetWindowTextW(g.bpm, editable && tempo > 0 ? format_bpm(tempo).c_str() : L"");
    g.tempo_edited = false;
    g.filling = false;
    g.edited_row = shown ? row : -1;
    EnableWindow(g.title, shown);
    EnableWindow(g.artist, shown);
    EnableWindow(g.remove, shown);
    EnableWindow(g.bpm, editable);
}

// Builds the race list from the model and selects row, limited to the rows there are: 9 in a list
// of 4 songs selects row 3, and -1 selects row 0. Notifications are held back while it works, so
// it calls show_song itself at the end.
void fill_race_list(int row) {
    g.filling_list = true;
    // Drawing is off while the rows go in, which avoids flicker and repeated painting of a long
    // list; the list is then repainted once.
    SendMessageW(g.race_list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(g.race_list, LVM_DELETEALLITEMS, 0, 0);
    g.race_rows.clear();
    // For a list that stores its items this only reserves room; the rows still have to be
    // inserted.
    SendMessageW(g.race_list, LVM_SETITEMCOUNT, WPARAM(race().size()), 0);
    for (size_t i = 0; i < race().size(); ++i) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(i);
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(g.race_list, LVM_INSERTITEMW, 0, LPARAM(&item));
        set_race_row(int(i));
        g.race_rows[music::ascii_lower(race()[i].file)] = int(i);
    }
    SendMessageW(g.race_list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(g.race_list, nullptr, TRUE);
    // The test for an empty list also protects the clamp, whose upper bound would be -1, below its
    // lower one.
    if (!race().empty()) select_list_row(g.race_list, std::clamp(row, 0, int(race().size()) - 1));
    g.filling_list = false;
    show_song();
}

// Fills the music box with the choices for the selected event and keeps their file names in
// music_choices under the same indexes. Without a selected event the box is left empty and the
// event's controls are disabled.
void update_music_choice() {
    g.filling = true;
    SendMessageW(g.music, CB_RESETCONTENT, 0, 0);
    g.music_choices.clear();
    const int row = selected_row(g.event_list);
    const bool valid = row >= 0 && size_t(row) < g.event_rows.size();
    if (valid) {
        int selected = 0;
        for (const MusicChoice& choice : music_choices(g.model, g.event_rows[size_t(row)], selected)) {
            SendMessageW(g.music, CB_ADDSTRING, 0, LPARAM(choice.text.c_str()));
            g.music_choices.push_back(choice.name);
        }
        SendMessageW(g.music, CB_SETCURSEL, WPARAM(selected), 0);
    }
    g.filling = false;
    EnableWindow(g.music, valid);
    EnableWindow(g.add_event_file, valid);
    EnableWindow(g.original, valid && g.model.disc_list_available);
}

void set_event_row(int row) {
    if (row < 0 || size_t(row) >= g.event_rows.size()) return;
    const std::vector<std::wstring> cells = event_cells(g.model, g.event_rows[size_t(row)]);
    for (size_t c = 0; c < cells.size(); ++c) set_list_item_text(g.event_list, row, int(c), cells[c]);
}

// Rebuilds the event rows, with event_rows growing along with them: set_event_row looks its group
// up there, so the group is pushed before the row's text is set.
void fill_event_list(int row) {
    g.filling_list = true;
    SendMessageW(g.event_list, LVM_DELETEALLITEMS, 0, 0);
    g.event_rows.clear();
    for (int group : event_groups()) {
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = int(g.event_rows.size());
        item.pszText = const_cast<wchar_t*>(L"");
        SendMessageW(g.event_list, LVM_INSERTITEMW, 0, LPARAM(&item));
        g.event_rows.push_back(group);
        set_event_row(int(g.event_rows.size()) - 1);
    }
    if (!g.event_rows.empty()) select_list_row(g.event_list, std::clamp(row, 0, int(g.event_rows.size()) - 1));
    g.filling_list = false;
    update_music_choice();
}

// Runs on a worker thread and stays away from the window state. It looks at the generation before
// each file, so switching versions or closing the window stops it after the file in hand.
void probe_job(std::vector<std::string> names, uint32_t generation, HWND window) {
    for (const std::string& name : names) {
        if (g_generation.load() != generation) return;
        auto* entry = new music::FileEntry(probe_named(name));
        // Once posted, the entry belongs to take_probe_result, even if that finds it stale. If
        // posting fails the window is gone, so the entry is freed here.
        if (!PostMessageW(window, msg_probe, WPARAM(generation), LPARAM(entry))) {
            delete entry;
            return;
        }
    }
}

// Loads the version at index, which must be valid, and refreshes the whole window from it. Also
// used to read the current version again after a save or an outside change; the selected row
// numbers are then kept as far as the new lists reach.
void fill_window(int index) {
    // Must come before load, which replaces the model that holds the unsaved edit.
    save_if_dirty();
    g.selected_target = index;
    const Target& target = g.targets[size_t(index)];
    const size_t skipped = load(g.model, target.data_folder);
    const std::vector<std::string> names = queue_full_paths(g.model);
    // Raising the generation makes results still on their way for the previous load stale. The new
    // probe job gets the raised number, so its own results are accepted.
    const uint32_t generation = ++g_generation;
    if (!names.empty()) start_job(probe_job, names, generation, g.window);
    g.list_time = list_write_time();
    SetWindowTextW(g.window, tr_fill(L"Songs - %s", {target.label}).c_str());
    SendMessageW(g.version, CB_SETCURSEL, WPARAM(index), 0);
    const std::wstring tab_text = tr_fill(L"Race songs (%d)", {std::to_wstring(race().size())});
    TCITEMW tab{};
    tab.mask = TCIF_TEXT;
    tab.pszText = const_cast<wchar_t*>(tab_text.c_str());
    SendMessageW(g.tabs, TCM_SETITEMW, 0, LPARAM(&tab));
    fill_race_list(selected_row(g.race_list));
    fill_event_list(selected_row(g.event_list));
    set_status(skipped == 0 ? tr_wide(L"Changes are saved to bgm\\ads.txt as they are made.")
                            : tr_fill(L"bgm\\ads.txt has lines the game skips (%d); saving writes the list anew without them.",
                                      {std::to_wstring(skipped)}));
}

// After adding or removing: the version read again when the list was saved; else the window keeps
// showing its changed list (reading the file would lose the change).
void reload_after_change(bool saved, int row) {
    if (saved) fill_window(g.selected_target);
    fill_race_list(row);
}

// ---- Race songs

void add_job(AddJob* job, HWND window) {
    const bool whole = run_add_job(*job, [window](int done, int total) {
        return PostMessageW(window, msg_add_progress, WPARAM(done), LPARAM(total)) != FALSE;
    });
    if (!whole || !PostMessageW(window, msg_added, 0, LPARAM(job))) delete job;
}

// The version box is locked too, so that the user does not change to another list while songs are
// being added to this one.
void set_adding(bool adding) {
    g.adding = adding;
    EnableWindow(g.add_files, !adding);
    EnableWindow(g.add_folder, !adding);
    EnableWindow(g.version, !adding);
}

void start_add_job(const std::wstring& folder, const std::vector<std::wstring>& files) {
    // Owned in turn by this function, by add_job on its thread and, through msg_added, by
    // take_added_songs, which frees it.
    auto* job = new AddJob;
    job->data_folder = g.model.data_folder;
    job->folder = folder;
    job->files = files;
    set_adding(true);
    set_status(tr_wide(L"Looking at the songs..."));
    start_job(add_job, job, g.window);
}

// The open-file dialog of the Songs window: its chosen files, none when cancelled.
std::vector<std::wstring> choose_files(const std::wstring& title, bool several) {
    std::vector<std::wstring> files;
    if (ui::tool_files_answered()) {
        // The tests' answer: one path a line.
        const std::wstring answer = ui::tool_open_file_answer(title);
        size_t at = 0;
        while (at < answer.size()) {
            size_t end = answer.find(L'\n', at);
            if (end == std::wstring::npos) end = answer.size();
            // Empty lines are skipped: "a\n\nb" gives a, then nothing for the line of no length at
            // 2, then b.
            if (end > at) files.push_back(answer.substr(at, end - at));
            at = end + 1;
        }
        return files;
    }
    // The filter is a list of strings with a zero after each, ended by one more zero. A literal
    // would stop at an embedded zero, so a one-character string of it is joined in; the terminator
    // from c_str() gives the final one.
    const std::wstring zero(1, L'\0');
    const std::wstring filter = tr_wide(L"Music") + L" (*.wav, *.mp3)" + zero + L"*.wav;*.mp3" + zero + tr_wide(L"All files") +
                                L" (*.*)" + zero + L"*.*" + zero;
    // One buffer takes the folder and all chosen names, so it is far larger than a single path. It
    // starts out zeroed, which the reading below relies on to find the end.
    std::vector<wchar_t> buffer(65536, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = g.window;
    dialog.lpstrFilter = filter.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = DWORD(buffer.size());
    dialog.lpstrTitle = title.c_str();
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (several ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameW(&dialog)) return files;
    const std::wstring first = buffer.data();
    // One chosen file comes back as a full path followed by another zero. Several come back as the
    // folder, then the bare names, each ended by a zero: for C:\music, a.wav, b.mp3 the first
    // string has 8 characters, so at = 9 is the a of a.wav.
    size_t at = first.size() + 1;
    if (at >= buffer.size() || buffer[at] == L'\0') {
        files.push_back(first);
        return files;
    }
    while (at < buffer.size() && buffer[at] != L'\0') {
        const std::wstring name = buffer.data() + at;
        files.push_back(with_trailing_backslash(first) + name);
        // Steps over the name and its zero; an empty string there ends the list.
        at += name.size() + 1;
    }
    return files;
}

void add_files() {
    save_if_dirty();
    const std::vector<std::wstring> files = choose_files(tr_wide(L"Add songs to the race music (.wav, .mp3)"), true);
    if (!files.empty()) start_add_job(L"", files);
}

void add_folder() {
    save_if_dirty();
    const std::wstring folder = ui::tool_pick_folder(g.window, tr_wide(L"Add a folder of songs to the race music (with the folders under it)"),
                                                     tr_wide(L"Add"), L"");
    if (!folder.empty()) start_add_job(folder, {});
}

void take_added_songs(AddJob* raw) {
    std::unique_ptr<AddJob> job(raw);
    set_adding(false);
    // The version box is locked during the job, but create_window can still switch an open window
    // to another version. Songs looked at for a different data folder are then dropped.
    if (job->data_folder != g.model.data_folder) return;
    const AddOutcome outcome = songs::take_added_songs(g.model, *job);
    // Saved only when something was added. The status is set afterwards because both save() and
    // the reload write their own text there.
    if (outcome.added > 0) reload_after_change(save(), int(race().size()) - 1);
    set_status(add_status(*job, outcome));
    if (!outcome.refused.empty()) warn(not_added_text(outcome.refused));
}

void take_probe_result(uint32_t generation, music::FileEntry* raw) {
    std::unique_ptr<music::FileEntry> entry(raw);
    // The result belongs to an earlier load; the unique_ptr frees it.
    if (generation != g_generation.load()) return;
    songs::take_probe_result(g.model, *entry);
    const std::string key = music::ascii_lower(entry->list_name);
    const auto row = g.race_rows.find(key);
    // Only the rows that show this file are rewritten, so the selection, the scroll position and
    // text being typed are left alone while results come in.
    if (row != g.race_rows.end()) set_race_row(row->second);
    for (size_t r = 0; r < g.event_rows.size(); ++r) {
        const auto& tracks = g.model.list.groups[g.event_rows[r]];
        if (!tracks.empty() && music::ascii_lower(tracks[0].file) == key) set_event_row(int(r));
    }
}

void remove_song() {
    const int row = selected_row(g.race_list);
    if (row < 0 || size_t(row) >= race().size()) return;
    // An edit still waiting for its timer is written before the rows shift.
    save_if_dirty();
    std::wstring title;
    if (!songs::remove_song(g.model, row, title)) return;
    // Selects the song that moves into the gap, or the new last one: removing row 4 of 5 leaves 4
    // songs, so min(4, 3) = 3. Removing the only song gives -1, and fill_race_list then selects
    // nothing.
    reload_after_change(save(), std::min(row, int(race().size()) - 1));
    set_status(tr_fill(L"\"%s\" is off the race songs. Its file was not touched.", {title}));
}

// Runs at each change of the title or artist box. The model and the list row follow at once, while
// the file is written 700 ms after the last change, or sooner when the box loses the focus or the
// row changes.
void edit_title_artist(bool title) {
    if (g.filling || g.edited_row < 0 || size_t(g.edited_row) >= race().size()) return;
    const std::wstring text = text_of(title ? g.title : g.artist);
    if (title) set_title(g.model, g.edited_row, text);
    else set_artist(g.model, g.edited_row, text);
    set_race_row(g.edited_row);
    g.dirty = true;
    SetTimer(g.window, timer_save, 700, nullptr);
}

// ---- Tempo and beat markers

void beat_job(BeatJob* job, HWND window) {
    run_beat_job(*job);
    if (!PostMessageW(window, msg_beats, 0, LPARAM(job))) delete job;
}

// Commits the typed tempo of edited_row. It is reached from the timer, from the box losing the
// focus, from Enter and from a change of row; tempo_edited lets the first of them do the work and
// makes the others return.
void make_beat_markers() {
    KillTimer(g.window, timer_tempo);
    if (!g.tempo_edited) return;
    g.tempo_edited = false;
    const int row = g.edited_row;
    BeatJob job;
    switch (commit_tempo(g.model, row, text_of(g.bpm), job)) {
        case TempoCommit::nothing: return;
        case TempoCommit::refused: set_status(tempo_bounds_text()); return;
        case TempoCommit::emptied: {
            save();
            set_race_row(row);
            set_status(tr_fill(L"\"%s\": no tempo, no beat markers (the replay cameras cut by time).",
                               {title_of(g.model, race()[size_t(row)])}));
            return;
        }
        case TempoCommit::start_job: {
            save();
            set_race_row(row);
            set_status(tr_fill(L"Making the beat markers of \"%s\" at %s BPM...",
                               {title_of(g.model, race()[size_t(row)]), format_bpm(job.tempo)}));
            // The job was filled in on the stack and moves to the heap for the thread. The status
            // text above reads job.tempo, so it has to be built before the move.
            start_job(beat_job, new BeatJob(std::move(job)), g.window);
            return;
        }
    }
}

// The model decides whether the markers still apply and sets row to the song concerned. The row
// stays -1 when there is none to redraw. The status is set after save(), which would otherwise
// replace it.
void take_beat_markers(BeatJob* raw) {
    std::unique_ptr<BeatJob> job(raw);
    int row = -1;
    std::wstring status;
    if (songs::take_beat_markers(g.model, *job, row, status)) save();
    if (!status.empty()) set_status(status);
    if (row >= 0) {
        set_race_row(row);
        // The song is in the edit boxes, so they are filled again to match the model.
        if (row == g.edited_row) show_song();
    }
}

// ---- Event music

int selected_event_group() {
    const int row = selected_row(g.event_list);
    return row >= 0 && size_t(row) < g.event_rows.size() ? g.event_rows[size_t(row)] : -1;
}

void set_event_music(const std::string& name) {
    const int row = selected_row(g.event_list);
    const int group = selected_event_group();
    if (group < 0 || !songs::set_event_music(g.model, group, name)) return;
    save();
    set_event_row(row);
}

void add_event_file() {
    const int group = selected_event_group();
    if (group < 0) return;
    const std::vector<std::wstring> files = choose_files(tr_wide(L"Choose the music for this event (.wav, .mp3)"), false);
    if (files.empty()) return;
    // This one file is probed here on the window thread, since the answer decides at once whether
    // it can be used.
    music::FileEntry entry = music::probe_song_file(files[0]);
    entry.list_name = music::track_name_for_path(g.model.data_folder, files[0]);
    if (!entry.playable) {
        warn(tr_fill(L"%s: not a format the game plays (a .wav of PCM or float samples, an .mp3)", {files[0]}));
        return;
    }
    // A file kept under its full path goes into the probe cache under its lower-case name, so what
    // was just learned about it is at hand when the rows and choices are built.
    if (spu2::path_is_absolute(entry.list_name)) g.model.probe_cache[music::ascii_lower(entry.list_name)] = entry;
    set_event_music(entry.list_name);
    fill_race_list(selected_row(g.race_list));
    // The new file has to appear among the choices and be the selected one, so the box is filled
    // again.
    update_music_choice();
}

void use_disc_music() {
    const int row = selected_row(g.event_list);
    if (!songs::use_disc_music(g.model, selected_event_group())) return;
    save();
    set_event_row(row);
    update_music_choice();
}

// ---- Window

void set_font() { g.font = ui::apply_message_font(g.window, g.dpi, g.font); }

// Inserts the columns on the first call and only changes their widths afterwards, as after a
// change of dpi. The order must match the cells that race_cells and event_cells return, since
// those are set by column number.
void set_columns() {
    struct Column {
        const wchar_t* text;
        int width;
    };
    const Column race_columns[] = {{L"", 40}, {L"Title", 210}, {L"Artist", 130}, {L"Markers", 80}, {L"File", 240}, {L"Format", 230}};
    const Column event_columns[] = {{L"Event", 210}, {L"Music file", 170}, {L"Title", 200}, {L"Source", 80}};
    auto apply = [](HWND list, const Column* columns, int count) {
        for (int i = 0; i < count; ++i) {
            if (g.columns_made) {
                SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(i), scale(columns[i].width));
                continue;
            }
            const std::wstring text = columns[i].text[0] ? tr_wide(columns[i].text) : std::wstring();
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = const_cast<wchar_t*>(text.c_str());
            column.cx = scale(columns[i].width);
            SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), LPARAM(&column));
        }
    };
    // The counts are given by hand and must match the arrays above.
    apply(g.race_list, race_columns, 6);
    apply(g.event_list, event_columns, 4);
    g.columns_made = true;
}

// Places every control from the client size and the measured texts, so translated labels and
// buttons get the room they need. The font must be set before. The controls of both tabs share the
// same area, and show_tab decides which are visible.
void layout() {
    RECT client{};
    GetClientRect(g.window, &client);
    const int W = client.right, H = client.bottom, m = scale(12);
    auto place = [](HWND h, int x, int y, int w, int hgt) { MoveWindow(h, x, y, std::max(w, 0), std::max(hgt, 0), TRUE); };
    int L = scale(56);
    for (HWND label : {g.version_label, g.title_label, g.artist_label, g.bpm_label}) {
        L = std::max(L, int(measure_control_text(label, 0).cx) + scale(6));
    }
    // One width for the five action buttons: that of the longest text plus padding, at least 120
    // units. The labels share the width L in the same way.
    int B = scale(120);
    for (HWND button : {g.add_files, g.add_folder, g.remove, g.add_event_file, g.original}) {
        B = std::max(B, int(measure_control_text(button, 0).cx) + scale(16));
    }
    const int M = std::max(scale(80), int(measure_control_text(g.music_label, 0).cx) + scale(6));
    place(g.version_label, m, m + scale(4), L, scale(20));
    place(g.version, m + L, m, scale(280), scale(200));
    // What is left for the tip after the margins, the label and the version box with its gap. At
    // 96 dpi with a client width of 720 and L = 56 this is 720 - 24 - 56 - 296 = 344, and the tip
    // ends at 364 + 344 = 708, one margin from the edge.
    const int T = W - 2 * m - L - scale(296);
    const int tip_height = std::max(scale(36), int(measure_control_text(g.tip, T).cy) + scale(2));
    place(g.tip, m + L + scale(296), m, T, tip_height);
    const int Hb = H - m - scale(28);
    // The tabs start below the version row, or lower when the wrapped tip needs more height.
    const int tab_y = m + std::max(scale(40), tip_height + scale(4));
    place(g.tabs, m, tab_y, W - 2 * m, Hb - scale(8) - tab_y);
    RECT page{m, tab_y, W - m, Hb - scale(8)};
    // Turns the tab control's outer rectangle into the area inside it below the tab headings; the
    // page controls are placed from that.
    SendMessageW(g.tabs, TCM_ADJUSTRECT, FALSE, LPARAM(&page));
    const int X = page.left + scale(4), C = page.right - page.left - scale(8);
    // The page is laid out from the bottom up: the button row at Yb, the edit row at Ye above it,
    // and the list takes the rest, ending 8 units above the edit row.
    const int Yb = page.bottom - scale(4) - scale(28), Ye = Yb - scale(8) - scale(24);
    const int list_y = page.top + scale(4), list_h = Ye - page.top - scale(12);
    place(g.race_list, X, list_y, C, list_h);
    place(g.event_list, X, list_y, C, list_h);
    // The title and artist boxes share what three labels, two gaps of 16 and the BPM box of 64
    // leave over. With C = 680 and L = 56 at 96 dpi, that is (680 - 32 - 168 - 64) / 2 = 208 each.
    const int E = (C - scale(32) - 3 * L - scale(64)) / 2;
    place(g.title_label, X, Ye + scale(3), L, scale(20));
    place(g.title, X + L, Ye, E, scale(24));
    place(g.artist_label, X + L + E + scale(16), Ye + scale(3), L, scale(20));
    place(g.artist, X + 2 * L + E + scale(16), Ye, E, scale(24));
    place(g.bpm_label, X + 2 * (L + E + scale(16)), Ye + scale(3), L, scale(20));
    place(g.bpm, X + 3 * L + 2 * E + scale(32), Ye, scale(64), scale(24));
    place(g.add_files, X, Yb, B, scale(28));
    place(g.add_folder, X + B + scale(8), Yb, B, scale(28));
    place(g.remove, X + 2 * B + scale(16), Yb, B, scale(28));
    place(g.music_label, X, Ye + scale(3), M, scale(20));
    // For a drop-down box the height includes the opened list, which is why it is much more than
    // one row.
    place(g.music, X + M, Ye, scale(300), scale(240));
    place(g.add_event_file, X + M + scale(308), Ye - scale(2), B, scale(28));
    place(g.original, X + M + scale(316) + B, Ye - scale(2), B, scale(28));
    place(g.note, X, Yb + scale(4), C, scale(20));
    place(g.status, m, Hb + scale(6), W - 3 * m - scale(120), scale(20));
    place(g.close, W - m - scale(120), Hb, scale(120), scale(28));
    set_columns();
}

// The controls of the pages are children of the window, not of the tab control, so changing the
// tab does not hide them by itself.
void show_tab() {
    for (HWND h : {g.race_list, g.title_label, g.title, g.artist_label, g.artist, g.bpm_label, g.bpm, g.add_files, g.add_folder,
                   g.remove}) {
        ShowWindow(h, g.current_tab == 0 ? SW_SHOW : SW_HIDE);
    }
    for (HWND h : {g.event_list, g.music_label, g.music, g.add_event_file, g.original, g.note}) {
        ShowWindow(h, g.current_tab == 1 ? SW_SHOW : SW_HIDE);
    }
}

void create_controls() {
    g.version_label = make(L"Static", tr_wide(L"Version"), SS_LEFT, id_version_label);
    g.version = make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id_version);
    for (const Target& target : g.targets) SendMessageW(g.version, CB_ADDSTRING, 0, LPARAM(target.label.c_str()));
    g.tip = make(L"Static",
                 tr_wide(L"Tip: Music files are in the bgm folder. Optional: Add the beats per minute to get replay markers for a song"),
                 SS_NOPREFIX, id_tip);
    g.tabs = make(WC_TABCONTROLW, L"", WS_TABSTOP | WS_CLIPSIBLINGS, id_tabs);
    const std::wstring tab_texts[2] = {tr_wide(L"Race songs"), tr_wide(L"Event music")};
    for (int i = 0; i < 2; ++i) {
        TCITEMW tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = const_cast<wchar_t*>(tab_texts[i].c_str());
        SendMessageW(g.tabs, TCM_INSERTITEMW, WPARAM(i), LPARAM(&tab));
    }
    SetWindowPos(g.tabs, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    const DWORD list_style = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP;
    g.race_list = make(WC_LISTVIEWW, L"", list_style, id_race_list, WS_EX_CLIENTEDGE);
    SendMessageW(g.race_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    const DWORD edit_style = ES_AUTOHSCROLL | WS_TABSTOP;
    g.title_label = make(L"Static", tr_wide(L"Title"), 0, id_title_label);
    g.title = make(L"Edit", L"", edit_style, id_title, WS_EX_CLIENTEDGE);
    // The limit holds for typing and pasting; longer text set by the program, as in show_song, is
    // not cut by it.
    SendMessageW(g.title, EM_SETLIMITTEXT, 120, 0);
    g.artist_label = make(L"Static", tr_wide(L"Artist"), 0, id_artist_label);
    g.artist = make(L"Edit", L"", edit_style, id_artist, WS_EX_CLIENTEDGE);
    SendMessageW(g.artist, EM_SETLIMITTEXT, 120, 0);
    g.bpm_label = make(L"Static", tr_wide(L"BPM"), SS_RIGHT, id_bpm_label);
    g.bpm = make(L"Edit", L"", edit_style, id_bpm, WS_EX_CLIENTEDGE);
    SendMessageW(g.bpm, EM_SETLIMITTEXT, 8, 0);
    const std::wstring cue = tr_wide(L"tempo");
    SendMessageW(g.bpm, EM_SETCUEBANNER, FALSE, LPARAM(cue.c_str()));
    g.add_files = make(L"Button", tr_wide(L"&Add files..."), BS_PUSHBUTTON | WS_TABSTOP, id_add_files);
    g.add_folder = make(L"Button", tr_wide(L"Add a &folder..."), BS_PUSHBUTTON | WS_TABSTOP, id_add_folder);
    g.remove = make(L"Button", tr_wide(L"&Remove"), BS_PUSHBUTTON | WS_TABSTOP, id_remove);
    g.event_list = make(WC_LISTVIEWW, L"", list_style, id_event_list, WS_EX_CLIENTEDGE);
    SendMessageW(g.event_list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER);
    g.music_label = make(L"Static", tr_wide(L"Music file"), 0, id_music_label);
    g.music = make(WC_COMBOBOXW, L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, id_music);
    g.add_event_file = make(L"Button", tr_wide(L"A&dd a file..."), BS_PUSHBUTTON | WS_TABSTOP, id_add_event_file);
    g.original = make(L"Button", tr_wide(L"&Original"), BS_PUSHBUTTON | WS_TABSTOP, id_original);
    g.note = make(L"Static", tr_wide(L"Each event plays one music file. Original: the disc's. Silence: no music for the event."),
                  SS_NOPREFIX, id_note);
    g.status = make(L"Static", L"", SS_NOPREFIX | SS_ENDELLIPSIS, id_status);
    // With the id IDCANCEL the button and the Escape key, which IsDialogMessageW turns into the
    // same command, close the window the same way.
    g.close = make(L"Button", tr_wide(L"Close"), BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
}

void on_command(int id, int code) {
    switch (id) {
        case id_version:
            if (code == CBN_SELCHANGE) {
                const int index = int(SendMessageW(g.version, CB_GETCURSEL, 0, 0));
                // Picking the version already shown does nothing, which avoids a needless reload
                // and probe.
                if (index >= 0 && size_t(index) < g.targets.size() && index != g.selected_target) fill_window(index);
            }
            return;
        case id_title:
        case id_artist:
            if (code == EN_CHANGE) edit_title_artist(id == id_title);
            else if (code == EN_KILLFOCUS) save_if_dirty();
            return;
        case id_bpm:
            // show_song also changes this box; filling keeps that from starting the timer.
            if (code == EN_CHANGE && !g.filling) {
                g.tempo_edited = true;
                SetTimer(g.window, timer_tempo, 900, nullptr);
            } else if (code == EN_KILLFOCUS) {
                make_beat_markers();
            }
            return;
        case id_add_files: if (code == BN_CLICKED) add_files(); return;
        case id_add_folder: if (code == BN_CLICKED) add_folder(); return;
        case id_remove: if (code == BN_CLICKED) remove_song(); return;
        case id_music:
            if (code == CBN_SELCHANGE && !g.filling) {
                const int index = int(SendMessageW(g.music, CB_GETCURSEL, 0, 0));
                if (index >= 0 && size_t(index) < g.music_choices.size()) set_event_music(g.music_choices[size_t(index)]);
            }
            return;
        case id_add_event_file: if (code == BN_CLICKED) add_event_file(); return;
        case id_original: if (code == BN_CLICKED) use_disc_music(); return;
        // Sent for Enter outside a button, because DM_GETDEFID names IDOK as the default. It
        // commits what was typed without waiting for the timers.
        case IDOK:
            make_beat_markers();
            save_if_dirty();
            return;
        // DestroyWindow runs on_destroy before it returns, so g is already reset and must not be
        // used after it.
        case IDCANCEL: DestroyWindow(g.window); return;
        default: return;
    }
}

LRESULT on_notify(const NMHDR* header) {
    if (header->idFrom == UINT_PTR(id_tabs) && header->code == TCN_SELCHANGE) {
        g.current_tab = int(SendMessageW(g.tabs, TCM_GETCURSEL, 0, 0));
        show_tab();
        return 0;
    }
    if (header->code != LVN_ITEMCHANGED || g.filling_list) return 0;
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
    // Passes on changes of the selected state alone. A row going from focused (1) to focused and
    // selected (3) gives 1 ^ 3 = 2, the selected bit; a change of focus only gives 1 and is
    // ignored.
    if (!(change->uChanged & LVIF_STATE) || ((change->uOldState ^ change->uNewState) & LVIS_SELECTED) == 0) return 0;
    if (header->idFrom == UINT_PTR(id_race_list)) {
        // The order matters: the tempo and the pending edit belong to the old row, still held in
        // edited_row, and show_song then replaces both the boxes and edited_row.
        make_beat_markers();
        save_if_dirty();
        show_song();
    } else if (header->idFrom == UINT_PTR(id_event_list)) {
        update_music_choice();
    }
    return 0;
}

void on_destroy() {
    // Needs the model and so comes before the reset at the end.
    save_if_dirty();
    // Tells a probe still running to stop and makes its number stale.
    ++g_generation;
    disc_files::clear_cache();
    if (g.font) DeleteObject(g.font);
    g = WindowState();
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COMMAND: on_command(LOWORD(wparam), HIWORD(wparam)); return 0;
        case WM_NOTIFY: return on_notify(reinterpret_cast<const NMHDR*>(lparam));
        case WM_TIMER:
            if (wparam == timer_save) save();
            else if (wparam == timer_tempo) make_beat_markers();
            return 0;
        case msg_beats: take_beat_markers(reinterpret_cast<BeatJob*>(lparam)); return 0;
        case msg_probe: take_probe_result(uint32_t(wparam), reinterpret_cast<music::FileEntry*>(lparam)); return 0;
        case msg_add_progress:
            set_status(tr_fill(L"Looking at the songs... %d of %d", {std::to_wstring(int(wparam)), std::to_wstring(int(lparam))}));
            return 0;
        case msg_added: take_added_songs(reinterpret_cast<AddJob*>(lparam)); return 0;
        case WM_ACTIVATE:
            // Reads the list again when its file has changed since the last load or save. Not
            // while an edit is unsaved or songs are being added, as the reload would replace the
            // model they belong to.
            if (LOWORD(wparam) != WA_INACTIVE && g.selected_target >= 0 && !g.dirty && !g.adding &&
                list_write_time() != g.list_time) {
                fill_window(g.selected_target);
            }
            break;
        case WM_CTLCOLORSTATIC:
            SetBkMode(HDC(wparam), TRANSPARENT);
            // A system colour brush belongs to Windows and is not to be deleted, so it can be
            // fetched for each message.
            return LRESULT(GetSysColorBrush(COLOR_BTNFACE));
        case DM_GETDEFID: return MAKELRESULT(IDOK, DC_HASDEFID);
        case WM_DPICHANGED: {
            // The new dpi comes first, because the font and scale() depend on it. The window then
            // takes the suggested rectangle, and layout() runs last since it reads the client size
            // and measures text in the new font.
            g.dpi = HIWORD(wparam);
            const RECT* r = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top, SWP_NOZORDER | SWP_NOACTIVATE);
            set_font();
            layout();
            return 0;
        }
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_DESTROY: on_destroy(); return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

HWND window() { return g.window; }

void create_window(HWND owner, const std::vector<Target>& targets, int start) {
    if (targets.empty()) return;
    start = std::clamp(start, 0, int(targets.size()) - 1);
    if (g.window) {
        // The open window keeps its own copy of the targets, so start is used as an index into
        // that; with a different number of targets it would not mean the same version.
        if (targets.size() == g.targets.size() && start != g.selected_target) fill_window(start);
        ShowWindow(g.window, SW_RESTORE);
        SetForegroundWindow(g.window);
        return;
    }
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (!ui::register_tool_class(class_registered, k_class, window_proc, owner)) return;
    g = WindowState();
    g.owner = owner;
    g.targets = targets;
    g.dpi = ui::owner_dpi(owner);
    const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    const ui::ToolWindowPlace place = ui::tool_window_place(owner, g.dpi, style, 720, 520);
    HWND created = CreateWindowExW(WS_EX_CONTROLPARENT, k_class, tr_wide(L"Songs").c_str(), style, place.x, place.y, place.w, place.h, owner, nullptr,
                                   instance, nullptr);
    if (!created) return;
    // make() uses g.window as the parent, so it is set before the controls are created. The
    // following steps also depend on their order: layout() measures with the font and inserts the
    // list columns, and fill_window then writes into those columns.
    g.window = created;
    create_controls();
    set_font();
    layout();
    show_tab();
    fill_window(start);
    ShowWindow(created, SW_SHOW);
    SetFocus(g.race_list);
}

void wait_for_jobs() {
    std::vector<std::thread> jobs;
    {
        std::lock_guard<std::mutex> lock(g_jobs_mutex);
        // The threads are taken out under the lock but joined without it, because each running job
        // needs the lock once more to count itself off; joining with it held would wait for ever.
        jobs.swap(g_jobs.threads);
    }
    for (std::thread& t : jobs) t.join();
}

bool is_dialog_message(MSG* message) {
    if (!g.window) return false;
    // Messages for other windows of the same thread are left to the caller's loop.
    if (message->hwnd != g.window && !IsChild(g.window, message->hwnd)) return false;
    return IsDialogMessageW(g.window, message) != FALSE;
}

}  // namespace songs
