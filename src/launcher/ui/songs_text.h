// The Songs sub-tab's text: how many race songs each installed release and added disc has, and
// the notes of what the launcher did with new music files this run.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace ui {

// The race-songs group of the folder's bgm\ads.txt, else of its bgm\ads.inf; 0 without a list.
size_t race_song_count_of_folder(const std::wstring& data_folder);
std::wstring race_song_line(const std::wstring& title, size_t count);
// The lines (one per release or disc) and the notes, as the sub-tab shows them.
std::wstring songs_summary_text(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& notes);

// The notes of one folder's new music files: the songs added to the race songs (or why they
// were not) when there were any, then one note per refused file. `title` names the folder.
std::vector<std::wstring> new_songs_notes(const std::wstring& title, const std::vector<std::wstring>& new_names,
                                          bool added, const std::wstring& message, const std::vector<std::wstring>& refused);

// The note a music conversion leaves when it ends with `result` (0 done, 1 stopped, other
// values failed) and its gathered text.
std::wstring music_conversion_note(int result, const std::wstring& text);

// The conversion of the listed releases' music, one after the other: each is announced through
// `status` and converted by `convert` (which fills its text and returns 0 done, 1 stopped, other
// values failed). A stop ends the run; the result is the last non-zero code, and the text one line
// per release converted, whatever its code.
struct MusicRun {
    int result = 0;
    std::wstring text;
};
MusicRun convert_music_of_releases(const std::vector<int>& releases, const std::function<void(const std::wstring&)>& status,
                                   const std::function<int(int release, std::wstring& text)>& convert);

}  // namespace ui
