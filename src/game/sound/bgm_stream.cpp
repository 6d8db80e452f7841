// The streamed music front. Play, stop and the volume calls come from game threads (the music
// source lock serialises them); the update runs on the sound thread; the status and the volume
// state are shared under the interrupt lock. The reader and feeder threads only read the source
// through the callback below, and every start or stop ends them before the source changes.
#include "game/sound/bgm_stream.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/sound/native/spu2.h"
#include "files/game_file.h"
#include "game/base/game_printf.h"
#include "platform/kernel.h"
#include "platform/settings.h"

namespace kzqx_sound {
namespace {

constexpr uint32_t kSectorBytes = 2048;

struct StreamSource {
    bool file = false;
    int handle = -1;
    uint64_t start = 0;
    uint32_t length = 0;
};

struct FrontState {
    StreamSource source;
    int volumeKind = kBgmFull;
    float gameGain = 1.0f;
    float applied = 1.0f;
    float lastLogged = -1.0f;
    bool fade = false;
    float fadeFrom = 0.0f, fadeSeconds = 0.0f;
    int64_t positionUs = 0;
    uint32_t frames = 0, loops = 0;
    int ended = 0;
};

FrontState& front() {
    static FrontState f;
    return f;
}

int readSource(void* context, uint32_t position, void* buffer, uint32_t count) {
    const auto* s = static_cast<const StreamSource*>(context);
    if (position >= s->length) return 0;
    if (count > s->length - position) count = s->length - position;
    // This edition reads the disc only through its game volume: raw sectors cannot be had.
    if (!s->file) return -1;
    const int64_t got = game_file_read(s->handle, s->start + position, buffer, count);
    return got < 0 ? -1 : int(got);
}

float volumeFactor(int kind) {
    if (kind < kBgmMenu || kind > kBgmReplay) return 1.0f;
    return float(settings_volume(kind - 1)) / 100.0f;  // the music volumes of menus, races, replays
}

void closeSource(FrontState& f) {
    if (f.source.file && f.source.handle >= 0) game_file_close(f.source.handle);
    f.source = StreamSource();
}

}  // namespace

void bgm_stream_volume() {
    FrontState& f = front();
    int kind;
    float gain;
    {
        KernelInterruptsOff off;
        kind = f.volumeKind;
        gain = f.gameGain;
    }
    const float v = volumeFactor(kind) * gain;
    spu2::set_music_volume(int(v * 32768.0f));
    bool log = false;
    {
        KernelInterruptsOff off;
        f.applied = v;
        if (v != f.lastLogged &&
            (v == 0.0f || gain == 1.0f || f.lastLogged < 0.0f || std::fabs(v - f.lastLogged) >= 0.05f)) {
            f.lastLogged = v;
            log = true;
        }
    }
    static const char* const kinds[] = {"", " (menu music)", " (race music)", " (replay music)"};
    if (log) gamePrintf("omkbgm: volume %d%%%s\n", int(v * 100.0f + 0.5f), kinds[kind >= 0 && kind <= 3 ? kind : 0]);
}

void bgm_stream_set_volume_kind(int kind) {
    {
        KernelInterruptsOff off;
        if (front().volumeKind == kind) return;
        front().volumeKind = kind;
    }
    bgm_stream_volume();
}

void bgm_stream_set_game_gain(float gain) {
    {
        KernelInterruptsOff off;
        front().gameGain = gain < -1.0f ? -1.0f : gain > 1.0f ? 1.0f : gain;
    }
    bgm_stream_volume();
}

float bgm_stream_applied_volume() {
    KernelInterruptsOff off;
    return front().applied;
}

void bgm_stream_stop() {
    spu2::ads_stream_stop();
    closeSource(front());
}

bool bgm_stream_play_faded(uint32_t offset, uint32_t sectors, bool loop, const char* path, float from,
                           float seconds) {
    FrontState& f = front();
    f.fade = true;
    f.fadeFrom = from;
    f.fadeSeconds = seconds;
    return bgm_stream_play(offset, sectors, loop, path);
}

bool bgm_stream_play(uint32_t offset, uint32_t sectors, bool loop, const char* path) {
    FrontState& f = front();
    const bool fade = f.fade;
    const spu2::StartOptions options{f.fadeFrom, f.fadeSeconds};
    f.fade = false;
    {
        KernelInterruptsOff off;
        f.positionUs = -1;
        f.ended = 0;
    }
    spu2::ads_stream_stop();
    closeSource(f);
    f.source.length = (sectors & 0xFFFFFF) * kSectorBytes;
    if (path) {
        const int handle = game_file_open(path);
        if (handle < 0) {
            gamePrintf("omkbgm: %s not found\n", path);
            return false;
        }
        f.source.file = true;
        f.source.handle = handle;
        f.source.start = offset;
        const uint64_t size = game_file_size(handle);
        if (size != ~uint64_t(0) && size >= offset && size - offset < f.source.length) {
            f.source.length = uint32_t(size - offset);
        }
    } else {
        f.source.start = uint64_t(offset) * kSectorBytes;
    }
    spu2::BgmFileInfo info;
    const bool probed = spu2::audio_file_probe(readSource, &f.source, f.source.length, &info, false, false);
    // A fade starts that far into the piece and fades in over its seconds (not an ADPCM .ads).
    if (spu2::bgm_stream_start_ads(readSource, &f.source, loop, fade ? &options : nullptr) != 0) {
        if (path) {
            gamePrintf("omkbgm: %s is not a .wav, an .mp3 or an .ads the game plays\n", path);
        } else {
            gamePrintf("omkbgm: the stream at lsn %d is not an .ads\n", int(offset));
        }
        closeSource(f);
        return false;
    }
    bgm_stream_volume();
    if (probed) {
        std::string description = spu2::audio_file_describe(info);
        if (info.frames == 0) {
            const size_t comma = description.find(", ");
            if (comma != std::string::npos) description = description.substr(comma + 2);
        }
        char fadeText[64] = "";
        const bool pcm = info.kind != spu2::kBgmAds || info.ads.format == spu2::kAdsFormatPcm16;
        if (fade && pcm) {
            std::snprintf(fadeText, sizeof fadeText, ", from %d%% faded in over %g s", int(std::lround(options.start_fraction * 100.0f)),
                          double(options.fade_in_seconds));
        }
        gamePrintf("omkbgm: %s: %s, volume %d%%%s%s\n", path ? path : "(the disc)", description.c_str(),
                   int(std::lround(bgm_stream_applied_volume() * 100.0f)), fadeText, loop ? ", looping" : "");
    }
    return true;
}

void bgm_stream_update() {
    FrontState& f = front();
    float applied, wanted;
    {
        KernelInterruptsOff off;
        applied = f.applied;
        wanted = volumeFactor(f.volumeKind) * f.gameGain;
    }
    if (wanted != applied) bgm_stream_volume();
    spu2::MusicStatus status;
    spu2::music_status(&status);
    KernelInterruptsOff off;
    f.positionUs = int64_t(status.played_us);
    f.frames = status.position;
    f.loops = status.loops;
    f.ended = status.ended;
}

double bgm_stream_status(uint32_t* frames, uint32_t* loops, int* ended) {
    KernelInterruptsOff off;
    const FrontState& f = front();
    if (frames) *frames = f.frames;
    if (loops) *loops = f.loops;
    if (ended) *ended = f.ended;
    return double(f.positionUs) / 1e6;
}

void bgm_stream_pause() { spu2::stream_pause(); }
void bgm_stream_resume() { spu2::stream_resume(); }

}  // namespace kzqx_sound
