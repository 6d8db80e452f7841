// Shared state and inner steps of the scheduler's two halves.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/sched.h"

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
    // Written under the kernel mutex; read without it by a game thread checking whether its
    // own life was ended.
    std::atomic<int32_t> start_generation{0};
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
    // The life (start generation) of the running thread that holds the processor: a thread ended
    // and started again while its old life still runs is not on the processor until that life
    // gives it up.
    int32_t running_generation = 0;
    std::atomic<uint8_t> preemption_pending{0};
    std::condition_variable idle;
};

struct sched_tls {
    sched_thread* thread = nullptr;
    int32_t generation = 0;
    bool in_interrupt = false;
    bool holds_interrupt_lock = false;
};

// Windows threads of game threads that have not ended yet.
struct sched_live_threads {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
};

sched_state& sched_get();
sched_tls& sched_self();
sched_live_threads& sched_live();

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
// A game thread whose life another thread ended goes no further than its next kernel call:
// these end it there (giving back the processor and the interrupt lock it holds). The first
// reads without the kernel mutex.
bool sched_caller_ended();
void sched_end_if_ended(sched_lock& lock);
[[noreturn]] void sched_end_ended_life(sched_lock& lock);

// The interrupt lock, never awaited with the kernel mutex held.
void sched_interrupt_lock_take();
void sched_interrupt_lock_release();

// Handler lists, cause enables and alarms (guarded by their own mutex), and the interrupt lock.
struct sched_intc_handler {
    int32_t id;
    int32_t cause;
    sched_intc_arg_fn handler;
    sched_intc_fn simple_handler;
    void* argument;
};

struct sched_alarm {
    int32_t id;
    double deadline;
    uint16_t time;
    sched_alarm_fn handler;
    void* argument;
};

struct sched_handler_state {
    std::mutex mutex;
    std::vector<sched_intc_handler> handlers;
    bool enabled[16] = {};
    std::vector<sched_alarm> alarms;
    int32_t next_handler_id = 1;
    int32_t next_alarm_id = 1;
};

struct sched_interrupt_lock {
    std::mutex mutex;
    std::condition_variable released;
    bool held = false;
    int waiters = 0;
};

sched_handler_state& sched_handlers();
sched_interrupt_lock& sched_interrupt_lock_state();
