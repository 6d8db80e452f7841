/*
 * Ends the program if it is still running a set time after its tests, with a report and exit code
 * 124. Arming, disarming and the waiting thread share one state under one mutex, and each change
 * wakes the thread so that it reads the flag and the deadline afresh.
 */
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "kernel/kernel_testing.h"
#include "support/test_exit.h"

namespace {
using Clock = std::chrono::steady_clock;

// The watch's thread starts at the first arming and lives with the program.
struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    bool started = false;
    bool armed = false;
    double seconds = 0;
    Clock::time_point deadline;
};

Watch& watch() {
    static Watch* w = new Watch;  // never destroyed: the watch outlives every static destructor
    return *w;
}

void watch_thread() {
    Watch& w = watch();
    std::unique_lock lock(w.mutex);
    for (;;) {
        if (!w.armed) {
            w.changed.wait(lock);
            continue;
        }
        // The lock is retaken after a timeout, and a disarming or a later deadline may have come
        // in between, so both are checked again before the program is ended.
        if (w.changed.wait_until(lock, w.deadline) == std::cv_status::timeout && w.armed &&
            Clock::now() >= w.deadline) {
            double seconds = w.seconds;
            // Released first, so that the report is not made with the mutex held.
            lock.unlock();
            test_exit_failed(test_exit_report(seconds), 124);
        }
    }
}
}  // namespace

double test_exit_seconds() {
    const char* text = std::getenv("KZ8_TEST_EXIT_SECONDS");
    // atof gives 0 for text that is no number, so such text, zero and negative values all fall
    // back to 10 seconds.
    double seconds = text ? std::atof(text) : 0;
    return seconds > 0 ? seconds : 10;
}

void test_exit_watch(double seconds) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.armed = true;
    w.seconds = seconds;
    w.deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    if (!w.started) {
        w.started = true;
        std::thread(watch_thread).detach();
    }
    w.changed.notify_all();
}

void test_exit_unwatch() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    w.armed = false;
    w.changed.notify_all();
}

std::string test_exit_report(double seconds) {
    char head[160];
    std::snprintf(head, sizeof head,
                  "\ntest exit: FAILED: the program has not ended %.0f s after its tests; threads still running:\n",
                  seconds);
    std::string names = test_thread_names();
    std::string report = head + (names.empty() ? std::string("(none but the watch's)\n") : names);
    return report + "test exit: the console kernel's:\n" + sched_threads_report();
}
