/*
 * Plays movies with two kernel threads. The movie thread reads chunks, from the stream or from a
 * preloaded copy, and feeds their units to the decoder; the decode thread stores the pictures in a
 * ring of three slots, from which the game takes the oldest and gives it back. When the decoder
 * holds its full budget the feeder sleeps until the decode thread wakes it, and input_signal wakes
 * the decode thread in turn. A stop passes through movie_state: the decode loop ends, feedUnit
 * reports finished, and playOne closes the context. Both threads share g_shared and g_context,
 * which serve one movie at a time.
 */
#include "game/movie/mpegif.h"

#include <algorithm>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/movie/decode/movie_decoder.h"
#include "engine/movie/mpeg/ipu_decoder.h"
#include "game/file/game_volume.h"
#include "game/movie/movie_calls.h"
#include "game/sound/bgm_stream.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

// A chunk holds eight units of 4096 bytes, the same size as the blocks that the movie stream
// serves.
constexpr int chunk_size = 32768;
constexpr int unit_size = 4096;
constexpr int slot_count = 3;
constexpr int block_bytes = 16384;
constexpr int budget_limit = 64 << 20;
constexpr int thread_stack = 3072;

// Movie states.
constexpr int movie_none = 0, movie_stop_asked = 1, movie_decoding_ended = 2, movie_decode_done = 3,
              movie_flowing = 4;
// Decoder states.
constexpr int decoder_finished = 0, decoder_running = 1, decoder_not_started = 3;

// The pictures waiting are the filled slots before write_index, the oldest first. lock guards the
// two counters, while free_slots is a semaphore that counts the slots the decode thread may still
// write.
struct Ring {
    uint8_t* buffer = nullptr;
    uint32_t slot_size = 0;
    int write_index = 0;
    int filled = 0;
    int free_slots = -1;  // -1: closed
    int lock = -1;
    int command_priority = 1;
};

// Holds what belongs to one movie: openContext builds it anew and closeContext clears it.
// decoder_state is changed under lock by the decode thread and read by the feeder.
struct DecoderContext {
    int decode_thread = -1;
    Ring ring;
    int width = 0, height = 0;
    int picture_width = 0, picture_height = 0, blocks = 0;
    int lock = -1;
    int input_signal = -1;
    volatile int decoder_state = decoder_not_started;
    mpeg_decoder_context* decoder = nullptr;
    bool size_line_said = false, budget_line_said = false;
};

// Outlives the single movie. sleeping_feeder is the id of a movie thread waiting for room in the
// decoder, or -1.
struct Shared {
    int state_lock = -1;
    int start_signal = -1;
    volatile int movie_state = movie_none;
    volatile bool pictures_ready = false, pictures_stopped = false, decode_alive = false;
    volatile int sleeping_feeder = -1;
    int stream_blocks = 32;
    int input_budget = 0;
    char names_reported[16][512] = {};
    int names_count = 0;
};

Shared g_shared;
DecoderContext g_context;

int makeSema(int initial) {
    kernel_sema_param param{};
    // The maximum is at least 1, so that a semaphore created at zero can be signalled at all.
    param.maximum = initial < 1 ? 1 : initial;
    param.initial = initial;
    return kernel_create_sema(&param);
}

int ownPriority() {
    kernel_thread_status_record record{};
    kernel_thread_status(0, &record);
    return record.current_priority;
}

// Raised for a scope, restored on every way out.
class Priority {
public:
    // The old priority is read in the initialiser, which runs before the body changes it.
    explicit Priority(int priority) : saved_(ownPriority()) { kernel_change_priority(0, priority); }
    ~Priority() { kernel_change_priority(0, saved_); }
    // A copy would restore the saved priority a second time, so copying is ruled out.
    Priority(const Priority&) = delete;
    Priority& operator=(const Priority&) = delete;

private:
    int saved_;
};

