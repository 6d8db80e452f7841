// Submit workers' jobs: a replayed run's submissions, taken by the executor in order instead of
// being queued for the submit thread, are built by a submit worker into Direct3D calls recorded
// in a buffer of the job's own; the submit thread splices that buffer into the D3D thread's
// queue at the job's place in the submit stream, so the calls keep the order the executor gave
// them. The portable half: how many workers, the job, its signals, the queue the workers take
// jobs from and the pool that keeps jobs (and their buffers' room) from frame to frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/d3d/rvg_queue.h"

// The workers KZ8PC_RVG_WORKERS asks for (`value` null when unset) on `processors` processors:
// unset, negative or not a whole number, 2 with 8 or more processors, 1 with 6 or 7, else 0;
// otherwise its value, at most 8.
int rvg_workers_wanted(const char* value, unsigned processors);

// How a thread sleeps on a 32-bit word until another changes it and wakes it (a wait may end
// early or at its time limit; the caller reads the word again). The default naps briefly and
// wakes no one; the platform puts its wait on an address in when the workers start.
struct RvgJobWaits {
    void (*wait)(std::atomic<uint32_t>* word, uint32_t seen, uint32_t ms);
    void (*wake_one)(std::atomic<uint32_t>* word);
    void (*wake_all)(std::atomic<uint32_t>* word);
};
void rvg_job_waits_set(const RvgJobWaits& waits);

// Waits until `word` differs from `seen`: first spinning (`spins` pauses), then asleep `ms` at a
// time, counting itself in `sleepers` while it may sleep.
void rvg_job_wait_changed(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleepers, int spins,
                          uint32_t ms);

// A flag set once and waited on (reset only while no thread waits on it). Setting it wakes a
// waiter only when one sleeps; a waiter spins first, so a flag set soon costs no system call.
class RvgJobSignal {
public:
    void set();
    void wait(int spins = 4000);
    bool isSet() const { return flag_.load(std::memory_order_acquire) != 0; }
    void reset() { flag_.store(0, std::memory_order_relaxed); }

private:
    std::atomic<uint32_t> flag_{0};
    std::atomic<uint32_t> sleepers_{0};
};

// A change of a target's alpha bound made by a job's draw on a worker: kept, and made by the
// submit thread at the splice (the target's bound as the submit thread's earlier draws leave it
// is not known to the worker). A covering write sets the bound, another widens a bounded one.
struct RvgAlphaNote {
    void* target;
    int32_t low, high;
    bool written, covering;
};

struct RvgJob {
    RvgRecordBuffer submissions;  // the executor's submit-level records, in order
    RvgRecordBuffer recorded;     // the worker's Direct3D-level calls
    RvgJobSignal go;              // the submit thread reached the job's place
    RvgJobSignal done;            // the worker finished (always set, even for an empty build)
    // The worker starts once the submit thread has consumed the submit queue up to here: every
    // earlier write into a target the job reads as a texture has then been made. With
    // `wait_for_place` it waits for the submit thread to reach the job instead.
    uint64_t wait_position = 0;
    bool wait_for_place = false;
    std::vector<void*> reads;    // targets the job's draws read as textures
    std::vector<void*> written;  // targets the job's draws write into
    std::vector<RvgAlphaNote> notes;
    RvgJobSignal* built = nullptr;  // set once the job is built, before `done` (null: none)
    void clear();
};

// Adds `target` to a job's list once.
void rvg_job_list_add(std::vector<void*>& list, void* target);

// Runs a buffer's records in order on the calling thread.
void rvg_records_run(const RvgRecordBuffer& buffer);

// The workers' queue: jobs in dispatch order; take() waits for one and gives null once stopped.
// A taker spins a while on the wake counter before it sleeps; a push wakes a sleeper only when
// one sleeps (the pushing thread, the executor, then makes no system call).
class RvgJobQueue {
public:
    void push(RvgJob* job);
    RvgJob* take();
    void stop();
    void restart();

private:
    std::mutex lock_;
    std::deque<RvgJob*> jobs_;
    std::atomic<uint32_t> wakes_{0};
    std::atomic<uint32_t> sleepers_{0};
    std::atomic<bool> stopping_{false};
};

// Finished jobs kept for reuse: the executor takes one, the submit thread hands it back spliced.
class RvgJobPool {
public:
    RvgJobPool() = default;
    RvgJobPool(const RvgJobPool&) = delete;
    RvgJobPool& operator=(const RvgJobPool&) = delete;
    ~RvgJobPool();
    RvgJob* get();
    void put(RvgJob* job);

private:
    std::mutex lock_;
    std::vector<RvgJob*> free_;
};
