// Kernel streaming: the mix written straight into the audio driver's pin behind the default
// render device, bypassing the Windows audio engine, from a render thread of its own. Its log
// lines begin "audio_ks: " and go to the sink the audio thread gives.
#pragma once

#include <cstddef>
#include <cstdint>

// What an open stream is, for the audio thread's log line and status.
struct AudioKsInfo {
    char device[128];
    int32_t rate, channels, bits;
    uint8_t is_float, wavert;
    int32_t period_frames, buffer_frames;
    double latency_ms;
    int32_t instances;  // 0 not reported, 1 this program's alone, more shared
};

// count stereo float frames for the counter time in seconds.
using audio_ks_render_fn = void (*)(void* user, float* out, int count, double seconds);

// Opens the default device's pin with a period of period_ms and starts the stream; false (with
// its reasons logged) when kernel streaming is not possible.
bool audio_ks_open(audio_ks_render_fn render, void* user, double period_ms, AudioKsInfo* info);
// Stops a running stream, logs why and how long it ran, and closes everything; harmless when
// nothing runs.
void audio_ks_stop();
// What the audio thread polls: the stream failed (it then stops and reopens), its underruns
// since the start, and whether the last start failed on a busy device.
bool audio_ks_failed();
uint32_t audio_ks_underruns();
bool audio_ks_busy();
// The high-resolution counter in seconds, the stream's time base.
double audio_ks_seconds();
void audio_ks_set_log(void (*sink)(const char* line));
// A line when a new 10-second refill timing window was published since the last call.
bool audio_ks_timing(char* line, size_t size);
