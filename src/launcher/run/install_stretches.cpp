#include "launcher/run/install_stretches.h"

#include <algorithm>

namespace install {
namespace {
// A large member's deflate data is cut every so many bytes (unless the limits say otherwise);
// a member of fewer than two stretches is not cut.
constexpr size_t default_stride = 1048576;
}  // namespace

// A stretch to decode ahead, and its state (under the run's lock).
struct StretchQueue::Task {
    enum class State : uint8_t { waiting, running, done, left };
    const uint8_t* data = nullptr;
    size_t length = 0;
    uint64_t from = 0, to = 0;
    size_t most = 0;    // bytes of output at most (more: the range is decoded in front of it)
    uint64_t need = 0;  // bytes counted in flight while it is held
    State state = State::waiting;
    bool found = false;
    DeflateStretch stretch;
};

void StretchQueue::run_one(std::unique_lock<std::mutex>& hold) {
    Task& task = *queue_.front();
    queue_.pop_front();
    task.state = Task::State::running;
    hold.unlock();
    task.found = task.stretch.decode(task.data, task.length, task.from, task.to, task.most);
    hold.lock();
    task.state = Task::State::done;
    done_.notify_all();
}

MemberStretches::MemberStretches(StretchQueue& queue, const GzipPieces& pieces) : queue_(queue), pieces_(pieces) {
    const UnpackLimits& limits = queue.limits_;
    const size_t bytes = pieces.deflate_bytes();
    const size_t cut = limits.stretch_bytes ? limits.stretch_bytes : default_stride;
    if (limits.workers < 2 || bytes / 2 < cut) return;
    stride = cut;
    count = (bytes + stride - 1) / stride;
    ahead_ = limits.workers;
    // Room for twice the member's mean output of a stretch's input.
    const double ratio = double(pieces.size()) / double(bytes);
    most_ = size_t(std::min(2.0 * ratio * double(stride), double(inflate_size_limit))) + stride;
    tasks_.resize(count);
    std::lock_guard<std::mutex> hold(queue_.lock_);
    ++queue_.cutting_;
    post();
}

MemberStretches::~MemberStretches() {
    if (count < 2) return;
    std::unique_lock<std::mutex> hold(queue_.lock_);
    for (size_t j = 1; j < posted_; ++j) settle(j, hold);
    for (size_t j = 1; j < posted_; ++j) release(j);
    --queue_.cutting_;
    queue_.work_ready_.notify_all();
}

const DeflateStretch* MemberStretches::stretch(size_t j) {
    std::unique_lock<std::mutex> hold(queue_.lock_);
    met_ = j;
    post();
    if (j >= posted_ || !tasks_[j]) return nullptr;
    settle(j, hold);
    return tasks_[j]->found ? &tasks_[j]->stretch : nullptr;
}

void MemberStretches::done_with(size_t j) {
    std::unique_lock<std::mutex> hold(queue_.lock_);
    if (j >= posted_) return;
    settle(j, hold);
    release(j);
}

// Posts the stretches up to `ahead_` past the one met, one for each thread waiting without a
// job, while their bytes fit in the limit; those the decoding met first are passed over. Under
// the run's lock.
void MemberStretches::post() {
    using Task = StretchQueue::Task;
    bool posted = false;
    for (; posted_ < count && posted_ <= met_ + ahead_; ++posted_) {
        if (posted_ <= met_) continue;
        // Its head as 16-bit values and its tail as bytes: three bytes a byte at the most.
        const uint64_t need = uint64_t(most_) * 3;
        if (queue_.idle <= queue_.queue_.size()) break;
        if (queue_.in_flight_ + need > queue_.limits_.bytes_in_flight) break;
        // A spare task's rooms (their bytes still counted) are used again.
        std::unique_ptr<Task> task;
        if (!queue_.spare_.empty()) {
            task = std::move(queue_.spare_.back());
            queue_.spare_.pop_back();
            queue_.in_flight_ -= task->need;
        } else {
            task = std::make_unique<Task>();
        }
        task->state = Task::State::waiting;
        task->found = false;
        task->data = pieces_.deflate_data();
        task->length = pieces_.deflate_bytes();
        task->from = from_bit(posted_);
        task->to = to_bit(posted_, task->length);
        task->most = most_;
        task->need = need;
        queue_.in_flight_ += need;
        queue_.queue_.push_back(task.get());
        tasks_[posted_] = std::move(task);
        posted = true;
    }
    if (posted) queue_.work_ready_.notify_all();
}

// A stretch no thread took is left; one being decoded is waited for.
void MemberStretches::settle(size_t j, std::unique_lock<std::mutex>& hold) {
    using Task = StretchQueue::Task;
    Task* task = tasks_[j].get();
    if (!task) return;
    if (task->state == Task::State::waiting) {
        queue_.queue_.erase(std::find(queue_.queue_.begin(), queue_.queue_.end(), task));
        task->state = Task::State::left;
    }
    queue_.done_.wait(hold, [task] { return task->state != Task::State::running; });
}

// A settled stretch is kept for another (its bytes still counted) while the limit has room to
// spare, or its memory goes.
void MemberStretches::release(size_t j) {
    if (!tasks_[j]) return;
    if (queue_.spare_.size() < queue_.limits_.workers && queue_.in_flight_ <= queue_.limits_.bytes_in_flight / 2) {
        queue_.spare_.push_back(std::move(tasks_[j]));
        return;
    }
    queue_.in_flight_ -= tasks_[j]->need;
    tasks_[j].reset();
    queue_.work_ready_.notify_all();
}

}  // namespace install
