// What the race's song changer calls: its polls, the playing song and the reset.
#include "devices/osd/osd_text.h"
#include "devices/osd/song_osd.h"
#include "devices/osd/song_osd_state.h"

// The time is stored before the open test, so song_osd_polled_recently also sees polls made while
// the list is closed.
int song_osd_take_step_at(int64_t now_ns) {
    g_song_polled.store(now_ns);
    if (!g_song_open.load()) {
        g_song_step.store(0);
        return 0;
    }
    int step = g_song_step.load();
    // Each call takes one unit toward zero: 3 returns 1 and leaves 2, -2 returns -1 and leaves -1.
    // A failed exchange reloads step, so a concurrent reset to 0 ends the loop.
    while (step != 0) {
        int unit = step > 0 ? 1 : -1;
        if (g_song_step.compare_exchange_weak(step, step - unit)) return unit;
    }
    return 0;
}

int song_osd_take_step() { return song_osd_take_step_at(osd_now_ns()); }

void song_osd_set_song(const char* song, const char* artist, int number, int count) {
    std::string name = song ? text_fold_plain(song) : std::string();
    // A name that folds to nothing becomes "?".
    if (song && name.empty()) name.push_back('?');
    std::string by = artist ? text_fold_plain(artist) : std::string();
    std::lock_guard lock(g_song_mutex);
    g_song_name = std::move(name);
    g_song_artist = std::move(by);
    g_song_number = number;
    g_song_count = count;
}

void song_osd_reset() {
    g_song_open.store(false);
    g_song_step.store(0);
    g_song_polled.store(0);
}
