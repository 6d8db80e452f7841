// The renderer's two call queues: the D3D thread runs every Direct3D call of the renderer on the
// immediate context, the submit thread takes the executor's draw submissions. A producer
// reserves a record in a ring, fills it, commits it and goes on; the owning thread runs the
// records in order. One producer per queue at a time (the frame protocol guarantees it), so
// nothing here takes a lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

struct IUnknown;

// Every queued or recorded call starts with this header; the payload follows it. Records lie on
// 16-byte boundaries and never cross the end of a ring.
struct RvgCallRecord;
using rvg_replay_fn = void (*)(RvgCallRecord* record);
struct RvgCallRecord {
    rvg_replay_fn replay;  // null in a filler record
    uint32_t size;         // bytes of the whole record, a multiple of 16
    uint32_t data_offset;  // offset of a copied block behind the fixed arguments, or 0
};
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(RvgCallRecord) == 12);
#endif

constexpr uint32_t rvg_record_round(size_t bytes) { return uint32_t((bytes + 15) & ~size_t(15)); }

struct rvg_call_queue {
    // Producer side.
    uint8_t* base = nullptr;
    uint64_t write = 0;
    uint64_t cached_consumed = 0;
    uint32_t since_publish = 0;
    std::atomic<uint8_t> running{0};
    uint64_t capacity = 0;
    const char* name = "";
    // Shared with the consumer, each on a line of its own.
    alignas(64) std::atomic<uint64_t> published{0};
    alignas(64) std::atomic<uint64_t> consumed{0};
    alignas(64) std::atomic<int32_t> consumer_waiting{0};
    std::atomic<int32_t> producers_waiting{0};
    // The lowest consumed position a waiting producer waits for, and a count of the consumer's
    // wakes that the producers wait on: one wake when that position is reached, not one a record.
    std::atomic<uint64_t> wake_at{UINT64_MAX};
    std::atomic<uint32_t> wakes{0};
    std::atomic<uint8_t> stop{0};
    alignas(64) std::atomic<uint64_t> busy_ticks{0};
    void* thread = nullptr;
    uint32_t waits = 0;
    uint64_t wait_ticks = 0;
};

extern rvg_call_queue rvg_d3d_queue;
extern rvg_call_queue rvg_submit_queue;

// Generic forms, used by the D3D and submit forms and by tests on queues of their own.
RvgCallRecord* rvg_queue_reserve(rvg_call_queue& queue, uint32_t bytes);
void rvg_queue_publish(rvg_call_queue& queue);
void rvg_queue_wait(rvg_call_queue& queue, uint64_t position);
void rvg_queue_wait_consumed(rvg_call_queue& queue, uint64_t position);
void rvg_queue_consume(rvg_call_queue& queue);
// Starts `queue` with a thread running `body`; false (and logged) when it cannot.
#if defined(_WIN32) && !defined(_WIN64)
using rvg_thread_fn = unsigned long(__attribute__((stdcall)) *)(void*);
#else
using rvg_thread_fn = unsigned long (*)(void*);
#endif
// Names a thread for debuggers and profilers (where the system can).
void rvg_set_thread_description(void* thread, const char* description);
bool rvg_queue_start(rvg_call_queue& queue, rvg_thread_fn body, const char* description, const char* consequence);
// Flushes (by waiting for everything committed), stops and joins a queue's thread; frees nothing.
void rvg_queue_stop(rvg_call_queue& queue);
void rvg_queue_stats(rvg_call_queue& queue, double* busy_ms, double* wait_ms, uint32_t* waits);

inline RvgCallRecord* rvg_queue_alloc(rvg_call_queue& queue, size_t bytes) {
    uint32_t size = rvg_record_round(bytes);
    uint64_t offset = queue.write & (queue.capacity - 1);
    // An oversized call always takes the slow path, which refuses it even where it would fit.
    if (offset + size <= queue.capacity && queue.write + size - queue.cached_consumed <= queue.capacity &&
        size <= queue.capacity / 4) {
        auto* record = reinterpret_cast<RvgCallRecord*>(queue.base + offset);
        record->size = size;
        record->data_offset = 0;
        return record;
    }
    return rvg_queue_reserve(queue, uint32_t(size));
}

inline void rvg_queue_commit(rvg_call_queue& queue, RvgCallRecord* record) {
    queue.write += record->size;
    if (++queue.since_publish >= 256) rvg_queue_publish(queue);
}

struct RvgRecordBuffer;
RvgCallRecord* rvg_record_alloc(RvgRecordBuffer& buffer, size_t bytes);
// While the executor fills a submit worker's job, its submit-level records go into the job's
// buffer instead of the submit queue (the executor alone sets and reads this). Anything that waits
// for the submit queue first closes the job through `rvg_submit_capture_close`.
extern RvgRecordBuffer* rvg_submit_capture;
extern void (*rvg_submit_capture_close)();
void rvg_submit_capture_commit(RvgCallRecord* record);

