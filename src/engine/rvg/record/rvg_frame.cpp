/*
 * Moves each frame through three lists: the game thread records into g_recording, rvg_frame_end
 * swaps it into g_ready, and rvg_frame_kick swaps that into g_executing and runs it on the
 * executor thread or in place. g_busy guards the hand-off: it is 1 from the kick until the
 * executor is done, and the game thread calls rvg_executor_wait before it touches g_executing or
 * presents. The expected order is begin, end, kick. Timings are gathered along the way in g_stats,
 * where each thread writes its own fields while a frame runs.
 */
#include "engine/rvg/record/rvg_frame.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "base/log/log.h"
#include "engine/rvg/record/rvg_frame_stats.h"
#include "engine/rvg/record/rvg_os.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

// Travels with its list from recording to executing. A ratio of 0 means none was set; warm_up is 0
// for a shown frame, 1 for a warm-up and 2 for one marked `again`.
struct FrameValues {
    uint8_t must_execute = 0;
    uint8_t warm_up = 0;
    float ratio = 0.0f;
    uint8_t span = 0;
};

CommandList g_recording, g_ready, g_executing;
FrameValues g_recording_values, g_ready_values, g_executing_values;
bool g_ready_present = false;
float g_window_ratio = 0.0f;

// Set to 1 by the game thread and back to 0 by the executor. The release store paired with the
// acquire load makes the finished frame's writes visible to the waiting thread.
std::atomic<int32_t> g_busy{0};
bool g_kicked = false;

// The executor thread is never stopped, so its wake-ups are never destroyed either: a
// condition variable torn down at exit under a waiting thread hangs the exit.
struct Wakeups {
    std::mutex busy_lock;
    std::condition_variable busy_changed;
    // The kick event: auto-reset, so one signal wakes the executor once.
    std::mutex kick_lock;
    std::condition_variable kick_changed;
};
// Allocated once and deliberately never deleted, so no destructor runs at exit.
Wakeups& wakeups() {
    static Wakeups* w = new Wakeups;
    return *w;
}

std::atomic<bool> g_executor_on{false};
bool g_executor_thread_made = false;
thread_local bool t_on_executor = false;
thread_local bool t_game_registered = false;
bool g_up = false;

constexpr size_t kPendingMax = 1024;
std::vector<uint32_t> g_pending;

struct GpuSlot {
    bool made = false;
    bool pending = false;
    int32_t frame = 0;
};
GpuSlot g_gpu_ring[4];
int g_gpu_next = 0;

double g_frequency = 0.0;
uint64_t g_record_start = 0;
uint64_t g_previous_kick = 0;
double g_game_wait_ms = 0.0;
double g_readback_wait_ms = 0.0;

RvgFrameStats g_stats;
RvgCycleClock g_cycle_clock;

double counter_frequency() {
    if (g_frequency <= 0.0) g_frequency = rvg_os_counter_frequency();
    return g_frequency;
}

double ms_since(uint64_t start) { return double(rvg_os_counter() - start) * 1000.0 / counter_frequency(); }

void rvg_executor_run_frame();

void executor_thread(void*) {
    t_on_executor = true;
    sample_prof_add_thread("executor");
    bool stress = rvg_texture_stress("thread");
    if (stress) log_printf("rvg: KZ8PC_TEX_STRESS; thread: each frame's list starts 0 .. 8 ms late");
    uint32_t seed = 625341585u;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(wakeups().kick_lock);
            // The flag catches a kick that came before this wait, and the predicate ignores
            // spurious wake-ups.
            wakeups().kick_changed.wait(lock, [] { return g_kicked; });
            g_kicked = false;
        }
        if (stress) {
            seed = seed * 1664525u + 1013904223u;
            // The remainder of 9 gives a delay of 0 to 8 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds((seed >> 16) % 9));
        }
        uint32_t saved = rvg_fp_enter();
        rvg_executor_run_frame();
        rvg_fp_restore(saved);
        {
            // Storing under the lock prevents a lost wake-up: the game thread cannot test g_busy,
            // see 1, and miss the notification before it sleeps.
            std::lock_guard<std::mutex> lock(wakeups().busy_lock);
            g_busy.store(0, std::memory_order_release);
        }
        wakeups().busy_changed.notify_all();
    }
}

