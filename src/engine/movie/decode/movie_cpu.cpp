/*
 * Decodes an MP4 on its own thread into a short queue of frames, each made of two scaled pictures.
 * The thread waits on the queue for work, obeys a requested seek, picks the picture due at each of
 * the two times and hands over the finished frame. Callers take frames from the same queue, whose
 * lock guards the frames and the seek request but is released during decoding. Closing stops the
 * queue, joins the thread and then frees the decoder.
 */
#include "engine/movie/decode/movie_cpu.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/log/log.h"
#include "engine/movie/decode/movie_frame_queue.h"
#include "engine/movie/decode/movie_scale.h"
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mp4/mp4_video.h"

struct MovieFrame {
    int32_t index = 0;
    std::vector<uint8_t> pixels;
};

namespace {

constexpr size_t kQueued = 4;

// A decoded picture held by the thread.
struct Held {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0;
    int64_t time = 0;
    bool present = false;
};

}  // namespace

struct MovieCpuDecoder {
    std::string path;
    int32_t width = 16, height = 16, frames = 1;
    bool wrap = false;
    // Two pictures of 4 bytes a pixel: width x height x 8.
    int32_t frame_bytes = 0;
    MovieFrameQueue<MovieFrame> queue;
    // Stored by the decoder thread and read by callers without the queue's lock, hence atomic.
    std::atomic<double> shape{0.0};
    std::thread thread;
};

namespace {

// The thread's side: the reader and the pictures it has read.
struct Pictures {
    MovieCpuDecoder* d;
    mp4_video_reader reader;
    bool video = false;
    // current is the picture being shown; pending is one read ahead, needed to know when current
    // stops being due.
    Held current, pending;
    bool ended = false;
    // Time of the picture that output was scaled from; -1 when there is none.
    int64_t scaled_time = -1;
    std::vector<uint8_t> output;
    MovieScaler scaler;

    void forget() {
        current.present = false;
        pending.present = false;
        ended = false;
        scaled_time = -1;
    }
    void restart(int64_t time) {
        if (video) mp4_video_seek(&reader, time);
        forget();
    }
    bool readPending() {
        int64_t time = 0;
        const uint8_t* pixels = nullptr;
        if (!mp4_read_frame(&reader, &time, &pixels)) return false;
        pending.width = reader.visible_width;
        pending.height = reader.visible_height;
        pending.pixels.assign(pixels, pixels + size_t(pending.width) * size_t(pending.height) * 4);
        pending.time = time;
        pending.present = true;
        if (pending.width != scaler.source_width || pending.height != scaler.source_height)
            movie_scale_setup(&scaler, pending.width, pending.height, d->width, d->height);
        return true;
    }
    // Leaves in output the last picture at or before target (or the first one read).
    void pick(int64_t target) {
        const size_t bytes = size_t(d->width) * size_t(d->height) * 4;
        // Moves forward until the next picture lies after target. With pictures at 0 and 400000,
        // target 5000 makes the first current and keeps the second pending; target 400000 then
        // swaps the second in.
        while (video && !ended) {
            if (!pending.present && !readPending()) {
                ended = true;
                break;
            }
            if (current.present && target < pending.time) break;
            std::swap(current, pending);
            pending.present = false;
            // Reached when no picture was held and the first one read is already later than
            // target; it is shown anyway.
            if (target < current.time) break;
        }
        if (!current.present) {
            output.resize(bytes);
            movie_picture_black(output.data(), d->width, d->height);
            scaled_time = -1;
            return;
        }
        if (current.time != scaled_time || output.size() != bytes) {
            output.resize(bytes);
            // The scaler may have been set up for a pending picture of another size.
            if (current.width != scaler.source_width || current.height != scaler.source_height)
                movie_scale_setup(&scaler, current.width, current.height, d->width, d->height);
            movie_scale_picture(&scaler, current.pixels.data(), output.data());
            scaled_time = current.time;
        }
    }
};

void decoderThread(MovieCpuDecoder* d) {
    Pictures p{d, {}, false, {}, {}, false, -1, {}, {}};
    media_foundation_scope mf;
    media_foundation_start(&mf);
    // If this fails, video stays false and pick delivers black, so callers still get frames.
    if (mf.available && mp4_open_video(&p.reader, d->path.c_str())) {
        p.video = true;
        log_printf("movie: %s: %d x %d pictures (pixel aspect %.3f), %d frames of two %d x %d pictures (59.94 a second)",
                   d->path.c_str(), p.reader.visible_width, p.reader.visible_height, p.reader.pixel_aspect, d->frames,
                   d->width, d->height);
        d->shape.store(p.reader.visible_width * p.reader.pixel_aspect / p.reader.visible_height);
    }
    int32_t i = 0;
    MovieFrameQueue<MovieFrame>& q = d->queue;
    std::unique_lock hold(q.lock);
    while (q.waitForWork(hold, kQueued, i, d->frames, d->wrap)) {
        // Queued frames belong to the old position, so they are dropped before decoding restarts
        // at the new one.
        if (q.seek >= 0) {
            i = q.seek;
            q.seek = -1;
            q.frames.clear();
            p.restart(movie_frame_time(i));
        }
        if (i >= d->frames) {
            i = 0;
            p.restart(0);
        }
        // Names the frame being built while the lock is still held; decoding then runs unlocked so
        // that callers are not held up by it.
        q.next = i;
        hold.unlock();
        MovieFrame frame{i, std::vector<uint8_t>(size_t(d->frame_bytes))};
        for (int k = 0; k < 2; ++k) {
            p.pick(movie_picture_target(int64_t(i) * 2 + k));
            movie_picture_to_frame(p.output.data(), d->width, d->height, k, frame.pixels.data());
        }
        hold.lock();
        // i goes by address because nothing else in the loop moves it on to the next frame.
        q.finished(std::move(frame), &i);
    }
    hold.unlock();
    mp4_video_close(&p.reader);
    media_foundation_stop(&mf);
}

}  // namespace

