// The race reads a song's beats as 32 tracks of sample positions with a rate and a loop
// length; the race music table already holds them per track, so each row points at the
// table's own (checked, aligned) marker lists rather than at copies.
#include "game/race/music/race_music.h"

#include <mutex>
#include <string>
#include <vector>

#include "game/save/music_play_list.h"
#include "game/sound/bgm_stream.h"
#include "game/sound/music_list.h"
#include "game/sound/music_sources.h"

namespace {

constexpr int kRaceSongGroup = 2;
static_assert(spu2::kBgmMarkerChannels == 32, "a beat table has the music list's 32 marker channels");

struct RaceSongRows {
    std::mutex lock;
    bool made = false;
    std::vector<SongBeatTable> beats;
    std::vector<MusicSongRow> rows;
};

RaceSongRows& raceSongRows() {
    static RaceSongRows r;
    return r;
}

void makeRows(RaceSongRows& r) {
    const spu2::MadsTable& table = kzqx_sound::raceMusicTable();
    const int count = table.attached() ? table.trackCount() : 0;
    r.beats.assign(size_t(count), SongBeatTable{});
    r.rows.assign(size_t(count), MusicSongRow{});
    for (int i = 0; i < count; ++i) {
        spu2::MadsTrack track;
        MusicSongRow& row = r.rows[size_t(i)];
        row.stream = uint32_t(i);
        if (!table.track(i, &track)) continue;  // a row without beats
        SongBeatTable& beats = r.beats[size_t(i)];
        beats.sampleRate = track.rate;
        beats.loopLength = track.length;
        for (int c = 0; c < spu2::kBgmMarkerChannels; ++c) {
            beats.counts[c] = track.markers[c] ? track.marker_counts[c] : 0;
            beats.beats[c] = track.markers[c];
        }
        row.beats = &beats;
    }
    r.made = true;
}

bool usableRaceSong(const char* name) { return kzqx_sound::music_file_usable(name); }

}  // namespace

void raceMusicPublish() {
    RaceSongRows& r = raceSongRows();
    {
        std::lock_guard<std::mutex> hold(r.lock);
        makeRows(r);
    }
    const spu2::MadsTable& table = kzqx_sound::raceMusicTable();
    std::vector<std::string> names;
    if (table.attached()) {
        const int first = table.groupFirst(kRaceSongGroup), count = table.groupCount(kRaceSongGroup);
        for (int i = 0; i < count; ++i) {
            spu2::MadsTrack track;
            names.push_back(table.track(first + i, &track) ? track.file : "");
        }
    }
    setMusicBgmSongs(names);
    setMusicFileCheck(usableRaceSong);
}

const MusicSongRow* musicSourceSongs(int source, int* count) {
    if (count) *count = 0;
    const kzqx_sound::MusicSongList list = kzqx_sound::musicSourceSongs(source);
    if (!list.streamed || list.count <= 0) return nullptr;  // the race plays no sequenced set by rows
    RaceSongRows& r = raceSongRows();
    std::lock_guard<std::mutex> hold(r.lock);
    if (!r.made) makeRows(r);
    if (list.first < 0 || size_t(list.first) + size_t(list.count) > r.rows.size()) return nullptr;
    if (count) *count = list.count;
    return &r.rows[size_t(list.first)];
}

void playMusic(int source, int index, float level, int argument) {
    kzqx_sound::playMusic(source, index, level, argument != 0);
}
void stopMusic() { kzqx_sound::stopMusic(); }
void bgm_stream_pause() { kzqx_sound::bgm_stream_pause(); }
void bgm_stream_resume() { kzqx_sound::bgm_stream_resume(); }
void bgm_stream_set_volume_kind(int kind) { kzqx_sound::bgm_stream_set_volume_kind(kind); }
void bgm_stream_set_game_gain(float gain) { kzqx_sound::bgm_stream_set_game_gain(gain); }

// The stream's identity is its count of completed loops: it changes when the song loops, so the
// beats start again from the loop's start, and a new song starts it again at 0 with the beats.
void bgm_stream_status(float* seconds, uint32_t* identity, int* ended) {
    uint32_t frames = 0, loops = 0;
    int end = 0;
    const double at = kzqx_sound::bgm_stream_status(&frames, &loops, &end);
    if (seconds) *seconds = float(at);
    if (identity) *identity = loops;
    if (ended) *ended = end;
}

int race_play_list_pick(MusicPlayList& list) {
    const MusicSong* song = list.nextRaceSong();
    return song ? int(MusicPlayList::findTrack(*song)) : -1;
}
