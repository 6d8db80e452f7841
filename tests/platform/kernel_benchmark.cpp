// What a hand-over between two game threads costs, and how evenly the timer thread raises
// the vertical blank.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched_internal.h"

namespace {

// Rounds each thread plays per benchmark iteration; both loops must run the same number, or one
// thread is left waiting.
constexpr int ROUND_TRIPS = 2000;
int g_ping, g_pong;

// Signals before it waits, the reverse of ponger. Both semaphores start at 0, so if both threads
// waited first, neither could go on.
void pinger(void*) {
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        kernel_signal_sema(g_pong);
        kernel_wait_sema(g_ping);
    }
}

void ponger(void*) {
    for (int i = 0; i < ROUND_TRIPS; ++i) {
        kernel_wait_sema(g_pong);
        kernel_signal_sema(g_ping);
    }
}

// Two threads of equal priority: every wait hands the processor to the other one.
void BM_SemaphorePingPong(benchmark::State& state) {
    g_ping = sched_create_sema(0, 0);
    g_pong = sched_create_sema(0, 0);
    int a = sched_create_thread(pinger, 10, 0);
    int b = sched_create_thread(ponger, 10, 0);
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        sched_start_thread(b, nullptr);  // waits on its semaphore first
        sched_start_thread(a, nullptr);
        sched_wait_idle(60);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A round trip is two hand-overs, one each way: 2000 rounds make 4000 per iteration, so 0.02 s
    // for one iteration would give 5 us each.
    double handovers = double(state.iterations()) * ROUND_TRIPS * 2;
    state.counters["us_per_handover"] = seconds / handovers * 1e6;
    sched_delete_thread(a);
    sched_delete_thread(b);
    sched_delete_sema(g_ping);
    sched_delete_sema(g_pong);
}
// CPU time is taken for the whole process, since the work runs on the game threads while the
// benchmark's own thread waits.
BENCHMARK(BM_SemaphorePingPong)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

std::vector<double> g_blank_times;

// Stops at the reserved capacity, so push_back never reallocates inside the handler; later blanks
// are dropped.
int record_blank(int) {
    if (g_blank_times.size() < g_blank_times.capacity()) g_blank_times.push_back(clock_seconds());
    return 0;
}

// Ten seconds of real blanks: the mean period and how far single blanks stray from it.
void BM_VerticalBlank10s(benchmark::State& state) {
    timer_thread_start();
    // Must come before the handler is added: with no capacity, record_blank would store nothing.
    g_blank_times.reserve(1000);
    for (auto _ : state) {
        int handler = kernel_add_intc_handler(2, record_blank, 1);
        kernel_enable_intc(2);
        std::this_thread::sleep_for(std::chrono::seconds(10));
        kernel_disable_intc(2);
        kernel_remove_intc_handler(2, handler);
    }
    std::vector<double> periods;
    for (size_t i = 1; i < g_blank_times.size(); ++i) periods.push_back(g_blank_times[i] - g_blank_times[i - 1]);
    double mean = 0, square = 0, worst = 0;
    for (double p : periods) mean += p;
    mean /= double(periods.size());
    for (double p : periods) {
        // Strays are measured from the nominal period, not the mean, so a steady 1 ms excess still
        // shows as 1000 us of jitter.
        square += (p - vblank_period()) * (p - vblank_period());
        worst = std::max(worst, std::fabs(p - vblank_period()));
    }
    state.counters["blanks"] = double(g_blank_times.size());
    state.counters["period_ms"] = mean * 1e3;
    state.counters["jitter_rms_us"] = std::sqrt(square / double(periods.size())) * 1e6;
    state.counters["jitter_max_us"] = worst * 1e6;
}
BENCHMARK(BM_VerticalBlank10s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
