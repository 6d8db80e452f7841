/*
 * Carries calls from producing threads to two consumer threads through byte rings, and keeps the
 * per-thread state that decides where a call goes. A producer fills a record and advances `write`;
 * publishing makes it visible; the consumer replays it in place and then advances `consumed`,
 * which frees the space. Positions are 64-bit byte counts that grow from zero at each start, and
 * masking one with capacity - 1 gives the ring offset. Work replayed on the submit thread may go
 * on to the D3D queue, so a D3D flush drains the submit queue first. Releases travel the same way,
 * behind calls already queued.
 */
#include "engine/d3d/rvg_queue.h"

#include <windows.h>
#include <unknwn.h>

#include <emmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_d3d_services.h"

rvg_call_queue rvg_d3d_queue;
rvg_call_queue rvg_submit_queue;
std::atomic<uint8_t> rvg_submit_active{0};
void (*rvg_submit_thread_hook)() = nullptr;

namespace {

// Both capacities must be powers of two, because ring offsets are found by masking with capacity -
// 1. A single record may take at most a quarter of its ring: 8 MB and 4 MB here.
struct QueueSetup {
    QueueSetup() {
        rvg_d3d_queue.name = "D3D thread";
        rvg_d3d_queue.capacity = 0x2000000;
        rvg_submit_queue.name = "submit thread";
        rvg_submit_queue.capacity = 0x1000000;
    }
} g_queue_setup;

std::atomic<double> g_frequency{0.0};

// A thread's routing flags, read by every call wrapper and bound-state setter. They sit behind
// one Windows TLS slot: the toolchain's thread_local goes through an emulation that costs more
// than a redundant bind. One small block per thread, never freed, so that code running while a
// thread ends may still route its calls.
struct ThreadRouting {
    bool on_d3d_thread = false;
    bool on_submit_thread = false;
    bool route_via_submit = false;
    bool releases_directly = false;
    RvgRecordBuffer* record_buffer = nullptr;
    rvg_pending_fn pending_call = nullptr;
};

// The function-local static allocates the slot once, on the first use from whichever thread comes
// first.
DWORD routing_slot() {
    static const DWORD slot = TlsAlloc();
    return slot;
}

ThreadRouting& make_routing() {
    auto* routing = new ThreadRouting();
    TlsSetValue(routing_slot(), routing);
    return *routing;
}

// A slot this thread has not set yet reads as null, so the first use on a thread creates its block
// with every flag off.
inline ThreadRouting& thr() {
    if (void* p = TlsGetValue(routing_slot())) return *static_cast<ThreadRouting*>(p);
    return make_routing();
}

uint64_t now_ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return uint64_t(t.QuadPart);
}

constexpr int kSpins = 4000;

// Waits until the consumed position reaches `target`; returns the value last read. A sleeping
// producer is woken once, when the consumer passes the lowest position waited for (a wake after
// every record would cost the consumer a system call and the producer a switch per record).
uint64_t wait_for_consumer(rvg_call_queue& queue, uint64_t target) {
    uint64_t consumed = queue.consumed.load();
    for (int pass = 0; consumed < target; ++pass) {
        if (pass < kSpins) {
            _mm_pause();
        } else {
            queue.producers_waiting.fetch_add(1);
            // Read before the target is announced and `consumed` is checked again: a wake landing
            // in between changes `wakes`, so the wait below returns at once instead of sleeping
            // through it.
            uint32_t wakes = queue.wakes.load();
            uint64_t lowest = queue.wake_at.load();
            // Lowers `wake_at` but never raises it. With 5000 stored, a target of 3000 replaces
            // it, while a later target of 4000 leaves the 3000. A failed exchange reloads `lowest`
            // and compares again.
            while (target < lowest && !queue.wake_at.compare_exchange_weak(lowest, target)) {
            }
            consumed = queue.consumed.load();
            // The 50 ms limit bounds the sleep even if no wake comes; the loop then looks at the
            // position again.
            if (consumed < target) WaitOnAddress(&queue.wakes, &wakes, sizeof wakes, 50);
            queue.producers_waiting.fetch_sub(1);
        }
        consumed = queue.consumed.load();
    }
    return consumed;
}

