// Hooks for the kernel's tests, tools and benchmarks, built into a library of their own that
// the game program never links.
#pragma once

#include <string>

// Back to the state at program start once every game thread has been ended (false when a
// Windows thread of a game thread did not end in time).
bool sched_reset(double timeout_seconds);
// Whether no game thread holds or waits for the processor, waiting up to the timeout for it.
bool sched_wait_idle(double timeout_seconds);
// A check of the scheduler's invariants: empty when they hold, else what is broken.
std::string sched_check_invariants();
// The game threads that have not ended, a line each (id, state, entry), and the number of their
// Windows threads still running; for a test program's end. Never waits long for the kernel's
// locks: a hung program may hold them.
std::string sched_threads_report();
// The number of threads waiting for the interrupt lock.
int sched_interrupt_lock_waiters();
// Handler lists, cause enables and alarms emptied, the interrupt lock freed.
void sched_interrupts_reset();

// A clock in place of the performance counter (null gives it back), and blank numbering back
// to zero.
void clock_set_source(double (*source)());
void vblank_reset();
