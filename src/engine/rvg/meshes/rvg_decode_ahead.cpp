/*
 * Runs model and texture decoding jobs on one worker thread, so that draws can find the results
 * ready. The worker has to be started first: until it runs, queued jobs are destroyed unrun. Jobs
 * pass in order of arrival through a queue under a mutex, run with the mutex released, and are
 * dropped when they fail. Shared atomic counters gather what was decoded ahead, taken or decoded
 * by the draws, and the worker logs them when its queue runs dry and enough has been done.
 */
#include "engine/rvg/meshes/rvg_decode_ahead.h"

#include <cstdlib>
#include <exception>
#include <new>

#include "base/log/log.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_os.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

// Each message is logged once per process: exchange returns false to its first caller only.
std::atomic<bool> g_out_of_memory_told{false}, g_failure_told{false};

// Index 0 is for models and 1 for textures. The note functions index with `kind` unchecked, so it
// must be 0 or 1.
struct DecodeAheadCounters {
    std::atomic<uint32_t> done[2] = {}, taken[2] = {}, self[2] = {};
    std::atomic<uint64_t> bytes[2] = {};
};
DecodeAheadCounters g_counters;
double g_busy = 0;  // the worker's milliseconds since the last line

// Ticks per second, stored before the worker starts; while it is 0, rvg_decode_ahead_now asks the
// system at each call.
double g_frequency = 0;

}  // namespace

RvgDecodeAhead::~RvgDecodeAhead() { stop(); }

bool RvgDecodeAhead::start() {
    if (running()) return true;
    if (!rvg_os_thread_start_low(&RvgDecodeAhead::entry, this, "rvg decode ahead")) return false;
    // Set only once the thread exists, so after a failed start queue keeps dropping jobs and stop
    // does not wait for a worker that never came.
    running_.store(true, std::memory_order_release);
    return true;
}

void RvgDecodeAhead::entry(void* self) { static_cast<RvgDecodeAhead*>(self)->loop(); }

void RvgDecodeAhead::queue(std::unique_ptr<rvgr::pre::Job> job) {
    if (!job || !running()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Tested again under the mutex, because stop may have begun since the first test.
        if (stopping_) return;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void RvgDecodeAhead::loop() {
    // Textures made here are released here when a job drops them, never through a queue of
    // another thread.
    rvg_thread_releases_objects_directly();
    // Start of the current burst, -1 while idle. A burst lasts from its first job until the queue
    // is empty, so one report can cover several jobs.
    double busy_start = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        while (jobs_.empty() && !stopping_) {
            if (busy_start >= 0) {
                // The report runs without the mutex so that it does not hold up queue. Jobs may
                // arrive meanwhile, so the loop tests the queue again before it waits.
                lock.unlock();
                if (report) report((rvg_decode_ahead_now() - busy_start) * 1000.0);
                lock.lock();
                busy_start = -1;
            } else {
                wake_.wait(lock);
            }
        }
        if (stopping_) break;
        std::unique_ptr<rvgr::pre::Job> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        if (busy_start < 0) busy_start = rvg_decode_ahead_now();
        rvg_decode_ahead_run_job(*job);
        // Destroyed before the mutex is taken again, so freeing what the job holds does not block
        // queue.
        job.reset();
        lock.lock();
    }
    jobs_.clear();
    stopped_ = true;
    lock.unlock();
    ended_.notify_all();
}

void RvgDecodeAhead::stop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!running()) {
        jobs_.clear();
        return;
    }
    stopping_ = true;
    wake_.notify_all();
    // Waiting releases the mutex, which lets the worker finish its job, see stopping_ and set
    // stopped_. A job must not call stop: the worker would wait for itself.
    ended_.wait(lock, [this] { return stopped_; });
    running_.store(false, std::memory_order_release);
}

RvgDecodeAhead& rvg_decode_ahead() {
    // Never destroyed: the worker may still wait on it while the process ends.
    static RvgDecodeAhead* worker = new RvgDecodeAhead;
    return *worker;
}

bool rvg_prewarm_on(const char* value) {
    if (!value) return true;
    const char* p = value;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+' || *p == '-') ++p;
    bool non_zero = false;
    // No number is built, so a long row of digits cannot overflow. "1" and "-10" turn it on; "0",
    // "000" and words such as "on" turn it off.
    for (; *p >= '0' && *p <= '9'; ++p) non_zero = non_zero || *p != '0';
    return non_zero;
}

