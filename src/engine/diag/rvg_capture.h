// Frame capture: one frame of the renderer recorded in full (every Direct3D call its threads
// issue, with its description, the CPU time between calls, the bindings issued before it and the
// GPU's timestamps and pipeline statistics; every command the executor ran; every resolved run
// replayed), then written out as draws.csv, commands.csv, runs.csv and summary.txt in
// capture\frame_N\ beside the program (or KZ8PC_CAPTURE_DIR). Asked for by the FrameCapture
// hotkey or KZ8PC_RVG_CAPTURE=N. Portable: the GPU queries are reached through RvgCaptureGpu,
// which the Windows build installs; without it a capture is written with no GPU results.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kCaptureSlots = 32768;
constexpr uint32_t kCaptureNone = 0xFFFFFFFFu;

// Call kinds; 0 to 2 are the draws.
enum : uint8_t {
    kCaptureKindVu1 = 0,
    kCaptureKindVu1Merged = 1,
    kCaptureKindGsBatch = 2,
    kCaptureKindMirrorPass = 3,
    kCaptureKindPass = 4,
    kCaptureKindCopy = 5,
    kCaptureKindResolve = 6,
    kCaptureKindClear = 7,
    kCaptureKindPresent = 8,
    kCaptureKindFlareBatch = 9,
    kCaptureKindCount = 10,
};

// The description of one Direct3D call; the issuing code fills a default record.
struct CaptureCall {
    uint32_t id = 0;
    uint32_t order = 0xFFFFFFFFu;
    uint8_t kind = 0;
    uint8_t ad_form = 0;
    uint8_t program = 255;
    uint8_t mirror_cause = 0;
    uint8_t prim = 255;
    uint8_t blend = 0, write_mask = 0, ztest = 0, zwrite = 0, zfunc = 0, date = 0, datm = 0;
    uint8_t stencil_op = 0;
    uint8_t stencil_ref = 0, mirror_pass = 0, fold = 0, flat = 0, slots = 0;
    uint8_t merge_why = 0;
    uint8_t thread = 0;
    uint8_t depth_frame = 0, textured = 0, texture_is_target = 0;
    uint8_t atst = 0, aref = 0, agate = 0;
    uint16_t parts = 1, instances = 1;
    uint16_t part = 0xFFFF;
    int32_t run = -1;
    uint32_t count = 0;
    uint32_t target = 0;
    uint16_t target_w = 0, target_h = 0;
    int16_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    uint32_t binds = 0;
    uint32_t cpu_ns = 0;
    const char* note = nullptr;
    double gpu_us = -1;
    uint64_t ia_verts = 0, ia_prims = 0, vs_inv = 0, rast_prims = 0, ps_inv = 0;
};

struct CaptureCommand {
    uint32_t index;
    uint8_t kind;  // 255: a replayed run
    int32_t run;
    uint32_t ns;
};

struct CaptureRun {
    int32_t seq;
    uint64_t key;
    uint32_t commands, parts, states, steps, replay_ns, tex_from_record, tex_resolved, cuts, works;
};

struct CaptureFrame {
    uint64_t frame = 0;
    std::vector<CaptureCall> calls;
    std::atomic<uint32_t> next_slot{0};
    std::vector<CaptureCommand> commands;
    std::vector<CaptureRun> runs;
    uint32_t next_run = 0;
    std::vector<float> mark_ms;
    std::vector<const char*> mark_names;
    std::vector<uint32_t> counts;
    std::vector<const char*> count_names;
    double executor_ms = 0, submit_ms = 0, d3d_ms = 0;
    double gpu_first_us = 0, gpu_last_us = 0;
    uint64_t frequency = 0;
    bool disjoint = false;
    bool statistics = true;
    uint64_t start = 0;
    std::string directory;
    std::atomic<bool> bitmaps_due{false};
};

// The names of the code tables ("?" or "-" outside them, as the files print them).
const char* capture_kind_name(uint8_t kind);
const char* capture_command_name(uint8_t kind);
const char* capture_program_name(uint8_t program);
const char* capture_form_name(uint8_t form);

// Control, on the executor thread.
void rvg_capture_request();
void rvg_capture_frame_begin(uint64_t frame);
void rvg_capture_frame_end(const float* mark_ms, const char* const* mark_names, int n, const uint32_t* counts,
                           const char* const* count_names, int m, double executor_ms, double submit_ms,
                           double d3d_ms);
bool rvg_capture_active();
void rvg_capture_collect();
// The capture's folder once its frame has been presented, or null.
const char* rvg_capture_take_bitmap_dir();

// Recording, on any renderer thread.
uint32_t rvg_capture_draw(const CaptureCall& description);
void rvg_capture_draw_parts(uint32_t slot, uint16_t parts, uint8_t slots);
void rvg_capture_draw_area(uint32_t slot, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void rvg_capture_call_begin(uint32_t slot);
void rvg_capture_call_end(uint32_t slot);
void rvg_capture_bind_mark(uint32_t bits);
void rvg_capture_command(uint32_t index, uint8_t kind, uint32_t ns, int32_t run);
int32_t rvg_capture_next_run();
void rvg_capture_run(const CaptureRun& run);
// The calling thread's number in the capture (1 the submit thread, 2 + n submit worker n).
void rvg_capture_thread_set(uint8_t number);

// The writer: the four files, each written beside and then renamed into place, and the log line.
void rvg_capture_write(CaptureFrame& capture);

// The GPU side, installed by the Windows build. `read_*` return 1 ready, 0 not ready, -1 failed.
struct RvgCaptureGpu {
    void (*call_begin)(uint32_t slot, bool statistics);
    void (*call_end)(uint32_t slot, bool statistics);
    void (*disjoint_begin)();
    void (*disjoint_end)();
    // Asks the D3D thread to run rvg_capture_read_results.
    void (*ask)();
    int (*read_disjoint)(uint64_t* frequency, bool* disjoint);
    // Whether the slot's queries exist (with statistics: the statistics query too).
    bool (*slot_made)(uint32_t slot, bool statistics);
    int (*read_times)(uint32_t slot, uint64_t* start, uint64_t* end);
    int (*read_statistics)(uint32_t slot, uint64_t out[5]);  // IA verts, IA prims, VS, C prims, PS
};
void rvg_capture_gpu_install(const RvgCaptureGpu* gpu);
// Reads the GPU results of the capture being collected (the D3D thread, or the executor when
// there is none); answers state 2 (in) or 3 (not ready).
void rvg_capture_read_results();

// For tests: the capture state back to the start (settings read again).
void rvg_capture_reset();

// One operation of the targets unit (a copy, resolve, clear, pass or the present) described by
// its kind, label, amount and target: its slot, or -1 when no capture runs.
int32_t rvg_capture_target_draw(uint8_t kind, const char* label, int32_t amount, uint32_t block, uint16_t width,
                                uint16_t height);