// The consumer's side: wakes the producers once a position one of them waits for is consumed.
// Each woken producer that still waits puts its own position back.
void wake_producers(rvg_call_queue& queue, uint64_t consumed) {
    if (consumed < queue.wake_at.load()) return;
    // Reset before the wake, so that a producer that still has to wait can lower it again from the
    // maximum.
    queue.wake_at.store(UINT64_MAX);
    queue.wakes.fetch_add(1);
    WakeByAddressAll(&queue.wakes);
}

// The counters are plain fields of the producer's side, so only the queue's current producer may
// wait through here.
void timed_wait(rvg_call_queue& queue, uint64_t target) {
    queue.waits++;
    uint64_t start = now_ticks();
    rvg_queue_wait(queue, target);
    queue.wait_ticks += now_ticks() - start;
}

// The pending call is kept per thread, so this runs the one of the thread that replays the record,
// not of the thread that queued it.
void replay_pending_call(RvgCallRecord*) { rvg_run_pending_call(); }

struct ReleaseRecord : RvgCallRecord {
    IUnknown* object;
};

void replay_release(RvgCallRecord* record) { static_cast<ReleaseRecord*>(record)->object->Release(); }
// Replayed on the submit thread, it routes the release a second time, which places it behind the
// Direct3D calls that thread has queued so far.
void replay_queue_release(RvgCallRecord* record) { rvg_queue_release(static_cast<ReleaseRecord*>(record)->object); }

}  // namespace

void rvg_set_thread_description(void* thread, const char* description) {
    using fn = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // Looked up at run time because not every Windows version exports it; where it is absent the
    // name is simply not set.
    static fn set = reinterpret_cast<fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (!set) return;
    wchar_t text[64];
    int i = 0;
    // Longer names are cut to 63 characters plus the terminator. The cast through uint8_t keeps a
    // char above 127 from being sign-extended.
    for (; description[i] && i < 63; ++i) text[i] = wchar_t(uint8_t(description[i]));
    text[i] = 0;
    set(static_cast<HANDLE>(thread), text);
}

namespace {

// The flag is set before the first record runs, since replayed calls consult it: on this thread a
// flush must return at once, as waiting for its own queue would never end.
DWORD WINAPI d3d_thread_body(void* argument) {
    thr().on_d3d_thread = true;
    sample_prof_add_thread("D3D");
    rvg_queue_consume(*static_cast<rvg_call_queue*>(argument));
    return 0;
}

DWORD WINAPI submit_thread_body(void* argument) {
    thr().on_submit_thread = true;
    sample_prof_add_thread("submit");
    if (rvg_submit_thread_hook) rvg_submit_thread_hook();
    rvg_queue_consume(*static_cast<rvg_call_queue*>(argument));
    return 0;
}

// An unset variable gives false. Text that is not a number counts as zero, so "off" gives true
// just as "0" does.
bool env_is_zero(const char* name) {
    const char* value = std::getenv(name);
    return value && std::atoi(value) == 0;
}

void stop_thread(rvg_call_queue& queue, void (*flush)()) {
    if (!queue.running.load()) return;
    // The queue's own thread cannot wait for itself to finish, so a stop that arrives on it does
    // nothing.
    if (GetThreadId(static_cast<HANDLE>(queue.thread)) == GetCurrentThreadId()) return;
    if (flush) flush();
    rvg_queue_stop(queue);
}

}  // namespace

// --- the rings -------------------------------------------------------------------------------

