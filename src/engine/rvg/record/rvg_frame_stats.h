// Frame-timing statistics of the hand-off: sums and maxima of the kick interval, record,
// execute, present and GPU times, logged every N counted frames. A warm-up frame (drawn off
// screen behind a loading picture) is part of the loading, not a shown frame: its record and
// execute times, its kick interval and the next frame's (which spans the warm-up's execution)
// are left out.
#pragma once

#include <cstdint>

// The logging interval from KZ8PC_RVG_STATS: its integer value when above 0, else 600.
int rvg_stats_interval(const char* value);

// Thread cycles to milliseconds, calibrated against the performance counter: no answer (-1)
// on the first call, nor until 200 ms have passed since it, nor when the time-stamp counter has
// not moved on.
class RvgCycleClock {
public:
    double toMs(uint64_t cycles, uint64_t counter_now, uint64_t tsc_now, double counter_frequency);

private:
    bool noted_ = false;
    uint64_t counter_ = 0, tsc_ = 0;
};

class RvgFrameStats {
public:
    void recorded(double ms, bool warm_up);
    void kicked(double interval_ms, bool warm_up);
    void presented(double ms);
    void addGpu(double ms);
    // On the thread that executed the frame; cpu_ms below 0 when unknown.
    void executed(double execute_ms, double cpu_ms, double readback_wait_ms, bool warm_up);
    // On the game thread: counts an executed frame once and feeds the performance monitor.
    void count(double wait_ms, bool waited);

    int counted() const { return frames_; }

private:
    struct Figure {
        double sum = 0.0, max = 0.0;
        int n = 0;
        void add(double v) {
            sum += v;
            ++n;
            if (v > max) max = v;
        }
    };
    void reset();

    Figure frame_, record_, execute_, present_, gpu_;
    int frames_ = 0, gpu_samples_ = 0, interval_ = 0;
    double execute_ms_ = 0.0, blocked_ms_ = 0.0;
    bool uncounted_ = false, warm_up_ = false, kicked_warm_up_ = false;
};
