// The audio output: the audio thread that opens kernel streaming or a WASAPI shared stream by
// the [Audio] settings, reopens it when the settings or the default device change
// or the device is lost, and renders on without a device when none opens, so the game's sound
// time never stands still.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct IMMDeviceEnumerator;

void audio_start();
void audio_stop();

// 0 none, 1 kernel streaming, 2 WASAPI.
int audio_output_kind();
double audio_output_latency_ms();
bool audio_ks_required_failed();
bool audio_ks_exclusive();
// The settings menu's status line for the audio output (translated); the snprintf result.
int audio_status_text(char* buffer, size_t size);
// Logs the scheduling-delay report.
void audio_timing_report();
// Whether the audio thread runs (it renders, or watches the output's render thread).
bool audio_thread_running();

int audio_open_output(IMMDeviceEnumerator* enumerator);
void audio_close_output(int kind);
void audio_set_output_state(int kind, double latency_ms);

// Raises the [Audio] Buffer by 0.5 ms after a crackle of n underruns; false when it is at its
// largest already.
bool audio_raise_buffer(unsigned n);
// The render function kernel streaming calls with the counter time.
void audio_ks_render_callback(void* user, float* out, int count, double seconds);
