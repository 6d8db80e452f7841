// The few operating-system services the frame hand-off needs: the performance counter, the
// calling thread's cycle time and a detached thread at above-normal priority.
#pragma once

#include <cstdint>

uint64_t rvg_os_counter();
double rvg_os_counter_frequency();
// False when the system cannot tell.
bool rvg_os_thread_cycles(uint64_t* cycles);
// Starts a detached thread named `name` at above-normal priority; false when it cannot start.
bool rvg_os_thread_start(void (*entry)(void*), void* argument, const char* name);
