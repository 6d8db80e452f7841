// The executor's Direct3D half: the pipeline and the call-queue threads at set-up, and at each
// frame's edges the thread's rings, the bound-state cache, the route through the submit thread
// and the unbinding that lets the next frame read any target. Also the executor's portable calls
// into the targets (copies, mirrors, alpha bounds, environment maps).
#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/rvg/checks/rvg_diag_queries.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/targets/rvg_present.h"
#include "engine/rvg/targets/rvg_targets.h"

namespace {

bool g_pipeline_up = false;
void (*g_submit_hook)() = nullptr;

void submit_thread_started() {
    if (g_submit_hook) g_submit_hook();
    rvg_thread_pipeline_init();
}

}  // namespace

void rvg_exec_targets_release_block(uint32_t block) { rvg_buffer_mark_freed(block); }

void rvg_exec_targets_mirror_resync_all() { rvg_mirrors_mark_stale(); }

void rvg_exec_targets_bound_log() { rvg_alpha_bounds_log(); }

void rvg_exec_targets_env_maps_frame() { rvg_env_maps_update(); }

void rvg_exec_trace_pictures(uint64_t frame) { rvg_trace_request(frame); }

void* rvg_exec_target_copy(void* target, bool for_mirror_sync, int reason) {
    return rvg_target_copy(static_cast<NativeTarget*>(target), for_mirror_sync, reason);
}

void* rvg_exec_mirror_stencil(void* target, void* depth_target, bool make) {
    return rvg_mirror_stencil(static_cast<NativeTarget*>(target), static_cast<NativeTarget*>(depth_target), make);
}

bool rvg_exec_on_d3d_thread() { return rvg_on_d3d_thread(); }

void rvg_exec_device_pipeline() {
    // Without a device (tests of the hand-off) the executor walks frames and draws nothing.
    if (!rvg_device()) {
        log_printf("rvg: no Direct3D device: frames are walked, nothing is drawn");
        return;
    }
    rvg_pipeline_init();
    rvg_diag_queries_install();
    rvg_flicker_checks_init();
    g_pipeline_up = true;
}

void rvg_exec_device_threads(void (*submit_start_hook)()) {
    if (!g_pipeline_up) return;
    rvg_d3d_thread_start();
    g_submit_hook = submit_start_hook;
    rvg_submit_thread_hook = submit_thread_started;
    rvg_submit_thread_start();
    rvg_workers_start();
}

bool rvg_exec_device_frame_open(bool may_route) {
    if (!rvg_context()) return false;
    if (g_pipeline_up) rvg_thread_pipeline_init();
    rvg_bound_state_reset();
    bool routed = may_route && rvg_submit_thread_runs() && rvg_d3d_thread_runs();
    rvg_submit_active.store(routed ? 1 : 0);
    rvg_set_route_via_submit(routed);
    if (routed) rvg_bound_state_forget();
    return routed;
}

void rvg_exec_device_run_pending() {
    if (rvg_context()) rvg_via_submit_run_pending();
}

namespace {

// The state the executor handed over went with the job: the submit thread is given it again.
void job_close() {
    rvg_job_dispatch();
    rvg_state_handover_again();
}

}  // namespace

void rvg_exec_device_job_open() {
    // The job's first draw hands its whole state to whoever builds the job.
    if (rvg_job_open(job_close)) rvg_state_handover_again();
}

void rvg_exec_device_job_room() {
    if (!rvg_job_full()) return;
    job_close();
    rvg_exec_device_job_open();
}

void rvg_exec_device_job_close() {
    if (rvg_job_is_open()) job_close();
}

void rvg_exec_device_frame_close(RvgQueueTimes* times) {
    if (!rvg_context()) return;
    rvg_d3d_pass_unbind();
    bool routed = rvg_submit_active.load() != 0;
    rvg_submit_flush();
    rvg_set_route_via_submit(false);
    rvg_submit_active.store(0);
    uint32_t waits = 0;
    if (routed) rvg_submit_stats(&times->submit_busy, &times->submit_wait, &waits);
    if (rvg_d3d_thread_runs()) rvg_d3d_stats(&times->d3d_busy, &times->d3d_wait, &waits);
}
