// The executor's Direct3D half: the pipeline and the call-queue threads at set-up, and at each
// frame's edges the thread's rings, the bound-state cache, the route through the submit thread
// and the unbinding that lets the next frame read any target; a warm-up frame's wait for the GPU
// and the draw states' marks and report. Also the executor's portable calls
// into the targets (copies, mirrors, alpha bounds, environment maps).
#include <atomic>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/rvg/checks/rvg_diag_queries.h"
#include "engine/rvg/checks/rvg_flicker_checks.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/record/rvg_util.h"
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

void rvg_targets_release_block(uint32_t block) { rvg_buffer_mark_freed(block); }

void rvg_mirror_resync_all() { rvg_mirrors_mark_stale(); }

void rvg_targets_bound_log() { rvg_alpha_bounds_log(); }

void rvg_env_maps_frame() { rvg_env_maps_update(); }

void rvg_exec_trace_pictures(uint64_t frame) { rvg_trace_request(frame); }

void* rvg_exec_target_copy(void* target, bool for_mirror_sync, int reason) {
    RvgCopyCounters before{}, after{};
    rvg_copy_counters(&before);
    void* view = rvg_target_copy(static_cast<NativeTarget*>(target), for_mirror_sync, reason);
    rvg_copy_counters(&after);
    // The frame's statistics line counts the copies the draws made.
    RvgExecCounters& c = rvg_exec_counters();
    c.copies_whole += after.whole - before.whole;
    c.copies_partial += after.partial - before.partial;
    uint32_t RvgExecCounters::*const by_reason[kRvgCopyReasons] = {
        nullptr, &RvgExecCounters::copies_date, &RvgExecCounters::copies_cad, &RvgExecCounters::copies_tex,
        &RvgExecCounters::copies_z};
    for (int r = 0; r < kRvgCopyReasons; ++r)
        if (by_reason[r]) c.*by_reason[r] += after.reasons[r] - before.reasons[r];
    return view;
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

// A job closed by a split: the run's next command opens the job of the rest of the run.
bool g_split = false;
std::atomic<unsigned> g_splits{0};

}  // namespace

void rvg_exec_device_job_open() {
    // The job's first draw hands its whole state to whoever builds the job.
    if (rvg_job_open(job_close)) rvg_state_handover_again();
}

void rvg_exec_device_job_room() {
    if (g_split && !rvg_job_is_open()) {
        g_split = false;
        rvg_exec_device_job_open();
        return;
    }
    if (!rvg_job_full()) return;
    job_close();
    rvg_exec_device_job_open();
}

void rvg_exec_device_job_close() {
    g_split = false;
    if (rvg_job_is_open()) job_close();
}

void rvg_job_split() {
    if (!rvg_job_is_open()) return;
    job_close();
    g_split = true;
    g_splits.fetch_add(1, std::memory_order_relaxed);
}

unsigned rvg_job_splits() { return g_splits.load(); }

void rvg_exec_device_jobs(unsigned* dispatched, unsigned* to_workers, unsigned* splits) {
    *dispatched = rvg_jobs_dispatched();
    *to_workers = rvg_jobs_to_workers();
    *splits = rvg_job_splits();
}

void rvg_exec_device_frame_close(RvgQueueTimes* times) {
    if (!rvg_context()) return;
    rvg_d3d_pass_unbind();
    bool routed = rvg_submit_active.load() != 0;
    rvg_submit_flush();
    // Every job is built: the drawn rectangles its workers noted are made now.
    rvg_job_targets_apply(nullptr);
    rvg_set_route_via_submit(false);
    rvg_submit_active.store(0);
    uint32_t waits = 0;
    if (routed) rvg_submit_stats(&times->submit_busy, &times->submit_wait, &waits);
    if (rvg_d3d_thread_runs()) rvg_d3d_stats(&times->d3d_busy, &times->d3d_wait, &waits);
}

void rvg_exec_device_states_mark(int mark) {
    if (rvg_context()) rvg_d3d_draw_states_mark(RvgDrawStatesMark(mark));
}

size_t rvg_exec_device_warm_up_finish() {
    ID3D11DeviceContext* context = rvg_context();
    if (!context) return 0;
    // Every call of the frame made; the context is the executor's until its next frame.
    rvg_d3d_flush();
    // A driver that makes its programs at a draw makes them when the GPU takes the draw: the
    // frame is over once the GPU has drawn it.
    static RvgHolder<ID3D11Query> done;
    if (!done) {
        D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
        if (FAILED(rvg_device()->CreateQuery(&desc, rvg_holder_reset(done)))) {
            rvg_log_once("rvg-warm-up-query", "rvg: warm-up: no event query: the GPU's work is not waited for");
            return rvg_draw_states_warm_up_count();
        }
    }
    context->End(done.get());
    BOOL finished = FALSE;
    // Bounded: a driver that never answers costs the race its smooth first frames, not the game.
    constexpr ULONGLONG kLongestWaitMs = 60000;
    const ULONGLONG start = GetTickCount64();
    HRESULT hr;
    while ((hr = context->GetData(done.get(), &finished, sizeof finished, 0)) == S_FALSE &&
           GetTickCount64() - start < kLongestWaitMs)
        Sleep(1);
    if (hr == S_FALSE) {
        log_printf("rvg: warm-up: the GPU had not drawn the frame after %u s: the game goes on",
                   unsigned(kLongestWaitMs / 1000));
    }
    return rvg_draw_states_warm_up_count();
}

void rvg_exec_device_states_report(uint64_t frames) {
    if (!rvg_context()) return;
    rvg_d3d_flush();
    const RvgDrawStateCheck& check = rvg_draw_states_check();
    const size_t listed = check.against;
    if (check.missing.empty()) {
        log_printf("rvg: draw states: the %llu frames after the warm-up drew %u, all among the warm-up's %u",
                   static_cast<unsigned long long>(frames), unsigned(check.drawn.size()), unsigned(listed));
        return;
    }
    log_printf("rvg: draw states: the %llu frames after the warm-up drew %u, %u of them not among the warm-up's %u",
               static_cast<unsigned long long>(frames), unsigned(check.drawn.size()),
               unsigned(check.missing.size()), unsigned(listed));
    constexpr size_t kMostLines = 24;
    for (size_t i = 0; i < check.missing.size() && i < kMostLines; ++i) {
        char text[600];
        rvg_draw_state_describe(check.missing[i], text, sizeof text);
        log_printf("rvg: draw state not warmed up (first drawn in frame %u's section %u): %s",
                   unsigned(check.missing_frames[i]), unsigned(check.missing_sections[i]), text);
    }
}

void rvg_exec_device_warm_up_log(size_t from) {
    const RvgDrawStateList& list = rvg_draw_states_warm_up();
    for (size_t i = from; i < list.size(); ++i) {
        char text[600];
        rvg_draw_state_describe(list.at(i), text, sizeof text);
        log_printf("rvg: warm-up state %u: %s", unsigned(i + 1), text);
    }
}
