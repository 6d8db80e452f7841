// Fuzz target: the data-range list a kernel-streaming pin's driver answers with.
#include <cstddef>
#include <cstdint>

#include "pc/audio/audio_ks_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<AudioKsDataRange> ranges = audio_ks_ranges(data, size);
    // Every kept range accepts some kind of sample, and a list never holds more than 512 items.
    if (ranges.size() > 512) __builtin_trap();
    for (const AudioKsDataRange& r : ranges) {
        if (!r.pcm && !r.is_float) __builtin_trap();
    }
    audio_ks_formats(ranges);
    return 0;
}
