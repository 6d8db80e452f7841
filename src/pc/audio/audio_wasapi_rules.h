// The shared stream's period rules, without a device: the low-latency period near the Buffer
// setting within the engine's bounds, and the classic path's default period in frames.
#pragma once

#include <cstdint>

// ceil(rate x ms / 1000) frames rounded up to a multiple of the engine's fundamental period,
// then kept within its minimum and maximum. fundamental must not be 0.
uint32_t audio_wasapi_low_latency_period(int rate, double ms, uint32_t fundamental, uint32_t minimum,
                                         uint32_t maximum);
// The engine's default period (100 ns units) in frames, truncated.
uint32_t audio_wasapi_default_period(int rate, int64_t period_100ns);
