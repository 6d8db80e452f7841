// Stand-in until the console kernel exists: one lock for interrupts-off sections, plain sleeps,
// and the first game thread as an ordinary thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel.h"

namespace {
std::recursive_mutex g_interrupt_lock;
thread_local int t_depth = 0;
}  // namespace

int kernel_interrupts_off() {
    if (t_depth++ > 0) return 0;
    g_interrupt_lock.lock();
    return 1;
}

void kernel_interrupts_on() {
    if (t_depth > 0 && --t_depth == 0) g_interrupt_lock.unlock();
}

int kernel_delay_thread(uint32_t microseconds) {
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    return 0;
}

namespace {
struct Semaphore {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};
Semaphore g_semaphores[64];
// Ids are handed out in order and not reused. The counter keeps growing after the table is full,
// so wait and signal check an id against the array's size as well.
std::atomic<int> g_semaphore_count{0};
}  // namespace

int createSemaphoreRetrying(int initial_count) {
    int id = g_semaphore_count.fetch_add(1);
    if (id >= 64) return -1;
    g_semaphores[id].count = initial_count > 1 ? 1 : initial_count;
    return id;
}

int kernel_wait_sema(int id) {
    if (id < 0 || id >= g_semaphore_count.load() || id >= 64) return -1;
    Semaphore& s = g_semaphores[id];
    std::unique_lock lock(s.mutex);
    // The count is tested under the mutex, so a signal sent before the wait is not lost and a
    // spurious wake-up takes nothing.
    s.changed.wait(lock, [&] { return s.count > 0; });
    --s.count;
    return id;
}

int kernel_signal_sema_no_switch(int id) {
    if (id < 0 || id >= g_semaphore_count.load() || id >= 64) return -1;
    Semaphore& s = g_semaphores[id];
    std::lock_guard lock(s.mutex);
    // The count stops at 1: two signals with no wait between them let only one wait through.
    if (s.count < 1) ++s.count;
    s.changed.notify_one();
    return id;
}

void sched_start_first_thread(sched_entry_fn entry, void* argument, int, uint32_t) {
    // The thread is detached and this returns at once, with priority and stack size ignored. The
    // argument must stay valid for as long as entry uses it.
    std::thread(entry, argument).detach();
}

void sched_dump(const char*) {}
