#include "launcher/run/install_unpack.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/data/inflate.h"
#include "base/log/log.h"
#include "base/text/util.h"
#include "files/disc/iso9660.h"
#include "launcher/install/install_files.h"
#include "launcher/install/install_io.h"

namespace install {
namespace {
constexpr uint64_t mib = 1048576;
constexpr unsigned most_threads = 8;  // inflating gains little beyond
// Threads that write the unpacked pieces: more only contend in the file system.
constexpr unsigned least_writers = 2, most_writers = 4;
// Files copied by the system at once (stored files, which need no inflating thread's work).
constexpr int most_copies = 3;
// Each thread keeps its room for stored bytes up to its share of the limit, and at least this.
constexpr uint64_t least_kept = 64 * mib;
// Members at least this large start first, the largest first.
constexpr uint64_t early_bytes = 4 * mib;
// A piece of an unpacked member: large enough that a write costs little per byte, small enough
// that the pool's memory, taken once and reused, stays small.
constexpr size_t default_piece = size_t(512 * 1024);

enum class JobState : uint8_t { waiting, running, done };

// One thread's room for stored bytes that cannot be viewed in place, reused from file to file:
// memory taken afresh costs more to fill than memory written before (on some systems several
// times more than the unpacking itself).
struct Scratch {
    ByteRoom stored;

    // A room grown past the thread's share of the limit for one large file is given back.
    void trim(size_t kept) {
        if (stored.capacity() > kept) stored = ByteRoom();
    }
};

// The stored bytes a file needs in memory while it is being unpacked (a packed member's output
// goes through the pool of pieces, whose size is fixed).
uint64_t need_of(const VolumeFile& file) { return file.stored_size; }
}  // namespace

UnpackLimits default_unpack_limits() {
    unsigned cores = std::thread::hardware_concurrency();
    if (cores == 0) cores = 1;
    UnpackLimits limits;
    limits.workers = std::min(cores, most_threads);
    limits.writers = std::clamp(limits.workers / 2, least_writers, most_writers);
    limits.bytes_in_flight = sizeof(void*) == 4 ? 256 * mib : 1024 * mib;
    limits.piece_bytes = default_piece;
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
    // A piece of a member's output waiting for its writer: room[begin, end) of a pooled room.
    struct Piece {
        uint8_t* room;
        size_t begin, end;
    };
    // A packed file while its pieces are written. Its writer is whichever writing thread takes
    // it from `ready`; one at a time, so its pieces are appended in order.
    struct Output {
        size_t index = 0;
        std::deque<Piece> pieces;
        bool queued = false;  // in `ready`
        bool busy = false;    // a writer is appending its pieces
        bool ended = false;   // the member is unpacked (or failed): no more pieces come
        bool keep = false;    // it passed every check and gave the listed size
        intptr_t handle = new_file_none;
        bool failed = false;  // the file could not be created or appended to
        uint32_t error = 0;
    };

    const VolumeSource source;  // copied: callers may pass a temporary
    const std::vector<VolumeFile>& files;
    const std::vector<std::wstring>& paths;
    const size_t count;
    const UnpackLimits limits;
    const ImageMapping image;
    const size_t piece_room;  // the window and a piece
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
    std::mutex copy_lock;
    std::condition_variable copy_free;
    int copying = 0;
    Scratch caller_scratch;
    std::vector<std::thread> threads;

    // The pool of rooms for pieces, taken once for the run (null until first needed).
    std::mutex pool_lock;
    std::condition_variable pool_free;
    std::unique_ptr<uint8_t[]> pool_bytes;
    size_t pool_count = 0;
    std::vector<uint8_t*> pool;

    // The writers' queue: outputs with pieces and no writer.
    std::mutex write_lock;
    std::condition_variable write_ready;
    std::deque<Output*> ready;
    bool writers_quit = false;
    std::vector<std::thread> writers;

    Impl(const VolumeSource& s, const std::vector<VolumeFile>& f, const std::vector<std::wstring>& p, size_t n,
         const UnpackLimits& l)
        : source(s), files(f), paths(p), count(std::min({n, f.size(), p.size()})), limits(l), image(s.file),
          piece_room(GzipPieces::window_bytes + std::max<size_t>(l.piece_bytes ? l.piece_bytes : default_piece, 258)),
          results(count), states(count, JobState::waiting) {
        kept_room = size_t(std::min<uint64_t>(std::max(limits.bytes_in_flight / (limits.workers + 1), least_kept), SIZE_MAX));
        for (size_t i = 0; i < count; ++i) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            const uint64_t x = files[a].size >= early_bytes ? files[a].size : 0;
            const uint64_t y = files[b].size >= early_bytes ? files[b].size : 0;
            return x > y;
        });
        // Every inflating thread holds at most one room; the writers' queue holds the rest.
        pool_count = size_t(std::min<size_t>(limits.workers, count) + 1) * 2 + limits.writers * 2;
        for (unsigned i = 0; i < limits.writers && count > 0; ++i) {
            // Without writing threads the thread that unpacks a member writes its pieces.
            try {
                writers.emplace_back([this] { write_outputs(); });
            } catch (const std::system_error& e) {
                log_printf("install: a writing thread could not be started (%s); going on with %u\n", e.what(),
                           unsigned(writers.size()));
                break;
            }
        }
        for (unsigned i = 0; i < limits.workers && i < count; ++i) {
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

    ~Impl() { stop(); }

    void stop() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& t : threads) t.join();
        threads.clear();
        // The members being unpacked are done: the writers finish their pieces and end.
        {
            std::lock_guard<std::mutex> hold(write_lock);
            writers_quit = true;
        }
        write_ready.notify_all();
        for (std::thread& t : writers) t.join();
        writers.clear();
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

