// What the executor calls in the renderer's other units: the targets, the texture cache and
// the models (rvg_meshes), the performance overlay, and its own Direct3D half (the pipeline and call-queue
// threads at set-up, the bound-state cache, the route through the submit thread and the
// unbinding at each frame's edges). Portable declarations; the Windows half is
// rvg_exec_device_win.cpp, the host's rvg_exec_device_host.cpp. The resolved runs' palette loads
// are rvg_runs.cpp's, the texture cache's profile report rvg_texture_logs.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/rvg/record/rvg_record.h"

// Targets.
void rvg_buffer_size_set(uint32_t block, int32_t fbw, int32_t psm, int32_t gs_width, int32_t gs_height);
void rvg_buffer_detail_set(uint32_t block, int32_t gs_width, int32_t gs_height, float detail_x, float detail_y);
uint64_t rvg_targets_frame_number();
void rvg_targets_release_block(uint32_t block);
void rvg_mirror_resync_all();
void rvg_targets_bound_log();
void rvg_env_maps_frame();
// The pictures of a traced frame, written when it is presented.
void rvg_exec_trace_pictures(uint64_t frame);
// The target copy the executor's draw steps need: a readable copy of a target (reason 1 a DATE
// draw or mirror sync, 2 a draw reading its own target, 4 a depth target read as a texture) as its
// shader view; null when none can be made (always on the host, which has no targets).
void* rvg_exec_target_copy(void* target, bool for_mirror_sync, int reason);

// Texture cache and models.
struct RvgTextureLookup;
struct RvgTextureRegs;
// Finds (or decodes) the texture a draw names; false when there is none.
bool rvg_texture_lookup(const RvgTextureRegs& regs, bool draw, void* frame_target, RvgTextureLookup* out);
void rvg_run_clut_load(uint32_t tex0_low, uint32_t tex0_high);
void rvg_clut_load(uint32_t tex0_low, uint32_t tex0_high);
uint32_t rvg_clut_load_count();
void rvg_tex_source_set(const void* set, uint32_t base_block, uint32_t tex0_low, uint32_t tex0_high,
                        const uint8_t* snapshot);
void rvg_readback(const RvgReadbackPayload& readback);
void rvg_textures_frame();
void rvg_models_frame();
void rvg_texture_profile_report(int frames);
void rvg_vram_owners_dump();

// The performance overlay.
int perf_overlay_mode();
void perf_overlay_names(const char* const* stages, int stage_count, const char* const* counts, int count_count);
void perf_overlay_stage_times(const double* times, int count, const double* counts, int count_count);
void perf_overlay_d3d_times(double busy_ms, double waits_ms);
void perf_overlay_submit_times(double busy_ms, double waits_ms);

// The executor's Direct3D half.
struct RvgQueueTimes {
    double submit_busy = -1, submit_wait = 0;  // busy -1: the frame did not go through the submit thread
    double d3d_busy = -1, d3d_wait = 0;        // busy -1: no D3D thread
};
// Whether the calling thread is the D3D thread (no CPU marks are opened there).
bool rvg_exec_on_d3d_thread();
// The pipeline objects (between the first switches and the DATE switches).
void rvg_exec_device_pipeline();
// The D3D thread, the submit thread with its start hook.
void rvg_exec_device_threads(void (*submit_start_hook)());
// Frame open: the thread's rings and bound-state cache; routes this frame through the submit
// thread when it runs and `may_route`; true when routed.
bool rvg_exec_device_frame_open(bool may_route);
// Frame close, first step: the submit thread's pending call.
void rvg_exec_device_run_pending();
// A replayed run's submissions: a job opened at its start, closed again whenever it is full
// (`room`) and dispatched at its end.
void rvg_exec_device_job_open();
void rvg_exec_device_job_room();
void rvg_exec_device_job_close();
// The replayed runs' jobs since the start: dispatched, built by submit workers, closed early.
void rvg_exec_device_jobs(unsigned* dispatched, unsigned* to_workers, unsigned* splits);
// Frame close: pixel slots and targets unbound, the submit queue drained, the route cleared.
void rvg_exec_device_frame_close(RvgQueueTimes* times);
// The draw states the driver makes its programs for (engine/d3d's reader): a warm-up frame's draws
// make the warm-up's list, a checked frame's are compared with it. The marks go with the frame's
// calls: 1 a warm-up begins, 2 it ends, 3 a check begins, 4 it ends.
void rvg_exec_device_states_mark(int mark);
// After a warm-up frame's close: waits until the GPU has drawn it (the driver's programs made);
// the states in the warm-up's list.
size_t rvg_exec_device_warm_up_finish();
// After the last checked frame's close: the checked frames' states against the warm-up's list, logged.
void rvg_exec_device_states_report(uint64_t frames);
// After a warm-up frame: its list logged from the state at `from` on, a line a state.
void rvg_exec_device_warm_up_log(size_t from);
