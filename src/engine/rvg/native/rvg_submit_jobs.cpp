/*
 * Moves jobs between threads and runs the records they hold. A job leaves the pool emptied, passes
 * through the queue to one waiting worker, and can go back to the pool with its contents still in
 * it. Each signal, queue and pool has a mutex of its own, and none is held while a record runs.
 */
#include "engine/rvg/native/rvg_submit_jobs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// "3" gives 3, "12" gives 8, and "0" gives no workers even on 8 processors. "4x" stops the parse
// at the x, so the processor count decides.
int rvg_workers_wanted(const char* value, unsigned processors) {
    if (value && *value) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        if (*end == 0 && n >= 0) return n > 8 ? 8 : int(n);
    }
    return processors >= 8 ? 2 : processors >= 6 ? 1 : 0;
}

void RvgJobSignal::set() {
    {
        std::lock_guard hold(lock_);
        set_ = true;
    }
    changed_.notify_all();
}

void RvgJobSignal::wait() {
    std::unique_lock hold(lock_);
    // The flag is tested under the lock before sleeping, so a set() made before this wait is not
    // lost.
    changed_.wait(hold, [this] { return set_; });
}

bool RvgJobSignal::isSet() {
    std::lock_guard hold(lock_);
    return set_;
}

void RvgJobSignal::reset() {
    std::lock_guard hold(lock_);
    set_ = false;
}

void RvgJob::clear() {
    submissions.units.clear();
    submissions.count = 0;
    recorded.units.clear();
    recorded.count = 0;
    go.reset();
    done.reset();
    wait_position = 0;
    wait_for_place = false;
    reads.clear();
    written.clear();
    notes.clear();
}

void rvg_job_list_add(std::vector<void*>& list, void* target) {
    if (target && std::find(list.begin(), list.end(), target) == list.end()) list.push_back(target);
}

void rvg_records_run(const RvgRecordBuffer& buffer) {
    const uint8_t* bytes = buffer.data();
    const size_t length = buffer.bytes();
    for (size_t at = 0; at < length;) {
        auto* record = reinterpret_cast<RvgCallRecord*>(const_cast<uint8_t*>(bytes) + at);
        // A record of size zero would never move `at` forward, so it ends the run.
        if (record->size == 0) break;
        at += record->size;
        if (record->replay) record->replay(record);
    }
}

void RvgJobQueue::push(RvgJob* job) {
    {
        std::lock_guard hold(lock_);
        jobs_.push_back(job);
    }
    wake_.notify_one();
}

RvgJob* RvgJobQueue::take() {
    std::unique_lock hold(lock_);
    wake_.wait(hold, [this] { return stopping_ || !jobs_.empty(); });
    // Stopping does not drop queued jobs: they are still handed out, and null comes only once the
    // queue is empty.
    if (jobs_.empty()) return nullptr;
    RvgJob* job = jobs_.front();
    jobs_.pop_front();
    return job;
}

void RvgJobQueue::stop() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
}

void RvgJobQueue::restart() {
    std::lock_guard hold(lock_);
    stopping_ = false;
}

RvgJobPool::~RvgJobPool() {
    // Deletes only the jobs handed back; one still out belongs to its holder.
    for (RvgJob* job : free_) delete job;
}

RvgJob* RvgJobPool::get() {
    RvgJob* job = nullptr;
    {
        std::lock_guard hold(lock_);
        if (!free_.empty()) {
            job = free_.back();
            free_.pop_back();
        }
    }
    if (!job) job = new RvgJob;
    job->clear();
    return job;
}

void RvgJobPool::put(RvgJob* job) {
    std::lock_guard hold(lock_);
    free_.push_back(job);
}
