/*
 * Turns times into frame counts for the shared stream by plain arithmetic, keeping no state.
 */
#include "pc/audio/audio_wasapi_rules.h"

#include <algorithm>
#include <cmath>

uint32_t audio_wasapi_low_latency_period(int rate, double ms, uint32_t fundamental, uint32_t minimum,
                                         uint32_t maximum) {
    const uint64_t want = uint64_t(std::ceil(double(rate) * ms / 1000.0));
    // At 48000 Hz, 3 ms is 144 frames; a fundamental period of 128 makes that 256.
    uint64_t p = (want + fundamental - 1) / fundamental * fundamental;
    p = std::max<uint64_t>(p, minimum);
    p = std::min<uint64_t>(p, maximum);
    return uint32_t(p);
}

uint32_t audio_wasapi_default_period(int rate, int64_t period_100ns) {
    // 48000 Hz and 100000 units give 480 frames.
    return uint32_t(int64_t(rate) * period_100ns / 10000000);
}
