// The music feeder: a thread that reads a music file or a decoded source and keeps the PCM side stream
// about a second ahead, looping seamlessly (the next pass follows the last frames in the ring).
// It is the only writer of its fields while it runs; start and stop happen on the caller's
// thread with the thread stopped. It takes the state lock for each push and each state update,
// never while reading the source, so the audio thread never waits for a decoder.
#include <algorithm>
#include <condition_variable>
#include <thread>
#include <vector>

#include <cstring>

#include "engine/sound/spu2_ads.h"
#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

constexpr int kReadFrames = 4096;
constexpr int kPumpRounds = 64;
constexpr uint32_t kHighestMusicRate = 768000;
// The console streams runs of a few KiB: a larger one is a damaged head (and would be read whole).
constexpr uint32_t kLargestMusicInterleave = 0x100000;

struct Feeder {
    std::thread thread;
    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;
    DecodedSource source = {};
    bool decoded = false;
    // A file source: WAV data or a 16-bit .ads body, read in whole blocks.
    BgmReadFn file_read = nullptr;
    void* file_context = nullptr;
    BgmFileInfo info;
    uint32_t byte_position = 0;
    int32_t ads_history[2][2] = {};
    std::vector<uint8_t> file_bytes;
    std::vector<int16_t> pcm16;
    int32_t channels = 2;
    bool opened = false;
    bool loop = false;
    float start_fraction = 0.0f;
    float fade_seconds = 0.0f;
    uint64_t start_frame = 0;
    uint64_t delivered = 0;  // frames since the current pass started
    bool total_known = false;
    bool source_ended = false;
    uint64_t total = 0;
    int32_t rate = 0;
    std::vector<float> buffer;
    size_t cursor = 0;  // floats taken from the buffer
};

Feeder& feeder() {
    static Feeder f;
    return f;
}

// Bytes of one whole step through a file's data: a WAV frame, or an .ads block of all channels.
uint32_t file_block(const Feeder& f) {
    if (f.info.kind == kBgmWav) return f.info.frame_bytes;
    return f.info.ads.interleave * f.info.ads.channels;
}

// Where a piece starts for a start fraction: a decoded source seeks to the frame, when it can;
// a file starts at the whole block nearest below the fraction of its data.
uint64_t music_start_frame(Feeder& f) {
    const float x = f.start_fraction;
    if (!(x > 0.0f && x < 1.0f) || f.total == 0) return 0;
    if (!f.decoded) {
        const uint32_t block = file_block(f);
        if (block == 0 || f.info.data_size == 0) return 0;
        uint32_t at = uint32_t(double(f.info.data_size) * double(x));
        at -= at % block;
        f.byte_position = at;
        return uint64_t(at) * f.total / f.info.data_size;
    }
    const uint64_t frame = uint64_t(double(f.total) * double(x));
    if (frame != 0 && f.source.seek && f.source.seek(f.source.context, frame)) return frame;
    return 0;
}

// The side stream set up for the music (the caller holds the state lock).
void set_up_side_stream(state& s, Feeder& f, std::vector<float>& ring, bool keep_paused) {
    PcmSideStream fresh;
    fresh.rate = f.rate;
    fresh.channels = f.channels < 2 ? 1 : 2;
    fresh.capacity = 2 * f.rate + 4096;
    fresh.ring.swap(ring);
    fresh.open = true;
    fresh.started = true;
    fresh.paused = keep_paused && s.pcm.paused;
    fresh.fade_in = f.fade_seconds > 0.0f ? uint64_t(double(f.fade_seconds) * f.rate) : 0;
    std::swap(s.pcm, fresh);
}

std::vector<float> make_ring(int32_t rate) {
    return std::vector<float>(2 * (2 * size_t(rate) + 4096), 0.0f);
}

// Opened on the feeder thread: a decoded source whose format comes from its info callback.
bool music_open_decoded(Feeder& f) {
    int32_t rate = 0, channels = 0;
    uint64_t frames = 0;
    if (!f.source.info(f.source.context, &rate, &channels, &frames) || rate < 1 || channels < 1 || channels > 2) {
        return false;
    }
    f.rate = rate;
    f.channels = channels;
    f.total = frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : frames;
    f.start_frame = music_start_frame(f);
    std::vector<float> ring = make_ring(rate);
    state& s = get_state();
    std::lock_guard lock(s.lock);
    set_up_side_stream(s, f, ring, true);
    s.music_rate = uint32_t(rate);
    s.music_total = f.total;
    s.music_start_frame = f.start_frame;
    f.opened = true;
    return true;
}

