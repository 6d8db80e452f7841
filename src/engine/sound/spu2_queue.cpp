// The timed batch queue: batches committed at sound ticks are applied at the output frame that
// matches their tick's time, a latency later, so that a commit that arrives a little late still
// lands at its tick's place in the sound. The render interleaves those applications with the mix.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "engine/sound/spu2_state.h"

namespace spu2 {
namespace {

// Steers a queue between the thread that commits register batches and the one that renders sound.
// A commit stamps its batch with a time and adjusts the latency from how late commits have been
// arriving. The render turns each stamp into an output frame through a smoothed clock offset,
// applies what is due and mixes up to the next batch. Both work on the shared state under its
// lock. With timing off, batches skip the queue and are applied as they arrive.
constexpr int kQueueLimit = 64;
constexpr double kRate = 48000.0;
constexpr double kLatencyCeiling = 2880.0;  // 60 ms
constexpr int kDelayHistory = 240;
constexpr double kResyncFrames = 2400.0;  // 50 ms
constexpr uint64_t kKeyOnHold = 800;      // one tick at 60 a second

std::atomic<int64_t> g_max_wait_ns{0};

int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A note keyed on or off must not be cut before the previous key-on of its voice has played a
// tick's worth: the console could not restart a voice faster than its ticks.
uint64_t keyon_hold_frame(const state& s, const uint64_t key_on[2], const uint64_t key_off[2]) {
    uint64_t hold = 0;
    for (int c = 0; c < 2; ++c) {
        const uint64_t voices = key_on[c] | key_off[c];
        for (int v = 0; v < kVoices; ++v) {
            const uint64_t stamp = s.keyon_stamps[c][v];
            // Stamps hold the key-on frame plus one, so 0 can mean none. A key-on at frame 1000 is
            // stored as 1001 and holds the voice until frame 1800.
            if ((voices >> v & 1) && stamp != 0) hold = std::max(hold, stamp - 1 + kKeyOnHold);
        }
    }
    return hold;
}

// The fourth largest recorded delay (the smallest with fewer than four), so a few outliers do
// not raise the latency.
double delay_quantile(const state& s) {
    if (s.delay_count == 0) return 0.0;
    if (s.delay_count < 4) return *std::min_element(s.delay_ring, s.delay_ring + s.delay_count);
    float sorted[kDelayHistory];
    std::copy(s.delay_ring, s.delay_ring + s.delay_count, sorted);
    // Descending order puts the fourth largest at index 3 without sorting the rest.
    std::nth_element(sorted, sorted + 3, sorted + s.delay_count, std::greater<float>());
    return sorted[3];
}

}  // namespace

bool available() {
    std::lock_guard lock(get_state().lock);
    return registers() != nullptr;
}

void queue_batch(const RegisterImage* image, const VoiceBlock* block, int block_records, double time) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    if (block_records < 80) block = nullptr;
    if (!s.timed || !s.clock) {
        apply_now(image, block);
        return;
    }
    const double now = s.clock();
    if (time < 0) time = now;
    // Times never step back, so the queue stays in time order and the render need only look at its
    // front.
    const double t = std::max(s.last_batch_time, time);
    s.last_batch_time = t;
    if (s.queue.capacity() < size_t(kQueueLimit)) s.queue.reserve(kQueueLimit);
    if (s.queue.size() >= size_t(kQueueLimit)) {
        // The game must never wait for the output: the oldest plays now.
        const Batch& oldest = s.queue.front();
        apply_now(&oldest.image, oldest.has_block ? &oldest.block : nullptr);
        s.queue.erase(s.queue.begin());
        ++s.applied_early;
    }
    Batch& b = s.queue.emplace_back();
    std::memset(&b, 0, sizeof b);
    b.image = *image;
    b.has_block = block != nullptr;
    if (block) b.block = *block;
    b.time = t;
    b.held = false;

    // A batch stamped 10 ms ago counts as 480 frames; one stamped ahead of the clock counts as 0.
    const float delay = float((now - t) * kRate);
    if (delay < float(kLatencyCeiling)) {  // a stall is no measure of the usual delay
        s.delay_ring[s.delay_index] = std::max(delay, 0.0f);
        s.delay_index = (s.delay_index + 1) % kDelayHistory;
        s.delay_count = std::min(s.delay_count + 1, kDelayHistory);
    }
    // The latency covers the usual delay, one output block and 1 ms of margin: a delay of 200 with
    // blocks of 512 gives 760 frames.
    const double target = std::min(kLatencyCeiling, delay_quantile(s) + s.block_size + 48.0);
    // It rises at once, since a short latency makes batches late, but falls by only 2% of the gap
    // per batch.
    if (target > s.latency) {
        s.latency = target;
    } else {
        s.latency -= (s.latency - target) * 0.02;
    }
}

void set_timed(bool on, double (*clock)()) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    if (!on || !clock) {
        // Waiting batches are applied in order before the queue is cleared, so their register
        // changes are not lost.
        for (const Batch& b : s.queue) apply_now(&b.image, b.has_block ? &b.block : nullptr);
        s.queue.clear();
    }
    s.timed = on && clock;
    s.clock = clock;
    s.clock_offset_set = false;
    s.latency = 0.0;
    s.delay_count = s.delay_index = 0;
    if (core_registers* r = registers()) r->clamping_off = s.timed;
}

