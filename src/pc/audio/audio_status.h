// What the audio output tells the player and the log about itself: the status line of the
// settings menu's audio-output row and the scheduling-delay report. Portable: the audio thread
// hands in what it knows of the output.
#pragma once

#include <cstddef>
#include <string>

#include "engine/sound/spu2.h"

// The output as the status line needs it: kind 0 none, 1 kernel streaming, 2 WASAPI.
struct AudioOutputState {
    int kind;
    double latency_ms;
    bool ks_exclusive;
    bool ks_required_failed;
};

// The status line, translated; the snprintf result.
int audio_status_format(char* buffer, size_t size, const AudioOutputState& output, const spu2::LatencyStats& stats);
// The scheduling-delay report line (without the log's own prefix handling).
int audio_timing_report_format(char* buffer, size_t size, const spu2::LatencyStats& stats, unsigned limited_frames);
// KZ8PC_AUDIO_TIMING: read on the first call (a decimal value above 0 turns it on, logged once).
bool audio_timing_enabled();
void audio_timing_forget_for_test();

// The notice when the kernel-streaming device is busy, translated: with WASAPI the output goes on
// through it; without, it names the settings menu's key (key_text; empty: the menu by name).
std::string audio_busy_notice_text(bool with_wasapi, const char* key_text);
// Shows that notice for 8 s through the settings menu's notice display.
void audio_busy_notice(bool with_wasapi);
