// Large members of the install cut into stretches that the unpacking threads left without a job
// decode ahead (base/data/inflate.h), so that the last large members do not unpack on one thread
// each while the others wait. The queue lives under the unpacking run's lock and counts its
// stretches' memory among the run's bytes in flight.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/data/inflate.h"
#include "launcher/run/install_unpack.h"

namespace install {

class StretchQueue {
public:
    StretchQueue(std::mutex& lock, std::condition_variable& work_ready, uint64_t& in_flight, const UnpackLimits& limits)
        : lock_(lock), work_ready_(work_ready), in_flight_(in_flight), limits_(limits) {}

    // Under the run's lock: a stretch waits for a thread; a member is being cut (its stretches
    // may still come).
    bool waiting() const { return !queue_.empty(); }
    bool cutting() const { return cutting_ > 0; }
    // Decodes the first stretch waiting; the lock is held when called and on return.
    void run_one(std::unique_lock<std::mutex>& hold);

    size_t idle = 0;  // threads waiting with every job taken (the run counts them)

private:
    friend class MemberStretches;
    struct Task;

    std::mutex& lock_;
    std::condition_variable& work_ready_;  // the run's threads wait on it for work
    uint64_t& in_flight_;
    const UnpackLimits& limits_;
    std::deque<Task*> queue_;  // taken before any job: their member is furthest from done
    std::vector<std::unique_ptr<Task>> spare_;  // done with, their rooms kept (and counted)
    std::condition_variable done_;
    unsigned cutting_ = 0;
};

// The stretches of one member, posted a few ahead of its decoding while threads wait without a
// job (a stretch costs more processor time than decoding it in place: it is worth it only where
// a thread would otherwise wait) and the limit of bytes in flight leaves room; each is waited
// for when the decoding meets it. Gone only when none is being decoded (they read the member's
// bytes, which must outlive this).
class MemberStretches : public StretchSource {
public:
    MemberStretches(StretchQueue& queue, const GzipPieces& pieces);
    ~MemberStretches() override;
    MemberStretches(const MemberStretches&) = delete;
    MemberStretches& operator=(const MemberStretches&) = delete;

    const DeflateStretch* stretch(size_t j) override;
    void done_with(size_t j) override;

private:
    StretchQueue& queue_;
    const GzipPieces& pieces_;
    size_t ahead_ = 0, most_ = 0;
    size_t posted_ = 1;  // stretches [1, posted_) were posted (or passed over)
    size_t met_ = 0;
    std::vector<std::unique_ptr<StretchQueue::Task>> tasks_;

    void post();
    void settle(size_t j, std::unique_lock<std::mutex>& hold);
    void release(size_t j);
};

}  // namespace install
