/*
 * Runs one thread per open movie that turns the device's samples into numbered pictures in shared
 * texture slots and queues, for each frame, the slots and serials of its two pictures. Opening
 * blocks until that thread has reported its start-up; from then on the two sides meet in the
 * locked queue, where taking a frame makes room for the next. Slots come back through a
 * process-wide release mark: a slot is filled again once its serial lies below the mark and the
 * renderer is not busy with it. The thread does its own teardown, so a decoder is deleted after
 * the join.
 */
#include "engine/movie/decode/movie_gpu.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/log/log.h"
#include "engine/movie/decode/movie_cpu.h"
#include "engine/movie/decode/movie_frame_queue.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "kernel/sched.h"

namespace {

// Two frames of two pictures tie up at most four of the ten slots, which leaves the rest for the
// frame being built and for pictures not yet released.
constexpr size_t kGpuQueued = 2;
constexpr uint8_t kGpuMagic[8] = {'K', 'Z', '8', 'G', 'P', 'U', 0, 1};

std::atomic<uint32_t> g_next_serial{1};
// Both counters start at 1 so that serial 0, an empty slot, is below the mark from the beginning
// and counts as free.
std::atomic<uint32_t> g_released_serial{1};

uint32_t recordField(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}
void recordPut(uint8_t* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(v >> (8 * i));
}

}  // namespace

struct MovieGpuFrameEntry {
    int32_t index = 0;
    int32_t slots[2] = {-1, -1};
    uint32_t serials[2] = {0, 0};
};

struct MovieGpuDecoder {
    std::string path;
    int32_t frames = 1;
    bool wrap = false;
    std::unique_ptr<MovieGpuVideo> video;
    MovieFrameQueue<MovieGpuFrameEntry> queue;  // its lock also guards the start-up result
    int32_t started = 0;                        // 1 ready, -1 failed
    // Serial of the picture in each slot, 0 for none. The decoder thread alone touches it, so it
    // needs no lock.
    uint32_t serials[kMovieGpuSlots] = {};
    MovieGpuFormat format;
    std::thread thread;
};

namespace {

struct GpuSample {
    void* object = nullptr;
    int64_t time = 0;
};

// The decoder thread's side: the samples it holds and the slot of the current one.
struct GpuPictures {
    MovieGpuDecoder* d = nullptr;
    GpuSample current, pending;
    bool copied = false;  // the current sample sits in current_slot
    bool ended = false;
    int32_t current_slot = -1;
    uint32_t current_serial = 0;

