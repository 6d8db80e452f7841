// The call queues: order across the ring's end, publishing, flushes and waits, splices and the
// releases queued behind the calls that use an object.
#include <gtest/gtest.h>

#include <windows.h>
#include <unknwn.h>

#include <emmintrin.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "engine/d3d/rvg_queue.h"
#include "support/log_capture.h"

// The wait log is decided once, at the program's first wait.
const bool g_sync_log_on = _putenv("KZ8PC_SYNC_LOG=1") == 0;

namespace {

// What the replays saw, in the order they ran; written only by the thread that runs them.
std::vector<uint32_t> g_seen;
std::atomic<int> g_on_d3d_thread{0};

struct SeqRecord : RvgCallRecord {
    uint32_t seq;
};

void replay_seq(RvgCallRecord* record) {
    g_seen.push_back(static_cast<SeqRecord*>(record)->seq);
    if (rvg_on_d3d_thread()) g_on_d3d_thread++;
}

void queue_seq(rvg_call_queue& queue, uint32_t seq, size_t bytes) {
    auto* r = static_cast<SeqRecord*>(rvg_queue_alloc(queue, bytes < sizeof(SeqRecord) ? sizeof(SeqRecord) : bytes));
    r->replay = replay_seq;
    r->seq = seq;
    rvg_queue_commit(queue, r);
}

// A queue of our own whose consumer is the test thread: with stop set, rvg_queue_consume runs
// what is published and returns.
struct SteppedQueue {
    alignas(16) uint8_t ring[16384];
    rvg_call_queue queue;
    SteppedQueue() {
        queue.name = "test";
        queue.capacity = sizeof ring;
        queue.base = ring;
        queue.stop.store(1);
    }
    void consume() { rvg_queue_consume(queue); }
};

DWORD WINAPI consume_body(void* argument) {
    rvg_queue_consume(*static_cast<rvg_call_queue*>(argument));
    return 0;
}

class Queues : public testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        g_on_d3d_thread = 0;
    }
    void TearDown() override {
        rvg_submit_active.store(0);
        rvg_set_route_via_submit(false);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
    }
};

TEST_F(Queues, OrderIsKeptAcrossTheFillerAtTheRingsEnd) {
    rvg_call_queue queue;
    queue.name = "test";
    queue.capacity = 4096;
    ASSERT_TRUE(rvg_queue_start(queue, consume_body, "test queue", "none"));
    uint64_t sizes = 0;
    for (uint32_t i = 0; i < 3000; ++i) {
        size_t bytes = 16 + (i * 37) % 400;
        sizes += rvg_record_round(bytes);
        queue_seq(queue, i, bytes);
    }
    rvg_queue_stop(queue);
    ASSERT_EQ(g_seen.size(), 3000u);
    for (uint32_t i = 0; i < 3000; ++i) ASSERT_EQ(g_seen[i], i);
    // Fillers covered the rest of the ring before records that would have crossed its end.
    EXPECT_GT(queue.write, sizes);
    EXPECT_EQ(queue.consumed.load(), queue.write);
}

TEST_F(Queues, AFillerPrecedesARecordThatWouldCrossTheEnd) {
    SteppedQueue s;
    for (uint32_t i = 0; i < 4; ++i) queue_seq(s.queue, i, 4000);  // 16000 bytes: 384 left before the end
    rvg_queue_publish(s.queue);
    s.consume();
    queue_seq(s.queue, 4, 400);  // placed at offset 0 after a 384-byte filler
    auto* placed = reinterpret_cast<RvgCallRecord*>(s.ring);
    EXPECT_EQ(placed->size, 400u);
    auto* filler = reinterpret_cast<RvgCallRecord*>(s.ring + 16000);
    EXPECT_EQ(filler->replay, nullptr);
    EXPECT_EQ(filler->size, 384u);
    rvg_queue_publish(s.queue);
    s.consume();
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(s.queue.consumed.load(), 16000u + 384u + 400u);
}

TEST_F(Queues, CommittedRecordsStayInvisibleUntilTheyArePublished) {
    SteppedQueue s;
    for (uint32_t i = 0; i < 255; ++i) queue_seq(s.queue, i, 16);
    s.consume();
    EXPECT_TRUE(g_seen.empty());
    queue_seq(s.queue, 255, 16);  // the 256th publishes
    s.consume();
    EXPECT_EQ(g_seen.size(), 256u);
    queue_seq(s.queue, 256, 16);
    s.consume();
    EXPECT_EQ(g_seen.size(), 256u);
    rvg_queue_publish(s.queue);
    s.consume();
    EXPECT_EQ(g_seen.size(), 257u);
}