RvgCallRecord* rvg_queue_reserve(rvg_call_queue& queue, uint32_t bytes) {
    uint64_t size = rvg_record_round(bytes);
    if (size > queue.capacity / 4) {
        fatal_error("rvg: a queued call of %llu bytes (the %s's queue holds %llu)", (unsigned long long)size,
                    queue.name, (unsigned long long)queue.capacity);
    }
    uint64_t offset = queue.write & (queue.capacity - 1);
    // A record never wraps, so the rest of the ring is skipped when it is too short. In a 16 MB
    // ring at offset 0xFFFFF0, a 48-byte record leaves a pad of 16 and starts at offset 0.
    // Positions are multiples of 16, so a pad always has room for a filler's header.
    uint64_t pad = offset + size > queue.capacity ? queue.capacity - offset : 0;
    // `cached_consumed` may lag behind the real position but not run ahead of it, so a stale value
    // only makes the ring look fuller. The shared atomic is read only when the cached value is not
    // enough.
    if (queue.write + pad + size - queue.cached_consumed > queue.capacity) {
        queue.cached_consumed = queue.consumed.load();
        if (queue.write + pad + size - queue.cached_consumed > queue.capacity) {
            // The pad is smaller than the record, and the record is at most a quarter of the ring,
            // so pad and record stay under half of it. The target therefore lies below `write`,
            // and since the wait publishes first, the consumer can always reach it.
            timed_wait(queue, queue.write + pad + size - queue.capacity);
        }
    }
    if (pad > 0) {
        auto* filler = reinterpret_cast<RvgCallRecord*>(queue.base + offset);
        // A null replay tells the consumer to step over these bytes. The filler is counted in
        // `write` here, while the record itself counts only once it is committed.
        filler->replay = nullptr;
        filler->size = uint32_t(pad);
        filler->data_offset = 0;
        queue.write += pad;
        offset = 0;
    }
    auto* record = reinterpret_cast<RvgCallRecord*>(queue.base + offset);
    record->size = uint32_t(size);
    record->data_offset = 0;
    return record;
}

void rvg_queue_publish(rvg_call_queue& queue) {
    queue.since_publish = 0;
    queue.published.store(queue.write, std::memory_order_release);
    // Pairs with the consumer, which sets its waiting flag and then reads `published` again. The
    // fence keeps this store ahead of the flag's load, so either the producer sees the flag or the
    // consumer sees the new position.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (queue.consumer_waiting.load()) WakeByAddressSingle(&queue.published);
}

// Publishing first is essential: waiting for a record that is committed but unpublished would
// never end. It writes producer fields, so it belongs to the producer.
void rvg_queue_wait(rvg_call_queue& queue, uint64_t position) {
    rvg_queue_publish(queue);
    queue.cached_consumed = wait_for_consumer(queue, position);
}

// Neither publishes nor touches the producer's fields, so a thread other than the producer can use
// it, provided that the position has been or will be published by someone else.
void rvg_queue_wait_consumed(rvg_call_queue& queue, uint64_t position) { wait_for_consumer(queue, position); }

void rvg_queue_consume(rvg_call_queue& queue) {
    uint64_t consumed = queue.consumed.load();
    uint64_t busy_start = 0;
    for (;;) {
        uint64_t published = queue.published.load(std::memory_order_acquire);
        if (published == consumed) {
            // Busy time is added only when the queue runs empty, so a stretch still in progress is
            // missing from the statistics until it ends.
            if (busy_start) {
                queue.busy_ticks.fetch_add(now_ticks() - busy_start);
                busy_start = 0;
            }
            // Stop is looked at only when nothing published is left, so records published before
            // the stop still run.
            if (queue.stop.load()) return;
            for (int i = 0; i < kSpins && published == consumed; ++i) {
                _mm_pause();
                published = queue.published.load(std::memory_order_acquire);
            }
            if (published == consumed) {
                // Announce first, then look again: a publish that missed the flag is caught by the
                // second read. If `published` changes after that, WaitOnAddress sees it differ
                // from `compare` and does not sleep.
                queue.consumer_waiting.exchange(1);
                published = queue.published.load();
                if (published == consumed && !queue.stop.load()) {
                    uint64_t compare = consumed;
                    WaitOnAddress(&queue.published, &compare, sizeof compare, 100);
                }
                queue.consumer_waiting.exchange(0);
                continue;
            }
        }
        if (!busy_start) busy_start = now_ticks();
        while (consumed != published) {
            auto* record = reinterpret_cast<RvgCallRecord*>(queue.base + (consumed & (queue.capacity - 1)));
            // Taken before the call, so the step to the next record does not depend on what the
            // replay does to this one.
            uint32_t size = record->size;
            if (record->replay) record->replay(record);
            consumed += size;
            // Stored only after the replay returns, because from this moment the producer may
            // overwrite the record's bytes.
            queue.consumed.store(consumed);
            wake_producers(queue, consumed);
        }
    }
}

