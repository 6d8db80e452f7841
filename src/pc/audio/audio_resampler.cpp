// Catmull-Rom between the two middle frames of a four-frame history that carries over between
// calls, so the output is continuous across blocks. A 48 kHz device is a plain pass-through.
#include "pc/audio/audio_resampler.h"

// Turns a 48 kHz source into output at the device's rate, pulling just the input each block needs.
// A run first counts the input frames, fetches them in one source call, then interpolates while
// shifting them into the history. Position and history carry over to the next run, so calls on one
// resampler must follow each other; a reset clears both.
void audio_resampler_reset(AudioResampler& r, int rate) {
    r.rate = rate > 0 ? rate : 48000;
    r.step = 48000.0 / r.rate;
    r.position = 0.0;
    for (auto& frame : r.history) frame[0] = frame[1] = 0.0f;
    r.input.assign(2 * size_t(kAudioMaxBlock), 0.0f);
}

void audio_resampler_run(AudioResampler& r, float* out, int count, double time, audio_source_fn source,
                         void* context) {
    if (count <= 0) return;
    if (r.input.empty()) audio_resampler_reset(r, r.rate);
    if (r.rate == 48000) {
        while (count > 0) {
            const int n = count < kAudioMaxBlock ? count : kAudioMaxBlock;
            source(out, n, time, context);
            out += 2 * n;
            time += n / 48000.0;
            count -= n;
        }
        return;
    }
    // Keep one call's input within the input buffer.
    const int most = int((kAudioMaxBlock - 2) / r.step);
    // At 96000 the step is 0.5 and most is 32764, which uses about 16382 input frames; the two
    // spare frames cover the carried position.
    while (count > most) {
        audio_resampler_run(r, out, most, time, source, context);
        out += 2 * most;
        time += double(most) / r.rate;
        count -= most;
    }
    // Repeats the additions of the loop below, so the count matches the frames it reads; changing
    // one alone could read past the input. With step 0.5 from position 0, three outputs need one
    // frame.
    int needed = 0;
    double p = r.position;
    for (int i = 0; i < count; ++i) {
        p += r.step;
        while (p >= 1.0) p -= 1.0, ++needed;
    }
    if (needed > 0) source(r.input.data(), needed, time, context);
    const float* next = r.input.data();
    float(*h)[2] = r.history;
    for (int i = 0; i < count; ++i) {
        const float t = float(r.position);
        for (int c = 0; c < 2; ++c) {
            const float p0 = h[0][c], p1 = h[1][c], p2 = h[2][c], p3 = h[3][c];
            out[2 * i + c] = (((-0.5f * p0 + 1.5f * p1 - 1.5f * p2 + 0.5f * p3) * t +
                               (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t +
                              (0.5f * p2 - 0.5f * p0)) * t +
                             p1;
        }
        r.position += r.step;
        while (r.position >= 1.0) {
            r.position -= 1.0;
            for (int k = 0; k < 3; ++k) h[k][0] = h[k + 1][0], h[k][1] = h[k + 1][1];
            h[3][0] = next[0];
            h[3][1] = next[1];
            next += 2;
        }
    }
}
