// The hand-off of recorded frames: three lists exchanged whole (recording, ready, executing),
// the executor thread that runs a kicked frame while the game records the next, and the wait
// the game makes before it touches the renderer's state.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_cmdlist.h"

void rvg_native_init();
void rvg_frame_begin();
void rvg_frame_end();
void rvg_frame_kick();
void rvg_executor_wait();

void rvg_pending_target_add(uint32_t block);
void rvg_pending_target_remove(uint32_t block);

// Per-frame values: a readback the game waits for, the display ratio and span of the picture.
void rvg_frame_mark_execute_at_kick();
// The frame being recorded is a warm-up, drawn off screen (its picture is not shown): its draws
// make the driver's programs for their states, and its execution ends once the GPU has drawn it.
// The first frame of a warm-up draws every part through both vertex stages; a later one
// (`again`) is drawn as a shown frame would be, its states added to the first's.
void rvg_frame_mark_warm_up(bool again);
void rvg_frame_display_set(float ratio, uint8_t span);
void rvg_window_ratio_set(float ratio);

void rvg_present_display(uint32_t block, uint32_t psm, uint32_t fbw, int32_t d0, int32_t d1, int32_t d2, int32_t d3);
void rvg_present_mode(int show);
void rvg_present_now();
void rvg_gpu_access_hook();

bool rvg_executor_running();

// The frame the executor was handed, with the values that travel with it (read on the thread
// that executes it).
const CommandList& rvg_executing_list();
float rvg_executing_display_ratio();
uint8_t rvg_executing_span();
bool rvg_executing_warm_up();
bool rvg_executing_warm_up_again();

// Starts the executor thread unless KZ8PC_EXEC_THREAD is 0 (then every frame executes at the
// kick). rvg_native_init calls it; calling it again re-reads the switch, between frames.
void rvg_executor_start();
// Time the executing thread spent mapping readback copies this frame.
void rvg_readback_wait_add(double milliseconds);
