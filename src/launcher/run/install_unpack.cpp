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
#include "files/disc/iso9660_file.h"
#include "launcher/install/install_files.h"
#include "launcher/run/install_stretches.h"

namespace install {
namespace {
constexpr uint64_t mib = 1048576;
constexpr unsigned most_threads = 8;  // inflating gains little beyond
// Threads that write the unpacked pieces: more only contend in the file system.
constexpr unsigned least_writers = 2, most_writers = 4;
// Each thread keeps its rooms up to its share of the limit, and at least this.
constexpr uint64_t least_kept = 64 * mib;
// Members at least this large start first, the largest first.
constexpr uint64_t early_bytes = 4 * mib;
// A file up to this size is written whole from its thread's room with one call (a packed one
// unpacked there first); a larger member goes piece by piece through the writers.
constexpr uint64_t whole_bytes = 2 * mib;
// Small files lying one after another in the volume make one job, read with one call: up to
// this many bytes of the volume and this many files, so that every thread still gets work.
constexpr uint64_t run_span = mib;
constexpr size_t run_files = 32;
// A piece of an unpacked member: large enough that a write costs little per byte, small enough
// that the pool's memory, taken once and reused, stays small.
constexpr size_t default_piece = size_t(mib);

enum class JobState : uint8_t { waiting, running, done };

// One thread's rooms, reused from file to file: memory taken afresh costs more to fill than
// memory written before (on some systems several times more than the unpacking itself).
struct Scratch {
    ByteRoom stored;    // the stored bytes of a job
    ByteRoom unpacked;  // a small member unpacked whole