// Whole blocks of the file converted to floats: 0 at the end, negative after a read error.
int music_fill_file(Feeder& f) {
    const uint32_t block = file_block(f);
    f.buffer.clear();
    f.cursor = 0;
    if (block == 0 || f.byte_position > f.info.data_size || f.info.data_size - f.byte_position < block) return 0;
    const uint32_t blocks_left = (f.info.data_size - f.byte_position) / block;
    const uint32_t want = std::min(std::max(block, 65536 / block * block), blocks_left * block);
    const uint64_t at = uint64_t(f.info.data_offset) + f.byte_position;
    if (at > 0xFFFFFFFFu) return 0;
    f.file_bytes.resize(want);
    const int got = f.file_read(f.file_context, uint32_t(at), f.file_bytes.data(), want);
    if (got < 0) return got;
    if (got == 0 || uint32_t(got) < block) {
        f.info.data_size = f.byte_position;  // the data ends here
        return 0;
    }
    const uint32_t whole = std::min<uint32_t>(uint32_t(got), want) / block * block;
    f.byte_position += whole;
    if (f.info.kind == kBgmWav) {
        wav_samples_to_float(f.info, f.file_bytes.data(), whole / block, f.buffer);
    } else {
        f.pcm16.clear();
        ads_decode_to_pcm16(f.info.ads, f.file_bytes.data(), whole, f.ads_history, f.pcm16);
        f.buffer.reserve(f.pcm16.size());
        for (const int16_t v : f.pcm16) f.buffer.push_back(float(v) / 32768.0f);
    }
    return int(f.buffer.size() / size_t(f.channels));
}

// Frames of floats in the buffer: 0 at the end, negative after a read error.
int music_fill(Feeder& f) {
    if (!f.decoded) return music_fill_file(f);
    f.buffer.resize(size_t(kReadFrames) * size_t(f.channels));
    const int n = f.source.read(f.source.context, f.buffer.data(), kReadFrames);
    f.buffer.resize(n > 0 ? size_t(std::min(n, kReadFrames)) * size_t(f.channels) : 0);
    f.cursor = 0;
    return n > kReadFrames ? kReadFrames : n;
}

// True: call again later; false: the source has finished.
bool music_pump(Feeder& f) {
    state& s = get_state();
    for (int round = 0; round < kPumpRounds; ++round) {
        if (f.cursor < f.buffer.size()) {
            const int offered = int((f.buffer.size() - f.cursor) / size_t(f.channels));
            const int taken = pcm_stream_push_float(f.buffer.data() + f.cursor, offered);
            f.cursor += size_t(taken) * size_t(f.channels);
            if (taken < offered) return true;
        }
        f.buffer.clear();
        f.cursor = 0;
        if (f.source_ended) return false;
        {
            std::lock_guard lock(s.lock);
            if (s.pcm.waiting >= f.rate) return true;  // a second ahead is enough
        }
        const int n = music_fill(f);
        if (n > 0) {
            f.delivered += uint64_t(n);
            continue;
        }
        if (!f.total_known && f.delivered > 0) {
            // The first pass began at the start frame: the piece holds those frames too, or the
            // status of a piece started part-way would end early and wrap at the wrong frame.
            std::lock_guard lock(s.lock);
            s.music_total = f.start_frame + f.delivered;
            s.music_ended = !f.loop;
            f.total_known = true;
        }
        if (n == 0 && f.loop && f.delivered > 0) {
            if (!f.decoded) {
                f.byte_position = 0;
                std::memset(f.ads_history, 0, sizeof f.ads_history);
                f.delivered = 0;
                continue;
            }
            if (f.source.rewind && f.source.rewind(f.source.context)) {
                f.delivered = 0;
                continue;
            }
        }
        // The end (a looping source that delivers nothing is not looped for ever).
        {
            std::lock_guard lock(s.lock);
            s.music_ended = true;
        }
        f.source_ended = true;
        pcm_stream_end();  // the last frames play out
        return false;
    }
    return true;
}

void music_feed(Feeder& f) {
    if (!f.opened && !music_open_decoded(f)) return;  // the music stays silent
    std::unique_lock lock(f.mutex);
    while (!f.stop) {
        lock.unlock();
        const bool more = music_pump(f);
        lock.lock();
        if (!more) {
            f.wake.wait(lock, [&f] { return f.stop; });
        } else {
            f.wake.wait_for(lock, std::chrono::milliseconds(10), [&f] { return f.stop; });
        }
    }
}

void music_feeder_thread() {
    Feeder& f = feeder();
    music_feed(f);
    if (f.decoded && f.source.done) f.source.done(f.source.context);
}

}  // namespace

