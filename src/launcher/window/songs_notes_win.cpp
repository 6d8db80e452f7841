// New race songs and the Songs sub-tab's notes, on the window thread.
#include <windows.h>

#include <map>

#include "base/text/util.h"
#include "launcher/install/disc_files.h"
#include "launcher/install/install_disc.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_marker.h"
#include "launcher/music/song_list.h"
#include "launcher/ui/songs_text.h"
#include "launcher/window/song_manager.h"
#include "launcher/window/window_state_win.h"

namespace ui {

namespace {
struct UsableDisc {
    std::wstring label, folder;
};

// An entry counts when it names a data folder, its image file still exists and the folder's marker
// holds an "image" value. The label falls back to the folder name when the disc has no display
// name.
std::vector<UsableDisc> usable_discs() {
    const LauncherState& s = state();
    std::vector<UsableDisc> out;
    for (const install::DiscEntry& entry : s.discs) {
        if (entry.data_folder.empty() || !install::is_file(entry.image_path)) continue;
        const std::wstring folder = s.launcher_folder + L"discs\\" + entry.data_folder;
        if (install::marker_value(folder, "image").empty()) continue;
        out.push_back({tr_format_wide(L"Disc image: %s", entry.display_name.empty() ? entry.data_folder : entry.display_name),
                       folder});
    }
    return out;
}

// Allocated once and not deleted, so no destructor runs at exit. There is no lock: callers must
// stay on the window thread.
std::map<std::wstring, size_t>& count_memo() {
    static std::map<std::wstring, size_t>* memo = new std::map<std::wstring, size_t>;
    return *memo;
}

size_t race_song_count(const std::wstring& folder) {
    // A folder with ads.txt is counted afresh each time, ahead of the memo, so a count stored
    // before the file existed is not used once it appears. Other folders are counted once per run,
    // and a count of zero is remembered too.
    if (install::is_file(folder + L"\\bgm\\ads.txt")) return race_song_count_of_folder(folder);
    auto found = count_memo().find(folder);
    if (found != count_memo().end()) return found->second;
    const size_t count = race_song_count_of_folder(folder);
    count_memo()[folder] = count;
    disc_files::clear_cache();
    return count;
}
}  // namespace

void add_songs_note(const std::wstring& text) {
    LauncherState& s = state();
    s.songs_notes.push_back(text);
    // The mark is cleared when the note arrives while page 3 shows sub-tab 1, and set in every
    // other case, such as page 3 with sub-tab 0.
    s.songs_new_mark = !(s.current_page == 3 && s.audio_subtab == 1);
    for (HWND b : s.audio_subtab_buttons) {
        if (b) InvalidateRect(b, nullptr, TRUE);
    }
    if (s.page_tabs[3]) InvalidateRect(s.page_tabs[3], nullptr, TRUE);
    layout_pages();
}

void add_new_songs(const std::wstring& folder, const std::wstring& title) {
    std::vector<std::wstring> refused;
    const std::vector<music::NewSong> found = music::find_new_songs(folder, refused);
    std::vector<std::wstring> names;
    bool added = false;
    std::wstring message;
    if (!found.empty()) {
        added = music::add_race_songs(folder, found, message);
        for (const music::NewSong& song : found) {
            // Names are collected even when adding failed, so the notes can still list them; the
            // new mark is set only after a successful add.
            names.push_back(song.name);
            if (added) songs::mark_new(folder, song.name);
        }
    }
    for (const std::wstring& note : new_songs_notes(title, names, added, message, refused)) add_songs_note(note);
}

void add_new_songs_to_version(int release) {
    add_new_songs(state().launcher_folder + install::data_folder_name(release), install::release_title(release));
}

void add_new_songs_everywhere() {
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) == 1) add_new_songs_to_version(r);
    }
    for (const UsableDisc& disc : usable_discs()) add_new_songs(disc.folder, disc.label);
    disc_files::clear_cache();
}

void write_missing_ads_txt() {
    const LauncherState& s = state();
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) != 1) continue;
        std::wstring message;
        // A result of zero leaves no note; any other value is told under the release's title.
        if (music::write_ads_txt_from_inf(s.launcher_folder + install::data_folder_name(r), message) != 0) {
            add_songs_note(install::release_title(r) + L": " + message);
        }
    }
}

void open_songs_window() {
    const LauncherState& s = state();
    std::vector<songs::Target> targets;
    int start = 0;
    const int current = default_version();
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) != 1) continue;
        // The size before the push is the index of the entry about to be added: with releases 0
        // and 2 installed and 2 the default, start becomes 1.
        if (r == current) start = int(targets.size());
        targets.push_back({install::release_title(r), s.launcher_folder + install::data_folder_name(r)});
    }
    const std::wstring disc = ini_read(engine_ini_path(), L"Game", L"Disc", L"", 127);
    for (const UsableDisc& usable : usable_discs()) {
        // A disc named in the ini overrides the default version as the start. Both paths are
        // lowered because Windows file names ignore case.
        if (!disc.empty() && songs::to_lower(usable.folder) == songs::to_lower(s.launcher_folder + L"discs\\" + disc)) start = int(targets.size());
        targets.push_back({usable.label, usable.folder});
    }
    if (targets.empty()) {
        message_box(tr_wide(L"No version is installed and no disc image is added: install one, or add a disc image (Play tab)."),
                    MB_OK | MB_ICONINFORMATION);
        return;
    }
    songs::create_window(s.window, targets, start);
}

std::wstring songs_summary() {
    const LauncherState& s = state();
    std::vector<std::wstring> lines;
    for (int r = 0; r < 3; ++r) {
        if (version_state(r) != 1) continue;
        lines.push_back(race_song_line(install::release_title(r),
                                       race_song_count_of_folder(s.launcher_folder + install::data_folder_name(r))));
    }
    // Discs go through the memo, while the versions above are counted again on every call.
    for (const UsableDisc& disc : usable_discs()) lines.push_back(race_song_line(disc.label, race_song_count(disc.folder)));
    return songs_summary_text(lines, s.songs_notes);
}

}  // namespace ui