    // Holds one of the copiers' places while a stored file is written.
    class Copying {
    public:
        explicit Copying(Impl& run) : run_(run) {
            std::unique_lock<std::mutex> hold(run_.copy_lock);
            run_.copy_free.wait(hold, [this] { return run_.copying < most_copies; });
            ++run_.copying;
        }
        ~Copying() {
            {
                std::lock_guard<std::mutex> hold(run_.copy_lock);
                --run_.copying;
            }
            run_.copy_free.notify_one();
        }
        Copying(const Copying&) = delete;
        Copying& operator=(const Copying&) = delete;

    private:
        Impl& run_;
    };

    // A room of the pool (null when its memory cannot be had).
    uint8_t* take_room() {
        std::unique_lock<std::mutex> hold(pool_lock);
        if (!pool_bytes) {
            pool_bytes.reset(new (std::nothrow) uint8_t[pool_count * piece_room]);
            if (!pool_bytes) return nullptr;
            for (size_t i = 0; i < pool_count; ++i) pool.push_back(pool_bytes.get() + i * piece_room);
        }
        pool_free.wait(hold, [this] { return !pool.empty(); });
        uint8_t* room = pool.back();
        pool.pop_back();
        return room;
    }

    void give_room(uint8_t* room) {
        {
            std::lock_guard<std::mutex> hold(pool_lock);
            pool.push_back(room);
        }
        pool_free.notify_one();
    }

    // Appends a piece to its file (created at its first piece) and gives its room back.
    void append(Output& out, const Piece& piece) {
        if (!out.failed && out.handle == new_file_none) {
            out.handle = create_new_file(paths[out.index], out.error);
            out.failed = out.handle == new_file_none;
        }
        if (!out.failed && !append_to_file(out.handle, piece.room + piece.begin, piece.end - piece.begin, out.error)) {
            out.failed = true;
        }
        give_room(piece.room);
    }

    // The member is unpacked and every piece written: the file is closed, and kept only when
    // the member passed every check and all of it was written.
    void finish_output(Output& out) {
        UnpackedFile& result = results[out.index];
        if (out.keep && !out.failed && out.handle == new_file_none) {
            out.handle = create_new_file(paths[out.index], out.error);  // an empty member
            out.failed = out.handle == new_file_none;
        }
        if (out.handle != new_file_none) {
            uint32_t close_error = 0;
            if (!close_new_file(out.handle, close_error) && !out.failed) {
                out.failed = true;
                out.error = close_error;
            }
        }
        result.written = out.keep && !out.failed;
        if (out.keep && out.failed) result.write_error = out.error;
        if (out.handle != new_file_none && !result.written) delete_file(paths[out.index]);
        const size_t index = out.index;
        delete &out;
        {
            std::lock_guard<std::mutex> hold(lock);
            states[index] = JobState::done;
        }
        changed.notify_all();
    }

