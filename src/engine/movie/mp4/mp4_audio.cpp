#include "engine/movie/mp4/mp4_audio.h"

#include <algorithm>

void mp4_audio_take(mp4_audio_reader* r, const int16_t* pcm, size_t frames, int64_t time,
                    std::vector<int16_t>* samples) {
    const int channels = r->channels;
    if (channels < 1 || !pcm) return;
    size_t skip = 0;
    if (r->skip_target >= 0) {
        if (r->skip_target > time) {
            const uint64_t wanted = uint64_t(r->skip_target - time) * uint64_t(std::max(r->rate, 0)) / 10000000u;
            skip = size_t(std::min<uint64_t>(frames, wanted));
            if (skip < frames) r->skip_target = -1;  // the target lies inside this sample
        } else {
            r->skip_target = -1;
        }
    }
    pcm += skip * size_t(channels);
    frames -= skip;
    if (channels <= 2) {
        samples->insert(samples->end(), pcm, pcm + frames * size_t(channels));
        return;
    }
    // Front left and right with the centre at -3 dB in both, turned down so the sum stays in range.
    const auto clamp16 = [](float v) { return int16_t(std::clamp(v, -32768.0f, 32767.0f)); };
    samples->reserve(samples->size() + 2 * frames);
    for (size_t i = 0; i < frames; ++i) {
        const int16_t* f = pcm + i * size_t(channels);
        samples->push_back(clamp16((f[0] + 0.7071f * f[2]) * 0.6f));
        samples->push_back(clamp16((f[1] + 0.7071f * f[2]) * 0.6f));
    }
}
