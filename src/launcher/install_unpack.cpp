#include "launcher/install_unpack.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/inflate.h"
#include "launcher/install_files.h"
#include "launcher/install_io.h"
#include "launcher/iso9660.h"
#include "platform/log.h"

namespace install {
namespace {
constexpr uint64_t mib = 1048576;
constexpr unsigned most_threads = 8;  // inflating gains little beyond
// Files written at once: more writers than this only contend in the file system.
constexpr int most_writers = 3;
// Each thread keeps its buffers up to its share of the room, and at least this much.
constexpr uint64_t least_kept = 64 * mib;
// Members at least this large start first, the largest first.
constexpr uint64_t early_bytes = 4 * mib;
// Members at least this large are written while they are unpacked, in pieces of about the second
// size: their writing then ends soon after their unpacking instead of following it.
constexpr uint64_t streamed_bytes = 16 * mib;
constexpr size_t stream_piece = size_t(4 * mib);

enum class JobState : uint8_t { waiting, running, done };

// One thread's buffers, reused from file to file: memory taken afresh costs more to fill than
// memory written before (on some systems several times more than the unpacking itself).
struct Scratch {
    ByteRoom stored, unpacked;

    // A buffer grown past the thread's share of the room for one large member is given back.
    void trim(size_t kept) {
        if (stored.capacity() > kept) stored = ByteRoom();
        if (unpacked.capacity() > kept) unpacked = ByteRoom();
    }
};

uint64_t need_of(const VolumeFile& file) { return uint64_t(file.stored_size) + (file.packed ? file.size : 0); }
}  // namespace

UnpackLimits default_unpack_limits() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    UnpackLimits limits;
    limits.workers = std::min(cores, most_threads);
    limits.bytes_in_flight = sizeof(void*) == 4 ? 256 * mib : 1024 * mib;
    limits.streamed_from = streamed_bytes;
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

VolumeSource image_volume_source(const IsoImage& image, const IsoEntry& volume) {
    VolumeSource source;
    source.read = image_volume_reader(image, volume);
    source.file = image.file;
    for (const IsoExtent& extent : volume.extents) {
        source.extents.push_back({uint64_t(extent.block) * iso_block_size, extent.length});
    }
    return source;
}

VolumeSource file_volume_source(intptr_t handle, uint64_t size) {
    VolumeSource source;
    source.read = file_volume_reader(handle);
    source.file = handle;
    source.extents.push_back({0, size});
    return source;
}

struct UnpackRun::Impl {
    const VolumeSource source;  // copied: callers may pass a temporary
    const std::vector<VolumeFile>& files;
    const std::vector<std::wstring>& paths;
    const size_t count;
    const UnpackLimits limits;
    const ImageMapping image;
    size_t kept_room = 0;
    std::vector<size_t> order;  // the files in the order they are started
    std::vector<UnpackedFile> results;

    std::mutex lock;
    std::condition_variable changed;
    std::vector<JobState> states;
    size_t next = 0;  // in `order`: before it, every file has been taken
    uint64_t in_flight = 0;
    unsigned running = 0;
    bool stopping = false;
    std::mutex read_lock;  // the reader is one reader: its calls never overlap
    std::mutex write_lock;
    std::condition_variable write_free;
    int writing = 0;
    Scratch caller_scratch;
    std::vector<std::thread> threads;

