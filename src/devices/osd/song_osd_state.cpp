/*
 * Holds the song list's shared variables and tests whether the last poll is recent enough.
 */
#include "devices/osd/song_osd_state.h"

#include "devices/osd/song_osd.h"

std::atomic<bool> g_song_open{false};
std::atomic<int> g_song_step{0};
std::atomic<int64_t> g_song_polled{0};
std::mutex g_song_mutex;
std::string g_song_name, g_song_artist;
int g_song_number = 0, g_song_count = 0;

bool song_osd_polled_recently(int64_t now_ns) {
    int64_t polled = g_song_polled.load();
    // Zero means not polled since start or reset.
    return polled != 0 && now_ns - polled <= k_song_osd_poll_ns;
}