bool rvg_queue_start(rvg_call_queue& queue, rvg_thread_fn body, const char* description, const char* consequence) {
    // Top-down, so the rings stay out of the low address space the game heap grows in.
    void* ring = VirtualAlloc(nullptr, SIZE_T(queue.capacity), MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN,
                              PAGE_READWRITE);
    if (!ring) {
        log_printf("rvg: no memory for the %s's queue: %s", queue.name, consequence);
        return false;
    }
    queue.base = static_cast<uint8_t*>(ring);
    // The ring and its positions are set before the thread is created, as the consumer reads them
    // as soon as it starts. `running` is set last, once nothing can fail any more.
    queue.write = queue.cached_consumed = 0;
    queue.since_publish = 0;
    queue.published.store(0);
    queue.consumed.store(0);
    queue.stop.store(0);
    queue.busy_ticks.store(0);
    queue.waits = 0;
    queue.wait_ticks = 0;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    g_frequency.store(double(frequency.QuadPart));
    HANDLE thread = CreateThread(nullptr, 0, body, &queue, 0, nullptr);
    if (!thread) {
        log_printf("rvg: the %s could not start: %s", queue.name, consequence);
        VirtualFree(ring, 0, MEM_RELEASE);
        queue.base = nullptr;
        return false;
    }
    SetThreadPriority(thread, GetThreadPriority(GetCurrentThread()));
    rvg_set_thread_description(thread, description);
    queue.thread = thread;
    queue.running.store(1);
    return true;
}

// Runs all that is committed, then ends the thread. The ring is freed only if the thread ends
// within 2 seconds. The caller must be the producer and not the queue's own thread.
void rvg_queue_stop(rvg_call_queue& queue) {
    if (!queue.running.load()) return;
    HANDLE thread = static_cast<HANDLE>(queue.thread);
    rvg_queue_wait(queue, queue.write);
    queue.stop.exchange(1);
    // The consumer may be asleep on `published`, whose value does not change here; the wake makes
    // it loop and notice the stop.
    WakeByAddressAll(&queue.published);
    bool ended = WaitForSingleObject(thread, 2000) == WAIT_OBJECT_0;
    CloseHandle(thread);
    queue.thread = nullptr;
    queue.running.store(0);
    // A thread that did not end may still read its ring.
    if (ended) {
        VirtualFree(queue.base, 0, MEM_RELEASE);
        queue.base = nullptr;
    }
}

// Each call reports what has gathered since the last one and resets it. At 10,000,000 ticks a
// second, 50,000 ticks give 5 ms. The wait counters are not atomic, so the producer should be the
// caller.
void rvg_queue_stats(rvg_call_queue& queue, double* busy_ms, double* wait_ms, uint32_t* waits) {
    uint64_t busy = queue.busy_ticks.exchange(0);
    double frequency = g_frequency.load();
    *busy_ms = frequency > 0 ? double(busy) * 1000.0 / frequency : 0.0;
    *wait_ms = frequency > 0 ? double(queue.wait_ticks) * 1000.0 / frequency : 0.0;
    *waits = queue.waits;
    queue.waits = 0;
    queue.wait_ticks = 0;
}

void rvg_d3d_publish() { rvg_queue_publish(rvg_d3d_queue); }
void rvg_submit_publish() { rvg_queue_publish(rvg_submit_queue); }
void rvg_submit_wait_consumed(uint64_t position) { rvg_queue_wait_consumed(rvg_submit_queue, position); }
void rvg_d3d_stats(double* busy_ms, double* wait_ms, uint32_t* waits) {
    rvg_queue_stats(rvg_d3d_queue, busy_ms, wait_ms, waits);
}
void rvg_submit_stats(double* busy_ms, double* wait_ms, uint32_t* waits) {
    rvg_queue_stats(rvg_submit_queue, busy_ms, wait_ms, waits);
}

