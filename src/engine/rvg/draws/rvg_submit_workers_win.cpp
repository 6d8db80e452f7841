#include "engine/rvg/draws/rvg_submit_workers.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_submit_jobs.h"
#include "engine/diag/rvg_capture.h"
#include "engine/rvg/draws/rvg_job_marks.h"
#include "engine/rvg/exec/rvg_draw_rules.h"
#include "engine/rvg/targets/rvg_targets.h"

namespace {

// A job holds at most this many submissions: its records and lighting blocks then fit the
// worker's rings, which upload only after the job is spliced.
constexpr uint32_t kJobSubmissions = 1024;

RvgJobQueue g_queue;
RvgJobPool& pool() {
    // Never destroyed: a worker may hand a job back while the process ends.
    static RvgJobPool* jobs = new RvgJobPool;
    return *jobs;
}
std::vector<HANDLE> g_threads;
std::atomic<int> g_next_number{2};
RvgJob* g_open = nullptr;
std::atomic<unsigned> g_dispatched{0}, g_to_workers{0};
bool g_stop_registered = false;
// The job the calling worker builds (null elsewhere, and on the submit thread).
thread_local RvgJob* t_building = nullptr;

// On a worker or the submit thread: the job's submissions made on a context whose bindings this
// thread does not know.
void rvg_job_build(RvgJob& job) {
    rvg_bound_state_forget();
    rvg_records_run(job.submissions);
    rvg_run_pending_call();
}

// On a worker: once every earlier write into a target the job reads has been consumed, the job's
// calls recorded into its own buffer, and the job marked done.
void rvg_job_run(RvgJob& job) {
    if (job.wait_for_place) job.go.wait();
    else if (job.wait_position) rvg_submit_wait_consumed(job.wait_position);
    t_building = &job;
    rvg_set_record_buffer(&job.recorded);
    rvg_job_build(job);
    rvg_set_record_buffer(nullptr);
    t_building = nullptr;
    if (job.built) job.built->set();
    job.done.set();
}

DWORD WINAPI rvg_worker_thread(void*) {
    rvg_thread_takes_submissions();
    const int number = g_next_number.fetch_add(1);
    rvg_capture_thread_set(uint8_t(number > 255 ? 255 : number));
    sample_prof_add_thread("submit worker");
    rvg_thread_pipeline_init();
    while (RvgJob* job = g_queue.take()) rvg_job_run(*job);
    return 0;
}

struct JobArg {
    RvgJob* job;
};

// On the submit thread, at the job's place: the worker's calls follow what this thread queued
// before, and the alpha bounds its draws changed are changed now, in their order.
void rvg_job_splice(const JobArg& a, const uint8_t*) {
    rvg_run_pending_call();
    RvgJob& job = *a.job;
    job.go.set();
    job.done.wait();
    rvg_queue_splice(job.recorded.data(), job.recorded.bytes());
    for (const RvgAlphaNote& n : job.notes) {
        auto* t = static_cast<NativeTarget*>(n.target);
        int32_t low = __atomic_load_n(&t->alphaMin, __ATOMIC_RELAXED);
        int32_t high = __atomic_load_n(&t->alphaMax, __ATOMIC_RELAXED);
        rvg_alpha_bound_fold(&low, &high, RvgAlphaRange{n.written, n.low, n.high}, n.covering);
        __atomic_store_n(&t->alphaMin, low, __ATOMIC_RELAXED);
        __atomic_store_n(&t->alphaMax, high, __ATOMIC_RELAXED);
    }
    rvg_bound_state_forget();
    pool().put(&job);
}

// On the submit thread with no workers: the submissions made here, as if queued one by one.
void rvg_job_build_inline(const JobArg& a, const uint8_t*) {
    rvg_records_run(a.job->submissions);
    if (a.job->built) a.job->built->set();
    pool().put(a.job);
}

void rvg_via_submit_splice_job(RvgJob* job) { rvg_route::op_call<JobArg, rvg_job_splice>(JobArg{job}); }
void rvg_via_submit_run_job(RvgJob* job) { rvg_route::op_call<JobArg, rvg_job_build_inline>(JobArg{job}); }

// The targets a dispatched job draws into were last written by its splice (or inline build).
void mark_written(const RvgJob& job) {
    for (void* t : job.written) static_cast<NativeTarget*>(t)->lastWritePosition = rvg_submit_queue.write;
}

// The jobs' waits as waits on an address (on Wine a futex, not a round trip to the server).
void wait_address(std::atomic<uint32_t>* word, uint32_t seen, uint32_t ms) {
    WaitOnAddress(word, &seen, sizeof seen, ms);
}
void wake_address_one(std::atomic<uint32_t>* word) { WakeByAddressSingle(word); }
void wake_address_all(std::atomic<uint32_t>* word) { WakeByAddressAll(word); }

void log_none(const char* why) {
    log_printf("rvg: no submit workers (%s): the submit thread builds the replayed runs itself", why);
}

}  // namespace

