// The texts of the launcher's Play page and status line, computed from what is installed and
// from the work's progress; the window only shows them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// By install::data_folder_state: 1 installed, 2 incomplete, anything else not installed.
std::wstring version_state_text(int state, const std::wstring& edition, const std::wstring& folder_name);

enum class HintCase { disc_none, disc_some, installed_some, old_volume, nothing };
std::wstring ready_hint(HintCase which);
std::wstring first_line(const std::wstring& text);
// The status line when idle: the message and the hint's first line, or the whole hint.
std::wstring idle_status(const std::wstring& message, const std::wstring& hint);

// "Data only, not playable:" and one line per (edition, folder); line count 0 when none.
std::wstring data_only_text(const std::vector<std::pair<std::wstring, std::wstring>>& folders, int& line_count);

// Seconds of "PlayTime" as hours; text that is no unsigned decimal number reads as 0.
std::wstring play_time_text(const std::wstring& seconds_text);

// Mod or texture folders: none at all, none enabled, one, several.
std::wstring folders_summary(size_t entries, size_t enabled, bool textures);

// "Version" of kz8pc_engine.ini as a release: "US", "EU", "JP" in any case; 0 otherwise.
int default_version_of(const std::wstring& code);

// The status text followed by the progress when shown; the bar's position out of 1000.
std::wstring status_with_progress(const std::wstring& status, bool progress_shown, uint64_t done, uint64_t total,
                                  int& bar_position);

// Progress per mille, posted only when it changes.
class PerMille {
public:
    // True when the value differs from the last one posted (and remembers it).
    bool changed(uint64_t done, uint64_t total);
    int last() const { return last_; }

private:
    int last_ = -1;
};

}  // namespace ui