// Puts the 33-bit stamp together again without its marker bits: 21 00 05 BF 21 in hexadecimal
// gives 65536 + 24448 + 16 = 90000.
int64_t readPts(const uint8_t* p) {
    return (int64_t(p[0] & 0x0E) << 29) | (int64_t(p[1]) << 22) | (int64_t(p[2] & 0xFE) << 14) |
           (int64_t(p[3]) << 7) | (int64_t(p[4]) >> 1);
}

// payload points into the caller's unit and lives no longer than that; a null payload means there
// is nothing to feed, and a pts of -1 means there is no stamp.
struct Unit {
    const uint8_t* payload = nullptr;
    int length = 0;
    int64_t pts = -1;
};

bool unitHeader(const uint8_t* u) {
    return u[0] == 0 && u[1] == 0 && u[2] == 1 && u[3] >= 0xE0 && u[3] <= 0xEF && (u[6] >> 6) == 2;
}

// The unit's payload, kept inside the unit.
Unit unitPayload(const uint8_t* u) {
    Unit out;
    if (!unitHeader(u)) return out;
    // The payload begins behind the 9 fixed bytes and the header data. With a packet length of
    // 4090 and 5 header bytes, it starts at 14 and is 4090 - 5 - 3 = 4082 bytes long.
    const int start = 9 + u[8];
    int length = ((u[4] << 8) | u[5]) - u[8] - 3;
    if (length <= 0) return out;
    length = std::min(length, unit_size - start);  // never past the unit
    if (length <= 0) return out;
    out.payload = u + start;
    out.length = length;
    const int nibble = u[9] >> 4;
    // The stamp counts only if the flag is set and the first byte carries a matching prefix;
    // otherwise the payload is fed without one.
    if ((u[7] & 0x80) && (nibble == 2 || nibble == 3)) out.pts = readPts(u + 9);
    return out;
}

// Stricter than unitHeader, since preload uses it to find the end of the movie. Flag bits 01 are
// refused, and prefix 3 announces a second stamp, which must itself begin with prefix 1 at byte
// 14.
bool unitWellFormed(const uint8_t* u) {
    if (!unitHeader(u) || (u[7] >> 6) == 1) return false;
    if (u[7] & 0x80) {
        const int nibble = u[9] >> 4;
        if (nibble != 2 && nibble != 3) return false;
        if (nibble == 3 && (u[14] >> 4) != 1) return false;
    }
    return true;
}

bool ringOpen(const Ring& ring) { return ring.free_slots >= 0; }

void ringClear(Ring& ring) {
    kernel_wait_sema(ring.lock);
    ring.write_index = 0;
    ring.filled = 0;
    kernel_signal_sema(ring.lock);
}

// Deleting the free-slot semaphore releases a decode thread waiting for a slot.
void ringClose(Ring& ring) {
    if (!ringOpen(ring)) return;
    Priority raised(ring.command_priority);
    const int sema = ring.free_slots;
    // The ring is marked closed before the semaphore goes, so that a thread released by the
    // deletion already finds it closed.
    ring.free_slots = -1;
    kernel_delete_sema(sema);
}

bool ringAllocate(Ring& ring, uint32_t slot_size) {
    const size_t length = (size_t(slot_size) * slot_count + 63) & ~size_t(63);
    // The new buffer is taken before the old one is freed, so on failure the ring keeps its slots
    // and their size.
    auto* buffer = static_cast<uint8_t*>(gameHeapMemalign(128, length));
    if (!buffer) return false;
    std::memset(buffer, 0, length);
    if (ring.buffer) gameHeapFree(ring.buffer);
    ring.buffer = buffer;
    ring.slot_size = slot_size;
    return true;
}

enum FeedResult { fed, no_payload, budget_full, finished };

