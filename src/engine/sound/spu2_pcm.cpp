// The PCM side stream: plain sample streams (movie sound, music files) at their own rates,
// pushed into a ring of about two seconds and added to the 48 kHz mix with Catmull-Rom rate
// conversion, a fade-in, core 1's master volume and the music volume.
#include <algorithm>
#include <new>

#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

// Core 1's master volume register as a gain: a raw value with bit 15 set is a sweep, which the
// stream plays at full level.
float master_gain(uint16_t raw) {
    if (raw & 0x8000) return 1.0f;
    return float(int16_t(uint16_t(raw << 1))) / 32768.0f;
}

template <typename Sample, typename Convert>
int push(const Sample* samples, int frames, Convert convert) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    PcmSideStream& p = s.pcm;
    if (!p.open || frames <= 0 || !samples) return 0;
    const int take = std::min(frames, p.capacity - p.waiting);
    for (int i = 0; i < take; ++i) {
        const int at = (p.read + p.waiting + i) % p.capacity;
        float left, right;
        if (p.channels >= 2) {
            left = convert(samples[2 * i]);
            right = convert(samples[2 * i + 1]);
        } else {
            left = right = convert(samples[i]);
        }
        p.ring[2 * size_t(at)] = left;
        p.ring[2 * size_t(at) + 1] = right;
    }
    p.waiting += take;
    return take;
}

}  // namespace

void pcm_stream_open(int rate, int channels) {
    ads_stream_stop();
    if (rate <= 0) rate = 48000;
    PcmSideStream fresh;
    fresh.rate = rate;
    fresh.channels = channels < 2 ? 1 : 2;
    fresh.capacity = 2 * rate + 4096;
    fresh.ring.assign(2 * size_t(fresh.capacity), 0.0f);  // outside the lock: the audio thread keeps mixing
    fresh.open = true;
    state& s = get_state();
    std::lock_guard lock(s.lock);
    std::swap(s.pcm, fresh);
}

int pcm_stream_push(const int16_t* samples, int frames) {
    return push(samples, frames, [](int16_t v) { return float(v) / 32768.0f; });
}

int pcm_stream_push_float(const float* samples, int frames) {
    return push(samples, frames, [](float v) { return v; });
}

void pcm_stream_start() {
    std::lock_guard lock(get_state().lock);
    if (get_state().pcm.open) get_state().pcm.started = true;
}

void pcm_stream_pause(bool paused) {
    std::lock_guard lock(get_state().lock);
    get_state().pcm.paused = paused;
}

void pcm_stream_end() {
    std::lock_guard lock(get_state().lock);
    get_state().pcm.draining = true;
}

void pcm_stream_close() {
    PcmSideStream closed;
    {
        std::lock_guard lock(get_state().lock);
        std::swap(get_state().pcm, closed);
    }
    // The old ring is freed here, outside the lock.
}

int pcm_stream_waiting() {
    std::lock_guard lock(get_state().lock);
    const PcmSideStream& p = get_state().pcm;
    return p.open ? p.waiting : 0;
}

int64_t pcm_stream_played_us() {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    const PcmSideStream& p = s.pcm;
    if (!p.open || !p.started) return -1;
    const int64_t played = int64_t(p.consumed * 1000000 / uint64_t(p.rate)) - int64_t(s.output_delay) * 1000000 / 48000;
    return std::max<int64_t>(played, 0);
}

void pcm_stream_mix(float* destination, int frames) {
    state& s = get_state();
    PcmSideStream& p = s.pcm;
    if (!p.open || !p.started || p.paused || p.waiting == 0) return;
    const int m = std::clamp(int(s.music_volume), -32768, 32767);
    const float g = float(m) / 32768.0f;
    float gain[2] = {g, g};
    if (core_registers* r = registers()) {
        gain[0] = master_gain(r->cores[1].master_left_raw) * g;
        gain[1] = master_gain(r->cores[1].master_right_raw) * g;
    }
    const double step = double(p.rate) / 48000.0;
    const float* ring = p.ring.data();
    for (int i = 0; i < frames; ++i) {
        const int w = p.waiting;
        if (w == 0 || (w < 3 && !p.draining)) break;  // a short stream stops adding until refilled
        const float fade =
            p.consumed >= p.fade_in ? 1.0f : float((double(p.consumed) + p.fraction) / double(p.fade_in));
        const float t = float(p.fraction);
        const int i1 = p.read, i2 = (p.read + (w > 1 ? 1 : 0)) % p.capacity,
                  i3 = (p.read + std::min(w - 1, 2)) % p.capacity;
        for (int c = 0; c < 2; ++c) {
            const float p0 = p.previous[c], p1 = ring[2 * i1 + c], p2 = ring[2 * i2 + c], p3 = ring[2 * i3 + c];
            const float v = p1 + 0.5f * t *
                                     (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
            destination[2 * i + c] += v * gain[c] * fade;
        }
        p.fraction += step;
        while (p.fraction >= 1.0 && p.waiting > 0) {
            p.previous[0] = ring[2 * p.read];
            p.previous[1] = ring[2 * p.read + 1];
            p.fraction -= 1.0;
            p.read = (p.read + 1) % p.capacity;
            --p.waiting;
            ++p.consumed;
        }
    }
}

void mix_music_stream(float* destination, int frames) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    if (s.music_feeder_running && frames > 0) pcm_stream_mix(destination, frames);
}

}  // namespace spu2
