// Prints the cost of a hand-over between two game threads (semaphore ping-pong) and the
// period and jitter of ten seconds of vertical blanks.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched_internal.h"

namespace {

// Both loops use this count, so each signal answers one wait and neither thread is left blocked.
constexpr int ROUND_TRIPS = 20000;
int g_ping, g_pong;
std::vector<double> g_blank_times;

// Signals before it waits, the mirror of ponger; if both waited first on semaphores that start at
// zero, neither would ever wake.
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

int record_blank(int) {
    // Stays within the reserved capacity, so the handler never reallocates the vector; later
    // blanks are dropped.
    if (g_blank_times.size() < g_blank_times.capacity()) g_blank_times.push_back(clock_seconds());
    return 0;
}

}  // namespace

int main() {
    g_ping = sched_create_sema(0, 0);
    g_pong = sched_create_sema(0, 0);
    auto start = std::chrono::steady_clock::now();
    sched_start_thread(sched_create_thread(ponger, 10, 0), nullptr);
    sched_start_thread(sched_create_thread(pinger, 10, 0), nullptr);
    sched_wait_idle(600);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Each round trip holds two hand-overs, so 0.2 s for 20000 trips prints 5.00 us.
    std::printf("hand-over: %.2f us (%d round trips)\n", seconds / (2.0 * ROUND_TRIPS) * 1e6, ROUND_TRIPS);

    // Must come before the handler is added, since record_blank stores nothing without capacity.
    g_blank_times.reserve(1000);
    timer_thread_start();
    kernel_add_intc_handler(2, record_blank, 1);
    kernel_enable_intc(2);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    kernel_disable_intc(2);
    sched_interrupt_lock_take();  // a batch of handlers already under way ends first
    sched_interrupt_lock_release();
    std::vector<double> times = g_blank_times;
    double mean = (times.back() - times.front()) / double(times.size() - 1);
    double square = 0, worst = 0;
    for (size_t i = 1; i < times.size(); ++i) {
        // Measured against the nominal vblank_period(), not the mean, so a steady drift also
        // counts as jitter.
        double error = times[i] - times[i - 1] - vblank_period();
        square += error * error;
        worst = std::max(worst, std::fabs(error));
    }
    std::printf("vertical blank: %zu blanks in 10 s, mean period %.4f ms, jitter %.1f us rms, %.1f us at most\n",
                times.size(), mean * 1e3, std::sqrt(square / double(times.size() - 1)) * 1e6, worst * 1e6);
    // _Exit need not flush stdio, so output sent to a pipe or file could be lost without this.
    std::fflush(stdout);
    std::_Exit(0);  // the timer thread runs until the process ends
}