// Tries to hand one unit to the decoder. budget_full means the caller must offer the same unit
// again later, and finished means that the decode thread is done and no more input is wanted.
FeedResult feedUnit(const uint8_t* unit) {
    DecoderContext& c = g_context;
    kernel_wait_sema(c.lock);
    const int state = c.decoder_state;
    kernel_signal_sema(c.lock);
    if (state == decoder_finished) return finished;
    if (state == decoder_not_started) return budget_full;
    const Unit u = unitPayload(unit);
    if (!u.payload) {
        // After a stop request, an empty unit still signals the decode thread, which may be
        // waiting for input and would otherwise not notice the request.
        if (g_shared.movie_state == movie_stop_asked) kernel_signal_sema(c.input_signal);
        return no_payload;
    }
    // With a budget of 491520 bytes, a payload of 4082 is fed while the decoder holds at most
    // 487438.
    if (mpeg_decoder_held(c.decoder) <= g_shared.input_budget - u.length) {
        mpeg_decoder_feed(c.decoder, u.payload, u.length, u.pts);
        kernel_signal_sema(c.input_signal);
        return fed;
    }
    // A full budget also signals, so that the decode thread works on what it already holds and
    // makes room.
    kernel_signal_sema(c.input_signal);
    return budget_full;
}

void wakeFeeder() {
    const int feeder = g_shared.sleeping_feeder;
    if (feeder >= 0) {
        // The id is cleared before the wake, so one sleep is answered by one wake.
        g_shared.sleeping_feeder = -1;
        kernel_wakeup_thread(feeder);
    }
}

// A picture into the next slot; false when the ring closed meanwhile.
void storePicture(DecoderContext& c, int width, int height, bool first) {
    const uint32_t wanted = uint32_t(width) * uint32_t(height) * 4;
    if (width != c.picture_width || height != c.picture_height) {
        if (wanted > c.ring.slot_size) {
            // Only the first picture may change the slots: until the ring has filled once,
            // current_picture returns null, so no reader can hold an address in the old buffer.
            if (first && ringAllocate(c.ring, wanted)) {
                if (!c.size_line_said)
                    gamePrintf("PC: movie: %d x %d pictures (the caller asked %d x %d): frame slots sized for them\n",
                               width, height, c.width, c.height);
            } else if (!c.size_line_said) {
                gamePrintf("PC: movie: %d x %d pictures in %d x %d frame slots: cropped\n", width, height, c.width,
                           c.height);
            }
            c.size_line_said = true;
        }
        // A cropped picture keeps the size its slot holds, so that no reader goes past a slot.
        if (wanted <= c.ring.slot_size) {
            c.picture_width = width;
            c.picture_height = height;
            // Counts blocks of 16 by 16 pixels: 640 x 448 gives 40 * 28 = 1120.
            c.blocks = (width / 16) * (height / 16);
        }
    }
    // Waits for a free slot and tests the count as well. A closed ring ends the wait too, so the
    // caller gets back to its stop check.
    while (ringOpen(c.ring)) {
        kernel_wait_sema(c.ring.free_slots);
        if (c.ring.filled < slot_count || !ringOpen(c.ring)) break;
    }
    kernel_wait_sema(c.ring.lock);
    uint8_t* slot = c.ring.buffer + size_t(c.ring.write_index) * c.ring.slot_size;
    kernel_signal_sema(c.ring.lock);
    // The copy runs without the lock, so a reader asking for the current picture is not held up
    // for its length.
    mpeg_decoder_copy_picture(c.decoder, slot, c.ring.slot_size);
    kernel_wait_sema(c.ring.lock);
    // The limit matters after a close, when a picture is stored without having obtained a free
    // slot.
    c.ring.filled = std::min(c.ring.filled + 1, slot_count);
    // Pictures are announced once all three slots are full, so showing starts with a reserve.
    if (c.ring.filled == slot_count) g_shared.pictures_ready = true;
    c.ring.write_index = (c.ring.write_index + 1) % slot_count;
    kernel_signal_sema(c.ring.lock);
}

