// The timer thread on the real clock, in a program of its own (the kernel's other tests stand in
// for it with a clock they move themselves): the vertical blank at the console's rate, a game
// thread's delay ended by it, and a game thread's sleep until a moment.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched.h"
#include "kernel/vblank.h"

#ifdef KZ8_COVERAGE
extern "C" void __gcov_dump();
#endif

namespace {

// The timer thread never stops (the game ends its process at once): this program ends the same
// way, from an exit handler that runs before the kernel's own state is torn down under it.
void end_at_once() {
    std::fflush(nullptr);
#ifdef KZ8_COVERAGE
    __gcov_dump();
#endif
    std::_Exit(testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

// Waits on the blank count itself; the bound only fails a broken build.
bool wait_for_blanks(uint64_t count) {
    for (int i = 0; i < 60000 && vblank_tick_count() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return vblank_tick_count() >= count;
}

std::atomic<double> g_delay_ended{0}, g_sleep_ended{0}, g_sleep_target{0};

void delay_50ms(void*) {
    const double start = clock_seconds();
    kernel_delay_thread(50000);
    g_delay_ended = clock_seconds() - start;
}

void sleep_20ms(void*) {
    g_sleep_target = clock_seconds() + 0.02;
    sleep_until(g_sleep_target);
    g_sleep_ended = clock_seconds();
}

// Run first: the thread is started once and runs for the rest of the program, as in the game.
TEST(TimerThread, BlanksComeAtTheConsolesRateAndNeverEarly) {
    std::atexit(end_at_once);
    timer_thread_start();
    EXPECT_GT(clock_seconds(), 0.0);
    EXPECT_LT(clock_seconds(), 60.0) << "the clock counts from the timer's start";
    ASSERT_TRUE(wait_for_blanks(1));
    const uint64_t first = vblank_tick_count();
    const double first_time = vblank_last_tick_time();
    ASSERT_TRUE(wait_for_blanks(first + 30));
    const uint64_t last = vblank_tick_count();
    const double last_time = vblank_last_tick_time();
    // 1001/60000 s apart; a timer woken late starts again from then, so only later, never earlier.
    EXPECT_GE(last_time - first_time, double(last - first) * 1001.0 / 60000.0 - 1e-9);
    EXPECT_LE(last_time, clock_seconds());
}

TEST(TimerThread, ItEndsAGameThreadsDelayAndItsSleepUntilAMoment) {
    const int delayer = sched_create_thread(delay_50ms, 10, 65536);
    const int sleeper = sched_create_thread(sleep_20ms, 11, 65536);
    ASSERT_GT(delayer, 0);
    ASSERT_GT(sleeper, 0);
    ASSERT_EQ(sched_start_thread(delayer, nullptr), delayer);
    ASSERT_EQ(sched_start_thread(sleeper, nullptr), sleeper);
    // Both wait on the clock: done once each has noted its end (the bound only fails a broken build).
    for (int i = 0; i < 60000 && (g_delay_ended.load() == 0 || g_sleep_ended.load() == 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(sched_wait_idle(60));
    EXPECT_GE(g_delay_ended.load(), 0.05);
    EXPECT_GE(g_sleep_ended.load(), g_sleep_target.load());
    sched_delete_thread(delayer);
    sched_delete_thread(sleeper);
}

}  // namespace
