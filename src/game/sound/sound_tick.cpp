// The counters are 64-bit atomics changed by compare-and-exchange: the frame step and the
// vertical-blank handler run on different console contexts.
#include "game/sound/sound_tick.h"

#include <atomic>

#include "kernel/kernel.h"
#include "kernel/vblank.h"

bool frame_step_paused();

namespace {

// Each signal adds one here. The ticks owed are the blank count less this and less tick_base.
std::atomic<int64_t> handed_out_count{0};
std::atomic<int64_t> tick_base{-1};
std::atomic<double> signalled_time{0.0};
std::atomic<double> last_frame_reading{-1.0};
double tick_time = -1.0;  // the sound thread's own
std::atomic<int> g_tickSema{-1};
uint64_t (*g_blanks)() = nullptr;
double (*g_clock)() = nullptr;

uint64_t vblank_count() {
    return g_blanks ? g_blanks() : vblank_tick_count();
}

double host_clock() {
    return g_clock ? g_clock() : clock_seconds();
}

}  // namespace

// The base is fixed by the first call. With a blank count of 500 and nothing handed out it becomes
// 500 and the result is 0; three blanks and one tick later the result is 503 - 1 - 500 = 2.
int64_t sound_tick_pending() {
    const int64_t count = int64_t(vblank_count());
    int64_t base = tick_base.load();
    if (base < 0) {
        // The first reading is 0 whatever the count already is.
        const int64_t want = count - handed_out_count.load();
        // If another context sets the base first, the failed exchange loads its value into base,
        // so both go on with the same one.
        if (tick_base.compare_exchange_strong(base, want)) base = want;
    }
    return count - handed_out_count.load() - base;
}

void sound_tick_signal(double time, bool fromHandler) {
    // The time is stored before the semaphore is signalled, so the thread it wakes finds it in
    // soundTickBegin. Only the latest time is kept.
    signalled_time.store(time, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    int64_t n = handed_out_count.load();
    while (!handed_out_count.compare_exchange_weak(n, n + 1)) {
    }
    const int sema = g_tickSema.load();
    // Without a semaphore the tick still counts as handed out, so no wake is owed later.
    if (sema < 0) return;
    if (fromHandler) {
        kernel_signal_sema_no_switch(sema);
    } else {
        kernel_signal_sema(sema);
    }
}

void sound_tick_frame(double frameTime) {
    const double now = host_clock();
    const double last = last_frame_reading.load();
    last_frame_reading.store(now);
    // A last reading of -1 means no earlier frame, so the first frame is never taken for a stall.
    if (last >= 0 && now - last > 0.25) {
        // After a stall the backlog is dropped to one tick instead of running in a burst.
        const int64_t pending = sound_tick_pending();
        if (pending < 0) return;
        if (pending > 1) {
            int64_t base = tick_base.load();
            // With 20 pending the base rises by 19, and the signal below uses up the one left. A
            // failed exchange reloads base.
            while (!tick_base.compare_exchange_weak(base, base + pending - 1)) {
            }
        }
        sound_tick_signal(frameTime, false);
        return;
    }
    // At 0 pending a tick is still given, which takes the count to -1; further frames then give
    // none until a blank catches up.
    if (sound_tick_pending() >= 0) sound_tick_signal(frameTime, false);
}

int sound_tick_vblank() {
    if (frame_step_paused()) return 0;
    // A backlog of up to four is left to the frame step. From five on, each call hands out one
    // tick.
    if (sound_tick_pending() <= 4) return 0;
    sound_tick_signal(vblank_last_tick_time(), true);
    return 1;
}

double sound_tick_time() {
    return tick_time;
}

namespace kzqx_sound {

void soundTickSetSemaphore(int id) {
    g_tickSema.store(id);
}

void soundTickBegin() {
    tick_time = signalled_time.load(std::memory_order_acquire);
}

void soundTickEnd() {
    tick_time = -1.0;
}

void soundTickSetSourcesForTest(uint64_t (*blanks)(), double (*clock)()) {
    g_blanks = blanks;
    g_clock = clock;
}

// The semaphore, the test sources and tick_time keep their values.
void soundTickResetForTest() {
    handed_out_count = 0;
    tick_base = -1;
    last_frame_reading = -1.0;
    signalled_time = 0.0;
}

}  // namespace kzqx_sound