TEST_F(Queues, AFullQueueWaitsForExactlyEnoughRoom) {
    SteppedQueue s;
    for (int i = 0; i < 4; ++i) queue_seq(s.queue, 0, 4000);  // 16000 bytes taken
    // 500 bytes (512) do not fit before the end: a 384-byte filler, then the record at 0, so
    // 16000 + 384 + 512 - 16384 = 512 bytes must have been consumed.
    std::atomic<bool> placed{false};
    std::thread producer([&] {
        queue_seq(s.queue, 9, 500);
        placed = true;
    });
    auto waited_for = [&](int ms) {
        for (int i = 0; i < ms / 5 && !placed; ++i) Sleep(5);
        return placed.load();
    };
    s.queue.consumed.store(496);
    EXPECT_FALSE(waited_for(200)) << "16 bytes short of the room it needs";
    s.queue.consumed.store(512);
    WakeByAddressAll(&s.queue.consumed);
    EXPECT_TRUE(waited_for(10000));
    producer.join();
    EXPECT_EQ(s.queue.write, 16000u + 384u + 512u);
    EXPECT_EQ(s.queue.waits, 1u);
}

TEST_F(Queues, ARecordOfAQuarterOfTheQueueIsTakenAndOneByteMoreEndsTheProgram) {
    rvg_d3d_thread_start();
    ASSERT_TRUE(rvg_d3d_thread_runs());
    RvgCallRecord* big = rvg_d3d_alloc(0x800000);
    big->replay = nullptr;
    rvg_d3d_commit(big);
    rvg_d3d_flush();
    LogCapture log;
    try {
        rvg_d3d_alloc(0x800001);
        FAIL() << "an oversized record was accepted";
    } catch (const struct FatalExit&) {
    }
    EXPECT_TRUE(log.contains("rvg: a queued call of 8388624 bytes (the D3D thread's queue holds 33554432)"));
}

TEST_F(Queues, FlushRunsEveryQueuedCallOnTheD3DThread) {
    LogCapture log;
    rvg_d3d_thread_start();
    ASSERT_TRUE(rvg_d3d_thread_runs());
    EXPECT_TRUE(log.contains("rvg: the D3D thread runs the Direct3D calls (a 32 MB queue)"));
    double busy, wait;
    uint32_t waits;
    rvg_d3d_stats(&busy, &wait, &waits);
    rvg_d3d_flush();  // nothing queued: no wait
    rvg_d3d_stats(&busy, &wait, &waits);
    EXPECT_EQ(waits, 0u);
    for (uint32_t i = 0; i < 1000; ++i) queue_seq(rvg_d3d_queue, i, 16 + i % 64);
    rvg_d3d_flush();
    ASSERT_EQ(g_seen.size(), 1000u);
    for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(g_seen[i], i);
    EXPECT_EQ(g_on_d3d_thread.load(), 1000);
}

void pending_call() { g_seen.push_back(777); }

TEST_F(Queues, FlushWithoutAD3DThreadOnlyRunsThePendingCall) {
    rvg_set_pending_call(pending_call);
    rvg_d3d_flush();
    EXPECT_EQ(g_seen, std::vector<uint32_t>{777});
    EXPECT_FALSE(rvg_has_pending_call());
    rvg_d3d_flush();
    EXPECT_EQ(g_seen.size(), 1u);
}

TEST_F(Queues, TheThreadsSwitchedOffStartNothing) {
    LogCapture log;
    _putenv("KZ8PC_D3D_THREAD=0");
    rvg_d3d_thread_start();
    _putenv("KZ8PC_D3D_THREAD=");
    rvg_submit_thread_start();
    EXPECT_FALSE(rvg_d3d_thread_runs());
    EXPECT_FALSE(rvg_submit_thread_runs());
    EXPECT_TRUE(log.contains(
        "rvg: the D3D thread off (KZ8PC_D3D_THREAD=0): the executor makes its Direct3D calls itself"));
    EXPECT_TRUE(log.contains("rvg: no submit thread without the D3D thread: the executor submits the draws itself"));
}

