// The WASAPI shared-mode output: an event-driven stream on the default render endpoint in the
// engine's mix format, filled from the resampler by a render thread of its own.
#pragma once

#include <atomic>
#include <cstdint>

struct IMMDeviceEnumerator;
struct tWAVEFORMATEX;

bool audio_wasapi_open(IMMDeviceEnumerator* enumerator, double period_ms);
void audio_wasapi_close();
bool audio_wasapi_format_ok(const tWAVEFORMATEX* format);
bool audio_wasapi_lost();
double audio_wasapi_latency_ms();