    void drop(GpuSample& s) {
        if (s.object) d->video->release(s.object);
        s = GpuSample{};
    }
    void forget() {
        drop(current);
        drop(pending);
        copied = false;
        ended = false;
        current_slot = -1;
        current_serial = 0;
    }
    bool stopOrSeek() {
        std::lock_guard hold(d->queue.lock);
        return d->queue.stop || d->queue.seek >= 0;
    }
    // The lowest slot whose picture is released and that the renderer does not copy from; -1
    // when a stop or a seek comes first.
    int32_t freeSlot() {
        for (;;) {
            const uint32_t released = g_released_serial.load();
            for (int s = 0; s < kMovieGpuSlots; ++s)
                if (d->serials[s] < released && !rvg_movie_slot_busy(s)) return s;
            std::unique_lock hold(d->queue.lock);
            if (d->queue.stop || d->queue.seek >= 0) return -1;
            // Neither a raised release mark nor the renderer finishing with a slot signals this
            // condition, hence the short timed wait; a stop or a seek does signal it and ends the
            // wait early.
            d->queue.changed.wait_for(hold, std::chrono::milliseconds(1));
        }
    }
    int32_t fill(void* sample) {
        const int32_t slot = freeSlot();
        if (slot < 0) return -1;
        // The slot's number is 0 while its texture is overwritten and becomes the new serial after
        // the copy, so the old number never stands beside new pixels. If the copy fails, the slot
        // keeps its old, released serial here and can be chosen again.
        rvg_movie_frame_number(slot, 0);
        if (!d->video->fill(slot, sample)) return -1;
        const uint32_t serial = g_next_serial.fetch_add(1);
        d->serials[slot] = serial;
        rvg_movie_frame_number(slot, serial);
        return slot;
    }
    // The sample for a target time: the last one at or before it, else the first one read.
    void pick(int64_t target) {
        // With samples at 0, 333667 and 667333 and a target of 400000, the loop passes 0, makes
        // 333667 current and stops with 667333 pending for a later call. At the end of the stream
        // the last sample stays current, so later targets repeat it.
        while (!ended) {
            if (!pending.object) {
                pending.object = d->video->read(&pending.time);
                if (!pending.object) {
                    ended = true;
                    break;
                }
            }
            if (current.object && target < pending.time) break;
            drop(current);
            current = pending;
            pending = GpuSample{};
            copied = false;
            // Reached with a sample later than the target when there was nothing before it, as at
            // the start or after a seek; it is used rather than no picture.
            if (target < current.time) break;
        }
    }
    // The slot and serial of the picture for a target; false when the frame is given up.
    bool picture(int64_t target, int32_t* slot, uint32_t* serial) {
        pick(target);
        // Two targets that fall on the same sample share one copy, with the same slot and serial.
        if (current.object && !copied) {
            const int32_t filled = fill(current.object);
            if (filled < 0) {
                // A failed fill has two meanings: with a stop or seek waiting the frame is
                // abandoned, otherwise it is still delivered with slot -1 in place of this
                // picture. The sample stays uncopied, so the next target that picks it tries
                // again.
                if (stopOrSeek()) return false;
                *slot = -1;
                *serial = 0;
                return true;
            }
            copied = true;
            current_slot = filled;
            current_serial = d->serials[filled];
        }
        *slot = current_slot;
        *serial = current_serial;
        return true;
    }
};

// Samples go before the reader that made them, and the renderer is told to forget the slots before
// the device destroys their textures.
void gpuTeardown(MovieGpuDecoder* d, GpuPictures& p) {
    p.drop(p.current);
    p.drop(p.pending);
    d->video->closeReader();
    rvg_movie_slots_set(nullptr, 0, 0, 0);
    std::fill(std::begin(d->serials), std::end(d->serials), 0u);
    d->video->close();
}

// Steps of the start-up that follow the device's own: the first sample and the shared slots.
bool gpuStartUp(MovieGpuDecoder* d, GpuPictures& p) {
    if (!d->video->start(d->path, &d->format)) return false;
    // Making the slots needs a real sample to take the texture format from. It stays pending, so
    // the first pick uses it and no picture is lost.
    p.pending.object = d->video->read(&p.pending.time);
    if (!p.pending.object) return false;
    void* handles[kMovieGpuSlots] = {};
    if (!d->video->makeSlots(p.pending.object, handles)) return false;
    rvg_movie_slots_set(handles, kMovieGpuSlots, d->format.width, d->format.height);
    return true;
}

void gpuDecoderThread(MovieGpuDecoder* d) {
    GpuPictures p;
    p.d = d;
    const bool ready = gpuStartUp(d, p);
    {
        std::lock_guard hold(d->queue.lock);
        d->started = ready ? 1 : -1;
    }
    d->queue.changed.notify_all();
    if (!ready) {
        gpuTeardown(d, p);
        return;
    }
    int32_t i = 0;
    MovieFrameQueue<MovieGpuFrameEntry>& q = d->queue;
    std::unique_lock hold(q.lock);
    while (q.waitForWork(hold, kGpuQueued, i, d->frames, d->wrap)) {
        if (q.seek >= 0) {
            i = q.seek;
            q.seek = -1;
            q.frames.clear();
            // The frames just cleared will not be taken, so their serials are released here;
            // otherwise their slots would stay occupied until a later release passed them.
            movie_gpu_release_upto(g_next_serial.load());
            p.forget();
            d->video->seek(movie_frame_time(i));
        }
        if (i >= d->frames) {
            // Going round to the start keeps the queue and the release mark as they are, because
            // the last frames of the movie may still be waiting to be taken.
            i = 0;
            p.forget();
            d->video->seek(0);
        }
        // Published before the lock is dropped, so that a request for this frame while the queue
        // is empty waits for it instead of becoming a seek.
        q.next = i;
        hold.unlock();
        MovieGpuFrameEntry entry;
        entry.index = i;
        bool built = true;
        for (int k = 0; k < 2 && built; ++k)
            built = p.picture(movie_picture_target(int64_t(i) * 2 + k), &entry.slots[k], &entry.serials[k]);
        hold.lock();
        // An abandoned frame leaves the index alone; the next wait returns at once and handles the
        // stop or seek.
        if (built) q.finished(std::move(entry), &i);
    }
    hold.unlock();
    gpuTeardown(d, p);
}

void gpuWaitStarted(void* argument) {
    auto* d = static_cast<MovieGpuDecoder*>(argument);
    std::unique_lock hold(d->queue.lock);
    d->queue.changed.wait(hold, [d] { return d->started != 0; });
}

void gpuJoin(void* argument) {
    auto* d = static_cast<MovieGpuDecoder*>(argument);
    if (d->thread.joinable()) d->thread.join();
}

}  // namespace

