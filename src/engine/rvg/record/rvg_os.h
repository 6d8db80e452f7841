// The few operating-system services the frame hand-off needs: the performance counter, the
// calling thread's cycle time, detached threads and the process's memory in a line.
#pragma once

#include <cstdint>

uint64_t rvg_os_counter();
double rvg_os_counter_frequency();
// False when the system cannot tell.
bool rvg_os_thread_cycles(uint64_t* cycles);
// Starts a detached thread named `name` at above-normal priority; false when it cannot start.
bool rvg_os_thread_start(void (*entry)(void*), void* argument, const char* name);
// The same at below-normal priority (background work that must not slow the frame threads).
bool rvg_os_thread_start_low(void (*entry)(void*), void* argument, const char* name);
// The process's memory in a short line ("not known" where the system cannot tell).
void rvg_os_memory_line(char* buffer, int size);
