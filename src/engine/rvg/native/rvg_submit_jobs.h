// Submit workers' jobs: a replayed run's submissions, taken by the executor in order instead of
// being queued for the submit thread, are built by a submit worker into Direct3D calls recorded
// in a buffer of the job's own; the submit thread splices that buffer into the D3D thread's
// queue at the job's place in the submit stream, so the calls keep the order the executor gave
// them. The portable half: how many workers, the job, its signals, the queue the workers take
// jobs from and the pool that keeps jobs (and their buffers' room) from frame to frame.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/rvg/native/rvg_queue.h"

// The workers KZ8PC_RVG_WORKERS asks for (`value` null when unset) on `processors` processors:
// unset, negative or not a whole number, 2 with 8 or more processors, 1 with 6 or 7, else 0;
// otherwise its value, at most 8.
int rvg_workers_wanted(const char* value, unsigned processors);

// A flag set once and waited on (reset only while no thread waits on it).
class RvgJobSignal {
public:
    void set();
    void wait();
    bool isSet();
    void reset();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool set_ = false;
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
    void clear();
};

// Adds `target` to a job's list once.
void rvg_job_list_add(std::vector<void*>& list, void* target);

// Runs a buffer's records in order on the calling thread.
void rvg_records_run(const RvgRecordBuffer& buffer);

// The workers' queue: jobs in dispatch order; take() waits for one and gives null once stopped.
class RvgJobQueue {
public:
    void push(RvgJob* job);
    RvgJob* take();
    void stop();
    void restart();

private:
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<RvgJob*> jobs_;
    bool stopping_ = false;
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