RvgRecordBuffer make_buffer(uint32_t first, uint32_t count, size_t big_every = 0) {
    RvgRecordBuffer buffer;
    for (uint32_t i = 0; i < count; ++i) {
        size_t bytes = big_every && i % big_every == 0 ? 600000 : 32;
        auto* r = static_cast<SeqRecord*>(rvg_record_alloc(buffer, bytes));
        r->replay = replay_seq;
        r->seq = first + i;
        buffer.count++;
    }
    return buffer;
}

TEST_F(Queues, ASplicedBufferRunsInItsOrderAfterWhatWasQueued) {
    rvg_d3d_thread_start();
    queue_seq(rvg_d3d_queue, 0, 16);
    // Records of 600 KB among small ones: pieces of at most 1 MB, but never an empty one.
    RvgRecordBuffer buffer = make_buffer(1, 600, 7);
    rvg_queue_splice(buffer.data(), buffer.bytes());
    queue_seq(rvg_d3d_queue, 601, 16);
    rvg_d3d_flush();
    ASSERT_EQ(g_seen.size(), 602u);
    for (uint32_t i = 0; i < 602; ++i) ASSERT_EQ(g_seen[i], i);
    EXPECT_EQ(g_on_d3d_thread.load(), 602);
}

TEST_F(Queues, ASplicedBufferRunsAtOnceWithoutAD3DThread) {
    RvgRecordBuffer buffer = make_buffer(5, 20);
    rvg_queue_splice(buffer.data(), buffer.bytes());
    ASSERT_EQ(g_seen.size(), 20u);
    for (uint32_t i = 0; i < 20; ++i) EXPECT_EQ(g_seen[i], 5 + i);
}

// An object whose Release is logged among the replays.
struct FakeObject : IUnknown {
    std::atomic<int> releases{0};
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override {
        g_seen.push_back(9999);
        return ULONG(1 - ++releases);
    }
};

HANDLE g_gate;
void replay_blocked(RvgCallRecord* record) {
    WaitForSingleObject(g_gate, 10000);
    replay_seq(record);
}

TEST_F(Queues, AReleaseWaitsForTheCallsQueuedBeforeIt) {
    rvg_d3d_thread_start();
    g_gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto* r = static_cast<SeqRecord*>(rvg_d3d_alloc(sizeof(SeqRecord)));
    r->replay = replay_blocked;
    r->seq = 1;
    rvg_d3d_commit(r);
    rvg_d3d_publish();
    FakeObject object;
    {
        RvgHolder<FakeObject> holder;
        holder.object = &object;
        rvg_holder_clear(holder);
        rvg_holder_clear(holder);  // already empty: nothing more
    }
    EXPECT_EQ(object.releases.load(), 0) << "released while a queued call may still use it";
    SetEvent(g_gate);
    rvg_d3d_flush();
    CloseHandle(g_gate);
    EXPECT_EQ(object.releases.load(), 1);
    EXPECT_EQ(g_seen, (std::vector<uint32_t>{1, 9999}));
}

TEST_F(Queues, ReleasesAreImmediateWithoutAD3DThreadOrOnAThreadThatReleasesDirectly) {
    FakeObject object;
    EXPECT_FALSE(rvg_release_deferred(&object));
    rvg_d3d_thread_start();
    std::thread loader([&] {
        rvg_thread_releases_directly();
        EXPECT_FALSE(rvg_release_deferred(&object));
    });
    loader.join();
    RvgRecordBuffer buffer;
    rvg_set_record_buffer(&buffer);
    EXPECT_TRUE(rvg_release_deferred(&object));  // a worker records it with its calls
    rvg_set_record_buffer(nullptr);
    EXPECT_EQ(buffer.count, 1u);
    EXPECT_EQ(object.releases.load(), 0);
    rvg_queue_splice(buffer.data(), buffer.bytes());
    rvg_d3d_flush();
    EXPECT_EQ(object.releases.load(), 1);
}

void replay_marks_submit(RvgCallRecord* record) {
    EXPECT_TRUE(rvg_on_submit_thread());
    // The submit thread's own calls go on into the D3D queue.
    queue_seq(rvg_d3d_queue, static_cast<SeqRecord*>(record)->seq, 16);
}

