/*
 * One frame at a time is recorded into a single shared capture. A request, or a frame number from
 * the environment, makes the next matching frame begin clear the lists, make a directory and let
 * draws take slots; the frame's end closes recording and starts collection. Later frame begins
 * then ask for the GPU's results, and write the capture once they have arrived or the tries are
 * used up. A new capture is refused during collection, because it would overwrite the same
 * storage.
 */
#include "engine/diag/rvg_capture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/log/log.h"
#include "files/settings/paths.h"

namespace {

#if defined(_WIN32)
constexpr char kSep = '\\';
#else
constexpr char kSep = '/';
#endif

// Tries at reading the GPU's results, at most one for each frame begin.
constexpr int kResultTries = 60;

struct Control {
    // -2 until the environment is read, -1 when it names no frame, otherwise the frame to capture.
    int64_t capture_frame = -2;
    bool statistics = true;
    bool request = false;
    std::atomic<bool> active{false};
    bool collecting = false;
    // Progress of the read-back: 0 nothing asked yet, 1 asked and unanswered, 2 ready to be
    // written, 3 not ready, to be asked again.
    std::atomic<int> state{0};
    int tries = 0;
    // Numbers the calls in the order they end, which can differ from the order in which they took
    // slots.
    std::atomic<uint32_t> order{0};
    // One past the highest slot whose call has ended; the read-back looks no further.
    std::atomic<uint32_t> highest{0};
};

Control g_control;
CaptureFrame g_capture;
const RvgCaptureGpu* g_gpu = nullptr;

thread_local uint8_t t_thread = 0;
// Bind bits gathered on this thread since its last recorded draw.
thread_local uint32_t t_binds = 0;
// When this thread last recorded a draw, 0 before its first.
thread_local uint64_t t_previous = 0;

uint64_t now_ns() {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// A slot given while no capture has taken its slots yet (callers outside a capture pass any
// number) is refused.
bool slot_usable(uint32_t slot) { return slot < kCaptureSlots && slot < g_capture.calls.size(); }

void read_settings() {
    const char* value = std::getenv("KZ8PC_RVG_CAPTURE");
    g_control.capture_frame = -1;
    if (value && *value) {
        char* end = nullptr;
        long long n = std::strtoll(value, &end, 10);
        // The whole text must be a number above 0: "12x" and "0" choose no frame.
        if (end != value && *end == 0 && n > 0) g_control.capture_frame = n;
    }
    if (g_control.capture_frame > 0) {
        long long n = g_control.capture_frame;
        log_printf("rvg: KZ8PC_RVG_CAPTURE=%lld: frame %lld will be captured (capture\\frame_%lld\\)", n, n, n);
    }
    const char* stats = std::getenv("KZ8PC_RVG_CAPTURE_STATS");
    // Only the exact text "0" turns statistics off; unset or anything else leaves them on.
    g_control.statistics = !(stats && std::strcmp(stats, "0") == 0);
    log_printf("rvg: the FrameCapture hotkey (F11) records the next frame in full (capture\\frame_N\\ next to the "
               "executable%s)",
               g_control.statistics ? "" : "; KZ8PC_RVG_CAPTURE_STATS=0: timestamps alone");
}

bool is_folder(const std::string& path) {
    std::error_code e;
    return std::filesystem::is_directory(path, e);
}

bool make_dir(CaptureFrame& capture) {
    const char* base_value = std::getenv("KZ8PC_CAPTURE_DIR");
    std::string base;
    if (base_value && *base_value) {
        base = base_value;
        // The separator is added again below, so a trailing one is dropped, but a path of one
        // character is kept whole.
        if (base.size() > 1 && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    } else {
        base = paths_exe_folder() ? paths_exe_folder() : "";
        if (!base.empty() && base.back() != '\\' && base.back() != '/') base += kSep;
        base += "capture";
    }
    std::error_code e;
    // The error is ignored because only the folder test at the end matters. One level is made at a
    // time, so the parent of the base directory must already exist.
    std::filesystem::create_directory(base, e);
    char path[300];
    std::snprintf(path, sizeof path, "%s%cframe_%llu", base.c_str(), kSep, (unsigned long long)capture.frame);
    capture.directory.assign(path, std::min<size_t>(std::strlen(path), 260));
    std::filesystem::create_directory(capture.directory, e);
    return is_folder(capture.directory);
}

void stop_collecting() {
    g_control.collecting = false;
    // A bitmap request nobody took must not outlive its capture.
    g_capture.bitmaps_due = false;
}

}  // namespace

// The position in the table is the kind's number, so the names must stay in that order.
const char* capture_kind_name(uint8_t kind) {
    static const char* const names[kCaptureKindCount] = {"vu1",   "vu1 merged", "gs batch", "mirror pass", "pass",
                                                     "copy",  "resolve",    "clear",    "present",     "flare batch"};
    return kind < kCaptureKindCount ? names[kind] : "?";
}

const char* capture_command_name(uint8_t kind) {
    static const char* const names[21] = {"regs",       "ad",          "target",     "prim",        "gif",
                                          "strip",      "tri16",       "model",      "upload",      "tex1 upload",
                                          "readback",   "subcall",     "pfx colour", "pfx split",   "flare query",
                                          "half blend", "design",      "line width", "post aa",     "gpu section",
                                          "tex source"};
    // This kind lies outside the table and has to be tested before the range check.
    if (kind == 255) return "run replayed";
    return kind < 21 ? names[kind] : "?";
}

const char* capture_program_name(uint8_t program) {
    static const char* const names[9] = {"default", "diffuse", "spec2", "spec4", "local",
                                         "envmtx",  "envmap",  "const", "flare"};
    return program < 9 ? names[program] : "-";
}

const char* capture_form_name(uint8_t form) {
    static const char* const names[8] = {"-",         "2 instances", "pair 1st", "pair 2nd",
                                         "twice 1st", "twice 2nd",   "shader",   "doubled"};
    return form < 8 ? names[form] : "?";
}

// The pointer itself is kept, so the object must outlive its use here; with null, captures are
// written without GPU times.
void rvg_capture_gpu_install(const RvgCaptureGpu* gpu) { g_gpu = gpu; }

void rvg_capture_reset() {
    // Makes the next frame begin read the environment again.
    g_control.capture_frame = -2;
    g_control.request = false;
    g_control.active = false;
    g_control.collecting = false;
    g_control.state = 0;
    g_control.tries = 0;
    g_capture.bitmaps_due = false;
}

void rvg_capture_request() { g_control.request = true; }

bool rvg_capture_active() { return g_control.active.load(std::memory_order_relaxed); }

void rvg_capture_frame_begin(uint64_t frame) {
    Control& c = g_control;
    if (c.capture_frame == -2) read_settings();
    // Comes before the request is looked at, so a capture that is finished and written here frees
    // the storage for one starting this same frame.
    rvg_capture_collect();
    if (c.capture_frame > 0 && frame == uint64_t(c.capture_frame)) c.request = true;
    // A captured frame whose end was not reported is dropped here and does not go on to
    // collection.
    c.active = false;
    if (!c.request) return;
    // Used up before the checks below, so a refused request is not tried again on the next frame.
    c.request = false;
    if (c.collecting) {
        log_printf("rvg capture: frame %llu not captured - the capture before it is still being read",
                   (unsigned long long)frame);
        return;
    }
    CaptureFrame& f = g_capture;
    f.frame = frame;
    // All slots exist before recording starts, so threads can fill their own without the storage
    // moving under them.
    f.calls.resize(kCaptureSlots);
    f.next_slot = 0;
    f.commands.clear();
    f.runs.clear();
    f.mark_ms.clear();
    f.mark_names.clear();
    f.counts.clear();
    f.count_names.clear();
    f.next_run = 0;
    f.gpu_first_us = f.gpu_last_us = 0;
    f.frequency = 0;
    f.disjoint = false;
    f.statistics = c.statistics;
    f.start = now_ns();
    f.bitmaps_due = false;
    if (!make_dir(f)) {
        log_printf("rvg capture: the directory %s could not be made: frame %llu not captured", f.directory.c_str(),
                   (unsigned long long)frame);
        return;
    }
    c.order = 0;
    c.highest = 0;
    if (g_gpu) g_gpu->disjoint_begin();
    // Set after the counters are reset and the disjoint query is open, since other threads may
    // take slots from here on.
    c.active = true;
    log_printf("rvg capture: frame %llu begins (%s)", (unsigned long long)frame, f.directory.c_str());
}

void rvg_capture_frame_end(const float* mark_ms, const char* const* mark_names, int n, const uint32_t* counts,
                           const char* const* count_names, int m, double executor_ms, double submit_ms,
                           double d3d_ms) {
    Control& c = g_control;
    if (!c.active) return;
    // Stops new slots from being taken; a call that already has one may still begin and end.
    c.active = false;
    CaptureFrame& f = g_capture;
    if (n > 0 && mark_ms && mark_names) {
        f.mark_ms.assign(mark_ms, mark_ms + n);
        f.mark_names.assign(mark_names, mark_names + n);
    }
    if (m > 0 && counts && count_names) {
        f.counts.assign(counts, counts + m);
        f.count_names.assign(count_names, count_names + m);
    }
    // When no executor time is given, the time since the frame began stands in for it.
    f.executor_ms = executor_ms > 0 ? executor_ms : double(now_ns() - f.start) / 1e6;
    f.submit_ms = submit_ms;
    f.d3d_ms = d3d_ms;
    if (g_gpu) g_gpu->disjoint_end();
    c.collecting = true;
    c.state = 0;
    c.tries = 0;
    f.bitmaps_due = true;
}

void rvg_capture_collect() {
    Control& c = g_control;
    if (!c.collecting) return;
    int state = c.state.load();
    if (state == 2) {
        rvg_capture_write(g_capture);
        stop_collecting();
        return;
    }
    // An ask still out is not repeated and does not count as a try.
    if (state == 1) return;
    if (++c.tries <= kResultTries) {
        // Set before asking: the answer may come at once, and a later store would overwrite its
        // state.
        c.state = 1;
        if (g_gpu) g_gpu->ask();
        else rvg_capture_read_results();
        return;
    }
    log_printf("rvg capture: the GPU's results for frame %llu did not come in %d frames: written without them",
               (unsigned long long)g_capture.frame, kResultTries);
    rvg_capture_write(g_capture);
    stop_collecting();
}

// Reads all results in one pass and reports through the state. The readers return 0 for not ready
// yet, a negative number for no result to be had and a positive one for a result.
void rvg_capture_read_results() {
    CaptureFrame& f = g_capture;
    if (!g_gpu) {
        f.frequency = 0;
        g_control.state = 2;
        return;
    }
    uint64_t frequency = 0;
    bool disjoint = false;
    int got = g_gpu->read_disjoint(&frequency, &disjoint);
    if (got == 0) {
        g_control.state = 3;
        return;
    }
    if (got < 0) {
        // A frequency of 0 marks the capture as having no GPU times, and it is written all the
        // same.
        f.frequency = 0;
        g_control.state = 2;
        return;
    }
    f.frequency = frequency;
    f.disjoint = disjoint;
    // The slot counter runs past the table when a frame has more calls than slots, so it is
    // limited here as well.
    uint32_t n = std::min(g_control.highest.load(), std::min(f.next_slot.load(), kCaptureSlots));
    bool seen = false;
    uint64_t first = 0, last = 0;
    for (uint32_t i = 0; i < n; ++i) {
        CaptureCall& call = f.calls[i];
        // The order still holds its starting mark when a call took a slot but did not end, so it
        // is passed over.
        if (call.order == 0xFFFFFFFFu || !g_gpu->slot_made(i, f.statistics)) continue;
        uint64_t start = 0, end = 0, stats[5] = {};
        int times = g_gpu->read_times(i, &start, &end);
        int statistics = f.statistics ? g_gpu->read_statistics(i, stats) : -1;
        // One late result puts off the whole pass; slots already converted are simply worked out
        // again next time.
        if (times == 0 || statistics == 0) {
            g_control.state = 3;
            return;
        }
        if (times > 0 && frequency) {
            // Ticks to microseconds: 25000 ticks at 10000000 a second are 2500.
            call.gpu_us = double(end - start) * 1e6 / double(frequency);
            // The earliest start and latest end are kept over all calls, as slots need not follow
            // the GPU's order.
            if (!seen || start < first) first = start;
            if (!seen || end > last) last = end;
            seen = true;
        }
        if (statistics > 0) {
            call.ia_verts = stats[0];
            call.ia_prims = stats[1];
            call.vs_inv = stats[2];
            call.rast_prims = stats[3];
            call.ps_inv = stats[4];
        }
    }
    if (seen && frequency) {
        f.gpu_first_us = double(first) * 1e6 / double(frequency);
        f.gpu_last_us = double(last) * 1e6 / double(frequency);
    }
    // Stored last, so whoever sees state 2 finds the results complete.
    g_control.state = 2;
}

const char* rvg_capture_take_bitmap_dir() {
    if (!g_control.collecting) return nullptr;
    bool due = true;
    // The exchange lets one caller alone have the directory for each capture, even if several ask
    // together.
    if (!g_capture.bitmaps_due.compare_exchange_strong(due, false)) return nullptr;
    return g_capture.directory.c_str();
}

uint32_t rvg_capture_draw(const CaptureCall& description) {
    if (!g_control.active.load(std::memory_order_relaxed)) return kCaptureNone;
    // Each caller gets a slot of its own, so filling it needs no lock. When the table is full the
    // draw goes unrecorded and the caller gets kCaptureNone.
    uint32_t slot = g_capture.next_slot.fetch_add(1);
    if (slot >= kCaptureSlots) return kCaptureNone;
    CaptureCall& call = g_capture.calls[slot];
    call = description;
    call.id = slot;
    // Marks the call as not ended until its end gives it a real order.
    call.order = 0xFFFFFFFFu;
    call.thread = t_thread;
    call.binds = t_binds;
    // Emptied so that the next draw shows only the binds made after this one.
    t_binds = 0;
    uint64_t now = now_ns();
    uint64_t previous = t_previous;
    t_previous = now;
    call.cpu_ns = 0;
    // Time since the same thread's previous recorded draw. Gaps over four seconds, such as one
    // between two captures, count as 0, which also keeps the value within 32 bits.
    if (previous && now >= previous && now - previous <= 4000000000ull) call.cpu_ns = uint32_t(now - previous);
    // Negative until the GPU's time is read, to tell a call without a time from one that took
    // none.
    call.gpu_us = -1;
    call.ia_verts = call.ia_prims = call.vs_inv = call.rast_prims = call.ps_inv = 0;
    return slot;
}

void rvg_capture_draw_parts(uint32_t slot, uint16_t parts, uint8_t slots) {
    if (!slot_usable(slot)) return;
    CaptureCall& call = g_capture.calls[slot];
    call.parts = parts;
    call.slots = slots;
    // A batch made of several parts is known only now, so its kind is changed after the slot was
    // filled.
    if (call.kind == kCaptureKindVu1 && parts > 1) call.kind = kCaptureKindVu1Merged;
}

void rvg_capture_draw_area(uint32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!slot_usable(slot)) return;
    // Limits the value where a plain cast would wrap: 40000 becomes 32767 and not -25536.
    auto clamp = [](int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); };
    CaptureCall& call = g_capture.calls[slot];
    call.x0 = clamp(x0);
    call.y0 = clamp(y0);
    call.x1 = clamp(x1);
    call.y1 = clamp(y1);
}

