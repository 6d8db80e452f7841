// The console-named kernel calls: each forwards to the scheduler with the reschedule flag of
// its caller (1 from game threads, 0 from interrupt handlers).
#include "kernel/kernel.h"

#if defined(__i386__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {
// The word whose address the game passes as its global pointer.
int32_t g_global_pointer_word;

// Starts from a zeroed record, so the stack, its size, the attributes and the option read as 0 for
// every thread. The global pointer is the same address for all of them.
void fill_status(const sched_thread_info& info, kernel_thread_status_record* out) {
    *out = kernel_thread_status_record{};
    out->status = int32_t(info.status);
    out->entry = info.entry;
    out->global_pointer = &g_global_pointer_word;
    out->initial_priority = info.initial_priority;
    out->current_priority = info.priority;
    out->wait_kind = info.wait_kind;
    out->wait_object = info.wait_object;
    out->pending_wakeups = info.pending_wakeups;
}
}  // namespace

int kernel_create_thread(const kernel_thread_param* param) {
    return sched_create_thread(param->entry, param->initial_priority, param->stack_size);
}
int kernel_start_thread(int id, void* argument) { return sched_start_thread(id, argument); }
void kernel_exit_thread() { sched_exit_thread(false); }
void kernel_exit_delete_thread() { sched_exit_thread(true); }
int kernel_terminate_thread(int id) { return sched_terminate_thread(id); }
int kernel_delete_thread(int id) { return sched_delete_thread(id); }
int kernel_current_thread_id() { return sched_current_thread_id(); }
int kernel_change_priority(int id, int priority) { return sched_change_priority(id, priority, 1); }
int kernel_rotate_ready_queue(int priority) { return sched_rotate_ready_queue(priority, 1); }
int kernel_suspend_thread(int id) { return sched_suspend_thread(id); }
int kernel_resume_thread(int id) { return sched_resume_thread(id, 1); }

// The record is written only when the scheduler knows the thread: on a negative result it keeps
// what the caller had in it. A null out is allowed and leaves just the result code.
int kernel_thread_status(int id, kernel_thread_status_record* out) {
    sched_thread_info info;
    int result = sched_thread_status(id, &info);
    if (result >= 0 && out) fill_status(info, out);
    return result;
}

int kernel_sleep_thread() { return sched_sleep_thread(); }
int kernel_wakeup_thread(int id) { return sched_wakeup_thread(id, 1); }
int kernel_cancel_wakeup(int id) { return sched_cancel_wakeup(id); }
int kernel_release_wait(int id) { return sched_release_wait(id, 1); }
int kernel_delay_thread(int32_t microseconds) { return sched_delay_thread(microseconds); }
int kernel_create_sema(const kernel_sema_param* param) { return sched_create_sema(param->initial, param->maximum); }
int kernel_delete_sema(int id) { return sched_delete_sema(id); }
int kernel_signal_sema(int id) { return sched_signal_sema(id, 1); }
int kernel_wait_sema(int id) { return sched_wait_sema(id); }
int kernel_poll_sema(int id) { return sched_poll_sema(id); }

int kernel_sema_status(int id, kernel_sema_status_record* out) {
    sched_sema_info info;
    int result = sched_sema_status(id, &info);
    // The braces fill the record in its declared order; the two zeros are the attributes and the
    // option.
    if (result >= 0 && out) *out = kernel_sema_status_record{info.count, info.maximum, info.initial, info.waiting, 0, 0};
    return result;
}