TEST_F(Queues, TheD3DFlushFirstDrainsTheSubmitQueue) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_submit_active.store(1);
    for (uint32_t i = 0; i < 50; ++i) {
        auto* r = static_cast<SeqRecord*>(rvg_submit_alloc(sizeof(SeqRecord)));
        r->replay = replay_marks_submit;
        r->seq = i;
        rvg_submit_commit(r);
    }
    rvg_d3d_flush();
    ASSERT_EQ(g_seen.size(), 50u);
    EXPECT_EQ(g_on_d3d_thread.load(), 50);
}

// Keeps the calling thread busy for the given time by the performance counter.
void busy_for_ms(double ms) {
    LARGE_INTEGER frequency, start, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    do {
        _mm_pause();
        QueryPerformanceCounter(&now);
    } while (double(now.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart) < ms);
}

// A call that keeps the D3D thread busy for 20 ms.
void replay_busy_20ms(RvgCallRecord*) { busy_for_ms(20.0); }

TEST_F(Queues, StatisticsAreTakenAndReset) {
    rvg_d3d_thread_start();
    double busy, wait;
    uint32_t waits;
    rvg_d3d_stats(&busy, &wait, &waits);  // whatever earlier tests left
    RvgCallRecord* r = rvg_d3d_alloc(sizeof(RvgCallRecord));
    r->replay = replay_busy_20ms;
    rvg_d3d_commit(r);
    LARGE_INTEGER frequency, before, after;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&before);
    rvg_d3d_flush();  // publishes, then waits the 20 ms out
    QueryPerformanceCounter(&after);
    const double flush_ms = double(after.QuadPart - before.QuadPart) * 1000.0 / double(frequency.QuadPart);
    // The consumer adds its busy time when it next finds the queue empty.
    for (int i = 0; i < 100000000 && rvg_d3d_queue.busy_ticks.load() == 0; ++i) _mm_pause();
    rvg_d3d_stats(&busy, &wait, &waits);
    EXPECT_EQ(waits, 1u);
    EXPECT_GE(busy, 20.0);
    EXPECT_LT(busy, 10000.0);
    // The flush waited from its publish to the call's end, less the moment the call had already
    // run when the wait began (the wait log is on in this program and names the caller first).
    // On a loaded machine the D3D thread may start the call long after the publish, so the wait
    // is bounded by the flush's own time, not by the call's.
    EXPECT_GT(wait, 0.0);
    EXPECT_LE(wait, flush_ms + 1.0);
    rvg_d3d_stats(&busy, &wait, &waits);
    EXPECT_EQ(waits, 0u);
    EXPECT_EQ(wait, 0.0);
    EXPECT_EQ(busy, 0.0);
}

// A flush that must wait: the queued call holds the D3D thread until the flush is seen waiting.
HANDLE g_hold;
void replay_hold(RvgCallRecord*) { WaitForSingleObject(g_hold, 10000); }

void queue_hold_and_release_when_waited() {
    ResetEvent(g_hold);
    RvgCallRecord* r = rvg_d3d_alloc(sizeof(RvgCallRecord));
    r->replay = replay_hold;
    rvg_d3d_commit(r);
    std::thread([] {
        for (int i = 0; i < 100000000 && rvg_d3d_queue.producers_waiting.load() == 0; ++i) _mm_pause();
        SetEvent(g_hold);
    }).detach();
}

// A call that keeps the D3D thread busy for a tenth of a millisecond; counts the calls run.
std::atomic<uint32_t> g_busy_ran{0};
void replay_busy_tenth(RvgCallRecord*) {
    busy_for_ms(0.1);
    g_busy_ran++;
}

