// The mix post-processing: no allocation and no lock on the render path; the sound processor
// locks itself inside its calls.
#include "pc/audio/audio_mix.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "base/log/service_hooks.h"
#include "engine/sound/spu2.h"
#include "pc/audio/audio_resampler.h"

// Renders the mix in place block by block: the sound is pulled from the sound processor, filtered,
// limited, optionally written to a WAV file, then scaled by the volume and pause ramps. When the
// device's rate is set, audio_resample reaches audio_render_mix through render_source, as often as
// the resampler needs input. Filter memory, ramps and dump bookkeeping share g_mix, which has no
// lock, so opening, closing or resetting must not overlap a render; just the volume target is
// atomic.
std::atomic<float> audio_output_volume{1.0f};

namespace {

// The WAV header's sizes are 32-bit: stop before they would wrap.
constexpr uint32_t kDumpFrameLimit = (0xFFFFFFFFu - 36) / 4;

struct AudioMixState {
    // The DC blocker's last input and output per channel; they carry over between blocks so that
    // block borders make no step.
    float previous_input[2] = {};
    float dc_output[2] = {};
    float limiter_gain = 1.0f;
    float volume = 1.0f;
    float pause_gain = 1.0f;
    uint32_t limited_frames = 0;
    FILE* dump = nullptr;
    std::string dump_path;
    uint32_t dump_frames = 0;
    uint32_t frames_since_header = 0;
    uint32_t dump_limit = kDumpFrameLimit;
    std::vector<int16_t> dump_buffer;
};

AudioMixState g_mix;
AudioResampler g_resampler;
bool (*g_paused)() = nullptr;

const bool g_pause_hook_listed = service_hook_slot_listed<g_paused>("platform.audio.pauseQuery");

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void put_u16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Needs an open dump. The header is rewritten before the close so its sizes match the frames; path
// and frame count stay readable afterwards.
void dump_stop() {
    audio_dump_header();
    std::fclose(g_mix.dump);
    g_mix.dump = nullptr;
    log_printf("audio: the dump %s holds %u frames (%.2f s)", g_mix.dump_path.c_str(), unsigned(g_mix.dump_frames),
               g_mix.dump_frames / 48000.0);
}

void dump_write(const float* out, int count) {
    // The sum is taken in 64 bits so it cannot wrap. A block that would pass the limit is dropped
    // whole, not split.
    if (uint64_t(g_mix.dump_frames) + uint64_t(count) > g_mix.dump_limit) {
        log_printf("audio: the dump %s is full (4 GiB): dumping stops", g_mix.dump_path.c_str());
        dump_stop();
        return;
    }
    int16_t* d = g_mix.dump_buffer.data();
    // The limiter has left the samples within -1..1, so full scale becomes 32767 or -32767 and
    // fits 16 bits.
    for (int i = 0; i < 2 * count; ++i) d[i] = int16_t(std::nearbyint(out[i] * 32767.0f));
    const size_t written = std::fwrite(d, 4, size_t(count), g_mix.dump);
    // Only frames that reached the file are counted, so the header never claims more.
    g_mix.dump_frames += uint32_t(written);
    g_mix.frames_since_header += uint32_t(written);
    if (written != size_t(count)) {
        log_printf("audio: writing the dump %s failed: dumping stops", g_mix.dump_path.c_str());
        dump_stop();
        return;
    }
    // Refreshing the header about once a second keeps the file playable nearly to its end if the
    // process dies before the dump is closed.
    if (g_mix.frames_since_header > 47999) {
        g_mix.frames_since_header = 0;
        audio_dump_header();
    }
}

void render_source(float* out, int frames, double time, void*) {
    audio_render_mix(out, frames, time);
}

}  // namespace

void audio_set_pause_query(bool (*paused)()) {
    g_paused = paused;
}

uint32_t audio_limited_frames() {
    return g_mix.limited_frames;
}