void pcm_feeder_start(bool loop, const StartOptions* options) {
    Feeder& f = feeder();
    f.loop = loop;
    f.stop = false;
    f.start_fraction = options ? options->start_fraction : 0.0f;
    f.fade_seconds = options ? options->fade_in_seconds : 0.0f;
    f.opened = !(f.decoded && f.source.info);
    f.delivered = 0;
    f.total_known = false;
    f.source_ended = false;
    f.buffer.clear();
    f.cursor = 0;
    f.start_frame = 0;
    f.byte_position = 0;
    std::memset(f.ads_history, 0, sizeof f.ads_history);
    std::vector<float> ring;
    if (f.opened) {
        f.start_frame = music_start_frame(f);
        ring = make_ring(f.rate);
    }
    state& s = get_state();
    {
        std::lock_guard lock(s.lock);
        s.pcm = PcmSideStream();
        if (f.opened) set_up_side_stream(s, f, ring, false);
        s.music_feeder_running = true;
        s.music_on_side_stream = true;
        s.music_loop = loop;
        s.music_ended = false;
        s.music_rate = uint32_t(f.rate);
        s.music_total = f.total;
        s.music_start_frame = f.start_frame;
    }
    f.thread = std::thread(music_feeder_thread);
}

void pcm_feeder_stop() {
    Feeder& f = feeder();
    {
        std::lock_guard lock(f.mutex);
        f.stop = true;
    }
    f.wake.notify_all();
    if (f.thread.joinable() && f.thread.get_id() != std::this_thread::get_id()) f.thread.join();
    state& s = get_state();
    std::lock_guard lock(s.lock);
    if (s.music_feeder_running) {
        s.music_consumed_at_stop = s.pcm.consumed;
        s.music_feeder_running = false;
        s.pcm = PcmSideStream();
    }
}

int bgm_stream_start_pcm(const DecodedSource* source, bool loop, const StartOptions* options) {
    ads_stream_stop();
    if (!source || !source->read) return -1;
    if (!source->info && (source->rate <= 0 || source->channels < 1 || source->channels > 2)) return -1;
    Feeder& f = feeder();
    f.source = *source;
    f.decoded = true;
    f.file_read = nullptr;
    f.file_context = nullptr;
    f.info = BgmFileInfo();
    if (!source->info) {
        f.rate = source->rate;
        f.channels = source->channels;
        f.total = source->frames > 0xFFFFFFFFu ? 0xFFFFFFFFu : source->frames;
    }
    pcm_feeder_start(loop, options);
    return 0;
}

namespace {

// A WAV or 16-bit .ads file with frames in it becomes the feeder's source.
bool music_try_pcm(BgmReadFn read, void* context, bool loop, const StartOptions* options) {
    BgmFileInfo info;
    if (!audio_file_probe(read, context, kUnknownFileSize, &info, true, false)) return false;
    const bool pcm = info.kind == kBgmWav || (info.kind == kBgmAds && info.ads.format == kAdsFormatPcm16);
    // The side stream keeps two seconds at the file's rate: a rate no music uses is a damaged head.
    if (!pcm || info.frames == 0 || info.rate > kHighestMusicRate) return false;
    if (info.kind == kBgmAds && info.ads.interleave > kLargestMusicInterleave) return false;
    Feeder& f = feeder();
    f.source = DecodedSource{};
    f.decoded = false;
    f.file_read = read;
    f.file_context = context;
    f.info = info;
    f.channels = info.channels == 1 ? 1 : 2;
    f.rate = int32_t(info.rate);
    f.total = info.frames;
    pcm_feeder_start(loop, options);
    return true;
}

}  // namespace

int bgm_stream_start_ads(BgmReadFn read, void* context, bool loop, const StartOptions* options) {
    ads_stream_stop();
    if (!read) return -1;
    if (music_try_pcm(read, context, loop, options)) return 0;
    return ads_stream_start_voices(read, context, loop) ? 0 : -1;
}

void set_music_volume(int volume) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    s.music_volume = uint16_t(volume);
    if (s.regs) stream_voices_volume_locked(s, *s.regs);
}

void music_status(MusicStatus* out) {
    *out = MusicStatus{};
    state& s = get_state();
    bool on_side, loop, ended;
    uint64_t total, consumed, start;
    uint32_t rate;
    {
        std::lock_guard lock(s.lock);
        on_side = s.music_on_side_stream;
        loop = s.music_loop;
        ended = s.music_ended;
        total = s.music_total;
        rate = s.music_rate;
        start = s.music_start_frame;
        consumed = s.music_feeder_running ? s.pcm.consumed : s.music_consumed_at_stop;
    }
    if (!on_side) {
        AdsStatus stream;
        ads_stream().status(&stream);
        out->played_us = stream.played_us;
        out->position = stream.position;
        out->loops = stream.loops;
        out->ended = stream.ended;
        return;
    }
    if (total == 0 || rate == 0) return;
    uint64_t position = consumed + start;
    if (loop) {
        out->loops = uint32_t(position / total);
        position %= total;
    } else if (position >= total) {
        out->ended = ended;
        position = total;
    }
    out->position = uint32_t(position);
    out->played_us = position * 1000000 / rate;
}

}  // namespace spu2