inline RvgCallRecord* rvg_d3d_alloc(size_t bytes) { return rvg_queue_alloc(rvg_d3d_queue, bytes); }
inline RvgCallRecord* rvg_submit_alloc(size_t bytes) {
    if (rvg_submit_capture) return rvg_record_alloc(*rvg_submit_capture, bytes);
    return rvg_queue_alloc(rvg_submit_queue, bytes);
}
inline void rvg_d3d_commit(RvgCallRecord* record) { rvg_queue_commit(rvg_d3d_queue, record); }
inline void rvg_submit_commit(RvgCallRecord* record) {
    if (rvg_submit_capture) {
        rvg_submit_capture_commit(record);
        return;
    }
    rvg_queue_commit(rvg_submit_queue, record);
}
void rvg_d3d_publish();
void rvg_submit_publish();
void rvg_submit_wait_consumed(uint64_t position);

void rvg_d3d_flush();
void rvg_submit_flush();
// Appends finished call records (a submit worker's buffer) to the D3D queue in order, or runs
// them at once when no D3D thread runs or this is it.
void rvg_queue_splice(const uint8_t* bytes, size_t length);

void rvg_d3d_stats(double* busy_ms, double* wait_ms, uint32_t* waits);
void rvg_submit_stats(double* busy_ms, double* wait_ms, uint32_t* waits);

void rvg_d3d_thread_start();
void rvg_submit_thread_start();
void rvg_d3d_thread_stop();
void rvg_submit_thread_stop();
bool rvg_d3d_thread_runs();
bool rvg_submit_thread_runs();
extern void (*rvg_submit_thread_hook)();

// A submit worker's recording buffer: call records back to back in 16-byte units.
struct RvgRecordBuffer {
    struct alignas(16) Unit {
        Unit() {}  // left as it is: a record is written whole once it is reserved
        uint8_t bytes[16];
    };
    std::vector<Unit> units;
    uint32_t count = 0;
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(units.data()); }
    size_t bytes() const { return units.size() * sizeof(Unit); }
};

// Per-thread routing.
bool rvg_on_d3d_thread();
bool rvg_on_submit_thread();
bool rvg_route_via_submit();
void rvg_set_route_via_submit(bool on);
RvgRecordBuffer* rvg_record_buffer();
void rvg_set_record_buffer(RvgRecordBuffer* buffer);
using rvg_pending_fn = void (*)();
void rvg_set_pending_call(rvg_pending_fn call);
bool rvg_has_pending_call();
void rvg_run_pending_call();
// Hands back the calling thread's pending call and clears it (null: none).
rvg_pending_fn rvg_take_pending_call();
void rvg_thread_releases_directly();
// Marks the calling thread (a submit worker) as one that makes submissions as the submit thread
// does: its submit-level calls run at once, its Direct3D calls go to its recording buffer.
void rvg_thread_takes_submissions();

// Set by the executor's frame open while the submit thread takes the frame's submissions.
extern std::atomic<uint8_t> rvg_submit_active;

// Releases: a released object outlives every call queued before its release.
bool rvg_release_deferred(IUnknown* object);
void rvg_queue_release(IUnknown* object);

// Logs the caller's stack once per distinct stack, for at most 64 stacks, when the wait log is on.
// Safe from any thread.
void rvg_sync_log();
// The distinct stacks logged so far.
int rvg_sync_log_stacks();

// A renderer object's one-pointer holder; emptying it releases behind the queued calls.
template <class T>
struct RvgHolder {
    T* object = nullptr;
    RvgHolder() = default;
    RvgHolder(const RvgHolder&) = delete;
    RvgHolder& operator=(const RvgHolder&) = delete;
    ~RvgHolder();
    T* get() const { return object; }
    T* operator->() const { return object; }
    explicit operator bool() const { return object != nullptr; }
};

void rvg_holder_release_object(IUnknown* object);

template <class T>
void rvg_holder_clear(RvgHolder<T>& holder) {
    if (holder.object) {
        rvg_holder_release_object(static_cast<IUnknown*>(holder.object));
        holder.object = nullptr;
    }
}
// Empties the holder and hands back its slot, to be filled by a creating call.
template <class T>
T** rvg_holder_reset(RvgHolder<T>& holder) {
    rvg_holder_clear(holder);
    return &holder.object;
}
template <class T>
void rvg_holder_release(RvgHolder<T>& holder) {
    rvg_holder_clear(holder);
}
template <class T>
RvgHolder<T>::~RvgHolder() {
    rvg_holder_release(*this);
}
