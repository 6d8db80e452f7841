// The Songs sub-tab's text: how many race songs each installed release and added disc has, and
// the notes of what the launcher did with new music files this run.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace ui {

// The race-songs group of the folder's bgm\ads.txt, else of its bgm\ads.inf; 0 without a list.
size_t race_song_count_of_folder(const std::wstring& data_folder);
std::wstring race_song_line(const std::wstring& title, size_t count);
// The lines (one per release or disc) and the notes, as the sub-tab shows them.
std::wstring songs_summary_text(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& notes);

}  // namespace ui