// --- flushes and the splice ------------------------------------------------------------------

void rvg_d3d_flush() {
    rvg_run_pending_call();
    rvg_call_queue& queue = rvg_d3d_queue;
    if (!queue.running.load() || thr().on_d3d_thread) return;
    // Whatever the submit thread will still queue must be in the D3D queue before the wait.
    if (!thr().on_submit_thread) rvg_submit_flush();
    // Read after the submit flush, as the records replayed there may have moved `write` on.
    if (queue.published.load() != queue.write) rvg_queue_publish(queue);
    queue.cached_consumed = queue.consumed.load();
    if (queue.cached_consumed == queue.write) return;
    rvg_sync_log();
    timed_wait(queue, queue.write);
}

RvgRecordBuffer* rvg_submit_capture = nullptr;
void (*rvg_submit_capture_close)() = nullptr;

// The record's space already joined the buffer when it was allocated, so only the count is left to
// update.
void rvg_submit_capture_commit(RvgCallRecord*) { rvg_submit_capture->count++; }

void rvg_submit_flush() {
    rvg_call_queue& queue = rvg_submit_queue;
    if (!rvg_submit_active.load() || thr().on_submit_thread || !queue.running.load()) return;
    // An open job goes to the submit thread first: what is waited for includes it.
    if (rvg_submit_capture && rvg_submit_capture_close) rvg_submit_capture_close();
    // The last record makes the submit thread run its own pending call, which would otherwise stay
    // there and be missed by the D3D flush that follows.
    RvgCallRecord* record = rvg_submit_alloc(sizeof(RvgCallRecord));
    record->replay = replay_pending_call;
    rvg_submit_commit(record);
    rvg_queue_publish(queue);
    queue.cached_consumed = queue.consumed.load();
    if (queue.cached_consumed == queue.write) return;
    timed_wait(queue, queue.write);
}

void rvg_queue_splice(const uint8_t* bytes, size_t length) {
    if (length == 0) return;
    rvg_run_pending_call();
    rvg_call_queue& queue = rvg_d3d_queue;
    if (queue.running.load() && !thr().on_d3d_thread) {
        size_t at = 0;
        while (at < length) {
            size_t end = at;
            uint32_t records = 0;
            // Takes at least one record, then more while the piece stays within 1 MB. Records of
            // 600, 300 and 200 KB make a piece of 900 KB and one of 200 KB. Smaller pieces need
            // less contiguous room in the ring and let the consumer start earlier.
            do {
                end += reinterpret_cast<const RvgCallRecord*>(bytes + end)->size;
                records++;
            } while (end < length && end - at + reinterpret_cast<const RvgCallRecord*>(bytes + end)->size <= 0x100000);
            RvgCallRecord* piece = rvg_d3d_alloc(end - at);
            // Allocation wrote the whole piece's size into the first header; the copy restores
            // that record's own size, so the consumer steps through the records one by one.
            std::memcpy(piece, bytes + at, end - at);
            // Advanced by hand, because a commit would add only the first record's size and count
            // a single record.
            queue.write += end - at;
            queue.since_publish += records;
            if (queue.since_publish > 255) rvg_queue_publish(queue);
            at = end;
        }
        return;
    }
    for (size_t at = 0; at < length;) {
        auto* record = reinterpret_cast<RvgCallRecord*>(const_cast<uint8_t*>(bytes) + at);
        at += record->size;
        if (record->replay) record->replay(record);
    }
}

// --- the threads -----------------------------------------------------------------------------

void rvg_d3d_thread_start() {
    if (rvg_d3d_queue.running.load()) return;
    if (env_is_zero("KZ8PC_D3D_THREAD")) {
        log_printf("rvg: the D3D thread off (KZ8PC_D3D_THREAD=0): the executor makes its Direct3D calls itself");
        return;
    }
    if (!rvg_queue_start(rvg_d3d_queue, d3d_thread_body, "rvg D3D", "the executor makes its Direct3D calls itself")) {
        return;
    }
    gpu_set_access_hook(rvg_d3d_flush);
    // Exit handlers run in reverse order of registration. The submit thread starts only once this
    // one runs, so its handler comes later and it is stopped first, while the D3D queue can still
    // take its calls.
    std::atexit(rvg_d3d_thread_stop);
    log_printf("rvg: the D3D thread runs the Direct3D calls (a %u MB queue)", 32u);
}

