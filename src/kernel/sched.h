// The console kernel's scheduler: game threads run one at a time by priority, semaphores,
// sleeps, delays, interrupt handlers, the interrupt lock and alarms. The console-named calls
// over these are in kernel.h.
#pragma once

#include <cstdint>

using sched_entry_fn = void (*)(void* argument);
using sched_intc_fn = int (*)(int cause);
using sched_intc_arg_fn = int (*)(int cause, void* argument, void* unused);
using sched_alarm_fn = void (*)(int id, uint16_t time, void* argument);
using sched_native_fn = void (*)(void* argument);

// Thread states as bits: 12 is 4 | 8, a thread both waiting and suspended, so testing with &
// SCHED_WAITING finds both kinds of waiting. A dormant thread has a slot but no life and must be
// started to run.
enum : uint32_t {
    SCHED_RUNNING = 1,
    SCHED_READY = 2,
    SCHED_WAITING = 4,
    SCHED_SUSPENDED = 8,
    SCHED_WAITING_SUSPENDED = 12,
    SCHED_DORMANT = 16,
};

// What a waiting thread waits for. It goes back to none when the thread is made ready or its life
// ends.
enum : int32_t {
    SCHED_WAIT_NONE = 0,
    SCHED_WAIT_SLEEP = 1,
    SCHED_WAIT_SEMA = 2,
    SCHED_WAIT_DELAY = 3,
    SCHED_WAIT_NATIVE = 4,
};

struct sched_thread_info {
    uint32_t status;
    int32_t initial_priority;
    int32_t priority;
    int32_t wait_kind;  // a delay is reported as a sleep
    // The semaphore's id during a semaphore wait. It is not cleared when the wait ends, so read it
    // together with wait_kind.
    int32_t wait_object;
    int32_t pending_wakeups;
    sched_entry_fn entry;
};

struct sched_sema_info {
    int32_t count;
    int32_t maximum;
    int32_t initial;
    int32_t waiting;
};

// Threads and scheduling.
int sched_create_thread(sched_entry_fn entry, int priority, int stack_size);
// Returns the thread's id, or -1 unless the thread is dormant.
int sched_start_thread(int id, void* argument);
void sched_start_first_thread(sched_entry_fn entry, void* argument, int priority, uint32_t stack_size);
// With delete_slot the id is free for a new thread at once; without it the thread stays dormant
// and can be started again.
[[noreturn]] void sched_exit_thread(bool delete_slot);
int sched_terminate_thread(int id);
int sched_delete_thread(int id);
// With reschedule 0 the queues change but the caller keeps executing; the switch comes at a later
// scheduling point.
int sched_change_priority(int id, int priority, int reschedule);
int sched_rotate_ready_queue(int priority, int reschedule);
// Id 0 suspends the caller, which returns only after another thread resumes it.
int sched_suspend_thread(int id);
int sched_resume_thread(int id, int reschedule);
int sched_current_thread_id();
// Returns the status bits, or -1 for an unknown thread; out may be null.
int sched_thread_status(int id, sched_thread_info* out);
// The function runs while other game threads may execute, so it must not count on having the
// processor to itself.
void sched_run_native_call(sched_native_fn function, void* argument);
void sched_dump(const char* reason);

// Semaphores.
int sched_create_sema(int initial, int maximum);
int sched_delete_sema(int id);
int sched_signal_sema(int id, int reschedule);
int sched_wait_sema(int id);
int sched_poll_sema(int id);
int sched_sema_status(int id, sched_sema_info* out);

// Sleep, wake-up and delay.
int sched_sleep_thread();
int sched_wakeup_thread(int id, int reschedule);
int sched_cancel_wakeup(int id);
int sched_release_wait(int id, int reschedule);
int sched_delay_thread(int32_t microseconds);

// Interrupts.
int sched_add_intc_handler(int cause, sched_intc_arg_fn handler, void* argument, sched_intc_fn simple_handler,
                           int append);
int sched_remove_intc_handler(int cause, int id);
int sched_enable_intc(int cause, bool on);
void sched_raise_interrupt(int cause);
int sched_disable_interrupts();
void sched_enable_interrupts();

// Alarms, in horizontal-sync units.
int sched_set_alarm(uint16_t time, sched_alarm_fn handler, void* argument);
int sched_release_alarm(int id);
void sched_run_alarms(double now);
void sched_wake_delayed(double now);
double sched_earliest_alarm();
double sched_earliest_delay();
