// Console kernel calls used by the platform layer. The kernel proper (game threads run one at a
// time by priority, the interrupt lock) is built over this interface.
#pragma once

#include <cstdint>

// 1 when this call turned interrupts off (call kernel_interrupts_on then), 0 when nested.
int kernel_interrupts_off();
void kernel_interrupts_on();
int kernel_delay_thread(uint32_t microseconds);
int kernel_wait_sema(int id);
int kernel_signal_sema_no_switch(int id);
// A semaphore with maximum count 1; waits while the kernel's table is full.
int createSemaphoreRetrying(int initial_count);

using sched_entry_fn = void (*)(void* argument);
void sched_start_first_thread(sched_entry_fn entry, void* argument, int priority, uint32_t stack_size);
void sched_dump(const char* reason);