// Two producers asleep on the D3D queue, one waiting for the middle of 200 calls and the flush
// for their end: each returns only once its calls have run, and the consumer wakes them when
// their positions are reached, not after every call (each wake costs it a system call).
TEST_F(Queues, SleepingProducersAreWokenWhenTheirPositionIsConsumedNotAtEveryCall) {
    rvg_d3d_thread_start();
    ASSERT_TRUE(rvg_d3d_thread_runs());
    g_hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    RvgCallRecord* hold = rvg_d3d_alloc(sizeof(RvgCallRecord));
    hold->replay = replay_hold;
    rvg_d3d_commit(hold);
    g_busy_ran = 0;
    uint64_t middle = 0;
    for (uint32_t i = 0; i < 200; ++i) {
        auto* r = static_cast<SeqRecord*>(rvg_d3d_alloc(sizeof(SeqRecord)));
        r->replay = replay_busy_tenth;
        r->seq = i;
        rvg_d3d_commit(r);
        if (i == 99) middle = rvg_d3d_queue.write;
    }
    rvg_d3d_publish();
    std::atomic<uint32_t> ran_by_middle{0};
    std::thread early([&] {
        rvg_queue_wait_consumed(rvg_d3d_queue, middle);
        ran_by_middle = g_busy_ran.load();
    });
    // Both asleep before the calls run.
    std::thread([] {
        for (int i = 0; i < 100000000 && rvg_d3d_queue.producers_waiting.load() < 2; ++i) _mm_pause();
        SetEvent(g_hold);
    }).detach();
    for (int i = 0; i < 100000000 && rvg_d3d_queue.producers_waiting.load() == 0; ++i) _mm_pause();
    const uint32_t wakes = rvg_d3d_queue.wakes.load();
    rvg_d3d_flush();
    early.join();
    EXPECT_EQ(g_busy_ran.load(), 200u);
    EXPECT_GE(ran_by_middle.load(), 100u);
    // One wake for each position, a few more when a producer wakes by its time limit and waits again.
    EXPECT_GE(rvg_d3d_queue.wakes.load() - wakes, 1u);
    EXPECT_LE(rvg_d3d_queue.wakes.load() - wakes, 6u);
    CloseHandle(g_hold);
}

template <int N>
__attribute__((noinline)) void wait_from_site() {
    queue_hold_and_release_when_waited();
    rvg_d3d_flush();
    asm volatile("");
}

template <int... N>
__attribute__((noinline)) void wait_from_every_site(std::integer_sequence<int, N...>) {
    (wait_from_site<N>(), ...);
    asm volatile("");
}

int sync_lines(const LogCapture& log) {
    int n = 0;
    for (const std::string& line : log.lines()) n += line.rfind("rvg sync:", 0) == 0;
    return n;
}

// A wait-log call from a call site of its own.
template <int N>
__attribute__((noinline)) void note_from_site() {
    rvg_sync_log();
    asm volatile("");
}

template <int First, int... N>
__attribute__((noinline)) void note_from_every_site(std::integer_sequence<int, N...>) {
    (note_from_site<First + N>(), ...);
    asm volatile("");
}

// Runs while no other test of this program logs waits; the set of stacks is the program's own.
// The stack walk past the test's own frames reads whatever the unwinder finds, so the same site
// reached twice may count as a new stack: the counts are pinned against the set's own size.
TEST_F(Queues, TheWaitLogNamesEachCallerOnceAndStopsAfter64) {
    ASSERT_TRUE(g_sync_log_on);
    rvg_d3d_thread_start();
    g_hold = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Real waits from ten sites: a line for each new stack, in the expected form.
    const int before = rvg_sync_log_stacks();
    ASSERT_LE(before, 40) << "earlier tests used up the set";
    LogCapture first;
    wait_from_every_site(std::make_integer_sequence<int, 10>());
    CloseHandle(g_hold);
    const int after_waits = rvg_sync_log_stacks();
    EXPECT_EQ(after_waits - before, 10) << "ten sites, ten stacks";
    EXPECT_EQ(sync_lines(first), after_waits - before) << first.text();
    for (const std::string& line : first.lines()) {
        if (line.rfind("rvg sync:", 0) == 0) {
            EXPECT_EQ(line.rfind("rvg sync: kz8pc+0x", 0), 0u) << line;
            EXPECT_NE(line.find(" < kz8pc+0x"), std::string::npos) << line;
        }
    }

    // Two threads racing through seventy sites each: a line for each stack taken into the set,
    // and the set stops at 64 whoever calls.
    LogCapture racing;
    std::atomic<int> ready{0};
    auto start_together = [&ready] {
        ready++;
        for (int i = 0; i < 100000000 && ready.load() < 2; ++i) _mm_pause();
    };
    std::thread one([&] {
        start_together();
        note_from_every_site<0>(std::make_integer_sequence<int, 70>());
    });
    std::thread two([&] {
        start_together();
        note_from_every_site<70>(std::make_integer_sequence<int, 70>());
    });
    one.join();
    two.join();
    EXPECT_EQ(rvg_sync_log_stacks(), 64);
    EXPECT_EQ(sync_lines(racing), 64 - after_waits);

    LogCapture full;
    note_from_every_site<140>(std::make_integer_sequence<int, 10>());
    EXPECT_EQ(sync_lines(full), 0);
    EXPECT_EQ(rvg_sync_log_stacks(), 64);
}

}  // namespace
