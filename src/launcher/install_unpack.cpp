#include "launcher/install_unpack.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/inflate.h"
#include "platform/log.h"

namespace install {
namespace {
constexpr uint64_t mib = 1048576;
constexpr unsigned most_threads = 8;  // the caller's included: inflating gains little beyond

enum class JobState { waiting, running, done };

struct Job {
    const VolumeFile* file = nullptr;
    ByteRoom stored, unpacked;
    uint64_t need = 0;  // bytes this file holds while it is in flight
    JobState state = JobState::done;
    UnpackedFile result;

    size_t held() const { return stored.capacity() + unpacked.capacity(); }

    void inflate() {
        size_t size = 0;
        result.unpacked = gzip_check_into(stored.data(), file->stored_size, unpacked, size, &result.error);
        result.bytes = result.unpacked ? unpacked.data() : nullptr;
        result.length = result.unpacked ? size : 0;
    }
};

// The unpacked size a member's trailer claims: what the inflater will take room for.
uint64_t claimed_size(const uint8_t* member, uint32_t length) {
    if (length < 4) return 0;
    const uint8_t* p = member + length - 4;
    return uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24;
}
}  // namespace

UnpackLimits default_unpack_limits() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    UnpackLimits limits;
    limits.workers = std::min(cores, most_threads) - 1;
    limits.bytes_in_flight = sizeof(void*) == 4 ? 128 * mib : 256 * mib;
    // Without workers nothing is gained by reading ahead: one file at a time, as one thread.
    limits.files_in_flight = limits.workers == 0 ? 1 : 64 * size_t(limits.workers + 1);
    return limits;
}

namespace {
std::mutex g_limits_lock;
bool g_limits_set = false;
UnpackLimits g_limits;
}  // namespace

UnpackLimits unpack_limits() {
    std::lock_guard<std::mutex> hold(g_limits_lock);
    return g_limits_set ? g_limits : default_unpack_limits();
}

void set_unpack_limits(const UnpackLimits* limits) {
    std::lock_guard<std::mutex> hold(g_limits_lock);
    g_limits_set = limits != nullptr;
    if (limits) g_limits = *limits;
}

struct UnpackQueue::Impl {
    VolumeReader reader;
    const std::vector<VolumeFile>& files;
    UnpackLimits limits;

    // The caller's side.
    size_t next_read = 0;
    bool read_failed = false;
    uint64_t in_flight = 0;
    std::deque<std::unique_ptr<Job>> ahead;  // read, in the list's order
    std::unique_ptr<Job> handed;             // the file the caller holds
    std::vector<std::unique_ptr<Job>> spare;  // buffers kept for later files
    UnpackedFile none;

    // Shared with the workers.
    std::mutex lock;
    std::condition_variable wake, finished;
    std::deque<Job*> pending;
    bool stopping = false;
    std::vector<std::thread> threads;

    Impl(const VolumeReader& r, const std::vector<VolumeFile>& f, const UnpackLimits& l) : reader(r), files(f), limits(l) {
        if (limits.files_in_flight == 0) limits.files_in_flight = 1;
        for (unsigned i = 0; i < limits.workers; ++i) {
            // A thread the system refuses leaves more of the work to the others and the caller.
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error& e) {
                log_printf("install: an unpacking thread could not be started (%s); going on with %u\n", e.what(),
                           unsigned(threads.size()));
                break;
            }
        }
    }

    ~Impl() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& t : threads) t.join();
    }

    void work() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || !pending.empty(); });
            if (stopping) return;
            Job* job = pending.front();
            pending.pop_front();
            job->state = JobState::running;
            hold.unlock();
            job->inflate();
            hold.lock();
            job->state = JobState::done;
            finished.notify_all();
        }
    }

    void submit(Job& job) {
        {
            std::lock_guard<std::mutex> hold(lock);
            job.state = JobState::waiting;
            pending.push_back(&job);
        }
        wake.notify_one();
    }

    // A member no worker has taken yet is inflated here rather than waited for.
    void wait(Job& job) {
        std::unique_lock<std::mutex> hold(lock);
        if (job.state == JobState::waiting) {
            pending.erase(std::find(pending.begin(), pending.end(), &job));
            job.state = JobState::running;
            hold.unlock();
            job.inflate();
            hold.lock();
            job.state = JobState::done;
            return;
        }
        finished.wait(hold, [&job] { return job.state == JobState::done; });
    }

    std::unique_ptr<Job> spare_job() {
        if (spare.empty()) return std::make_unique<Job>();
        std::unique_ptr<Job> job = std::move(spare.back());
        spare.pop_back();
        return job;
    }

    // Buffers are kept for the next files while what is kept stays within the limit: taking
    // fresh memory for every file costs more than unpacking most of them.
    void recycle(std::unique_ptr<Job> job) {
        in_flight -= job->need;
        uint64_t kept = 0;
        for (const std::unique_ptr<Job>& s : spare) kept += s->held();
        if (spare.size() < limits.files_in_flight && kept + job->held() <= limits.bytes_in_flight) {
            spare.push_back(std::move(job));
        }
    }

    // Reads ahead while the bytes and files in flight allow; one file is always taken.
    void fill() {
        while (!read_failed && next_read < files.size()) {
            const VolumeFile& file = files[next_read];
            const uint64_t need = uint64_t(file.stored_size) + (file.packed ? file.size : 0);
            if (!ahead.empty() && (in_flight + need > limits.bytes_in_flight || ahead.size() >= limits.files_in_flight)) {
                break;
            }
            std::unique_ptr<Job> job = spare_job();
            job->file = &file;
            job->result = UnpackedFile();
            job->need = need;
            uint8_t* bytes = job->stored.take(file.stored_size);
            job->result.read = bytes && (file.stored_size == 0 ||
                                         reader(uint64_t(file.position) * volume_block_size, bytes, file.stored_size));
            ++next_read;
            if (!job->result.read) {
                read_failed = true;
                job->state = JobState::done;
            } else if (!file.packed) {
                job->result.bytes = bytes;
                job->result.length = file.stored_size;
                job->state = JobState::done;
            } else {
                // A damaged trailer may claim more than the list says; that is what it will hold.
                job->need = file.stored_size + std::max<uint64_t>(file.size, claimed_size(bytes, file.stored_size));
                submit(*job);
            }
            in_flight += job->need;
            ahead.push_back(std::move(job));
        }
    }

    const UnpackedFile& next() {
        if (handed) recycle(std::move(handed));
        fill();
        if (ahead.empty()) {
            none = UnpackedFile();
            return none;
        }
        handed = std::move(ahead.front());
        ahead.pop_front();
        wait(*handed);
        return handed->result;
    }
};

UnpackQueue::UnpackQueue(const VolumeReader& reader, const std::vector<VolumeFile>& files, const UnpackLimits& limits)
    : impl_(std::make_unique<Impl>(reader, files, limits)) {}

UnpackQueue::~UnpackQueue() = default;

const UnpackedFile& UnpackQueue::next() { return impl_->next(); }

}  // namespace install