void audio_render_mix(float* out, int count, double time) {
    if (count <= 0) return;
    AudioMixState& m = g_mix;
    const bool paused = g_paused && g_paused();
    // Blocks are still rendered after a pause begins until the fade has reached 0. From then on
    // filters, volume ramp and dump stand still too.
    if (paused && m.pause_gain <= 0.0f) {
        // Paused and silent: the sound processor's time stands still with the game.
        std::memset(out, 0, sizeof(float) * 2 * size_t(count));
        return;
    }
    spu2::render(out, count, time);
    for (int i = 0; i < 2 * count; ++i) out[i] *= 0.63f;
    spu2::mix_music_stream(out, count);  // music from files is not turned down with the voices

    for (int i = 0; i < count; ++i) {
        float y[2];
        for (int c = 0; c < 2; ++c) {
            const float x = out[2 * i + c];
            // A constant input fades away: 0.5 from rest gives 0.5, then 0.49975, and so on
            // towards 0.
            y[c] = x - m.previous_input[c] + 0.9995f * m.dc_output[c];
            m.dc_output[c] = y[c];
            m.previous_input[c] = x;
        }
        const float peak = std::max(std::fabs(y[0]), std::fabs(y[1]));
        // The louder channel sets one gain for both, which keeps the stereo balance: a peak of 2.0
        // gives 0.5.
        const float target = peak > 1.0f ? 1.0f / peak : 1.0f;
        if (m.limiter_gain > target) {
            m.limiter_gain = target;
        } else {
            // The gain drops at once but recovers with a time constant of about 4800 frames (0.1
            // s). It approaches the target from below, so the output stays within -1..1.
            m.limiter_gain += (target - m.limiter_gain) * 0.000208f;
        }
        // This also counts frames where the gain is still recovering after a peak.
        if (m.limiter_gain < 0.999f) ++m.limited_frames;
        out[2 * i] = y[0] * m.limiter_gain;
        out[2 * i + 1] = y[1] * m.limiter_gain;
    }
    // Taken before the ramps, so the dump holds neither the volume setting nor the pause fade.
    if (m.dump) dump_write(out, count);

    const float volume_target = audio_output_volume.load(std::memory_order_relaxed);
    const float pause_target = paused ? 0.0f : 1.0f;
    // Exact comparison works because both ramps snap onto their targets.
    if (m.volume == 1.0f && volume_target == 1.0f && m.pause_gain == 1.0f && pause_target == 1.0f) return;
    for (int i = 0; i < count; ++i) {
        // Each frame covers 0.5% of the remaining distance: from 1 to 0 it goes 0.995, 0.990025
        // and on, until the snap ends it.
        m.volume += (volume_target - m.volume) * 0.005f;
        if (std::fabs(volume_target - m.volume) < 0.00001f) m.volume = volume_target;
        // 240 frames from one end to the other; the last step lands on the end exactly, not a
        // rounding error short of it.
        constexpr float kPauseStep = 0.004166667f;
        m.pause_gain += std::clamp(pause_target - m.pause_gain, -kPauseStep, kPauseStep);
        if (std::fabs(pause_target - m.pause_gain) < kPauseStep * 0.5f) m.pause_gain = pause_target;
        const float g = m.pause_gain * m.volume;
        out[2 * i] *= g;
        out[2 * i + 1] *= g;
    }
}

void audio_resample(float* out, int count, double time) {
    audio_resampler_run(g_resampler, out, count, time, render_source, nullptr);
}

void audio_resampler_reset(int rate) {
    audio_resampler_reset(g_resampler, rate);
}

int audio_resampler_rate() {
    return g_resampler.rate;
}

void audio_dump_open() {
    const char* path = std::getenv("KZ8PC_AUDIO_DUMP");
    // A path that is unset, empty or too long leaves a running dump as it is.
    if (!path || !*path || std::strlen(path) > 259) return;
    if (g_mix.dump) dump_stop();
    g_mix.dump = std::fopen(path, "wb");
    if (!g_mix.dump) {
        log_printf("audio: cannot write the dump %s", path);
        return;
    }
    g_mix.dump_path = path;
    g_mix.dump_buffer.assign(32768, 0);
    g_mix.dump_frames = 0;
    g_mix.frames_since_header = 0;
    audio_dump_header();
    log_printf("audio: dumping the mix to %s", path);
}

void audio_dump_header() {
    if (!g_mix.dump) return;
    const uint32_t frames = g_mix.dump_frames;
    uint8_t h[44];
    std::memcpy(h, "RIFF", 4);
    // At the default limit of 1073741814 frames this is 4294967292, which still fits.
    put_u32(h + 4, 36 + 4 * frames);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, 2);
    put_u32(h + 24, 48000);
    put_u32(h + 28, 192000);
    put_u16(h + 32, 4);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, 4 * frames);
    std::fseek(g_mix.dump, 0, SEEK_SET);
    std::fwrite(h, 1, sizeof h, g_mix.dump);
    // dump_write appends at the current position, so without this seek the next block would
    // overwrite the first samples.
    std::fseek(g_mix.dump, 0, SEEK_END);
    std::fflush(g_mix.dump);
}

void audio_dump_close() {
    if (g_mix.dump) dump_stop();
}

bool audio_dump_active() {
    return g_mix.dump != nullptr;
}

uint32_t audio_dump_frames() {
    return g_mix.dump_frames;
}

void audio_dump_set_limit_for_test(uint32_t frames) {
    g_mix.dump_limit = frames ? frames : kDumpFrameLimit;
}

void audio_mix_reset_for_test() {
    // Closed first, since replacing g_mix would lose the open file.
    audio_dump_close();
    const uint32_t limit = g_mix.dump_limit;
    g_mix = AudioMixState{};
    g_mix.dump_limit = limit;
    audio_resampler_reset(g_resampler, 48000);
}

void audio_write_device_frames(const float* stereo, int count, uint8_t* device, int channels, int bits,
                               bool is_float) {
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < channels; ++j) {
            float v = channels == 1 ? (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f : j < 2 ? stereo[2 * i + j] : 0.0f;
            v = std::clamp(v, -1.0f, 1.0f);
            if (is_float) {
                std::memcpy(device, &v, 4);
                device += 4;
            } else if (bits == 16) {
                const int16_t s = int16_t(std::nearbyint(v * 32767.0f));
                std::memcpy(device, &s, 2);
                device += 2;
            } else if (bits == 24) {
                // The low three bytes go out lowest first: -1.0 becomes -8388607, stored as 01 00
                // 80 in hex.
                const int32_t s = int32_t(std::nearbyint(v * 8388607.0f));
                device[0] = uint8_t(s);
                device[1] = uint8_t(s >> 8);
                device[2] = uint8_t(s >> 16);
                device += 3;
            } else {
                // Computed in double because float rounds 2147483647 up to 2147483648, which would
                // overflow at 1.0.
                const int32_t s = int32_t(std::nearbyint(double(v) * 2147483647.0));
                std::memcpy(device, &s, 4);
                device += 4;
            }
        }
    }
}
