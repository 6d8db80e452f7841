// The race music table is held by offsets and read through checked accessors, whether it came
// from bgm/ads.txt or from the console's bgm/ads.inf (read back into a list and rebuilt, so a
// damaged ads.inf is refused rather than followed).
#include "game/sound/music_sources.h"

#include <cmath>
#include <cstring>
#include <string>

#include "base/stdlib/console_stdlib.h"
#include "base/stdlib/game_printf.h"
#include "files/game/game_file.h"
#include "game/file/game_volume.h"
#include "game/sound/bgm_stream.h"
#include "game/sound/effect_banks.h"
#include "game/sound/music_list.h"
#include "game/sound/sound_thread.h"
#include "kernel/kernel.h"

namespace kzqx_sound {
namespace {

// A flag bit added to a song number: 0x1003 asks for the intro of track 3. Since -1 has this bit
// set too, test for -1 first.
constexpr int kIntro = 0x1000;
constexpr uint32_t kSourceSectorBytes = 2048;
// With "bgm/i_" in front, the longest name makes 446 characters, which with its closing zero still
// fits the 448-byte buffer in locateTrack.
constexpr size_t kLongestTrackName = 440;
constexpr uint32_t kLargestInf = 67108863;
// A race song asked for with its intro fades in from this far into the song.
constexpr float kIntroFadeFrom = 0.32f;
constexpr float kIntroFadeSeconds = 5.0f;

// The last request as it was made: song may be -1 for a random track or carry the intro flag.
struct Playing {
    int kind = 0;
    int source = -1;
    int song = -1;
    float volume = 1.0f;
};

struct Sources {
    int lock = -1;
    Playing playing;
    spu2::MadsTable race;
};

Sources& sources() {
    static Sources s;
    return s;
}

// Holds the music source lock for a scope, and does nothing while no semaphore exists. Code that
// already holds it must call stopLocked or playLocked, since stopMusic or playMusic would wait for
// the same semaphore again.
class SourceLock {
public:
    SourceLock() : id_(sources().lock) {
        if (id_ >= 0) kernel_wait_sema(id_);
    }
    ~SourceLock() {
        if (id_ >= 0) kernel_signal_sema(id_);
    }
    SourceLock(const SourceLock&) = delete;
    SourceLock& operator=(const SourceLock&) = delete;

private:
    int id_;
};

// The sum is made in 64 bits so that sizes near 4 GB do not wrap. 2049 bytes give 2 sectors, 0
// bytes give 0.
uint32_t sectorsOf(uint32_t bytes) { return uint32_t((uint64_t(bytes) + kSourceSectorBytes - 1) / kSourceSectorBytes); }

// A relative track's game file, tried in its other form too; its host path and size.
bool locateTrack(const std::string& path, char* host, size_t capacity, uint32_t* size) {
    uint32_t stored = 0;
    if (fsLocate(path.c_str(), host, int(capacity), nullptr, &stored) == 0) {
        *size = stored;
        return true;
    }
    char other[448];
    if (path.size() >= sizeof other) return false;
    std::memcpy(other, path.c_str(), path.size() + 1);
    if (!bgm_name_other_form(other, sizeof other)) return false;
    if (fsLocate(other, host, int(capacity), nullptr, &stored) != 0) return false;
    *size = stored;
    return true;
}

bool playRelative(const std::string& path, bool loop, bool fade) {
    char host[512];
    uint32_t size = 0;
    if (!locateTrack(path, host, sizeof host, &size)) return false;
    return fade ? bgm_stream_play_faded(0, sectorsOf(size), loop, host, kIntroFadeFrom, kIntroFadeSeconds)
                : bgm_stream_play(0, sectorsOf(size), loop, host);
}

// Different sources can hold the same song at the same index. Sequenced songs match by song number
// and streamed ones by file name; the caller has already made sure that both sources are of one
// kind.
bool sameEntry(int source, int current, int song) {
    if (source < kFirstStreamedSource) {
        int32_t a = 0, b = 0;
        return sequencedSongNumber(source, song, &a) && sequencedSongNumber(current, song, &b) && a == b;
    }
    const MusicSongList x = musicSourceSongs(source), y = musicSourceSongs(current);
    spu2::MadsTrack tx, ty;
    // The index is checked against both groups because first + song would otherwise reach into a
    // neighbouring group's tracks.
    if (x.count <= 0 || y.count <= 0 || song < 0 || song >= x.count || song >= y.count) return false;
    if (!sources().race.track(x.first + song, &tx) || !sources().race.track(y.first + song, &ty)) return false;
    return std::strcmp(tx.file, ty.file) == 0;
}

void stopLocked() {
    Playing& p = sources().playing;
    if (p.kind == 1) bgm_stream_stop();
    if (p.kind == 2) stopSequencedMusic();
    p.kind = 0;
    p.source = p.song = -1;
}

// The caller holds the lock. Whatever plays is stopped first, so a source outside 0..34 acts as a
// stop and leaves the kind at 0.
void playLocked(int source, int song, float volume, bool loop) {
    stopLocked();
    Playing& p = sources().playing;
    if (source >= 0 && source < kFirstStreamedSource) {
        p.kind = 2;
        playSequencedMusic(source, song, volume);
    } else if (source >= kFirstStreamedSource && source < kMusicSourceCount) {
        p.kind = 1;
        ads_track_play(source - kFirstStreamedSource, song, volume, loop);
    }
    // Written after stopLocked, which resets source and song to -1.
    p.song = song;
    p.source = source;
    p.volume = volume;
}

}  // namespace

void musicSourcesStart() {
    // A second start keeps the existing semaphore.
    if (sources().lock < 0) sources().lock = createSemaphoreRetrying(1);
}

void musicSourcesStop() {
    if (sources().lock >= 0) kernel_delete_sema(sources().lock);
    sources().lock = -1;
}

int currentMusicKind() {
    SourceLock lock;
    return sources().playing.kind;
}

// Takes no lock, so sameEntry can call it with the lock held. Source 20 reads group 2 of the race
// table; an unknown source gives a count of 0.
MusicSongList musicSourceSongs(int source) {
    MusicSongList list;
    if (source >= 0 && source < kFirstStreamedSource) {
        list.count = sequencedSongCount(source);
    } else if (source >= kFirstStreamedSource && source < kMusicSourceCount) {
        const spu2::MadsTable& t = sources().race;
        list.streamed = true;
        list.first = t.groupFirst(source - kFirstStreamedSource);
        list.count = t.groupCount(source - kFirstStreamedSource);
    }
    return list;
}

void playMusic(int source, int song, float volume, bool loop) {
    SourceLock lock;
    playLocked(source, song, volume, loop);
}

void playMusicUnlessPlaying(int source, int song, float volume, bool loop) {
    SourceLock lock;
    const Playing& p = sources().playing;
    const bool streamed = source >= kFirstStreamedSource, currentStreamed = p.source >= kFirstStreamedSource;
    // A random request or one for an intro starts afresh even if its song is already playing. When
    // the song is left playing, the new volume and loop setting are not applied.
    if (song == p.song && song != -1 && !(song & kIntro) && p.source >= 0 && streamed == currentStreamed &&
        sameEntry(source, p.source, song)) {
        return;
    }
    playLocked(source, song, volume, loop);
}

void stopMusic() {
    SourceLock lock;
    stopLocked();
}

// Takes no lock and does not update the remembered request; playLocked does that around it. The
// old stream stops even if the group turns out to be empty.
void ads_track_play(int group, int track, float gain, bool loop) {
    bgm_stream_stop();
    const spu2::MadsTable& table = sources().race;
    const int count = table.groupCount(group);
    if (group < 0 || count <= 0) return;
    const bool intro = track != -1 && (track & kIntro);
    // A track number past the group's end wraps round: 0x1007 in a group of 5 loses its flag and
    // becomes 7 % 5 = 2.
    const uint32_t entry = track == -1 ? uint32_t(ps2_rand()) % uint32_t(count)
                                       : uint32_t(track & ~kIntro) % uint32_t(count);
    spu2::MadsTrack t;
    if (!table.track(table.groupFirst(group) + int(entry), &t)) return;
    const std::string name = t.file;
    bool played = false;
    if (spu2::path_is_absolute(name)) {
        uint32_t size = 0;
        if (bgm_file_size(name.c_str(), &size)) {
            bgm_stream_set_game_gain(gain);
            // A full path has no separate intro file to look for, so an intro request fades into
            // the song itself.
            played = intro ? bgm_stream_play_faded(0, sectorsOf(size), loop, name.c_str(), kIntroFadeFrom, kIntroFadeSeconds)
                           : bgm_stream_play(0, sectorsOf(size), loop, name.c_str());
        } else {
            gamePrintf("snd: %s is not there\n", name.c_str());
        }
    } else if (name.size() <= kLongestTrackName) {
        bgm_stream_set_game_gain(gain);
        // An intro is first looked for as its own file with "i_" before the name. If that does not
        // play, the next line starts the whole song with the fade.
        played = playRelative("bgm/" + std::string(intro ? "i_" : "") + name, loop, false);
        if (!played && intro) played = playRelative("bgm/" + name, loop, true);
    } else {
        gamePrintf("snd: the ADS track name \"%.48s...\" is too long: not played\n", name.c_str());
    }
    // Reached when a chosen track did not start; an empty group has already returned without a
    // sound.
    if (!played) playBankSound(kSoundDisable, 64, -1, 1.0f);
}

void raceMusicListLoad() {
    sources().race.attach({});  // a list that cannot be had leaves no old one behind
    std::vector<uint8_t> table = bgm_list_load();
    if (table.empty()) {
        const int handle = bgm_file_open("ads.inf");
        if (handle < 0) {
            // The console would wait for its disc's ads.inf; a data folder without one has no
            // race music instead of a boot that never ends.
            gamePrintf("snd: bgm/ads.inf is not there: no race music\n");
            return;
        }
        const uint64_t size = game_file_size(handle);
        std::vector<uint8_t> inf;
        // A file over the limit leaves inf empty, so ads_inf_read is skipped and the preset error
        // text is what gets logged.
        if (size <= kLargestInf) {
            inf.resize(size_t(size));
            if (game_file_read(handle, 0, inf.data(), uint32_t(size)) != int64_t(size)) inf.clear();
        }
        game_file_close(handle);
        spu2::BgmTrackList list;
        std::string error = "it could not be read";
        if (inf.empty() || !spu2::ads_inf_read(inf.data(), uint32_t(inf.size()), false, &list, &error)) {
            gamePrintf("snd: bgm/ads.inf: %s: no race music\n", error.c_str());
            return;
        }
        // The list is rebuilt without a check function, so tracks from ads.inf are not opened and
        // probed here as those of ads.txt are.
        table = spu2::bgm_list_resolve(list, nullptr, nullptr);
    }
    sources().race.attach(std::move(table));
}

const spu2::MadsTable& raceMusicTable() { return sources().race; }

}  // namespace kzqx_sound
