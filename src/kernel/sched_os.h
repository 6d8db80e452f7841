// The operating-system half of the scheduler: Windows threads of game threads and what the
// thread dump needs of them.
#pragma once

#include <cstdint>

#include "kernel/sched.h"

// Runs sched_host_thread_main(block) on a new thread with at least the given stack. Gives the
// thread's handle (null on the host, where threads are detached), or sets *error to the
// runtime's error number and gives false.
bool sched_os_spawn(void* block, uint32_t stack_size, void** handle, int* error);
void sched_host_thread_main(void* block);
// Names the calling Windows thread "game thread N" for debuggers and the tests' end report.
void sched_os_name_thread(int id);
void sched_os_close(void* handle);
[[noreturn]] void sched_os_end_thread();
void* sched_os_duplicate(void* handle);
bool sched_os_is_current(void* handle);
// For each of the threads in order, heading(index) and then that thread's report (none for a
// null handle); every thread is held at once while the stacks are copied.
void sched_os_threads_report(void* const* handles, int count, const char* prefix, void (*heading)(int, void*),
                             void* context);
void sched_os_symbol(sched_entry_fn entry, char* buffer, int size);