void rvg_submit_thread_start() {
    if (rvg_submit_queue.running.load()) return;
    if (env_is_zero("KZ8PC_RVG_SUBMIT_THREAD")) {
        log_printf("rvg: the submit thread off (KZ8PC_RVG_SUBMIT_THREAD=0): the executor submits the draws itself");
        return;
    }
    if (!rvg_d3d_queue.running.load()) {
        log_printf("rvg: no submit thread without the D3D thread: the executor submits the draws itself");
        return;
    }
    if (!rvg_queue_start(rvg_submit_queue, submit_thread_body, "rvg submit", "the executor submits the draws itself")) {
        return;
    }
    std::atexit(rvg_submit_thread_stop);
    log_printf("rvg: the submit thread does the draws' submission (a %u MB queue): the executor, it and the D3D "
               "thread run side by side",
               16u);
}

void rvg_d3d_thread_stop() { stop_thread(rvg_d3d_queue, rvg_d3d_flush); }
void rvg_submit_thread_stop() { stop_thread(rvg_submit_queue, rvg_submit_flush); }
bool rvg_d3d_thread_runs() { return rvg_d3d_queue.running.load() != 0; }
bool rvg_submit_thread_runs() { return rvg_submit_queue.running.load() != 0; }

// --- recording buffers and routing -----------------------------------------------------------

RvgCallRecord* rvg_record_alloc(RvgRecordBuffer& buffer, size_t bytes) {
    uint32_t size = rvg_record_round(bytes);
    size_t at = buffer.units.size();
    buffer.units.resize(at + size / 16);
    auto* record = reinterpret_cast<RvgCallRecord*>(&buffer.units[at]);
    record->size = size;
    record->data_offset = 0;
    return record;
}

bool rvg_on_d3d_thread() { return thr().on_d3d_thread; }
bool rvg_on_submit_thread() { return thr().on_submit_thread; }
bool rvg_route_via_submit() { return thr().route_via_submit; }
void rvg_set_route_via_submit(bool on) { thr().route_via_submit = on; }
RvgRecordBuffer* rvg_record_buffer() { return thr().record_buffer; }
void rvg_set_record_buffer(RvgRecordBuffer* buffer) { thr().record_buffer = buffer; }
void rvg_set_pending_call(rvg_pending_fn call) { thr().pending_call = call; }
bool rvg_has_pending_call() { return thr().pending_call != nullptr; }

rvg_pending_fn rvg_take_pending_call() {
    rvg_pending_fn call = thr().pending_call;
    thr().pending_call = nullptr;
    return call;
}

void rvg_run_pending_call() {
    rvg_pending_fn call = thr().pending_call;
    if (!call) return;
    // Cleared before the call, so that queue functions used inside it find nothing pending and do
    // not run it again.
    thr().pending_call = nullptr;
    call();
}

void rvg_thread_releases_directly() { thr().releases_directly = true; }
void rvg_thread_takes_submissions() { thr().on_submit_thread = true; }

// --- releases --------------------------------------------------------------------------------

bool rvg_release_deferred(IUnknown* object) {
    // False means the release was not taken over and the caller still has to make it.
    if (!rvg_d3d_queue.running.load() || thr().on_d3d_thread || thr().releases_directly) return false;
    rvg_queue_release(object);
    return true;
}