    // A room grown past the thread's share of the limit for one large file is given back.
    void trim(size_t kept) {
        if (stored.capacity() > kept) stored = ByteRoom();
        if (unpacked.capacity() > kept) unpacked = ByteRoom();
    }
};

// A room of `size` bytes for a system read to fill. A system may check a read's buffer by
// reading and then writing back a byte of each page: on memory never written each page is then
// mapped twice, the second time telling every processor running the process to drop the first
// mapping. A page written once first is mapped once.
uint8_t* read_room(ByteRoom& room, size_t size) {
    const size_t had = room.capacity();
    uint8_t* bytes = room.take(size);
    if (bytes && room.capacity() != had) {
        for (size_t at = 0; at < room.capacity(); at += 4096) bytes[at] = 0;
    }
    return bytes;
}

// The unpacked size a member's trailer gives (0 for one too short to have a trailer).
uint32_t trailer_size(const uint8_t* member, size_t length) {
    if (length < 18) return 0;
    const uint8_t* p = member + length - 4;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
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
    // The files order[begin, end), taken by one thread; `need` their stored bytes.
    struct Job {
        size_t begin, end;
        uint64_t need;
    };

    const VolumeSource source;  // copied: callers may pass a temporary
    const std::vector<VolumeFile>& files;
    const std::vector<std::wstring>& paths;
    const size_t count;
    const UnpackLimits limits;
    const size_t piece_room;  // the window and a piece
    size_t kept_room = 0;
    std::vector<size_t> order;  // the files in the order they are started
    std::vector<Job> jobs;      // over `order`, in the order they are taken
    std::vector<size_t> job_of;  // by file
    std::vector<UnpackedFile> results;

    std::mutex lock;
    std::condition_variable work_ready;  // a job ended (its bytes no longer in flight), or a stretch came
    std::condition_variable file_done;    // the file the caller waits for is done
    std::vector<JobState> job_states;
    std::vector<uint8_t> done;  // by file
    size_t waiting_for = SIZE_MAX;
    size_t next = 0;  // in `jobs`: before it, every job has been taken
    uint64_t in_flight = 0;
    unsigned running = 0;
    bool stopping = false;
    // Stretches of large members for the threads left without a job (under `lock`).
    StretchQueue stretches{lock, work_ready, in_flight, limits};
    std::mutex read_lock;  // the reader is one reader: its calls never overlap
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
        : source(s), files(f), paths(p), count(std::min({n, f.size(), p.size()})), limits(l),
          piece_room(GzipPieces::window_bytes + std::max<size_t>(l.piece_bytes ? l.piece_bytes : default_piece, 258)),
          job_of(count), results(count), done(count, 0) {
        kept_room = size_t(std::min<uint64_t>(std::max(limits.bytes_in_flight / (limits.workers + 1), least_kept), SIZE_MAX));
        for (size_t i = 0; i < count; ++i) order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
            const uint64_t x = files[a].size >= early_bytes ? files[a].size : 0;
            const uint64_t y = files[b].size >= early_bytes ? files[b].size : 0;
            return x > y;
        });
        make_jobs();
        job_states.assign(jobs.size(), JobState::waiting);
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
        for (unsigned i = 0; i < limits.workers && i < jobs.size(); ++i) {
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
        work_ready.notify_all();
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

    uint64_t start_of(size_t index) const { return uint64_t(files[index].position) * volume_block_size; }
    // Written whole from a room (a run's file), rather than piece by piece.
    bool whole(size_t index) const { return (files[index].packed ? files[index].size : files[index].stored_size) <= whole_bytes; }

    // Consecutive small files whose stored bytes follow one another in the volume share a job.
    void make_jobs() {
        for (size_t k = 0; k < order.size();) {
            const VolumeFile& head = files[order[k]];
            // A large stored file needs one room at a time.
            Job job{k, k + 1, head.packed || whole(order[k]) ? head.stored_size : whole_bytes};
            if (whole(order[k])) {
                uint64_t first = start_of(order[k]), end = first + files[order[k]].stored_size;
                while (job.end < order.size() && job.end - job.begin < run_files && whole(order[job.end])) {
                    const VolumeFile& file = files[order[job.end]];
                    const uint64_t at = start_of(order[job.end]);
                    if (file.stored_size > 0) {
                        if (at < end || at + file.stored_size - first > run_span) break;
                        end = at + file.stored_size;
                    }
                    job.need += file.stored_size;
                    ++job.end;
                }
            }
            for (size_t i = job.begin; i < job.end; ++i) job_of[order[i]] = jobs.size();
            jobs.push_back(job);
            k = job.end;
        }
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

    // The volume's bytes [at, at + length) into `out`: read at their offset in the file when
    // they lie in one piece of it, else through the reader.
    bool read_volume(uint64_t at, uint8_t* out, size_t length) {
        uint64_t offset = 0;
        if (!file_offset_of(at, length, offset)) {
            if (length > UINT32_MAX) return false;
            std::lock_guard<std::mutex> hold(read_lock);
            return source.read(at, out, uint32_t(length));
        }
        while (length > 0) {
            const uint32_t piece = uint32_t(std::min<size_t>(length, size_t(1) << 30));
            uint32_t got = 0, error = 0;
            if (image_file_read_at(source.file, offset, out, piece, got, error) != 1 || got == 0 || got > piece) {
                return false;
            }
            out += got;
            offset += got;
            length -= got;
        }
        return true;
    }

    // The stored bytes of one file, into the thread's room (null: it could not be read or had
    // no memory).
    const uint8_t* read_stored(size_t index, Scratch& scratch) {
        static const uint8_t none = 0;
        const VolumeFile& file = files[index];
        if (file.stored_size == 0) return &none;
        uint8_t* room = read_room(scratch.stored, file.stored_size);
        if (!room || !read_volume(start_of(index), room, file.stored_size)) return nullptr;
        return room;
    }

    // The stored bytes of a whole job with one read, when the volume lies in a file; false when
    // each file is to be read on its own.
    bool read_run(const Job& job, Scratch& scratch, uint64_t& first) {
        if (source.file < 0) return false;
        uint64_t end = 0;
        first = UINT64_MAX;
        for (size_t k = job.begin; k < job.end; ++k) {
            const size_t index = order[k];
            if (files[index].stored_size == 0) continue;
            first = std::min(first, start_of(index));
            end = std::max(end, start_of(index) + files[index].stored_size);
        }
        if (first == UINT64_MAX || end - first > SIZE_MAX) return false;
        uint8_t* room = read_room(scratch.stored, size_t(end - first));
        return room && read_volume(first, room, size_t(end - first));
    }

    // The file is done: the caller is woken when it waits for it.
    void publish(size_t index) {
        bool wake = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            done[index] = 1;
            wake = waiting_for == index;
        }
        if (wake) file_done.notify_one();
    }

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
        publish(index);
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

    // A file of a run, its stored bytes in memory: written whole with one call, a packed one
    // unpacked whole into the thread's room first. A member whose trailer gives another size than
    // the list's goes piece by piece instead (its room is then never taken for a size the list
    // does not give).
    void write_whole(size_t index, const uint8_t* stored, Scratch& scratch) {
        const VolumeFile& file = files[index];
        UnpackedFile& result = results[index];
        result.read = true;
        if (!file.packed) {  // a small stored file
            result.length = file.stored_size;
            result.written = write_file(paths[index], stored, file.stored_size, result.write_error);
            return;
        }
        size_t size = 0;
        result.unpacked = gzip_check_into(stored, file.stored_size, scratch.unpacked, size, &result.error);
        if (!result.unpacked) return;
        result.length = size;
        result.written = write_file(paths[index], scratch.unpacked.data(), size, result.write_error);
    }

    // Unpacks a member piece by piece, each piece handed to a writer while the next is decoded.
    // True when the file is finished here; false when its writer finishes it.
    bool write_packed(size_t index, const uint8_t* member, UnpackedFile& result) {
        const VolumeFile& file = files[index];
        result.read = true;
        GzipPieces pieces(member, file.stored_size);
        if (!pieces.start(&result.error)) return true;
        // A member whose trailer gives another size than the list's is unpacked (its outcome is
        // told) but not written.
        Output* out = nullptr;
        if (pieces.size() == file.size) {
            out = new Output;
            out->index = index;
        }
        int step = 0;
        size_t produced = 0;
        MemberStretches cut(stretches, pieces);
        while (step == 0) {
            uint8_t* room = take_room();
            if (!room) {
                result.error = tr_wide(L"there is not enough memory for the unpacked data");
                step = -1;
                break;
            }
            size_t begin = 0, end = 0;
            step = pieces.next(room, piece_room, cut, begin, end, &result.error);
            produced += end - begin;
            if (out && step >= 0 && end > begin) {
                hand_over(*out, {room, begin, end});
            } else {
                give_room(room);
            }
        }
        result.unpacked = step > 0;
        result.length = result.unpacked ? produced : 0;
        if (!out) return true;
        end_output(*out, result.unpacked);
        return false;
    }

    // A large stored file, copied through the thread's room a room at a time (the first piece
    // is read before the file is made: an image that cannot be read leaves no file).
    void copy_stored(size_t index, Scratch& scratch) {
        const VolumeFile& file = files[index];
        UnpackedFile& result = results[index];
        uint8_t* room = read_room(scratch.stored, size_t(whole_bytes));
        if (!room) return;
        intptr_t out = new_file_none;
        bool read = true, written = true;
        for (uint64_t at = 0; at < file.stored_size && written;) {
            const size_t n = size_t(std::min<uint64_t>(whole_bytes, file.stored_size - at));
            if (!read_volume(start_of(index) + at, room, n)) {
                read = false;
                break;
            }
            if (out == new_file_none) out = create_new_file(paths[index], result.write_error);
            written = out != new_file_none && append_to_file(out, room, n, result.write_error);
            at += n;
        }
        uint32_t close_error = 0;
        if (out != new_file_none && !close_new_file(out, close_error) && written) {
            written = false;
            result.write_error = close_error;
        }
        result.read = read;
        result.length = read ? file.stored_size : 0;
        result.written = read && written;
        if (out != new_file_none && !result.written) delete_file(paths[index]);
    }

    // One file of a job; `stored` its stored bytes when the job's read brought them (else it
    // reads them itself). Published here unless a writer finishes it.
    void run_file(size_t index, const uint8_t* stored, Scratch& scratch) {
        const VolumeFile& file = files[index];
        bool finished = true;
        if (!file.packed && !whole(index)) {
            copy_stored(index, scratch);
        } else if (stored || (stored = read_stored(index, scratch))) {
            if (file.packed && !(whole(index) && trailer_size(stored, file.stored_size) == file.size)) {
                finished = write_packed(index, stored, results[index]);
            } else {
                write_whole(index, stored, scratch);
            }
        }
        if (finished) publish(index);
    }

    void run(const Job& job, Scratch& scratch) {
        uint64_t first = 0;
        const bool together = job.end - job.begin > 1 && read_run(job, scratch, first);
        for (size_t k = job.begin; k < job.end; ++k) {
            const size_t index = order[k];
            const uint8_t* stored = nullptr;
            if (together) stored = scratch.stored.data() + (files[index].stored_size == 0 ? 0 : start_of(index) - first);
            run_file(index, stored, scratch);
        }
        scratch.trim(kept_room);
    }

    // Runs a taken job outside the lock.
    void run_taken(size_t j, Scratch& scratch, std::unique_lock<std::mutex>& hold) {
        job_states[j] = JobState::running;
        in_flight += jobs[j].need;
        ++running;
        hold.unlock();
        run(jobs[j], scratch);
        hold.lock();
        job_states[j] = JobState::done;
        in_flight -= jobs[j].need;
        --running;
        work_ready.notify_all();
    }

    void work() {
        Scratch scratch;
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            if (stretches.waiting()) {
                stretches.run_one(hold);
                continue;
            }
            while (next < jobs.size() && job_states[next] != JobState::waiting) ++next;
            if (stopping) return;
            // With every job taken, a thread stays while jobs run (their members may be cut) and
            // while members are cut, for their stretches.
            if (next == jobs.size()) {
                if (!stretches.cutting() && running == 0) return;
                ++stretches.idle;
                work_ready.wait(hold);
                --stretches.idle;
                continue;
            }
            // One job always runs, however large.
            if (running > 0 && in_flight + jobs[next].need > limits.bytes_in_flight) {
                work_ready.wait(hold);
                continue;
            }
            run_taken(next, scratch, hold);
        }
    }

    const UnpackedFile& wait(size_t index) {
        std::unique_lock<std::mutex> hold(lock);
        const size_t j = job_of[index];
        if (job_states[j] == JobState::waiting) run_taken(j, caller_scratch, hold);
        waiting_for = index;
        file_done.wait(hold, [&] { return done[index] != 0; });
        waiting_for = SIZE_MAX;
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