void decodeLoop() {
    DecoderContext& c = g_context;
    bool flushed = false, any = false;
    int64_t noted = -1;
    for (;;) {
        int width = 0, height = 0;
        const int got = mpeg_decoder_picture(c.decoder, &width, &height);
        // After a negative result the thread looks every 2 ms for a stop with a closed ring, and
        // the movie stays up until the game asks for one.
        if (got < 0) {
            kernel_wait_sema(g_shared.state_lock);
            const bool end = g_shared.movie_state == movie_stop_asked && !ringOpen(c.ring);
            kernel_signal_sema(g_shared.state_lock);
            if (end) break;
            kernel_delay_thread(2000);
            continue;
        }
        if (got == 0) {
            if (g_shared.movie_state == movie_stop_asked) {
                // With the ring closed nobody wants more pictures, so the loop ends at once. With
                // it still open the decoder is drained once, which brings out the pictures it
                // holds back, and the loop ends when it runs dry again.
                if (!ringOpen(c.ring) || flushed) break;
                mpeg_decoder_drain(c.decoder);
                flushed = true;
                continue;
            }
            // The decoder asks for more although the feeder may have no room for another unit, so
            // both threads would wait for each other. The budget therefore doubles, 491520 to
            // 983040 and so on up to 64 MB, and at that limit the decoder is drained instead.
            if (mpeg_decoder_held(c.decoder) + unit_size > g_shared.input_budget) {
                if (g_shared.input_budget >= budget_limit) {
                    if (flushed) break;
                    mpeg_decoder_drain(c.decoder);
                    flushed = true;
                    continue;
                }
                if (!c.budget_line_said)
                    gamePrintf("PC: movie: a picture needs more than %d KB of input: the budget grows\n",
                               g_shared.input_budget / 1024);
                c.budget_line_said = true;
                g_shared.input_budget = std::min(g_shared.input_budget * 2, budget_limit);
            }
            // The feeder must be woken before this thread waits, because the signal it waits for
            // comes from feedUnit.
            wakeFeeder();
            kernel_wait_sema(c.input_signal);
            continue;
        }
        storePicture(c, width, height, !any);
        flushed = false;
        if (!any) {
            any = true;
            // command acts in this state alone, so a stop asked before the first picture is
            // refused with 1.
            g_shared.movie_state = movie_flowing;
        }
        wakeFeeder();
        kernel_wait_sema(g_shared.state_lock);
        bool end = false;
        if (g_shared.movie_state == movie_stop_asked) {
            // On a stop with the ring still open, the first look notes the decoder's end count,
            // and the loop ends at a later picture once the count has gone up.
            const int64_t count = mpeg_decoder_end_count(c.decoder);
            if (!ringOpen(c.ring)) {
                end = true;
            } else if (noted < 0) {
                noted = count;
            } else if (count > noted) {
                end = true;
            }
        }
        kernel_signal_sema(g_shared.state_lock);
        if (end) break;
    }
    g_shared.movie_state = movie_decoding_ended;
}

void decodeThread(void*) {
    DecoderContext& c = g_context;
    g_shared.decode_alive = true;
    ringClear(c.ring);
    kernel_wait_sema(c.lock);
    // The state is set before start_signal lets playOne go on, since feedUnit takes no unit from a
    // decoder that has not started.
    c.decoder_state = decoder_running;
    kernel_signal_sema(c.lock);
    kernel_signal_sema(g_shared.start_signal);
    decodeLoop();
    g_shared.movie_state = movie_decode_done;
    ringClear(c.ring);
    kernel_wait_sema(c.lock);
    c.decoder_state = decoder_finished;
    kernel_signal_sema(c.lock);
    // The movie thread may be asleep on a full budget. The state is already finished when it
    // wakes, so its next feedUnit ends the feeding.
    wakeFeeder();
    for (;;) kernel_sleep_thread();  // until the context is closed
}