// The slot must be an element of g_gpu_ring, since its query index comes from its position there.
void read_gpu_slot(GpuSlot& slot) {
    if (!slot.pending) return;
    double gpu_ms = 0.0;
    if (rvg_gpu_queries_read(int(&slot - g_gpu_ring), &gpu_ms)) {
        g_stats.addGpu(gpu_ms);
        perf_set_gpu_time(slot.frame, gpu_ms);
    }
    // A result not ready by now is lost.
    slot.pending = false;
}

// Runs on the executor thread, or on the game thread inside the kick. Each GPU slot is read just
// before its reuse, four timed frames after it was filled, which gives the GPU time to finish. If
// the queries cannot be made, the frame runs untimed and g_gpu_next stays put, so the next frame
// tries the same slot again.
void rvg_executor_run_frame() {
    uint64_t wall_start = rvg_os_counter();
    uint64_t cycles_start = 0;
    bool cycles_known = rvg_os_thread_cycles(&cycles_start);
    g_readback_wait_ms = 0.0;

    int s = g_gpu_next;
    GpuSlot& slot = g_gpu_ring[s];
    read_gpu_slot(slot);
    if (!slot.made) slot.made = rvg_gpu_queries_make(s);

    rvg_multisample_update();
    rvg_output_ratio_set(g_executing_values.ratio, g_executing_values.span);
    rvg_frame_open();
    bool timed = slot.made;
    if (timed) rvg_gpu_queries_begin(s);
    rvg_execute_list(g_executing);
    rvg_frame_close();
    g_executing.clear();
    if (timed) {
        slot.pending = true;
        slot.frame = perf_frame_index();
        g_gpu_next = (s + 1) % 4;
        rvg_gpu_queries_end(s);
    }
    rvg_context_flush();

    double execute_ms = ms_since(wall_start);
    // Below 0 means unknown: it stays so when the cycle count cannot be read or the clock is not
    // calibrated yet.
    double cpu_ms = -1.0;
    uint64_t cycles_end = 0;
    if (cycles_known && rvg_os_thread_cycles(&cycles_end)) {
        cpu_ms = g_cycle_clock.toMs(cycles_end - cycles_start, rvg_os_counter(), rvg_cycle_counter(), counter_frequency());
    }
    g_stats.executed(execute_ms, cpu_ms, g_readback_wait_ms, g_executing_values.warm_up != 0);
}

// Only a whole number equal to 0 switches the thread off: "0" and "00" do, while an unset or empty
// value, "1" and "0x" do not.
bool exec_thread_switch_off() {
    const char* value = std::getenv("KZ8PC_EXEC_THREAD");
    if (!value || !*value) return false;
    char* end = nullptr;
    long number = std::strtol(value, &end, 10);
    return *end == '\0' && number == 0;
}

}  // namespace

void rvg_executor_start() {
    // A frame the executor still runs finishes first: once the switch is off the game thread
    // would no longer wait for it before executing the next frame or touching the renderer.
    rvg_executor_wait();
    if (exec_thread_switch_off()) {
        g_executor_on = false;
        log_printf("rvg: no executor thread (KZ8PC_EXEC_THREAD=0): a frame executes at the kick");
        return;
    }
    // The thread is made once. Switching the executor off leaves it waiting for a kick, and
    // switching it on again reuses it.
    if (!g_executor_thread_made) g_executor_thread_made = rvg_os_thread_start(executor_thread, nullptr, "rvg executor");
    if (!g_executor_thread_made) {
        g_executor_on = false;
        log_printf("rvg: the executor thread could not start: a frame executes at the kick");
        return;
    }
    g_executor_on = true;
    log_printf("rvg: the executor thread runs each frame's list while the game thread goes on");
}

