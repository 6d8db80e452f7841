/*
 * Collects the hand-off's frame timings and logs means and maxima once enough frames are counted.
 * The executing thread leaves a frame's figures through executed(), and count() takes them up once
 * on the game thread after that frame is done, feeds the performance monitor and triggers the log
 * line.
 */
#include "engine/rvg/record/rvg_frame_stats.h"

#include <algorithm>
#include <cstdlib>

#include "base/log/log.h"
#include "engine/rvg/record/rvg_services.h"

// "120" gives 120; "0", "-5" and "120x" give 600.
int rvg_stats_interval(const char* value) {
    if (!value || !*value) return 600;
    char* end = nullptr;
    long n = std::strtol(value, &end, 10);
    return *end == '\0' && n > 0 && n <= 0x7FFFFFFF ? int(n) : 600;
}

double RvgCycleClock::toMs(uint64_t cycles, uint64_t counter_now, uint64_t tsc_now, double counter_frequency) {
    if (!noted_) {
        noted_ = true;
        counter_ = counter_now;
        tsc_ = tsc_now;
        return -1.0;
    }
    double since_ms = double(counter_now - counter_) * 1000.0 / counter_frequency;
    if (since_ms < 200.0 || tsc_now <= tsc_) return -1.0;
    // The starting pair is never moved, so the rate is averaged over an ever longer span. With
    // 1000 ms and 3,000,000,000 ticks passed, 6,000,000 cycles are 2 ms.
    return double(cycles) * since_ms / double(tsc_now - tsc_);
}

void RvgFrameStats::recorded(double ms, bool warm_up) {
    if (!warm_up) record_.add(ms);
}

void RvgFrameStats::kicked(double interval_ms, bool warm_up) {
    if (!warm_up && !kicked_warm_up_) frame_.add(interval_ms);
    kicked_warm_up_ = warm_up;
}

void RvgFrameStats::presented(double ms) { present_.add(ms); }

void RvgFrameStats::addGpu(double ms) {
    gpu_.add(ms);
    ++gpu_samples_;
}

void RvgFrameStats::executed(double execute_ms, double cpu_ms, double readback_wait_ms, bool warm_up) {
    // Takes the larger estimate: 10 ms executing with 7 ms of CPU and 4 ms of readback waits gives
    // max(3, 4) = 4. With the CPU time unknown, the readback waits alone decide.
    double blocked = std::max({cpu_ms >= 0.0 ? execute_ms - cpu_ms : 0.0, readback_wait_ms, 0.0});
    execute_ms_ = execute_ms;
    blocked_ms_ = std::min(blocked, execute_ms);
    warm_up_ = warm_up;
    uncounted_ = true;
}

void RvgFrameStats::count(double wait_ms, bool waited) {
    if (!uncounted_) return;
    uncounted_ = false;
    if (!warm_up_) {
        ++frames_;
        execute_.add(execute_ms_);
    }
    // If the game ran alongside, only its wait cost it time, so the blocked share is capped at
    // that wait.
    if (waited) {
        perf_add_time(2, wait_ms);
        perf_add_time(3, std::min(blocked_ms_, wait_ms));
        perf_add_exec_thread(execute_ms_);
    } else {
        perf_add_time(2, execute_ms_);
        perf_add_time(3, blocked_ms_);
    }
    if (interval_ == 0) interval_ = rvg_stats_interval(std::getenv("KZ8PC_RVG_STATS"));
    if (warm_up_ || frames_ < interval_) return;
    // Frame and GPU means use their own sample counts, as some frames give no interval or GPU
    // result.
    double n = frames_;
    log_printf("rvg time (ms, mean / max over %d frames): frame %.2f / %.2f, record %.2f / %.2f, execute %.2f / %.2f, "
               "present %.2f / %.2f, GPU %.2f / %.2f",
               frames_, frame_.n > 0 ? frame_.sum / frame_.n : 0.0, frame_.max, record_.sum / n, record_.max, execute_.sum / n, execute_.max,
               present_.sum / n, present_.max, gpu_samples_ ? gpu_.sum / gpu_samples_ : 0.0, gpu_.max);
    reset();
}

// Leaves interval_ alone, so the environment is read only once.
void RvgFrameStats::reset() {
    frame_ = record_ = execute_ = present_ = gpu_ = Figure{};
    frames_ = gpu_samples_ = 0;
}