uint32_t movie_gpu_next_serial() { return g_next_serial.load(); }
uint32_t movie_gpu_released_serial() { return g_released_serial.load(); }

void movie_gpu_release_upto(uint32_t serial) {
    uint32_t seen = g_released_serial.load();
    // Raises the mark to the larger value: a failed exchange reloads it, and the loop ends once
    // another thread has moved it as far. With the mark at 8, a call with 5 changes nothing.
    while (serial > seen && !g_released_serial.compare_exchange_weak(seen, serial)) {
    }
}

MovieGpuDecoder* movie_gpu_open(const std::string& path, int32_t frames, bool wrap) {
    return movie_gpu_open_on(movie_gpu_video_create(), path, frames, wrap);
}

MovieGpuDecoder* movie_gpu_open_on(std::unique_ptr<MovieGpuVideo> video, const std::string& path, int32_t frames,
                                   bool wrap) {
    if (!video) {
        log_printf("movie: %s: the GPU does not decode it: on the CPU, at the slot's size", path.c_str());
        return nullptr;
    }
    auto* d = new MovieGpuDecoder;
    d->path = path;
    d->frames = std::max(frames, 1);
    d->wrap = wrap;
    d->video = std::move(video);
    try {
        d->thread = std::thread(gpuDecoderThread, d);
    } catch (...) {
        delete d;
        throw;
    }
    sched_run_native_call(gpuWaitStarted, d);
    if (d->started < 0) {
        // The thread reports failure before its teardown, so it must be joined before the object
        // it still uses is deleted.
        sched_run_native_call(gpuJoin, d);
        log_printf("movie: %s: the GPU does not decode it: on the CPU, at the slot's size", path.c_str());
        delete d;
        return nullptr;
    }
    log_printf("movie: %s: %d x %d pictures (shape %.3f), decoded by the GPU, drawn at their own size", path.c_str(),
               d->format.width, d->format.height, d->format.shape);
    return d;
}

bool movie_gpu_take_frame(MovieGpuDecoder* d, int32_t index, uint8_t record[kMovieGpuRecordBytes]) {
    return d->queue.takeFrame(index, [&](const MovieGpuFrameEntry& entry) {
        // Runs under the queue's lock. With a null record the frame is still consumed, just not
        // written.
        if (record) movie_gpu_record_write(record, entry.slots, entry.serials);
    });
}

double movie_gpu_shape(const MovieGpuDecoder* d) { return d->format.shape; }
const std::string& movie_gpu_path(const MovieGpuDecoder* d) { return d->path; }

void movie_gpu_close(MovieGpuDecoder* d) {
    if (!d) return;
    d->queue.requestStop();
    sched_run_native_call(gpuJoin, d);
    delete d;
}

bool movie_gpu_is_record(const uint8_t* record) {
    return record && std::memcmp(record, kGpuMagic, sizeof kGpuMagic) == 0;
}

void movie_gpu_record_write(uint8_t record[kMovieGpuRecordBytes], const int32_t slots[2], const uint32_t serials[2]) {
    std::memcpy(record, kGpuMagic, sizeof kGpuMagic);
    // Fields are stored low byte first. Slot -1 becomes four FF bytes and reads back as -1.
    recordPut(record + 8, uint32_t(slots[0]));
    recordPut(record + 12, uint32_t(slots[1]));
    recordPut(record + 16, serials[0]);
    recordPut(record + 20, serials[1]);
}

int32_t movie_gpu_record_slot(const uint8_t* record, int picture) {
    return int32_t(recordField(record + 8 + 4 * (picture & 1)));
}

uint32_t movie_gpu_record_serial(const uint8_t* record, int picture) { return recordField(record + 16 + 4 * (picture & 1)); }