void rvg_decode_ahead_start() {
    if (!rvg_prewarm_on(std::getenv("KZ8PC_PREWARM"))) {
        log_printf("rvg: nothing decoded ahead (KZ8PC_PREWARM=0): models and textures decoded at their first draw");
        return;
    }
    if (g_frequency <= 0) g_frequency = rvg_os_counter_frequency();
    RvgDecodeAhead& worker = rvg_decode_ahead();
    // Set before the thread starts, because the worker reads it without the mutex.
    worker.report = rvg_decode_ahead_report;
    if (!worker.start()) {
        log_printf("rvg: the decoding worker could not start: models and textures decoded at their first draw");
        return;
    }
    // A job still running at the process's end would hand its result to the meshes' and
    // textures' tables after their destructors ran: the worker ends first (registered after
    // those tables were made, so run before they go).
    static const bool stopped_at_exit = std::atexit([] { rvg_decode_ahead().stop(); }) == 0;
    (void)stopped_at_exit;
    log_printf("rvg: models and textures the game loads are decoded ahead on a worker thread");
}

bool rvg_decode_ahead_running() { return rvg_decode_ahead().running(); }

void rvg_decode_ahead_queue(std::unique_ptr<rvgr::pre::Job> job) { rvg_decode_ahead().queue(std::move(job)); }

double rvg_decode_ahead_now() {
    const double frequency = g_frequency > 0 ? g_frequency : rvg_os_counter_frequency();
    return double(rvg_os_counter()) / frequency;
}

void rvg_decode_ahead_run_job(rvgr::pre::Job& job) {
    // An exception that left the thread's function would end the process. std::bad_alloc derives
    // from std::exception, so its handler has to come first.
    try {
        job.run();
    } catch (const std::bad_alloc&) {
        if (!g_out_of_memory_told.exchange(true)) {
            char memory[256];
            rvg_os_memory_line(memory, sizeof memory);
            log_printf("rvg: the decoding worker ran out of memory (%s): the job dropped, its models or textures "
                       "decoded at the draw; the next ones quietly",
                       memory);
        }
    } catch (const std::exception& e) {
        if (!g_failure_told.exchange(true))
            log_printf("rvg: the decoding worker's job failed (%s): dropped; the next ones quietly", e.what());
    }
}

void rvg_decode_ahead_note_done(int kind, uint32_t count, uint64_t bytes) {
    g_counters.done[kind] += count;
    g_counters.bytes[kind] += bytes;
}

void rvg_decode_ahead_note_taken(int kind) { g_counters.taken[kind]++; }
void rvg_decode_ahead_note_self(int kind) { g_counters.self[kind]++; }

void rvg_decode_ahead_report(double milliseconds) {
    g_busy += milliseconds;
    // Either count is enough for a line: 10 models and 64 textures print, 31 and 63 do not, and
    // their time and counts carry over to the next report.
    if (g_counters.done[0].load() < 32 && g_counters.done[1].load() < 64) return;
    const double busy = g_busy;
    g_busy = 0;
    // exchange reads and clears in one step, so an item another thread counts meanwhile falls into
    // this line or the next and is not lost.
    const uint32_t models = g_counters.done[0].exchange(0), textures = g_counters.done[1].exchange(0);
    const uint64_t model_bytes = g_counters.bytes[0].exchange(0), texture_bytes = g_counters.bytes[1].exchange(0);
    const uint32_t took_models = g_counters.taken[0].exchange(0), took_textures = g_counters.taken[1].exchange(0);
    const uint32_t self_models = g_counters.self[0].exchange(0), self_textures = g_counters.self[1].exchange(0);
    log_printf("rvg: decoded ahead %u models (%.1f MB) and %u textures (%.1f MB) in %.0f ms; since the last line the "
               "draws took %u models and %u textures decoded ahead, decoded %u models and %u Tex1 textures themselves",
               unsigned(models), double(model_bytes) / 1048576.0, unsigned(textures), double(texture_bytes) / 1048576.0,
               busy, unsigned(took_models), unsigned(took_textures), unsigned(self_models), unsigned(self_textures));
    char memory[256];
    rvg_os_memory_line(memory, sizeof memory);
    log_printf("rvg: memory: %s; the caches: textures %u MB, meshes %u MB", memory,
               unsigned(rvg_textures_bytes() / 1048576u), unsigned(rvg_meshes_bytes() / 1048576u));
}

void rvg_decode_ahead_counters_reset() {
    for (int k = 0; k < 2; ++k) {
        g_counters.done[k] = 0;
        g_counters.taken[k] = 0;
        g_counters.self[k] = 0;
        g_counters.bytes[k] = 0;
    }
    g_busy = 0;
}
