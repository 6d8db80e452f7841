// The race song list's shared state: what the song changer feeds (song_osd_feed.cpp) and the
// panel with its hotkeys reads (song_osd.cpp). Tests of the song changer double the feed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

extern std::atomic<bool> g_song_open;
extern std::atomic<int> g_song_step;
extern std::atomic<int64_t> g_song_polled;
// The names and numbers, under the mutex.
extern std::mutex g_song_mutex;
extern std::string g_song_name, g_song_artist;
extern int g_song_number, g_song_count;

bool song_osd_polled_recently(int64_t now_ns);