void rvg_capture_call_begin(uint32_t slot) {
    if (!slot_usable(slot) || !g_gpu) return;
    g_gpu->call_begin(slot, g_capture.statistics);
}

void rvg_capture_call_end(uint32_t slot) {
    if (!slot_usable(slot)) return;
    if (g_gpu) g_gpu->call_end(slot, g_capture.statistics);
    g_capture.calls[slot].order = g_control.order.fetch_add(1);
    uint32_t want = slot + 1, seen = g_control.highest.load();
    // Raises the mark and never lowers it: slot 4 turns 3 into 5 but leaves 9 alone. A failed
    // exchange reloads the current value, so the loop ends once another thread has gone higher.
    while (seen < want && !g_control.highest.compare_exchange_weak(seen, want)) {
    }
}

// Kept for this thread alone and handed to the next draw it records.
void rvg_capture_bind_mark(uint32_t bits) { t_binds |= bits; }

void rvg_capture_thread_set(uint8_t number) { t_thread = number; }

void rvg_capture_command(uint32_t index, uint8_t kind, uint32_t ns, int32_t run) {
    if (!rvg_capture_active()) return;
    g_capture.commands.push_back(CaptureCommand{index, kind, run, ns});
}

// Numbers runs from the capture's start; -1 means that none is being recorded.
int32_t rvg_capture_next_run() { return rvg_capture_active() ? int32_t(g_capture.next_run++) : -1; }

void rvg_capture_run(const CaptureRun& run) {
    if (rvg_capture_active()) g_capture.runs.push_back(run);
}

int32_t rvg_capture_target_draw(uint8_t kind, const char* label, int32_t amount, uint32_t block, uint16_t width,
                                uint16_t height) {
    if (!rvg_capture_active()) return -1;
    CaptureCall call;
    call.kind = kind;
    call.note = label;
    // A negative amount is recorded as 0, since the cast would make it huge.
    call.count = amount > 0 ? uint32_t(amount) : 0;
    call.target = block;
    call.target_w = width;
    call.target_h = height;
    uint32_t slot = rvg_capture_draw(call);
    // The caller gets -1 both when nothing is being captured and when the slots have run out.
    return slot == kCaptureNone ? -1 : int32_t(slot);
}