int rvg_workers_start_count(int count) {
    rvg_workers_stop();
    rvg_job_waits_set(RvgJobWaits{wait_address, wake_address_one, wake_address_all});
    if (count > 8) count = 8;
    g_queue.restart();
    for (int i = 0; i < count; ++i) {
        HANDLE thread = CreateThread(nullptr, 0, rvg_worker_thread, nullptr, 0, nullptr);
        if (!thread) break;
        rvg_set_thread_description(thread, "rvg submit worker");
        g_threads.push_back(thread);
    }
    if (!g_threads.empty() && !g_stop_registered) {
        g_stop_registered = true;
        std::atexit(rvg_workers_stop);
    }
    return int(g_threads.size());
}

void rvg_workers_start() {
    const char* value = std::getenv("KZ8PC_RVG_WORKERS");
    const int wanted = rvg_workers_wanted(value, std::thread::hardware_concurrency());
    if (!rvg_submit_thread_runs()) {
        log_none("no submit thread");
        return;
    }
    if (wanted == 0) {
        log_none(value && *value && rvg_workers_wanted(value, 8) == 0 ? "KZ8PC_RVG_WORKERS=0" : "few cores");
        return;
    }
    const int started = rvg_workers_start_count(wanted);
    log_printf("rvg: %d submit worker(s) build the replayed runs' submissions, spliced in order by the submit thread "
               "(KZ8PC_RVG_WORKERS=N; 0 off)",
               started);
}

void rvg_workers_stop() {
    if (g_threads.empty()) return;
    g_queue.stop();
    for (HANDLE thread : g_threads) {
        WaitForSingleObject(thread, 2000);
        CloseHandle(thread);
    }
    g_threads.clear();
}

int rvg_workers_running() { return int(g_threads.size()); }

bool rvg_job_open(void (*close)()) {
    if (g_open || !rvg_submit_active.load() || !rvg_submit_thread_runs()) return false;
    g_open = pool().get();
    rvg_submit_capture = &g_open->submissions;
    rvg_submit_capture_close = close;
    return true;
}

void rvg_job_dispatch() {
    RvgJob* job = g_open;
    if (!job) return;
    g_open = nullptr;
    rvg_submit_capture = nullptr;
    rvg_job_marks_dispatched();
    if (job->submissions.count == 0) {
        if (job->built) job->built->set();
        pool().put(job);
        return;
    }
    g_dispatched.fetch_add(1);
    if (g_threads.empty()) {
        rvg_via_submit_run_job(job);
        mark_written(*job);
        rvg_submit_publish();
        return;
    }
    // Everything queued so far is published below, so the worker's wait ends. A capture numbers
    // its rows in the order the threads make them: the worker then builds at the job's place.
    uint64_t wait = 0;
    for (void* t : job->reads) wait = std::max(wait, static_cast<NativeTarget*>(t)->lastWritePosition);
    job->wait_position = std::min(wait, rvg_submit_queue.write);
    job->wait_for_place = rvg_capture_active();
    // The splice is in the submit stream before any worker can take the job.
    rvg_via_submit_splice_job(job);
    mark_written(*job);
    rvg_submit_publish();
    g_to_workers.fetch_add(1);
    g_queue.push(job);
}

void rvg_job_target_written(NativeTarget* target) {
    if (!target) return;
    if (g_open) rvg_job_list_add(g_open->written, target);
    else target->lastWritePosition = rvg_submit_queue.write;
}

void rvg_job_target_read(const NativeTarget* target) {
    if (g_open && target) rvg_job_list_add(g_open->reads, const_cast<NativeTarget*>(target));
}

bool rvg_job_draws_into(const NativeTarget* target) {
    return g_open && std::find(g_open->written.begin(), g_open->written.end(), target) != g_open->written.end();
}

bool rvg_job_alpha_note(NativeTarget* target, int32_t low, int32_t high, bool written, bool covering) {
    RvgJob* job = t_building;
    if (!job) return false;
    job->notes.push_back(RvgAlphaNote{target, low, high, written, covering});
    return true;
}

void rvg_job_alpha_seen(const NativeTarget* target, int32_t* low, int32_t* high) {
    const RvgJob* job = t_building;
    if (!job) return;
    for (const RvgAlphaNote& n : job->notes) {
        if (n.target == target) rvg_alpha_bound_fold(low, high, RvgAlphaRange{n.written, n.low, n.high}, n.covering);
    }
}

void rvg_job_after_build(RvgJobSignal* signal) {
    if (g_open) g_open->built = signal;
}

bool rvg_job_is_open() { return g_open != nullptr; }
bool rvg_job_full() { return g_open && g_open->submissions.count >= kJobSubmissions; }

unsigned rvg_jobs_dispatched() { return g_dispatched.load(); }
unsigned rvg_jobs_to_workers() { return g_to_workers.load(); }