void rvg_queue_release(IUnknown* object) {
    // With submissions routed to the submit thread, the release must follow them there; sent
    // straight to the D3D queue it could overtake draws that still use the object.
    if (thr().route_via_submit && rvg_submit_active.load() && !thr().on_submit_thread) {
        auto* record = static_cast<ReleaseRecord*>(rvg_submit_alloc(sizeof(ReleaseRecord)));
        record->replay = replay_queue_release;
        record->object = object;
        rvg_submit_commit(record);
        return;
    }
    // The pending call may still use the object, so it goes first.
    rvg_run_pending_call();
    if (thr().record_buffer) {
        auto* record = static_cast<ReleaseRecord*>(rvg_record_alloc(*thr().record_buffer, sizeof(ReleaseRecord)));
        record->replay = replay_release;
        record->object = object;
        thr().record_buffer->count++;
    } else if (rvg_d3d_queue.running.load() && !thr().on_d3d_thread) {
        auto* record = static_cast<ReleaseRecord*>(rvg_d3d_alloc(sizeof(ReleaseRecord)));
        record->replay = replay_release;
        record->object = object;
        rvg_d3d_commit(record);
    } else {
        object->Release();
    }
}

void rvg_holder_release_object(IUnknown* object) {
    if (!rvg_release_deferred(object)) object->Release();
}

// --- the wait log ----------------------------------------------------------------------------

namespace {

// The executor, the submit thread and the game thread (through the device layer's access hook)
// may all flush at once: the decision and the set of stacks seen are taken under one lock, and
// the fast answer "off" is an atomic read.
std::atomic<int> g_sync_log{-1};  // -1 undecided
SRWLOCK g_sync_lock = SRWLOCK_INIT;
uint64_t g_sync_stacks[64];
int g_sync_stack_count = 0;

struct SyncLock {
    SyncLock() { AcquireSRWLockExclusive(&g_sync_lock); }
    ~SyncLock() { ReleaseSRWLockExclusive(&g_sync_lock); }
    SyncLock(const SyncLock&) = delete;
    SyncLock& operator=(const SyncLock&) = delete;
};

}  // namespace

void rvg_sync_log() {
    if (g_sync_log.load(std::memory_order_acquire) == 0) return;
    void* frames[8];
    // The two innermost frames, this function and the flush calling it, are skipped so that stacks
    // differ by who asked for the flush.
    USHORT count = CaptureStackBackTrace(2, 8, frames, nullptr);
    SyncLock lock;
    // Decided once, by the first caller to take the lock; later changes to the variable or setting
    // have no effect.
    if (g_sync_log.load(std::memory_order_relaxed) < 0) {
        const char* value = std::getenv("KZ8PC_SYNC_LOG");
        bool on = (value && std::atoi(value) > 0) || settings_sync_log();
        if (on) log_printf("rvg: logging the waits for the D3D thread (rvg sync: ..., each caller once)");
        g_sync_log.store(on ? 1 : 0, std::memory_order_release);
    }
    if (g_sync_log.load(std::memory_order_relaxed) == 0 || g_sync_stack_count >= 64) return;
    uint64_t hash = 14695981039346656037ull;
    for (USHORT i = 0; i < count; ++i) {
        // Exclusive-or followed by a multiply makes the order of the frames count. Up to 8 frames
        // are hashed but at most 6 printed, so two logged lines can look alike.
        hash ^= uint32_t(reinterpret_cast<uintptr_t>(frames[i]));
        hash *= 1099511628211ull;
    }
    for (int i = 0; i < g_sync_stack_count; ++i) {
        if (g_sync_stacks[i] == hash) return;
    }
    g_sync_stacks[g_sync_stack_count++] = hash;
    char line[1024];
    int used = std::snprintf(line, sizeof line, "rvg sync:");
    for (USHORT i = 0; i < count && i < 6 && used < 1016; ++i) {
        char text[161];
        crash_symbol(reinterpret_cast<uintptr_t>(frames[i]), text, int(sizeof text));
        int n = std::snprintf(line + used, sizeof line - size_t(used), "%s %s", i == 0 ? "" : " <", text);
        if (n < 0) break;
        used += n;
        // snprintf returns the length it wanted, not what it wrote. With 1000 used and 40 wanted,
        // `used` would become 1040; it is held at 1023, which also ends the loop.
        if (used >= int(sizeof line)) used = int(sizeof line) - 1;
    }
    log_printf("%s", line);
}

int rvg_sync_log_stacks() {
    SyncLock lock;
    return g_sync_stack_count;
}
