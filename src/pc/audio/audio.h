// The audio output: the audio thread that opens kernel streaming or a WASAPI shared stream by
// the [Audio] settings, reopens it when the settings or the default device change
// or the device is lost, and renders on without a device when none opens, so the game's sound
// time never stands still.
#pragma once

#include "pc/audio/audio_watch.h"

struct IMMDeviceEnumerator;

void audio_start();
void audio_stop();

// Whether the audio thread runs (it renders, or watches the output's render thread).
bool audio_thread_running();

// Opens an output as the audio thread does (without its kernel-streaming ban) and closes it.
int audio_open_output(IMMDeviceEnumerator* enumerator);
void audio_close_output(int kind);

// The render function kernel streaming calls with the counter time.
void audio_ks_render_callback(void* user, float* out, int count, double seconds);