void rvg_native_init() {
    if (g_up) return;
    uint32_t saved = rvg_fp_enter();
    rvg_draw_init();
    rvg_textures_init();
    // Caches the frequency before the executor thread, which also uses it, is started.
    counter_frequency();
    rvg_executor_start();
    rvg_decode_ahead_start();
    gpu_set_access_hook(rvg_gpu_access_hook);
    g_up = true;
    log_printf("rvg: native renderer up (output scale %.3f)", double(rvg_output_scale_vertical()));
    rvg_fp_restore(saved);
}

// Drops whatever was recorded since the last rvg_frame_end and resets the per-frame values, so
// marks must be set after this call. g_pending is kept: releases noted between frames go out with
// the next frame's end.
void rvg_frame_begin() {
    g_record_start = rvg_os_counter();
    g_recording_values.must_execute = 0;
    g_recording_values.warm_up = 0;
    g_game_wait_ms = 0.0;
    g_recording.clear();
    rvg_recording_reset(&g_recording);
    g_recording_values.ratio = 0.0f;
    g_recording_values.span = 0;
}

void rvg_frame_end() {
    // Release markers go to the frame itself, even while a sub-list is being recorded.
    for (uint32_t block : g_pending) {
        *rvg_list_append_as<RvgTargetPayload>(&g_recording, RVG_TARGET) = {block, 0, 0, -1, -1, 0.0f, 0.0f};
    }
    g_pending.clear();
    // The window's ratio is a fallback for a frame that set none of its own.
    if (!(g_recording_values.ratio > 0.0f) && g_window_ratio > 0.0f) g_recording_values.ratio = g_window_ratio;
    if (g_record_start) {
        // Time spent waiting for the executor is not recording: 12 ms since the start with 3 ms of
        // waiting counts as 9.
        double record_ms = std::max(0.0, ms_since(g_record_start) - g_game_wait_ms);
        g_stats.recorded(record_ms, g_recording_values.warm_up != 0);
        perf_add_time(1, record_ms);
    }
    // Needs no wait, since the executor does not touch either list. A ready frame that was never
    // kicked is swapped out here and cleared, so the newer one replaces it.
    g_ready.swap(g_recording);
    g_recording.clear();
    g_ready_values = g_recording_values;
    g_ready_present = true;
    rvg_recording_reset(&g_recording);
}

// Waits for the previous frame before taking over g_executing, so at most one frame executes at a
// time. Without a ready frame it does nothing more.
void rvg_frame_kick() {
    if (!t_game_registered) {
        t_game_registered = true;
        sample_prof_add_thread("game (recording)");
    }
    rvg_executor_wait();
    if (!g_ready_present) return;
    uint32_t game_mode = rvg_fp_enter();
    rvg_game_fp_mode_set(game_mode);
    uint64_t now = rvg_os_counter();
    if (g_previous_kick) g_stats.kicked(double(now - g_previous_kick) * 1000.0 / counter_frequency(), g_ready_values.warm_up != 0);
    g_previous_kick = now;

    g_executing.swap(g_ready);
    g_ready.clear();
    g_ready_present = false;
    g_executing_values = g_ready_values;

    if (!g_executor_on || g_executing_values.must_execute) {
        // A readback the game waits for must be complete when the kick returns, so such a frame
        // runs here even with the executor on.
        rvg_executor_run_frame();
        g_stats.count(0.0, false);
    } else {
        // Must come before the signal: an executor that finished first would store its 0 under
        // this 1, and the game would wait forever.
        g_busy.store(1, std::memory_order_release);
        {
            std::lock_guard<std::mutex> lock(wakeups().kick_lock);
            g_kicked = true;
        }
        wakeups().kick_changed.notify_one();
    }
    rvg_fp_restore(game_mode);
}

