// The blank count, the ring of blank times and the clock's source, shared by the clock and
// the timer thread with what drives them in tests.
#pragma once

#include <atomic>
#include <cstdint>

struct vblank_state {
    std::atomic<uint64_t> blank_count{0};
    std::atomic<double> last_blank_time{0};
    std::atomic<double> ring[32];
    // Null: the performance counter.
    std::atomic<double (*)()> clock_source{nullptr};
};

vblank_state& vblank_get();