    // Hands a piece to the writers (or writes it here when there are none).
    void hand_over(Output& out, const Piece& piece) {
        if (writers.empty()) {
            append(out, piece);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(write_lock);
            out.pieces.push_back(piece);
            if (out.busy || out.queued) return;
            out.queued = true;
            ready.push_back(&out);
        }
        write_ready.notify_one();
    }

    // The unpacking thread is done with the member; whoever is last with the file finishes it.
    void end_output(Output& out, bool keep) {
        bool last = false;
        {
            std::lock_guard<std::mutex> hold(write_lock);
            out.ended = true;
            out.keep = keep;
            last = !out.busy && !out.queued;
        }
        if (last) finish_output(out);
    }

    void write_outputs() {
        std::unique_lock<std::mutex> hold(write_lock);
        for (;;) {
            write_ready.wait(hold, [this] { return !ready.empty() || writers_quit; });
            if (ready.empty()) return;
            Output& out = *ready.front();
            ready.pop_front();
            out.queued = false;
            out.busy = true;
            while (!out.pieces.empty()) {
                const Piece piece = out.pieces.front();
                out.pieces.pop_front();
                hold.unlock();
                append(out, piece);
                hold.lock();
            }
            out.busy = false;
            if (out.ended) {
                hold.unlock();
                finish_output(out);
                hold.lock();
            }
        }
    }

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
            Copying place(*this);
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
        Copying place(*this);
        result.written = write_file(path, bytes, file.stored_size, result.write_error);
    }

    // Unpacks a member piece by piece, each piece handed to a writer while the next is decoded.
    // True when the file is finished here; false when its writer finishes it.
    bool write_packed(size_t index, const VolumeFile& file, Scratch& scratch, UnpackedFile& result) {
        ImageView view;
        const uint8_t* member = nullptr;
        uint64_t offset = 0;
        if (file.stored_size > 0 && file_offset_of(uint64_t(file.position) * volume_block_size, file.stored_size, offset) &&
            image.view(offset, file.stored_size, view)) {
            member = view.bytes;
        } else if (!read_stored(file, scratch, member)) {
            return true;
        }
        result.read = true;
        GzipPieces pieces(member, file.stored_size);
        if (!pieces.start(&result.error)) {
            ImageMapping::release(view);
            return true;
        }
        // A member whose trailer gives another size than the list's is unpacked (its outcome is
        // told) but not written.
        Output* out = nullptr;
        if (pieces.size() == file.size) {
            out = new Output;
            out->index = index;
        }
        int step = 0;
        size_t produced = 0;
        while (step == 0) {
            uint8_t* room = take_room();
            if (!room) {
                result.error = tr_wide(L"there is not enough memory for the unpacked data");
                step = -1;
                break;
            }
            size_t begin = 0, end = 0;
            step = pieces.next(room, piece_room, begin, end, &result.error);
            produced += end - begin;
            if (out && step >= 0 && end > begin) {
                hand_over(*out, {room, begin, end});
            } else {
                give_room(room);
            }
        }
        ImageMapping::release(view);
        result.unpacked = step > 0;
        result.length = result.unpacked ? produced : 0;
        if (!out) return true;
        end_output(*out, result.unpacked);
        return false;
    }

    // True when the file is finished; false when a writer finishes it.
    bool run(size_t index, Scratch& scratch) {
        const VolumeFile& file = files[index];
        UnpackedFile& result = results[index];
        bool finished = true;
        if (file.packed) {
            finished = write_packed(index, file, scratch, result);
        } else {
            write_stored(file, paths[index], scratch, result);
        }
        scratch.trim(kept_room);
        return finished;
    }

    // Runs a taken file outside the lock; marks it done unless its writer will.
    void run_taken(size_t index, Scratch& scratch, std::unique_lock<std::mutex>& hold) {
        const uint64_t need = need_of(files[index]);
        states[index] = JobState::running;
        in_flight += need;
        ++running;
        hold.unlock();
        const bool finished = run(index, scratch);
        hold.lock();
        if (finished) states[index] = JobState::done;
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
        if (states[index] == JobState::waiting) run_taken(index, caller_scratch, hold);
        changed.wait(hold, [&] { return states[index] == JobState::done; });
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
