// Shared state and inner steps of the scheduler's two halves, and the hooks its tests use.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/sched.h"

constexpr int SCHED_THREAD_SLOTS = 256;
constexpr int SCHED_SEMA_SLOTS = 1024;
constexpr int SCHED_PRIORITIES = 128;
constexpr double SCHED_NO_DEADLINE = 1e30;

struct sched_thread {
    uint8_t in_use = 0;
    int32_t id = 0;
    uint32_t status = 0;
    int32_t priority = 0;
    int32_t initial_priority = 0;
    int32_t wait_kind = 0;
    int32_t wait_object = 0;
    int32_t pending_wakeups = 0;
    int32_t wait_result = 0;
    uint8_t suspend_requested = 0;
    sched_entry_fn entry = nullptr;
    void* argument = nullptr;
    int32_t stack_size = 0;
    int32_t start_generation = 0;
    // Changed only by the thread itself; read by the dump.
    std::atomic<int32_t> interrupts_off_depth{0};
    double delay_deadline = 0;
    void* host_thread = nullptr;
    std::condition_variable wake;
};

struct sched_sema {
    uint8_t in_use = 0;
    int32_t count = 0;
    int32_t maximum = 0;
    int32_t initial = 0;
    std::deque<int> waiting;
};

struct sched_state {
    std::mutex mutex;
    sched_thread threads[SCHED_THREAD_SLOTS];
    sched_sema semas[SCHED_SEMA_SLOTS];
    std::deque<int> ready[SCHED_PRIORITIES];
    int running = 0;
    std::atomic<uint8_t> preemption_pending{0};
    std::condition_variable idle;
};

struct sched_tls {
    sched_thread* thread = nullptr;
    int32_t generation = 0;
    bool in_interrupt = false;
};

sched_state& sched_get();
sched_tls& sched_self();

using sched_lock = std::unique_lock<std::mutex>;

// Inner steps; the kernel mutex is held unless said otherwise.
sched_thread* sched_thread_by_id(int id);
void sched_make_ready(sched_thread* thread);
int sched_pick_next();
int sched_peek_next();
void sched_set_running(int id);
void sched_reschedule(sched_lock& lock);
void sched_wait_until_running(sched_lock& lock);
void sched_unready(sched_thread* thread);
void sched_pick_if_idle();  // takes the kernel mutex itself
void sched_honour_preemption();
// The calling game thread when it holds the processor, after giving it up once if a handler
// changed its status meanwhile; ends a Windows thread whose game thread was ended meanwhile.
sched_thread* sched_settle_caller(sched_lock& lock);
[[noreturn]] void sched_end_host_thread(sched_lock& lock);

// The interrupt lock, never awaited with the kernel mutex held.
void sched_interrupt_lock_take();
void sched_interrupt_lock_release();

// Test support: back to the state at program start once every game thread has been ended
// (false when a Windows thread of a game thread did not end in time), whether no game thread
// holds or waits for the processor, a check of the scheduler's invariants (empty when they
// hold), and the number of threads waiting for the interrupt lock.
bool sched_reset(double timeout_seconds);
bool sched_wait_idle(double timeout_seconds);
std::string sched_check_invariants();
int sched_interrupt_lock_waiters();
void sched_interrupts_reset();
