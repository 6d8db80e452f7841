// Conversions an install runs on a playable release that are not built yet: the streamed music
// to WAV; and the music code the window asks about new race songs. Each answers "nothing to do"
// (success, an empty summary, nothing found) until it is built; the install and the window call
// them where they belong.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/install_types.h"

namespace music {
// 0 done, 1 cancelled through the listener, other values failed; the summary is one paragraph.
int convert_disc_music(const std::wstring& data_folder, install::Listener* listener, std::wstring& summary);
// The disc space the WAV files of that many bytes of streamed music take.
uint64_t wav_size_of_ads(uint64_t ads_bytes);
// Whether the data folder still holds streamed music without its WAV, or an ads.inf without an
// ads.txt.
bool needs_conversion(const std::wstring& data_folder);

// A music file of a bgm folder that the music list does not hold yet and the game can play.
struct NewSong {
    std::wstring name;  // the file name, without its folder
};
// The new songs of the folder's bgm folder; the files refused are appended to `refused`, each a
// text naming the file and the reason.
std::vector<NewSong> find_new_songs(const std::wstring& data_folder, std::vector<std::wstring>& refused);
// Adds the songs to the race songs of the folder's bgm\ads.txt; the message says what was done,
// or why nothing was.
bool add_race_songs(const std::wstring& data_folder, const std::vector<NewSong>& songs, std::wstring& message);
// Builds bgm\ads.txt from ads.inf where it is missing and mends misread beat markers; true when
// the message has something to tell.
bool write_ads_txt_from_inf(const std::wstring& data_folder, std::wstring& message);
}  // namespace music

namespace songs {
// Marks the song as new for the Songs window.
void mark_new(const std::wstring& data_folder, const music::NewSong& song);
}  // namespace songs