// The locks, the decoder and the ring must exist before the decode thread starts, as it uses them
// from its first lines.
void openContext(int width, int height, int command_priority, int decode_priority) {
    DecoderContext& c = g_context;
    c = DecoderContext{};
    c.width = width;
    c.height = height;
    c.lock = makeSema(1);
    c.input_signal = makeSema(0);
    c.decoder_state = decoder_not_started;
    c.decoder = mpeg_decoder_create();
    mpeg_decoder_set_size(c.decoder, width, height);
    c.ring.command_priority = command_priority;
    c.ring.lock = makeSema(1);
    kernel_sema_param slots{};
    slots.maximum = slot_count;
    slots.initial = slot_count;
    c.ring.free_slots = kernel_create_sema(&slots);
    // Sized for the dimensions the caller asked for: 512 x 448 takes 917504 bytes a slot.
    // storePicture enlarges the slots if the first picture turns out bigger.
    ringAllocate(c.ring, uint32_t(width) * uint32_t(height) * 4);
    // 32 stream blocks give 30 * 16384 = 491520 bytes, and 16 give 229376.
    g_shared.input_budget = (g_shared.stream_blocks - 2) * block_bytes;
    kernel_thread_param param{};
    param.entry = decodeThread;
    param.stack_size = thread_stack;
    param.initial_priority = decode_priority;
    c.decode_thread = kernel_create_thread(&param);
    if (c.decode_thread >= 0) kernel_start_thread(c.decode_thread, nullptr);
}

void closeContext() {
    DecoderContext& c = g_context;
    ringClose(c.ring);
    if (c.ring.lock >= 0) kernel_delete_sema(c.ring.lock);
    if (c.ring.buffer) gameHeapFree(c.ring.buffer);
    c.ring = Ring{};
    // The decode thread does not return by itself but sleeps in an endless loop, so it is
    // terminated before its lock, its signal and the decoder are deleted.
    if (c.decode_thread >= 0) {
        kernel_terminate_thread(c.decode_thread);
        kernel_delete_thread(c.decode_thread);
    }
    if (c.lock >= 0) kernel_delete_sema(c.lock);
    if (c.input_signal >= 0) kernel_delete_sema(c.input_signal);
    mpeg_decoder_destroy(c.decoder);
    c = DecoderContext{};
    g_shared.decode_alive = false;
}

bool endsInPss(const char* name, size_t length) {
    // The upper limit leaves room for the terminator in the 512-byte copy that find makes of the
    // name.
    if (length < 5 || length > 511 || name[length - 4] != '.') return false;
    const char* e = name + length - 3;
    return (e[0] | 0x20) == 'p' && (e[1] | 0x20) == 's' && (e[2] | 0x20) == 's';
}

}  // namespace

mpegif::mpegif(int command_priority, int read_priority, int movie_priority, int decode_priority, int width,
               int height)
    : width_(width),
      height_(height),
      command_priority_(command_priority),
      read_priority_(read_priority),
      movie_priority_(movie_priority),
      decode_priority_(decode_priority) {
    state_lock_ = makeSema(1);
    start_signal_ = makeSema(0);
    g_shared.state_lock = state_lock_;
    g_shared.start_signal = start_signal_;
    g_shared.movie_state = movie_none;
    g_shared.pictures_ready = false;
    g_shared.pictures_stopped = false;
    g_shared.sleeping_feeder = -1;
    g_shared.stream_blocks = height > 480 ? 16 : 32;
    // The arguments are powers of two: 4 or 5 gives the same 16 or 32 blocks as stream_blocks, and
    // 14 gives the 16384 of block_bytes.
    movie_stream_sizes(height > 480 ? 4 : 5, 14);
}

mpegif::~mpegif() {
    if (state_lock_ >= 0) kernel_delete_sema(state_lock_);
    if (start_signal_ >= 0) kernel_delete_sema(start_signal_);
    // The shared ids are cleared only if they are still this object's own; a player constructed
    // later has put its semaphores there.
    if (g_shared.state_lock == state_lock_) g_shared.state_lock = -1;
    if (g_shared.start_signal == start_signal_) g_shared.start_signal = -1;
    if (preload_start_) gameHeapFree(preload_start_);
}

// Fills current_path_, position_ and size_ for the movie. A .pss that is not found is looked up
// once more as .mp4, so a replacement can stand alone.
bool mpegif::find(const char* name) {
    uint32_t position = 0, size = 0;
    if (fsLocateDefault(name, current_path_, &position, &size) == 0) {
        position_ = position;
        size_ = size;
        return true;
    }
    const size_t length = strnlen(name, 512);
    if (endsInPss(name, length)) {
        char other[512];
        std::memcpy(other, name, length);
        std::memcpy(other + length - 3, "mp4", 4);
        if (fsLocateDefault(other, current_path_, &position, &size) == 0) {
            position_ = position;
            size_ = size;
            return true;
        }
    }
    gamePrintf("mpegif: %s is not in the game data; the movie is skipped\n", name);
    return false;
}

