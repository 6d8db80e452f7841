// The streamed music front. Play, stop and the volume calls come from game threads (the music
// source lock serialises them); the update runs on the sound thread; the status and the volume
// state are shared under the interrupt lock. The reader and feeder threads only read the source
// through the callback below, and every start or stop ends them before the source changes.
#include "game/sound/bgm_stream.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/sound/spu2.h"
#include "files/game/game_file.h"
#include "files/settings/settings.h"
#include "kernel/kernel.h"

namespace kzqx_sound {
namespace {

constexpr uint32_t kSectorBytes = 2048;

struct StreamSource {
    bool file = false;
    int handle = -1;
    uint64_t start = 0;
    uint32_t length = 0;
};

// An .mp3 decoded through Media Foundation, one at a time. The feeder thread opens and reads it
// through the callbacks below; every start or stop ends that thread before the decoder goes.
struct Mp3Decoder {
    mp4_audio_reader reader;
    media_foundation_scope thread;  // the feeder thread's: started by the open, stopped as it ends
    wchar_t path[1024] = {};
    std::string name;
    uint32_t probeRate = 0;
    uint32_t probeFrames = 0;
    std::vector<int16_t> samples;
    size_t cursor = 0;  // in samples
};

struct FrontState {
    StreamSource source;
    std::unique_ptr<Mp3Decoder> decoder;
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

void freeDecoder(FrontState& f) {
    if (f.decoder) mp4_audio_close(&f.decoder->reader);
    f.decoder.reset();
}

int32_t decoderChannels(const Mp3Decoder& d) {
    return d.reader.channels > 2 ? 2 : d.reader.channels;
}

// Opened on the feeder thread, which needs Media Foundation of its own.
int decoderInfo(void* context, int32_t* rate, int32_t* channels, uint64_t* frames) {
    auto* d = static_cast<Mp3Decoder*>(context);
    media_foundation_start(&d->thread);
    if (!d->thread.available || !mp4_open_audio(&d->reader, d->path, d->name.c_str())) return 0;
    *rate = d->reader.rate;
    *channels = decoderChannels(*d);
    // The probe counted frames at the file's own rate; the reader may deliver another.
    *frames = d->probeRate ? uint64_t(d->probeFrames) * uint64_t(d->reader.rate) / d->probeRate : 0;
    return 1;
}

// The reader and COM given back on the feeder's thread before it ends, not by the thread's exit.
void decoderDone(void* context) {
    auto* d = static_cast<Mp3Decoder*>(context);
    mp4_audio_close(&d->reader);
    media_foundation_stop(&d->thread);
}

int decoderRead(void* context, float* destination, int maximumFrames) {
    auto* d = static_cast<Mp3Decoder*>(context);
    const size_t channels = size_t(decoderChannels(*d));
    if (channels == 0) return 0;
    int given = 0;
    while (given < maximumFrames) {
        if (d->cursor >= d->samples.size()) {
            d->samples.clear();
            d->cursor = 0;
            if (!mp4_read_audio(&d->reader, &d->samples)) break;
            continue;
        }
        const size_t available = (d->samples.size() - d->cursor) / channels;
        if (available == 0) {
            d->cursor = d->samples.size();  // a part frame at the end of a sample
            continue;
        }
        const size_t n = std::min(available, size_t(maximumFrames - given));
        for (size_t i = 0; i < n * channels; ++i) {
            destination[size_t(given) * channels + i] = float(d->samples[d->cursor + i]) / 32768.0f;
        }
        d->cursor += n * channels;
        given += int(n);
    }
    return given;
}

int decoderRewind(void* context) {
    auto* d = static_cast<Mp3Decoder*>(context);
    d->samples.clear();
    d->cursor = 0;
    return mp4_audio_seek(&d->reader, 0) ? 1 : 0;
}

int decoderSeek(void* context, uint64_t frame) {
    auto* d = static_cast<Mp3Decoder*>(context);
    d->samples.clear();
    d->cursor = 0;
    if (d->reader.rate <= 0) return 0;
    return mp4_audio_seek(&d->reader, int64_t(frame * 10000000u / uint64_t(d->reader.rate))) ? 1 : 0;
}

// Starts an .mp3 game file through Media Foundation and the music feeder; false when it cannot.
bool startDecoder(FrontState& f, const char* path, const spu2::BgmFileInfo& info, bool loop,
                  const spu2::StartOptions* options) {
    if (!media_foundation_thread_ready()) return false;
    auto d = std::make_unique<Mp3Decoder>();
    if (game_file_host_path_wide(path, d->path, int(sizeof d->path / sizeof d->path[0])) != 0) return false;
    d->name = path;
    d->probeRate = info.rate;
    d->probeFrames = info.frames;
    f.decoder = std::move(d);
    const spu2::DecodedSource source{f.decoder.get(), 0, 0, 0, decoderRead, decoderRewind, decoderInfo, decoderSeek,
                                        decoderDone};
    if (spu2::bgm_stream_start_pcm(&source, loop, options) != 0) {
        freeDecoder(f);
        return false;
    }
    return true;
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
    freeDecoder(front());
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
    freeDecoder(f);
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
    const bool mp3 = path && probed && info.kind == spu2::kBgmMp3;
    if (spu2::bgm_stream_start_ads(readSource, &f.source, loop, fade ? &options : nullptr) != 0 &&
        !(mp3 && startDecoder(f, path, info, loop, fade ? &options : nullptr))) {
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
