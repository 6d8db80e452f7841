// The host has no Direct3D side and no targets: the executor walks frames and keeps its
// registers, and every device step does nothing.
#include "engine/rvg/exec/rvg_exec_services.h"

namespace {
// Starts at 1 and is local to this file; with no targets to keep, it is the one piece of state
// held here.
uint64_t g_frame_number = 1;
}

void rvg_buffer_size_set(uint32_t, int32_t, int32_t, int32_t, int32_t) {}
void rvg_buffer_detail_set(uint32_t, int32_t, int32_t, float, float) {}
uint64_t rvg_targets_frame_number() { return g_frame_number; }
// Reports nothing, but must still advance the count: the first call takes it from 1 to 2, and
// without it rvg_targets_frame_number would return 1 for good.
void rvg_targets_report() { ++g_frame_number; }
void rvg_targets_release_block(uint32_t) {}
void rvg_mirror_resync_all() {}
void rvg_targets_bound_log() {}
void rvg_env_maps_frame() {}
void rvg_exec_trace_pictures(uint64_t) {}
// Null for every request, as there is no picture to copy.
void* rvg_exec_target_copy(void*, bool, int) { return nullptr; }

bool rvg_exec_on_d3d_thread() { return false; }
void rvg_exec_device_pipeline() {}
void rvg_exec_device_threads(void (*)()) {}
bool rvg_exec_device_frame_open(bool) { return false; }
void rvg_exec_device_run_pending() {}
void rvg_exec_device_job_open() {}
void rvg_exec_device_job_room() {}
void rvg_exec_device_job_close() {}
// Writes through all three pointers unchecked, so each must be valid; the zeros keep a caller from
// reading unset counts.
void rvg_exec_device_jobs(unsigned* dispatched, unsigned* to_workers, unsigned* splits) {
    *dispatched = *to_workers = *splits = 0;
}
void rvg_exec_device_frame_close(RvgQueueTimes*) {}
void rvg_exec_device_states_mark(int) {}
size_t rvg_exec_device_warm_up_finish() { return 0; }
void rvg_exec_device_states_report(uint64_t) {}
void rvg_exec_device_warm_up_log(size_t) {}
