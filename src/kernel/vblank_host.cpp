// Host half of the timer thread: the steady clock and a condition variable as wake event.
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "kernel/vblank_os.h"

namespace {
// Gives the timer thread its clock and its sleep from the C++ library: a steady clock in
// nanoseconds, and a condition variable whose flag acts as an auto-reset event.
std::mutex g_mutex;
std::condition_variable g_wake;
bool g_wake_set = false;
}  // namespace

int64_t clock_os_counter() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t clock_os_frequency() { return 1000000000; }

void timer_os_init() {}

bool timer_os_spawn(void (*routine)()) {
    std::thread(routine).detach();
    return true;
}

void timer_os_thread_setup() { pthread_setname_np(pthread_self(), "vblank timer"); }

void timer_os_wait(double seconds) {
    std::unique_lock lock(g_mutex);
    // The flag is checked before sleeping, so a wake sent while the timer thread was busy ends
    // this wait at once instead of being lost.
    g_wake.wait_for(lock, std::chrono::duration<double>(seconds), [] { return g_wake_set; });
    g_wake_set = false;
}

void timer_os_wake() {
    {
        std::lock_guard lock(g_mutex);
        g_wake_set = true;
    }
    g_wake.notify_one();
}
