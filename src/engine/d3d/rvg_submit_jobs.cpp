/*
 * Jobs move from a pool to a queue, from which waiting workers take them in push order, and all
 * blocking goes through one helper that spins first and then sleeps. Lost wake-ups are avoided by
 * a pairing: a waiter counts itself as a sleeper and then rereads the word, while a setter or
 * pusher changes the word and then reads the count, so at least one of them sees the other. The
 * sleep and wake functions sit in a plain, unguarded table, so they must be put in place before
 * threads wait through it.
 */
#include "engine/d3d/rvg_submit_jobs.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

int rvg_workers_wanted(const char* value, unsigned processors) {
    if (value && *value) {
        char* end = nullptr;
        const long n = std::strtol(value, &end, 10);
        // strtol leaves end at the start when it finds no digits, so one test refuses both plain
        // text and trailing characters: "3x" falls to the processor rule, "12" gives 8 and "0"
        // gives no workers.
        if (*end == 0 && n >= 0) return n > 8 ? 8 : int(n);
    }
    return processors >= 8 ? 2 : processors >= 6 ? 1 : 0;
}

namespace {

// Without the platform's wait on an address: a short sleep, the word read again after it (the
// standard library's atomic wait is not dependable on every platform's threads).
void nap(std::atomic<uint32_t>*, uint32_t, uint32_t) { std::this_thread::sleep_for(std::chrono::microseconds(100)); }
void no_wake(std::atomic<uint32_t>*) {}

RvgJobWaits g_waits{nap, no_wake, no_wake};

void spin_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

}  // namespace

void rvg_job_waits_set(const RvgJobWaits& waits) { g_waits = waits; }

void rvg_job_wait_changed(std::atomic<uint32_t>& word, uint32_t seen, std::atomic<uint32_t>& sleepers, int spins,
                          uint32_t ms) {
    for (int i = 0; i < spins; ++i) {
        if (word.load(std::memory_order_acquire) != seen) return;
        spin_pause();
    }
    while (word.load(std::memory_order_acquire) == seen) {
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        // Counted before the last look: a change made after it finds the sleeper and wakes it.
        if (word.load(std::memory_order_seq_cst) == seen) g_waits.wait(&word, seen, ms);
        // Relaxed order is enough, since a count read too high costs only a needless wake.
        sleepers.fetch_sub(1, std::memory_order_relaxed);
    }
}

void RvgJobSignal::set() {
    flag_.store(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst)) g_waits.wake_all(&flag_);
}

void RvgJobSignal::wait(int spins) { rvg_job_wait_changed(flag_, 0, sleepers_, spins, 10); }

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
    built = nullptr;
}

void rvg_job_list_add(std::vector<void*>& list, void* target) {
    if (target && std::find(list.begin(), list.end(), target) == list.end()) list.push_back(target);
}

void rvg_records_run(const RvgRecordBuffer& buffer) {
    const uint8_t* bytes = buffer.data();
    const size_t length = buffer.bytes();
    for (size_t at = 0; at < length;) {
        auto* record = reinterpret_cast<RvgCallRecord*>(const_cast<uint8_t*>(bytes) + at);
        // A size of 0 would keep the loop at the same record for good, so it ends the run.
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
    // Raised after the job is in the list, so a taker that found the list empty sees a new count
    // and looks again.
    wakes_.fetch_add(1, std::memory_order_seq_cst);
    if (sleepers_.load(std::memory_order_seq_cst)) g_waits.wake_one(&wakes_);
}

RvgJob* RvgJobQueue::take() {
    for (;;) {
        // Read before the list is looked at: a push between that look and the wait changes the
        // counter from this value, and the wait returns at once.
        const uint32_t seen = wakes_.load(std::memory_order_acquire);
        {
            std::lock_guard hold(lock_);
            if (!jobs_.empty()) {
                RvgJob* job = jobs_.front();
                jobs_.pop_front();
                return job;
            }
        }
        // Tested only when the list is empty, so jobs queued before the stop are still handed out.
        if (stopping_.load(std::memory_order_acquire)) return nullptr;
        rvg_job_wait_changed(wakes_, seen, sleepers_, 2000, 20);
    }
}

void RvgJobQueue::stop() {
    stopping_.store(true, std::memory_order_seq_cst);
    // Takers wait on this counter and not on the stop flag, so it has to change as well.
    wakes_.fetch_add(1, std::memory_order_seq_cst);
    g_waits.wake_all(&wakes_);
}

void RvgJobQueue::restart() { stopping_.store(false, std::memory_order_seq_cst); }

RvgJobPool::~RvgJobPool() {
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
    // Clearing resets the job's signals, so no thread may still be waiting on a job that was put
    // back.
    job->clear();
    return job;
}

void RvgJobPool::put(RvgJob* job) {
    std::lock_guard hold(lock_);
    free_.push_back(job);
}
