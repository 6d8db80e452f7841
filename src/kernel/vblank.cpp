// The clock, the blank count with the ring of blank times, and the timer thread's loop.
#include <algorithm>
#include <atomic>

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "base/log/log.h"
#include "kernel/sched.h"
#include "kernel/vblank.h"
#include "kernel/vblank_internal.h"
#include "kernel/vblank_os.h"

namespace {

// Keeps the program's clock and runs the timer thread, which sleeps until the earliest of the next
// blank, a thread's delay or an alarm, and then handles what is due. The time of each blank goes
// into a ring of 32 entries, where vblank_tick_at looks up which blank a given time belongs to.
// Without a replacement clock source, time counts from timer_thread_start.
constexpr double PERIOD = 0.016683333333333335;  // 1001/60000 s
constexpr double SPIN_MARGIN = 0.0008;
constexpr double NO_DEADLINE = 1e30;

std::atomic<int64_t> g_clock_base{0};
std::atomic<int64_t> g_clock_frequency{1};
vblank_state g_vblank;
std::atomic<double (*)()>& g_clock_source = g_vblank.clock_source;
std::atomic<uint64_t>& g_blank_count = g_vblank.blank_count;
std::atomic<double>& g_last_blank_time = g_vblank.last_blank_time;
std::atomic<double> (&g_ring)[32] = g_vblank.ring;

void timer_thread_main() {
    timer_os_thread_setup();
    vblank_timer timer;
    vblank_timer_begin(timer, clock_seconds());
    for (;;) {
        double now = clock_seconds();
        double target = vblank_timer_target(timer);
        if (target > now) {
            timer_os_wait(target - now);
            // A wake event can end the wait early, so the pass needs the real time to do only what
            // is due.
            now = clock_seconds();
        }
        vblank_timer_pass(timer, now);
    }
}

void spin_pause() {
#if defined(__i386__) || defined(__x86_64__)
    _mm_pause();
#endif
}

}  // namespace

void timer_thread_start() {
    g_clock_frequency.store(clock_os_frequency());
    g_clock_base.store(clock_os_counter());
    // The clock base and the wake event must be ready before the spawn, since the new thread uses
    // both from its first round.
    timer_os_init();
    if (!timer_os_spawn(timer_thread_main)) fatal_error("could not start the timer thread");
}

double clock_seconds() {
    if (auto source = g_clock_source.load(std::memory_order_relaxed)) return source();
    return double(clock_os_counter() - g_clock_base.load(std::memory_order_relaxed)) /
           double(g_clock_frequency.load(std::memory_order_relaxed));
}

double vblank_period() { return PERIOD; }

uint64_t vblank_tick_count() { return g_blank_count.load(); }

double vblank_last_tick_time() { return g_last_blank_time.load(); }

uint64_t vblank_tick_at(double t, double* time) {
    uint64_t n = g_blank_count.load();
    // Searches the newest 31 blanks: with 40 counted, 40 down to 10. An older time gets blank 9,
    // whether or not it lies before that one too.
    for (uint64_t k = n; k > 0 && k + 31 > n; --k) {
        double at = g_ring[k % 32].load();
        if (t >= at) {
            if (time) *time = at;
            return k;
        }
    }
    if (n <= 31) {
        if (time) *time = 0;
        return 0;
    }
    if (time) *time = g_ring[(n - 31) % 32].load();
    return n - 31;
}

void sleep_until(double t) {
    double now = clock_seconds();
    while (now < t - SPIN_MARGIN) {
        // Sleeps to 0.8 ms before t and spins the rest: 5 ms ahead asks for about 4201
        // microseconds. If the delay is refused, all the remaining time is spun.
        if (sched_delay_thread(int32_t(1 + (t - SPIN_MARGIN - now) * 1e6)) < 0) break;
        now = clock_seconds();
    }
    while (clock_seconds() < t) spin_pause();
}

void vblank_timer_begin(vblank_timer& timer, double now) {
    timer.next_blank_start = now + PERIOD;
    timer.pending_blank_end = NO_DEADLINE;
}

double vblank_timer_target(const vblank_timer& timer) {
    return std::min({timer.pending_blank_end, timer.next_blank_start, sched_earliest_delay(), sched_earliest_alarm()});
}

void vblank_timer_pass(vblank_timer& timer, double now) {
    if (now >= timer.next_blank_start) {
        g_last_blank_time.store(timer.next_blank_start);
        uint64_t count = g_blank_count.load();
        g_ring[(count + 1) % 32].store(timer.next_blank_start);
        // Stored after the ring slot, so a reader that sees the new count also finds its time.
        g_blank_count.store(count + 1);
        sched_raise_interrupt(2);
        // With nothing added, the end is already due, and cause 3 follows cause 2 within this
        // pass.
        timer.pending_blank_end = timer.next_blank_start + 0;
        // Steps from the planned time, so a slightly late pass does not shift later blanks: due at
        // 1.0 and handled at 1.002, the next is at 1.016683. Handled at 1.05, it is at 1.066683.
        timer.next_blank_start += PERIOD;
        // A late pass raises one blank, and the sequence starts again from now.
        if (now > timer.next_blank_start) timer.next_blank_start = now + PERIOD;
    }
    if (now >= timer.pending_blank_end) {
        timer.pending_blank_end = NO_DEADLINE;
        sched_raise_interrupt(3);
    }
    sched_wake_delayed(now);
    sched_run_alarms(now);
}

vblank_state& vblank_get() { return g_vblank; }
