// The 4-point cubic resampler from the 48 kHz mix to the output device's rate. It pulls its
// input from a source function so the same code serves the output and its tests.
#pragma once

#include <cstddef>
#include <vector>

using audio_source_fn = void (*)(float* out, int frames, double time, void* context);

struct AudioResampler {
    int rate = 48000;
    double step = 1.0;      // input frames per output frame
    double position = 0.0;  // between the two middle history frames
    float history[4][2] = {};
    std::vector<float> input;  // 16384 stereo frames
};

constexpr int kAudioMaxBlock = 16384;

void audio_resampler_reset(AudioResampler& r, int rate);
// count stereo frames at the device rate; time is the sound clock of the first one.
void audio_resampler_run(AudioResampler& r, float* out, int count, double time, audio_source_fn source,
                         void* context);
