/*
 * Plays a race's music and tracks the beats of the current song. play chooses a song from the
 * history, the play list or a fixed source, and playSong starts it and clears the beat state.
 * update then compares the stream's position with the song's beat table, moves on when a song ends
 * and, in mode 0, obeys the song-change keys. currentSong links the two halves: while it is null,
 * no track has beats.
 */
#include "game/race/setup/race_bgm.h"

#include "game/race/music/race_song_changer.h"
#include "game/race/setup/race_organization.h"

namespace {

// The beat clock runs two frames ahead of the stream so that a camera cut lands on the beat.
constexpr float kBeatLead = 0.033333335f;

}  // namespace

RaceBGMBase& raceBgmDefault() {
    static RaceBGMBase none;
    return none;
}

RaceBGMBase& raceBgm(RaceOrganization* organization) {
    return organization && organization->bgm ? *organization->bgm : raceBgmDefault();
}

RaceBGMPS2::RaceBGMPS2() {
    resetBeats(1.0f);
    song_history_reset(this);
}

// The history was set up with this object's address, so it must drop it before the object goes.
RaceBGMPS2::~RaceBGMPS2() { song_history_forget(this); }

bool RaceBGMPS2::noDisplay() const { return organization && organization->noDisplay; }
int RaceBGMPS2::mode() const { return organization ? organization->raceMode : 0; }

float RaceBGMPS2::musicLevel() const {
    const bool on = mode() == 0 ? race_music_option_on() : replay_music_option_on();
    return on ? level : 0.0f;
}

bool RaceBGMPS2::isOwnDemoMusic() const { return mode() == 2 && organization && organization->unranked == 0; }

void RaceBGMPS2::resetBeats(float l) {
    level = l;
    streamId = 0;
    for (int i = 0; i < kTracks; ++i) {
        nextBeat[i] = 0;
        beatTimes[i] = 0.0f;
        beatsPassed[i] = 0;
    }
}

float RaceBGMPS2::beatTime(int track) const { return track >= 0 && track < kTracks ? beatTimes[track] : kNoBeat; }
int RaceBGMPS2::beatPassed(int track) const { return track >= 0 && track < kTracks ? beatsPassed[track] : 0; }

int RaceBGMPS2::currentIndex() const {
    int count = 0;
    const MusicSongRow* rows = musicSourceSongs(kRaceSongs, &count);
    // currentSong may point into another source's table, as it does for the demo music, so the
    // range is checked before the subtraction.
    if (!currentSong || !rows || currentSong < rows || currentSong >= rows + count) return -1;
    return static_cast<int>(currentSong - rows);
}

void RaceBGMPS2::playSong(int index, int argument, float l) {
    playMusic(kRaceSongs, index, l, argument);
    int count = 0;
    const MusicSongRow* rows = musicSourceSongs(kRaceSongs, &count);
    currentSong = rows && index >= 0 && index < count ? rows + index : nullptr;
    resetBeats(l);
}

void RaceBGMPS2::stop() {
    // A race without display leaves the stream alone and clears only its own state.
    if (!noDisplay()) stopMusic();
    currentSong = nullptr;
    resetBeats(1.0f);
}

void RaceBGMPS2::play(int source, int argument) {
    const float l = musicLevel() != 0.0f ? 1.0f : 0.0f;
    if (noDisplay()) return;
    bgm_stream_set_volume_kind(mode() == 1 || mode() == 2 ? 3 : 2);
    if (isOwnDemoMusic()) {
        stop();
        if (source == kRaceSongs) {
            // The demo has a single piece, row 0 of its own source; asking for any source but the
            // race songs just leaves it silent.
            playMusic(34, 0, l, 0);
            int count = 0;
            const MusicSongRow* rows = musicSourceSongs(34, &count);
            currentSong = count > 0 ? rows : nullptr;
            resetBeats(l);
        }
        return;
    }
    if (source < 0) {
        stop();
    } else if (source == kRaceSongs) {
        // A song ahead in the history is replayed before a new one is picked. Only a new pick is
        // pushed, as the other is already there.
        const int previous = song_history_forward();
        if (previous >= 0) {
            playSong(previous, 0, l);
        } else {
            const int index = race_play_list_pick(liveList);
            if (index >= 0) {
                playSong(index, argument, l);
                song_history_push(index);
            } else {
                stop();
            }
        }
    } else {
        playMusic(source, -1, l, argument);
        // A fixed source has no song row here, so update reports kNoBeat for its tracks.
        currentSong = nullptr;
        resetBeats(l);
    }
    update();
}

void RaceBGMPS2::update() {
    if (!noDisplay()) {
        bgm_stream_set_volume_kind(mode() == 1 || mode() == 2 ? 3 : 2);
        bgm_stream_set_game_gain(musicLevel());
    }
    float position = 0.0f;
    uint32_t identity = 0;
    int ended = 0;
    bgm_stream_status(&position, &identity, &ended);
    const float now = position + kBeatLead;
    const SongBeatTable* table = currentSong ? currentSong->beats : nullptr;
    for (int i = 0; i < kTracks; ++i) {
        if (!table) {
            beatTimes[i] = kNoBeat;
            beatsPassed[i] = 0;
            continue;
        }
        const uint32_t count = table->counts[i];
        // A zero rate would divide by zero; a track skipped here keeps its last values.
        if (count == 0 || !table->beats[i] || table->sampleRate == 0) continue;
        const float rate = static_cast<float>(table->sampleRate);
        const float first = static_cast<float>(table->beats[i][0]) / rate;
        beatTimes[i] = kNoBeat;
        beatsPassed[i] = 0;
        uint32_t b = nextBeat[i];
        bool pastEnd = b >= count;
        float f = pastEnd ? 0.0f : static_cast<float>(table->beats[i][b]) / rate;
        // At most one beat is passed in a call. With beats at 48000 and 96000 samples and a rate
        // of 48000, a position of 0.98 gives now = 1.013, past 1.0: one beat is reported and the
        // next is 0.987 seconds away.
        if (!pastEnd && now > f) {
            beatsPassed[i] = 1;
            nextBeat[i] = ++b;
            pastEnd = b >= count;
            if (!pastEnd) f = static_cast<float>(table->beats[i][b]) / rate;
        }
        // After the last beat the wait runs to the first beat of the next loop, one loop length
        // later.
        if (pastEnd || f < 0.0f) f = first + static_cast<float>(table->loopLength) / rate;
        // A new stream makes the old beat index meaningless, so counting restarts from the first
        // beat.
        if (identity != streamId) {
            nextBeat[i] = 0;
            beatsPassed[i] = 1;
            f = first;
        }
        beatTimes[i] = f - now;
    }
    if (currentSong && ended && !isOwnDemoMusic()) play(kRaceSongs, 0);
    streamId = identity;
    if (mode() == 0 && !noDisplay() && !isOwnDemoMusic()) {
        const int index = currentIndex();
        const int keys = song_show_name(liveList, index);
        if (keys > 0 && currentSong) {
            play(kRaceSongs, 0);
        } else if (keys < 0 && currentSong) {
            const int next = song_history_back(liveList, index);
            // Calls playSong directly, because play would first step forward in the history and
            // undo the step back.
            playSong(next, 0, musicLevel() != 0.0f ? 1.0f : 0.0f);
            update();
        }
    }
}
