// The program's clock and the vertical blank that the timer thread raises 59.94 times a second.
#pragma once

#include <cstdint>

void timer_thread_start();
double clock_seconds();
double vblank_period();
uint64_t vblank_tick_count();
double vblank_last_tick_time();
uint64_t vblank_tick_at(double t, double* time);
void sleep_until(double t);

// The timer thread's own state and one pass of its loop, apart so that tests can drive it
// with a clock of their own.
struct vblank_timer {
    double next_blank_start = 0;
    double pending_blank_end = 0;
};
void vblank_timer_begin(vblank_timer& timer, double now);
double vblank_timer_target(const vblank_timer& timer);
void vblank_timer_pass(vblank_timer& timer, double now);