// Returns at once on the executor thread, which would otherwise wait for itself, and with the
// executor off, when frames finish inside the kick. A short wait is spun out over 2000 polls; a
// longer one sleeps, waking at least every 50 ms to test again.
void rvg_executor_wait() {
    if (!g_executor_on || t_on_executor) return;
    double waited = 0.0;
    bool did_wait = false;
    if (g_busy.load(std::memory_order_acquire) == 1) {
        did_wait = true;
        uint64_t start = rvg_os_counter();
        for (int polls = 0; g_busy.load(std::memory_order_acquire) != 0; ++polls) {
            if (polls < 2000) {
                _mm_pause();
                continue;
            }
            std::unique_lock<std::mutex> lock(wakeups().busy_lock);
            wakeups().busy_changed.wait_for(lock, std::chrono::milliseconds(50),
                                    [] { return g_busy.load(std::memory_order_acquire) == 0; });
        }
        waited = ms_since(start);
        g_game_wait_ms += waited;
    }
    // Called even when there was no wait: the first call after a frame finishes is what counts it,
    // and later ones change nothing.
    g_stats.count(did_wait ? waited : 0.0, true);
}

// A block is held once however often it is added, so it gets one marker per frame.
void rvg_pending_target_add(uint32_t block) {
    if (std::find(g_pending.begin(), g_pending.end(), block) != g_pending.end()) return;
    if (g_pending.size() >= kPendingMax) {
        rvg_log_once("rvg-pending-full", "rvg: more than %u graphics-memory releases in a frame: the rest are not marked",
                     unsigned(kPendingMax));
        return;
    }
    g_pending.push_back(block);
}

// The last block takes the removed one's place, so order is not kept: removing A from A, B, C
// leaves C, B.
void rvg_pending_target_remove(uint32_t block) {
    auto it = std::find(g_pending.begin(), g_pending.end(), block);
    if (it == g_pending.end()) return;
    *it = g_pending.back();
    g_pending.pop_back();
}

void rvg_frame_mark_execute_at_kick() { g_recording_values.must_execute = 1; }

void rvg_frame_mark_warm_up(bool again) { g_recording_values.warm_up = again ? 2 : 1; }

void rvg_frame_display_set(float ratio, uint8_t span) {
    g_recording_values.ratio = ratio;
    g_recording_values.span = span;
}

void rvg_window_ratio_set(float ratio) { g_window_ratio = ratio; }

// Adds to a sum that rvg_executor_run_frame zeroes at its start, so it belongs on the executing
// thread during a run.
void rvg_readback_wait_add(double milliseconds) { g_readback_wait_ms += milliseconds; }

void rvg_present_display(uint32_t block, uint32_t psm, uint32_t fbw, int32_t d0, int32_t d1, int32_t d2, int32_t d3) {
    rvg_executor_wait();
    uint32_t saved = rvg_fp_enter();
    perf_present_begin();
    // Taken after the wait, so the present time leaves out the time spent waiting for the
    // executor.
    uint64_t start = rvg_os_counter();
    const int32_t display[4] = {d0, d1, d2, d3};
    rvg_present_display_set(block, psm, fbw, display);
    g_stats.presented(ms_since(start));
    rvg_fp_restore(saved);
}

void rvg_present_mode(int show) {
    rvg_executor_wait();
    uint32_t saved = rvg_fp_enter();
    if (show) rvg_present_shown();
    else rvg_present_hidden();
    rvg_fp_restore(saved);
}

void rvg_present_now() {
    rvg_executor_wait();
    uint32_t saved = rvg_fp_enter();
    rvg_present_plain();
    rvg_fp_restore(saved);
}

void rvg_gpu_access_hook() {
    rvg_executor_wait();
    rvg_d3d_flush();
}

bool rvg_executor_running() { return g_executor_on; }
// The live list, not a copy: it is emptied as soon as its execution ends.
const CommandList& rvg_executing_list() { return g_executing; }
float rvg_executing_display_ratio() { return g_executing_values.ratio; }
uint8_t rvg_executing_span() { return g_executing_values.span; }
bool rvg_executing_warm_up() { return g_executing_values.warm_up != 0; }
bool rvg_executing_warm_up_again() { return g_executing_values.warm_up == 2; }
