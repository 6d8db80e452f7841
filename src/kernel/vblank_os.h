// The operating-system half of the timer thread and the clock.
#pragma once

#include <cstdint>

// The clock's counter and its ticks per second.
int64_t clock_os_counter();
int64_t clock_os_frequency();
// Once, before the timer thread: a 1 ms timer period and the wake event.
void timer_os_init();
// Starts routine() on the timer thread; false when it could not be made.
bool timer_os_spawn(void (*routine)());
// On the timer thread: its priority and its waitable timer.
void timer_os_thread_setup();
// Sleeps for the given seconds or until the wake event is set.
void timer_os_wait(double seconds);
void timer_os_wake();