    Impl(const VolumeSource& s, const std::vector<VolumeFile>& f, const std::vector<std::wstring>& p, size_t n,
         const UnpackLimits& l)
        : source(s), files(f), paths(p), count(std::min({n, f.size(), p.size()})), limits(l), image(s.file),
          results(count), states(count, JobState::waiting) {
        kept_room = size_t(std::min<uint64_t>(std::max(limits.bytes_in_flight / (limits.workers + 1), least_kept), SIZE_MAX));
        for (size_t i = 0; i < count; ++i) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            const uint64_t x = need_of(files[a]) >= early_bytes ? need_of(files[a]) : 0;
            const uint64_t y = need_of(files[b]) >= early_bytes ? need_of(files[b]) : 0;
            return x > y;
        });
        for (unsigned i = 0; i < limits.workers && i < count; ++i) {
            // A thread the system refuses leaves more of the work to the others and the caller.
            try {
                threads.emplace_back([this] { work(); });
            } catch (const std::system_error& e) {
                log_printf("install: a writing thread could not be started (%s); going on with %u\n", e.what(),
                           unsigned(threads.size()));
                break;
            }
        }
    }

    ~Impl() { stop(); }

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
    }

    // Where the volume's range lies in the file, when it lies in one piece of it.
    bool file_offset_of(uint64_t at, uint64_t length, uint64_t& offset) const {
        if (source.file < 0) return false;
        for (const VolumeExtent& extent : source.extents) {
            if (at < extent.length) {
                if (length > extent.length - at) return false;
                offset = extent.file_offset + at;
                return true;
            }
            at -= extent.length;
        }
        return false;
    }

    // Holds one of the writers' places while a file is written.
    class Writing {
    public:
        explicit Writing(Impl& run) : run_(run) {
            std::unique_lock<std::mutex> hold(run_.write_lock);
            run_.write_free.wait(hold, [this] { return run_.writing < most_writers; });
            ++run_.writing;
        }
        ~Writing() {
            {
                std::lock_guard<std::mutex> hold(run_.write_lock);
                --run_.writing;
            }
            run_.write_free.notify_one();
        }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;

    private:
        Impl& run_;
    };

    // Writes a member's unpacked bytes on a thread of its own as they become final. The file is
    // left only when the member passed every check: otherwise what was written is deleted.
    class Streamer {
    public:
        Streamer(Impl& run, const std::wstring& path) : run_(run), path_(path) {
            progress_.step = stream_piece;
            progress_.report = [this](const uint8_t* bytes, size_t produced) {
                {
                    std::lock_guard<std::mutex> hold(lock_);
                    bytes_ = bytes;
                    ready_ = produced;
                }
                changed_.notify_one();
            };
            // Without the thread the member is written after it is unpacked, as a small one.
            try {
                thread_ = std::thread([this] { write_out(); });
            } catch (const std::system_error&) {
            }
        }
        ~Streamer() { finish(nullptr, 0); }
        Streamer(const Streamer&) = delete;
        Streamer& operator=(const Streamer&) = delete;

        const InflateProgress* progress() const { return thread_.joinable() ? &progress_ : nullptr; }
        bool running() const { return thread_.joinable(); }
        // The whole member's bytes (null: it failed); true when the file holds them.
        bool finish(const uint8_t* bytes, size_t size) {
            if (!thread_.joinable()) return false;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (bytes) {
                    bytes_ = bytes;
                    ready_ = size;
                }
                end_ = bytes ? End::whole : End::failed;
            }
            changed_.notify_one();
            thread_.join();
            if (!bytes || !written_) delete_file(path_);
            return bytes && written_;
        }
        uint32_t error() const { return error_; }

    private:
        enum class End { going, whole, failed };
        Impl& run_;
        const std::wstring& path_;
        InflateProgress progress_;
        std::mutex lock_;
        std::condition_variable changed_;
        const uint8_t* bytes_ = nullptr;
        size_t ready_ = 0;
        End end_ = End::going;
        bool written_ = false;
        uint32_t error_ = 0;
        std::thread thread_;

        void write_out() {
            uint32_t error = 0;
            const intptr_t out = create_new_file(path_, error);
            bool ok = out != new_file_none;
            size_t written = 0;
            std::unique_lock<std::mutex> hold(lock_);
            for (;;) {
                changed_.wait(hold, [&] { return end_ != End::going || ready_ - written >= stream_piece; });
                if (end_ == End::failed || (end_ == End::whole && ready_ == written)) break;
                const uint8_t* bytes = bytes_;
                const size_t ready = ready_;
                hold.unlock();
                if (ok) {
                    Writing place(run_);
                    ok = append_to_file(out, bytes + written, ready - written, error);
                }
                written = ready;
                hold.lock();
            }
            const bool whole = end_ == End::whole;
            hold.unlock();
            uint32_t close_error = 0;
            if (out != new_file_none && !close_new_file(out, close_error) && ok) {
                ok = false;
                error = close_error;
            }
            written_ = ok && whole;
            error_ = error;
        }
    };

    bool read_stored(const VolumeFile& file, Scratch& scratch, const uint8_t*& bytes) {
        static const uint8_t none = 0;
        bytes = &none;
        if (file.stored_size == 0) return true;
        uint8_t* room = scratch.stored.take(file.stored_size);
        if (!room) return false;
        std::lock_guard<std::mutex> hold(read_lock);
        if (!source.read(uint64_t(file.position) * volume_block_size, room, file.stored_size)) return false;
        bytes = room;
        return true;
    }

    void write_stored(const VolumeFile& file, const std::wstring& path, Scratch& scratch, UnpackedFile& result) {
        uint64_t offset = 0;
        if (file.stored_size > 0 && file_offset_of(uint64_t(file.position) * volume_block_size, file.stored_size, offset)) {
            Writing place(*this);
            const int copied = copy_image_range(path, image, offset, file.stored_size, result.write_error);
            if (copied != 0) {
                result.read = true;
                result.length = file.stored_size;
                result.written = copied > 0;
                return;
            }
        }
        const uint8_t* bytes = nullptr;
        if (!read_stored(file, scratch, bytes)) return;
        result.read = true;
        result.length = file.stored_size;
        Writing place(*this);
        result.written = write_file(path, bytes, file.stored_size, result.write_error);
    }

    void write_packed(const VolumeFile& file, const std::wstring& path, Scratch& scratch, UnpackedFile& result) {
        ImageView view;
        const uint8_t* member = nullptr;
        uint64_t offset = 0;
        if (file.stored_size > 0 && file_offset_of(uint64_t(file.position) * volume_block_size, file.stored_size, offset) &&
            image.view(offset, file.stored_size, view)) {
            member = view.bytes;
        } else if (!read_stored(file, scratch, member)) {
            return;
        }
        result.read = true;
        size_t size = 0;
        std::unique_ptr<Streamer> streamer;
        if (limits.streamed_from > 0 && file.size >= limits.streamed_from) streamer = std::make_unique<Streamer>(*this, path);
        const InflateProgress* progress = streamer ? streamer->progress() : nullptr;
        result.unpacked = gzip_check_into(member, file.stored_size, scratch.unpacked, size, &result.error, progress);
        ImageMapping::release(view);
        result.length = result.unpacked ? size : 0;
        const bool whole = result.unpacked && size == file.size;
        if (progress) {
            result.written = streamer->finish(whole ? scratch.unpacked.data() : nullptr, size);
            if (whole && !result.written) result.write_error = streamer->error();
            return;
        }
        if (whole) {
            Writing place(*this);
            result.written = write_file(path, scratch.unpacked.data(), size, result.write_error);
        }
    }

    void run(size_t index, Scratch& scratch) {
        const VolumeFile& file = files[index];
        UnpackedFile& result = results[index];
        if (file.packed) {
            write_packed(file, paths[index], scratch, result);
        } else {
            write_stored(file, paths[index], scratch, result);
        }
        scratch.trim(kept_room);
    }

    // Runs a taken file outside the lock and marks it done.
    void run_taken(size_t index, Scratch& scratch, std::unique_lock<std::mutex>& hold) {
        const uint64_t need = need_of(files[index]);
        states[index] = JobState::running;
        in_flight += need;
        ++running;
        hold.unlock();
        run(index, scratch);
        hold.lock();
        states[index] = JobState::done;
        in_flight -= need;
        --running;
        changed.notify_all();
    }

    void work() {
        Scratch scratch;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            while (next < order.size() && states[order[next]] != JobState::waiting) ++next;
            if (stopping || next == order.size()) return;
            const size_t index = order[next];
            // One file always runs, however large.
            if (running > 0 && in_flight + need_of(files[index]) > limits.bytes_in_flight) {
                changed.wait(hold);
                continue;
            }
            run_taken(index, scratch, hold);
        }
    }

    const UnpackedFile& wait(size_t index) {
        std::unique_lock<std::mutex> hold(lock);
        if (states[index] == JobState::waiting) {
            run_taken(index, caller_scratch, hold);
        } else {
            changed.wait(hold, [&] { return states[index] == JobState::done; });
        }
        return results[index];
    }
};

UnpackRun::UnpackRun(const VolumeSource& source, const std::vector<VolumeFile>& files,
                     const std::vector<std::wstring>& paths, size_t count, const UnpackLimits& limits)
    : impl_(std::make_unique<Impl>(source, files, paths, count, limits)) {}

UnpackRun::~UnpackRun() = default;

const UnpackedFile& UnpackRun::wait(size_t index) { return impl_->wait(index); }

void UnpackRun::stop() { impl_->stop(); }

}  // namespace install