// Multiplying before dividing keeps rounding errors from adding up: frame 1 begins at 333705.
int64_t movie_frame_time(int32_t frame) { return int64_t(frame) * 20000000000LL / 59933; }
// Half a frame a picture, plus 0.5 ms so that a picture stamped slightly late still counts as due:
// picture 1 gives 166852 + 5000 = 171852.
int64_t movie_picture_target(int64_t picture) { return picture * 20000000000LL / 119866 + 5000; }

MovieCpuDecoder* movie_cpu_open(const std::string& path, int32_t width, int32_t height, int32_t frames, bool wrap) {
    auto* d = new MovieCpuDecoder;
    d->path = path;
    d->width = std::max(width & ~15, 16);
    d->height = std::max(height & ~15, 16);
    d->frames = std::max(frames, 1);
    d->wrap = wrap;
    d->frame_bytes = d->width * d->height * 8;
    try {
        d->thread = std::thread(decoderThread, d);
    } catch (...) {
        // The thread did not start, so nothing else uses d.
        delete d;
        throw;
    }
    return d;
}

bool movie_cpu_take_frame(MovieCpuDecoder* d, int32_t index, uint8_t* destination) {
    return d->queue.takeFrame(index, [&](const MovieFrame& frame) {
        if (destination) std::memcpy(destination, frame.pixels.data(), size_t(d->frame_bytes));
    });
}

double movie_cpu_shape(const MovieCpuDecoder* d) { return d->shape.load(); }
int32_t movie_cpu_frame_bytes(const MovieCpuDecoder* d) { return d->frame_bytes; }
const std::string& movie_cpu_path(const MovieCpuDecoder* d) { return d->path; }

void movie_cpu_close(MovieCpuDecoder* d) {
    if (!d) return;
    // The stop must come before the join, or the thread could wait for work for good; d is freed
    // last because the thread uses it.
    d->queue.requestStop();
    if (d->thread.joinable()) d->thread.join();
    delete d;
}
