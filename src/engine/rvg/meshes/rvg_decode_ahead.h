// The decode-ahead worker: what the game loads (model packets here) is decoded on one thread
// below normal priority before its first draw, so that the executor finds it ready instead of
// decoding it in the middle of a frame. Jobs run one at a time in queue order; each busy period
// of the worker ends in one call of the report, which writes the counters to the log once enough
// was decoded. Portable: the thread comes from rvg_os.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace rvgr::pre {

// A job: owned by whoever holds it (the producer, then the queue, then the worker, which
// destroys it after running it).
struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
};

}  // namespace rvgr::pre

// One worker with its queue. The renderer's runs for the whole process (rvg_decode_ahead());
// one of a test's own is stopped before it goes.
class RvgDecodeAhead {
public:
    ~RvgDecodeAhead();
    // Starts the thread; false when it cannot start (the worker then stays off).
    bool start();
    bool running() const { return running_.load(std::memory_order_acquire); }
    // Takes the job: queued while the worker runs, else destroyed unrun.
    void queue(std::unique_ptr<rvgr::pre::Job> job);
    // Ends the thread: a job running finishes, the queued ones are destroyed unrun.
    void stop();
    // Called on the worker with the milliseconds of each busy period when it ends.
    void (*report)(double milliseconds) = nullptr;

private:
    static void entry(void* self);
    void loop();

    std::mutex mutex_;
    std::condition_variable wake_, ended_;
    std::deque<std::unique_ptr<rvgr::pre::Job>> jobs_;
    std::atomic<bool> running_{false};
    bool stopping_ = false, stopped_ = false;
};

// The renderer's worker (never destroyed).
RvgDecodeAhead& rvg_decode_ahead();
// Whether a KZ8PC_PREWARM value turns the worker on: unset, or a decimal integer (leading blanks,
// an optional sign, digits; anything else reads as 0) other than 0.
bool rvg_prewarm_on(const char* value);
// Starts the renderer's worker unless KZ8PC_PREWARM turns it off; once, at the renderer's start.
void rvg_decode_ahead_start();
bool rvg_decode_ahead_running();
void rvg_decode_ahead_queue(std::unique_ptr<rvgr::pre::Job> job);
// Seconds of the performance counter.
double rvg_decode_ahead_now();
// Runs one job: an out-of-memory or other standard exception drops it (logged the first time of
// each kind in the run).
void rvg_decode_ahead_run_job(rvgr::pre::Job& job);

// The counters, kind 0 models and 1 textures: items decoded ahead and their bytes, draws that
// took one, and first decodes the draws made themselves while the worker runs.
enum { kRvgAheadModels = 0, kRvgAheadTextures = 1 };
void rvg_decode_ahead_note_done(int kind, uint32_t count, uint64_t bytes);
void rvg_decode_ahead_note_taken(int kind);
void rvg_decode_ahead_note_self(int kind);
// The end of a busy period of `milliseconds`: once at least 32 models or 64 textures were decoded
// since the last line, the counters are written (and start again from 0) with the memory line.
void rvg_decode_ahead_report(double milliseconds);
// Sets every counter and the busy time back to 0.
void rvg_decode_ahead_counters_reset();
