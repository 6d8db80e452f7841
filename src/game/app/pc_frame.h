// Frame pacing: how many game ticks run before each drawn frame, one frame per vertical blank
// or free-running under a cap, and the blending of tick values for frames drawn between ticks.
#pragma once

#include <cstdint>

// The object runner's calls, in this order within a frame.
void frame_next_tick();
void frame_update_mode();
void frame_begin(int ticked);
void frame_end_tick();
void frame_pace();
void frame_pace_timed();
int frame_statistics();

double frame_rate_from_env();
double frame_period();
bool frame_free_running();
float frame_interp_fraction();
int32_t frame_ticked();
uint32_t frame_tick_count();
void frame_allow_free_running();
int frame_add_tick_callback(void (*function)(void*), void* pointer);

// Replay speed: 1/8 to 8X, acting only while a replay enables the keys in each tick.
double replay_speed();
void replay_speed_enable();
void replay_speed_reset();
void replay_speed_input(int pad, bool slowerHeld, bool fasterHeld);

// Values written in a tick, blended for drawing inside the owner's scope.
void frame_interp_float(const void* owner, float* address, int kind);
void frame_interp_int(const void* owner, int32_t* address, int kind);
void frame_interp_angle(const void* owner, float* address, float low, float high);
void frame_interp_scope_begin(const void* owner);
void frame_interp_scope_end(const void* owner);
void frame_interp_add_offset(const void* owner, float delta);
float frame_interp_offset(const void* owner);
// With the view current and the projection in matrix stack 1: both replaced by their blended
// forms for the frame (a cut, or a new key, draws the frame unblended).
void frame_interp_view(int32_t viewId, int32_t key);

// Tests: everything back to its state at start (the environment is read again).
void frame_reset();
