/*
 * Keeps the list of race songs heard, so that the player can step back and forward through it, and
 * passes the current song's name to the on-screen display. One static history holds the list, a
 * cursor into it and the last song shown. New songs are pushed at the cursor; stepping back past
 * the start searches the play list instead.
 */
#include "game/race/music/race_song_changer.h"

#include <chrono>
#include <vector>

#include "devices/osd/song_osd.h"
#include "engine/sound/bgm_list.h"
#include "game/save/music_play_list.h"
#include "game/sound/music_list.h"
#include "game/sound/music_sources.h"

namespace {

constexpr int kChangerSource = 20;  // the streamed music source of the race songs
constexpr int kChangerGroup = 2;    // its group of the music list
// Differs from -1, so a first call with no song playing still counts as a change and clears the
// display.
constexpr int kChangerNothingShown = -2;

struct SongHistory {
    const void* owner = nullptr;
    std::vector<int> heard;
    int current = -1;
    int shown = kChangerNothingShown;
};

SongHistory& history() {
    static SongHistory h;
    return h;
}

int raceSongCount() { return kzqx_sound::musicSourceSongs(kChangerSource).count; }

// Whether the song's file can be played: a relative name counts as there.
bool songUsable(const MusicSong& song) {
    const std::vector<std::string>& names = musicBgmSongs();
    const uint32_t track = MusicPlayList::findTrack(song);
    return track < names.size() && kzqx_sound::music_file_usable(names[track].c_str());
}

}  // namespace

void song_history_reset(const void* owner) {
    SongHistory& h = history();
    h = SongHistory{};
    h.owner = owner;
    song_osd_reset();
}

// The owner check keeps a late call from a former owner from wiping the history a newer one has
// started.
void song_history_forget(const void* owner) {
    if (history().owner != owner) return;
    history() = SongHistory{};
    song_osd_reset();
}

int song_history_forward() {
    SongHistory& h = history();
    if (h.current + 1 >= int(h.heard.size())) return -1;
    return h.heard[size_t(++h.current)];
}

// Entries after the cursor are dropped first: with 5, 8, 3 heard and the cursor on 5, pushing 9
// leaves 5, 9.
void song_history_push(int song) {
    SongHistory& h = history();
    h.heard.resize(size_t(h.current + 1));
    h.heard.push_back(song);
    h.current = int(h.heard.size()) - 1;
}

int song_history_back(MusicPlayList& list, int playing) {
    SongHistory& h = history();
    if (playing < 0) return -1;
    if (h.current > 0) return h.heard[size_t(--h.current)];
    const MusicSong* entry = list.findSong(uint32_t(playing));
    const int count = int(list.data.count);
    if (!entry || entry->order < 0 || entry->order >= count) return playing;
    std::vector<MusicSong*> byPosition(size_t(count), nullptr);
    for (int i = 0; i < count; ++i) {
        MusicSong* s = list.song(uint32_t(i));
        if (s && s->order >= 0 && s->order < count) byPosition[size_t(s->order)] = s;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int j = 1; j < count; ++j) {
        // Walks backward through the play order and wraps round: of 5 songs, from order 1 it tries
        // 0, 4, 3, 2.
        const MusicSong* s = byPosition[size_t((entry->order + count - j) % count)];
        if (!s || !s->on) continue;
        if (songUsable(*s)) {
            const int song = int(MusicPlayList::findTrack(*s));
            if (song != playing) {
                // Inserted in front with the cursor on it, so a forward step returns to the song
                // that was first before.
                h.heard.insert(h.heard.begin(), song);
                h.current = 0;
            }
            return song;
        }
        // Checked after each unusable file, so a list of missing files cannot hold up the caller
        // much beyond a second.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(1)) return playing;
    }
    return playing;
}

// The display's text is set only when the song changes, but its step is taken on every call.
int song_show_name(MusicPlayList& list, int playing) {
    SongHistory& h = history();
    if (playing != h.shown) {
        h.shown = playing;
        spu2::MadsTrack track{};
        const spu2::MadsTable& table = kzqx_sound::raceMusicTable();
        if (playing < 0 || playing >= raceSongCount() ||
            !table.track(table.groupFirst(kChangerGroup) + playing, &track)) {
            song_osd_set_song(nullptr, nullptr, 0, 0);
        } else {
            int count = 0, place = 0;
            if (const MusicSong* entry = list.findSong(uint32_t(playing))) place = song_list_position(list, entry, &count);
            song_osd_set_song(track.title, track.artist, place, place != 0 ? count : 0);
        }
    }
    return song_osd_take_step();
}

// Counts only songs that are switched on, from 1: with on, off, on, the third song is 2 of 2. An
// entry that is off or null gets place 0.
int song_list_position(MusicPlayList& list, const MusicSong* entry, int* count) {
    int in = 0, place = 0;
    for (uint32_t i = 0; i < list.data.count; ++i) {
        const MusicSong* s = list.song(i);
        if (!s || !s->on) continue;
        ++in;
        if (s == entry) place = in;
    }
    *count = in;
    return place;
}
