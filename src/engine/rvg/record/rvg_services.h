// What the frame hand-off calls in the renderer's other units (textures and targets, the
// executor's frame functions of rvg_exec.cpp, the call queues, the performance monitor, the
// device layer).
// Until those units exist, rvg_services_placeholder.cpp stands in for them.
#pragma once

#include <cstdint>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_cmdlist.h"

// Textures, models and targets.
void rvg_textures_init();
void rvg_decode_ahead_start();
float rvg_output_scale_vertical();
void rvg_output_ratio_set(float display_ratio, uint8_t span);
void rvg_multisample_update();
void rvg_game_fp_mode_set(uint32_t control);
bool rvg_texture_stress(const char* mode);
bool rvg_flare_log(uint8_t count);
void rvg_present_shown();
void rvg_present_hidden();
void rvg_present_plain();
void rvg_present_display_set(uint32_t block, uint32_t psm, uint32_t fbw, const int32_t display[4]);
void rvg_vram_image_upload(uint32_t block, uint32_t fbw, uint32_t psm, int32_t x, int32_t y, int32_t width,
                           int32_t height, const void* pixels, uint32_t bytes);
void rvg_tex1_upload_execute(const void* set, uint32_t base_block, const uint8_t* snapshot);
void rvg_tex1_set_loaded(const void* set);
void rvg_model_set_loaded(const void* model_set);
void rvg_model_set_changed(const void* model_set);

// The executor: its set-up, a frame's open and close around the walk of its list.
void rvg_draw_init();
void rvg_frame_open();
uint32_t rvg_execute_list(const CommandList& list);
void rvg_frame_close();
// The targets' report at each executed frame's close: the frame number advances and unused
// targets retire (nothing on the host).
void rvg_targets_report();

// The D3D thread's queue, the device layer's access hook and the sampling profiler.
void rvg_d3d_flush();
void gpu_set_access_hook(void (*hook)());
void sample_prof_add_thread(const char* name);

// The GPU timestamps of one slot of the frame-timing ring.
bool rvg_gpu_queries_make(int slot);        // false: the frame is not timed
void rvg_gpu_queries_begin(int slot);
void rvg_gpu_queries_end(int slot);
bool rvg_gpu_queries_read(int slot, double* milliseconds);  // false: not ready or disjoint
void rvg_context_flush();

// The performance monitor.
void perf_add_time(int bucket, double milliseconds);
void perf_add_exec_thread(double milliseconds);
int32_t perf_frame_index();
void perf_set_gpu_time(int32_t frame, double milliseconds);
void perf_present_begin();