// Kind 4 asks for the status. The other kinds ask the running movie to stop and return 0 if that
// was accepted, or 1 if it was not flowing or if kind 2 named the movie already playing.
int mpegif::command(int kind, const char* name) {
    Priority raised(command_priority_);
    if (kind == 4) return status_;
    if (kind == 2 && name && std::strncmp(name, current_name_, 512) == 0) return 1;
    if (kind == 3 && status_ == 4) return 0;
    kernel_wait_sema(g_shared.state_lock);
    int result = 1;
    if (g_shared.movie_state == movie_flowing) {
        if (kind == 0 || kind == 3) status_ = 3;
        if (kind == 1 || kind == 2) {
            status_ = 2;
            if (!from_memory_ && name) {
                // runMovieThread looks this name up once the present movie has ended with status
                // 2.
                std::strncpy(current_name_, name, 511);
                current_name_[511] = 0;
            }
        }
        // Both changes are made under state_lock, under which decodeLoop looks at them after each
        // picture. Closing the ring also frees a decode thread that waits for a slot.
        ringClose(g_context.ring);
        g_shared.movie_state = movie_stop_asked;
        result = 0;
    }
    kernel_signal_sema(g_shared.state_lock);
    return result;
}

int mpegif::start(const char* name, bool with_sound, int mode, int kind) {
    // While a movie thread exists, a start is treated as a command to it.
    if (movie_thread_ >= 0) return command(kind, name);
    with_sound_ = with_sound;
    mode_ = mode;
    from_memory_ = preload_start_ && name && std::strncmp(name, preload_name_, 512) == 0;
    if (!from_memory_) {
        std::strncpy(current_name_, name ? name : "", 511);
        current_name_[511] = 0;
        if (!find(current_name_)) {
            // A movie that is not found gets the same status as one that has ended, so the caller
            // can go on.
            status_ = 4;
            return 0;
        }
    }
    kernel_thread_param param{};
    param.entry = movieThreadEntry;
    param.stack_size = thread_stack;
    param.initial_priority = movie_priority_;
    movie_thread_ = kernel_create_thread(&param);
    if (movie_thread_ < 0) {
        status_ = 4;
        return 0;
    }
    kernel_start_thread(movie_thread_, this);
    return 0;
}