void render(float* destination, int frames, double time) {
    state& s = get_state();
    const int64_t before = steady_ns();
    std::lock_guard lock(s.lock);
    const int64_t waited = steady_ns() - before;
    int64_t longest = g_max_wait_ns.load(std::memory_order_relaxed);
    // A failed exchange reloads the stored maximum, so the loop ends once another thread has
    // recorded a longer wait.
    while (waited > longest && !g_max_wait_ns.compare_exchange_weak(longest, waited)) {
    }
    if (frames <= 0) return;

    if (frames > s.block_size) {
        s.block_size = frames;
    } else {
        s.block_size += (frames - s.block_size) * 0.002;
    }
    const double off = double(s.frames_rendered) - time * kRate;
    // The first render, or a jump of over 50 ms, takes the new offset whole; smaller jitter is
    // smoothed at 1% per call.
    if (!s.clock_offset_set || std::abs(off - s.clock_offset) > kResyncFrames) {
        s.clock_offset = off;
        s.clock_offset_set = true;
    } else {
        s.clock_offset += (off - s.clock_offset) * 0.01;
    }

    int done = 0;
    while (done < frames) {
        const double pos = double(s.frames_rendered + uint64_t(done));
        double next_due = 0, next_hold = 0;
        bool pending = false;
        while (!s.queue.empty()) {
            Batch& b = s.queue.front();
            const RegisterImage* image = &b.image;
            const VoiceBlock* block = b.has_block ? &b.block : nullptr;
            // With 96000 frames rendered at clock 1.5 s the offset is 24000, so a batch stamped
            // 1.52 s with a latency of 760 is due at frame 97720.
            const double due = b.time * kRate + s.clock_offset + s.latency;
            uint64_t key_on[2], key_off[2];
            batch_masks(image, block, key_on, key_off);
            const double hold = double(keyon_hold_frame(s, key_on, key_off));
            if (due > pos + 0.5) {
                pending = true, next_due = due, next_hold = hold;
                break;
            }
            if (hold > pos + 0.5) {
                // A held batch also keeps back those behind it, preserving their order. The flag
                // lets it be counted once, when applied.
                b.held = true;
                pending = true, next_due = due, next_hold = hold;
                break;
            }
            if (b.held) ++s.held;
            if (pos - 1 > due) ++s.late;
            apply_batch(image, block);
            for (int c = 0; c < 2; ++c) {
                for (int v = 0; v < kVoices; ++v) {
                    if (key_on[c] >> v & 1) s.keyon_stamps[c][v] = uint64_t(pos) + 1;
                }
            }
            // The erase comes last because b, image and block point into the queue.
            s.queue.erase(s.queue.begin());
            ++s.applied;
            s.cleanup_countdown = 10;
            if (s.trace_level > 0) trace_batch_step();
        }
        int n = frames - done;
        if (pending) {
            const double next = std::max(next_hold, next_due) - pos;
            // Rounds to the nearest frame, matching the half-frame tolerance above; at least one
            // frame is mixed so the loop moves on.
            if (n > next) n = next < 1 ? 1 : int(next + 0.5);
        }
        // Pieces also end where the countdown does, so ended voices are retired exactly 10 frames
        // after the last applied batch.
        if (s.cleanup_countdown > 0) n = std::min(n, int(s.cleanup_countdown));
        mix(destination + 2 * done, n);
        done += n;
        if (s.cleanup_countdown > 0) {
            s.cleanup_countdown -= n;
            if (s.cleanup_countdown <= 0) {
                retire_ended_voices();
                s.cleanup_countdown = -1;
            }
        }
    }
    if (!s.music_feeder_running) pcm_stream_mix(destination, frames);
    s.frames_rendered += uint64_t(frames);
}

void render_s16(int16_t* destination, int frames) {
    state& s = get_state();
    bool timed;
    double (*clock)();
    {
        // The mode is copied and the lock released first, because render takes the lock itself.
        std::lock_guard lock(s.lock);
        timed = s.timed;
        clock = s.clock;
    }
    if (timed) {
        float piece[2 * 256];
        while (frames > 0) {
            const int n = std::min(frames, 256);
            // The clock is read anew for each piece, keeping the offset in step with the frames
            // rendered.
            render(piece, n, clock ? clock() : 0.0);
            mix_music_stream(piece, n);
            for (int i = 0; i < 2 * n; ++i) {
                // Full scale 1.0 becomes 32768, one past the range, so it is clamped to 32767.
                const float v = piece[i] * 32768.0f;
                destination[i] = int16_t(v < -32768.0f ? -32768 : v > 32767.0f ? 32767 : int(v));
            }
            destination += 2 * n;
            frames -= n;
        }
        return;
    }
    while (frames > 0) {
        const int n = std::min(frames, 64);
        {
            // Locking per 64 frames lets a commit in between pieces.
            std::lock_guard lock(s.lock);
            mix_s16(destination, n);
        }
        destination += 2 * n;
        frames -= n;
    }
}

void latency_stats(LatencyStats* out) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    out->latency_ms = s.latency * 1000.0 / kRate;
    out->waiting = int32_t(s.queue.size());
    out->applied = s.applied;
    out->late = s.late;
    out->applied_early = s.applied_early;
}

double take_max_wait() {
    // Reading resets the maximum, so each call gives the longest wait since the previous one, in
    // milliseconds.
    return double(g_max_wait_ns.exchange(0)) / 1e6;
}

void set_output_delay(int frames) {
    state& s = get_state();
    std::lock_guard lock(s.lock);
    s.output_delay = std::max(frames, 0);
}

}  // namespace spu2
