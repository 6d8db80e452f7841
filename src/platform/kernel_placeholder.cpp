// Stand-in until the console kernel exists: one lock for interrupts-off sections, plain sleeps,
// and the first game thread as an ordinary thread.
#include <chrono>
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

void sched_start_first_thread(sched_entry_fn entry, void* argument, int, uint32_t) {
    std::thread(entry, argument).detach();
}

void sched_dump(const char*) {}