void mpegif::preload(const char* name, int buffer_size) {
    Priority raised(read_priority_);
    char path[512];
    // find writes into the fields of the movie being played, so they are saved here and put back
    // once the preload has its own copy.
    std::memcpy(path, current_path_, sizeof path);
    const uint32_t saved_position = position_, saved_size = size_;
    if (!find(name)) return;
    std::memcpy(preload_path_, current_path_, sizeof preload_path_);
    std::memcpy(current_path_, path, sizeof path);
    const uint32_t position = position_, size = size_;
    position_ = saved_position;
    size_ = saved_size;
    free_preload();
    // Whole chunks plus one spare: 100000 bytes need 4 chunks, so 5 * 32768 = 163840 are reserved.
    size_t reserved = ((size_t(size) + chunk_size - 1) / chunk_size) * chunk_size + chunk_size;
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, reserved));
    if (!block) {
        gamePrintf("PC: mpegif: no memory to preload %s (%u bytes); it plays from the file\n", name, size);
        return;
    }
    std::strncpy(preload_name_, name, 511);
    preload_name_[511] = 0;
    preload_position_ = position;
    preload_size_ = size;
    movie_call_open(1, position, uint32_t((uint64_t(size) + 2047) / 2048), preload_path_);
    auto* chunk = static_cast<uint8_t*>(gameHeapMemalign(64, chunk_size));
    size_t held = 0;
    for (bool going = chunk != nullptr; going;) {
        movie_call_read(chunk, chunk_size);
        // Each video packet takes at least one whole 4096-byte unit, so the served data can
        // outgrow the file's size. The block then grows by half, rounded up to whole chunks:
        // 163840 becomes 262144.
        if (reserved - held < size_t(chunk_size)) {
            const size_t grown = ((reserved + reserved / 2 + chunk_size - 1) / chunk_size) * chunk_size;
            auto* bigger = static_cast<uint8_t*>(gameHeapMemalign(64, grown));
            if (!bigger) {
                gamePrintf("PC: mpegif: no memory to preload %s past %u bytes; it is cut there\n", name,
                           uint32_t(held));
                break;
            }
            std::memcpy(bigger, block, held);
            gameHeapFree(block);
            block = bigger;
            reserved = grown;
        }
        std::memcpy(block + held, chunk, chunk_size);
        held += chunk_size;
        // The first unit that is not well formed, such as an empty one at the end, stops the
        // reading. Its chunk has already been stored, and playOne uses the unit without payload as
        // the sign to loop.
        for (int u = 0; u < chunk_size / unit_size; ++u)
            if (!unitWellFormed(chunk + u * unit_size)) going = false;
    }
    preload_start_ = block;
    preload_end_ = block + held;
    // The caller's buffer size limits nothing here; it only decides whether the line is printed,
    // once a name for the first 16 names.
    if (held > size_t(buffer_size)) {
        bool reported = false;
        for (int i = 0; i < g_shared.names_count; ++i)
            if (std::strncmp(g_shared.names_reported[i], name, 511) == 0) reported = true;
        if (!reported) {
            gamePrintf("PC: mpegif: %s preloaded in %u bytes (the caller's buffer was %d)\n", name, uint32_t(held),
                       buffer_size);
            if (g_shared.names_count < 16) {
                std::strncpy(g_shared.names_reported[g_shared.names_count], name, 510);
                ++g_shared.names_count;
            }
        }
    }
    movie_call_close();
    if (chunk) gameHeapFree(chunk);
    play_position_ = preload_start_;
}

void mpegif::free_preload() {
    if (preload_start_) gameHeapFree(preload_start_);
    preload_start_ = play_position_ = preload_end_ = nullptr;
    // With the name cleared, too, start does not take a later movie for the preloaded one.
    preload_name_[0] = 0;
}

// Returns 1 and leaves both outputs untouched until the pictures are ready.
int mpegif::picture_size(int* width, int* height) const {
    if (!g_shared.pictures_ready) return 1;
    if (width) *width = g_context.picture_width;
    if (height) *height = g_context.picture_height;
    return 0;
}

const uint8_t* mpegif::current_picture() const {
    if (g_shared.pictures_stopped || !g_shared.pictures_ready || !g_shared.decode_alive) return nullptr;
    Ring& ring = g_context.ring;
    if (!ringOpen(ring) || !ring.buffer) return nullptr;
    kernel_wait_sema(ring.lock);
    const uint8_t* slot = nullptr;
    if (ring.filled > 0)
        slot = ring.buffer + size_t((ring.write_index - ring.filled + slot_count) % slot_count) * ring.slot_size;
    kernel_signal_sema(ring.lock);
    return slot;
}

void mpegif::release_picture() {
    if (!g_shared.pictures_ready || !g_shared.decode_alive) return;
    Ring& ring = g_context.ring;
    kernel_wait_sema(ring.lock);
    // The count goes down before the semaphore is signalled, because storePicture tests it as soon
    // as it is woken.
    ring.filled = std::max(0, ring.filled - 1);
    kernel_signal_sema(ring.lock);
    if (ringOpen(ring)) kernel_signal_sema(ring.free_slots);
}

void mpegif::movieThreadEntry(void* self) { static_cast<mpegif*>(self)->runMovieThread(); }

