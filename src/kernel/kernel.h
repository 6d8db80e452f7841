// The console's kernel calls as the game's code makes them: parameter records in, ids out, -1
// on failure; and the thread and semaphore helpers the game's code shares.
#pragma once

#include <cstdint>

#include "kernel/sched.h"
#include "kernel/vblank.h"

// The console's thread parameter record; only the entry, the stack size and the initial
// priority are read.
struct kernel_thread_param {
    int32_t status;
    sched_entry_fn entry;
    void* stack;
    int32_t stack_size;
    void* global_pointer;
    int32_t initial_priority;
    int32_t current_priority;
    uint32_t attributes;
    uint32_t option;
};

struct kernel_sema_param {
    int32_t count;
    int32_t maximum;
    int32_t initial;
    int32_t waiting;
    uint32_t attributes;
    uint32_t option;
};

struct kernel_thread_status_record {
    int32_t status;
    sched_entry_fn entry;
    void* stack;
    int32_t stack_size;
    void* global_pointer;
    int32_t initial_priority;
    int32_t current_priority;
    uint32_t attributes;
    uint32_t option;
    int32_t wait_kind;
    int32_t wait_object;
    int32_t pending_wakeups;
};

struct kernel_sema_status_record {
    int32_t count;
    int32_t maximum;
    int32_t initial;
    int32_t waiting;
    uint32_t attributes;
    uint32_t option;
};

static_assert(sizeof(kernel_sema_param) == 24 && sizeof(kernel_sema_status_record) == 24);
static_assert(sizeof(void*) != 4 || (sizeof(kernel_thread_param) == 36 && sizeof(kernel_thread_status_record) == 48));

// A thread that others can wait for: its id and the id of its end semaphore.
struct joinable_thread {
    int32_t thread;
    int32_t sema;
};

int kernel_create_thread(const kernel_thread_param* param);
int kernel_start_thread(int id, void* argument);
[[noreturn]] void kernel_exit_thread();
[[noreturn]] void kernel_exit_delete_thread();
int kernel_terminate_thread(int id);
int kernel_delete_thread(int id);
int kernel_current_thread_id();
int kernel_change_priority(int id, int priority);
int kernel_rotate_ready_queue(int priority);
int kernel_suspend_thread(int id);
int kernel_resume_thread(int id);
int kernel_thread_status(int id, kernel_thread_status_record* out);
int kernel_sleep_thread();
int kernel_wakeup_thread(int id);
int kernel_cancel_wakeup(int id);
int kernel_release_wait(int id);
int kernel_delay_thread(int32_t microseconds);
int kernel_create_sema(const kernel_sema_param* param);
int kernel_delete_sema(int id);
int kernel_signal_sema(int id);
int kernel_wait_sema(int id);
int kernel_poll_sema(int id);
int kernel_sema_status(int id, kernel_sema_status_record* out);
int kernel_add_intc_handler(int cause, sched_intc_fn handler, int append);
int kernel_remove_intc_handler(int cause, int id);
int kernel_enable_intc(int cause);
int kernel_disable_intc(int cause);
// 1 when this call turned interrupts off (call kernel_interrupts_on then), 0 when nested.
int kernel_interrupts_off();
void kernel_interrupts_on();
int kernel_interrupts_on_true();

// Interrupts off for a scope; on again at its end only when this scope turned them off.
class KernelInterruptsOff {
public:
    KernelInterruptsOff() : took_(kernel_interrupts_off() == 1) {}
    ~KernelInterruptsOff() {
        if (took_) kernel_interrupts_on();
    }
    KernelInterruptsOff(const KernelInterruptsOff&) = delete;
    KernelInterruptsOff& operator=(const KernelInterruptsOff&) = delete;

private:
    bool took_;
};

// For interrupt handlers: the same calls without handing the processor over.
int kernel_wakeup_thread_in_handler(int id);
int kernel_signal_sema_no_switch(int id);
int kernel_change_priority_in_handler(int id, int priority);
int kernel_rotate_ready_queue_in_handler(int priority);
int kernel_resume_thread_in_handler(int id);

// Threads and semaphores made while the kernel's tables may be full.
int createSemaphoreRetrying(int initial);
int thread_create_retry(sched_entry_fn entry, int priority, void* stack, int stack_size);
int thread_start_retry(sched_entry_fn entry, void* argument, int priority, void* stack, int stack_size);
void startJoinableThread(joinable_thread* pair, sched_entry_fn entry, void* argument, int priority, void* stack,
                         int stack_size);
[[noreturn]] void finishJoinableThread(joinable_thread* pair);
void joinThread(joinable_thread* pair);
void yield_to_other_threads();
void busy_wait_units(uint64_t count);