int kernel_add_intc_handler(int cause, sched_intc_fn handler, int append) {
    return sched_add_intc_handler(cause, nullptr, nullptr, handler, append);
}
int kernel_remove_intc_handler(int cause, int id) { return sched_remove_intc_handler(cause, id); }
int kernel_enable_intc(int cause) { return sched_enable_intc(cause, true); }
int kernel_disable_intc(int cause) { return sched_enable_intc(cause, false); }
int kernel_interrupts_off() { return sched_disable_interrupts(); }
void kernel_interrupts_on() { sched_enable_interrupts(); }
int kernel_interrupts_on_true() {
    sched_enable_interrupts();
    return 1;
}
int kernel_wakeup_thread_in_handler(int id) { return sched_wakeup_thread(id, 0); }
int kernel_signal_sema_no_switch(int id) { return sched_signal_sema(id, 0); }
int kernel_change_priority_in_handler(int id, int priority) { return sched_change_priority(id, priority, 0); }
int kernel_rotate_ready_queue_in_handler(int priority) { return sched_rotate_ready_queue(priority, 0); }
int kernel_resume_thread_in_handler(int id) { return sched_resume_thread(id, 0); }

// The maximum of 1 makes this a binary semaphore. Only -1 is retried, and without limit, so the
// call comes back once a create succeeds and needs a caller that may give up the processor
// meanwhile.
int createSemaphoreRetrying(int initial) {
    kernel_sema_param param{};
    param.maximum = 1;
    param.initial = initial;
    int id;
    while ((id = kernel_create_sema(&param)) == -1) yield_to_other_threads();
    return id;
}

int thread_create_retry(sched_entry_fn entry, int priority, void* stack, int stack_size) {
    kernel_thread_param param{};
    param.entry = entry;
    param.stack = stack;
    param.stack_size = stack_size;
    param.global_pointer = &g_global_pointer_word;
    param.initial_priority = priority;
    int id;
    while ((id = kernel_create_thread(&param)) == -1) yield_to_other_threads();
    return id;
}

// A start counts as done only when it returns the thread's own id; any other result is tried again
// after a yield.
int thread_start_retry(sched_entry_fn entry, void* argument, int priority, void* stack, int stack_size) {
    int id = thread_create_retry(entry, priority, stack, stack_size);
    while (kernel_start_thread(id, argument) != id) yield_to_other_threads();
    return id;
}

void startJoinableThread(joinable_thread* pair, sched_entry_fn entry, void* argument, int priority, void* stack,
                         int stack_size) {
    // The semaphore comes first, with count 0: the new thread may run and finish before the start
    // call returns, and finishJoinableThread needs the id in the pair by then. The thread id is
    // stored only after the start, so the new thread cannot count on reading it there.
    pair->sema = createSemaphoreRetrying(0);
    pair->thread = thread_start_retry(entry, argument, priority, stack, stack_size);
}

// Called by the ending thread itself, id 0 standing for the caller. It moves to priority 1 and
// signals without a reschedule, so that it can go on to its own exit and deletion before the
// joiner takes over.
void finishJoinableThread(joinable_thread* pair) {
    kernel_change_priority(0, 1);
    kernel_signal_sema_no_switch(pair->sema);
    kernel_exit_delete_thread();
}

// The finished thread deletes itself, so only the semaphore is left to remove. That makes a pair
// good for one join: afterwards its ids are stale.
void joinThread(joinable_thread* pair) {
    kernel_wait_sema(pair->sema);
    kernel_delete_sema(pair->sema);
}

// Steps down to priority 126 and rotates that queue 100 times, so threads of more urgent (lower)
// numbers and others at 126 get turns. The waits alone add up to about 1.8 ms. The priority put
// back is the current one read beforehand, not the initial one.
void yield_to_other_threads() {
    kernel_thread_status_record status{};
    kernel_thread_status(0, &status);
    kernel_change_priority(0, 126);
    for (int i = 0; i < 100; ++i) {
        busy_wait_units(10);
        kernel_rotate_ready_queue(126);
    }
    kernel_change_priority(0, status.current_priority);
}

void busy_wait_units(uint64_t count) {
    // For a count of 10 this is 752 * 7 / 294912000 s, about 17.8 microseconds. The added 2 keeps
    // a small wait even for a count of 0.
    double deadline = clock_seconds() + double(count * 75 + 2) * 7 / 294912000;
    while (clock_seconds() < deadline) {
#if defined(__i386__) || defined(__x86_64__)
        _mm_pause();
#endif
    }
}