void mpegif::runMovieThread() {
    status_ = 0;
    if (mode_ == 0) {
        for (;;) {
            playOne();
            kernel_change_priority(0, command_priority_);
            // Status 2 means that command asked for another movie; it is played on this same
            // thread, without creating a new one.
            if (status_ == 2 && (from_memory_ || find(current_name_))) {
                status_ = 1;
                kernel_change_priority(0, movie_priority_);
                continue;
            }
            break;
        }
    } else {
        playOne();
    }
    // From here on start creates a new thread instead of sending a command.
    movie_thread_ = -1;
    status_ = 4;
    kernel_exit_delete_thread();
}

void mpegif::playOne() {
    if (with_sound_) {
        kzqx_sound::bgm_stream_set_volume_kind(kzqx_sound::kBgmFull);
        kzqx_sound::bgm_stream_set_game_gain(1.0f);
    }
    // A movie without sound is opened in the looping mode, so the stream itself begins again at
    // its end.
    const int stream_mode = with_sound_ ? 2 : 3;
    openContext(width_, height_, command_priority_, decode_priority_);
    g_shared.pictures_stopped = false;
    g_shared.pictures_ready = false;
    if (from_memory_) {
        play_position_ = preload_start_;
    } else {
        movie_call_open(stream_mode, position_, uint32_t((uint64_t(size_) + 2047) / 2048), current_path_);
    }
    auto* chunk = static_cast<uint8_t*>(gameHeapMemalign(64, chunk_size));
    // Waits until the decode thread is running.
    kernel_wait_sema(g_shared.start_signal);
    const int self = kernel_current_thread_id();
    bool ended = !chunk;
    while (!ended) {
        if (from_memory_) {
            if (preload_end_ - play_position_ >= chunk_size) {
                std::memcpy(chunk, play_position_, chunk_size);
                play_position_ += chunk_size;
            } else {
                // Less than a chunk is left, so a chunk of zeros stands in; its first unit has no
                // payload, which sends the position back to the start below.
                std::memset(chunk, 0, chunk_size);
            }
        } else {
            kernel_change_priority(0, read_priority_);
            movie_call_read(chunk, chunk_size);
            kernel_change_priority(0, movie_priority_);
        }
        for (int u = 0; u < chunk_size / unit_size && !ended; ++u) {
            const uint8_t* unit = chunk + u * unit_size;
            FeedResult r = feedUnit(unit);
            while (r == budget_full) {
                // The id is stored before the sleep so that wakeFeeder can find this thread. The
                // same unit is then offered again, so no data is lost.
                g_shared.sleeping_feeder = self;
                kernel_sleep_thread();
                r = feedUnit(unit);
            }
            if (r == finished) {
                ended = true;
            } else if (r == no_payload) {
                if (from_memory_) {
                    play_position_ = preload_start_;  // the preloaded movie loops
                    break;
                }
                if (mode_ == 1) {
                    kernel_wait_sema(g_shared.state_lock);
                    // In mode 1 an empty unit is taken as the end. The ring stays open, so the
                    // pictures still in the decoder are shown before the decode loop ends.
                    g_shared.movie_state = movie_stop_asked;
                    kernel_signal_sema(g_shared.state_lock);
                }
            }
        }
        if (!ended && !g_shared.pictures_stopped && !g_shared.pictures_ready && g_context.ring.filled == slot_count)
            g_shared.pictures_ready = true;
    }
    g_shared.pictures_ready = false;
    if (chunk) gameHeapFree(chunk);
    if (!from_memory_) movie_call_close();
    closeContext();
}

// Makes current_picture return null until playOne starts the next movie; it does not end the movie
// that is playing.
void mpegif_stop_pictures() { g_shared.pictures_stopped = true; }

int mpegif_decode_still(const uint8_t* picture, int64_t length, uint8_t* output) {
    return ipu_decode_picture_length(output, length, picture);
}

mpegif_shared_view mpegif_shared() {
    return {g_shared.movie_state,   g_shared.pictures_ready, g_shared.pictures_stopped,
            g_shared.decode_alive,  g_shared.stream_blocks,  g_shared.input_budget,
            g_context.ring.filled,  g_context.ring.slot_size};
}
