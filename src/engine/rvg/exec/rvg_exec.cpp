#include "engine/rvg/exec/rvg_exec.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/log.h"
#include "devices/window/window_input.h"
#include "engine/diag/rvg_capture.h"
#include "engine/diag/rvg_flicker.h"
#include "engine/diag/rvg_gpu_sections.h"
#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/exec/rvg_exec_switches.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_runs.h"
#include "engine/rvg/exec/rvg_skip_list.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "engine/rvg/meshes/rvg_meshes.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_os.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_tex1_snapshot.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_movie.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "files/settings/settings.h"

const char* const rvg_stage_names[kRvgStages] = {
    "OTHER",      "GS STREAM",   "MODELS",    "VU1 STRIPS", "UPLOADS",    "EFFECTS",  "READBACK",
    "STATE",      "TEX LOOKUP",  "TEX DECODE", "TARGET COPY", "D3D SUBMIT", "VTX STREAM", "MESH CHECK",
    "MESH DECODE", "GS FLUSH",   "CLUT LOAD", "TARGET SET", "CONSTANTS",  "RUN REPLAY"};

const char* const rvg_count_names[kRvgCounts] = {
    "DRAWS",      "STATES",      "TEX BINDS",   "DECODES",     "PARTS",         "GS CMDS",        "UPLOADS",
    "COPIES",     "GS VERTS",    "BATCHES",     "CLUTS",       "CLUT MISS",     "COMPOSES",       "CB WRITES",
    "D3D SYNCS",  "CLUT SLOW",   "TEX SLOW",    "VRAM GENS",   "PAL MISS",      "VU1 DIRECT",     "VU1 CLIPPED",
    "MERGED",     "CLIP BEHIND", "CLIP NEAR",   "CLIP FAR",    "CLIP XY",       "CLIP NOBOX",     "TEX STATES",
    "MJ NONE",    "MJ STATE",    "MJ VS",       "MJ BUF",      "MJ INDEX",      "MJ BATCH",       "MJ REC",
    "MJ PS",      "MJ SLOTS",    "MJ CB",       "RUNS HIT",    "RUNS MISS",     "RUN PARTS",      "TEX SLOW SET",
    "TEX SLOW OTHER", "ALPHA>80", "AD 2INST",   "AD TWICE",    "MIRROR PASS",   "MIRROR SYNC",    "MIRROR FOLD",
    "RUN TEX FREE", "RUN WALKS", "RUN CLUT FREE", "RUN WALK NOREC", "RUN WALK IDENT", "RUN WALK PAL", "RUN WORKS",
    "RUN CUTS",   "RUN WALKED",  "MIRROR DROP", "MIRROR CLEAR", "MIRROR REVAL",  "FAST CLEARS",    "AD DOUBLE",
    "ANISO TEX"};

namespace {

constexpr uint8_t kStageOfKind[RVG_KIND_COUNT] = {
    1,  // regs: GS STREAM
    1,  // ad
    17, // target: TARGET SET
    1,  // prim
    1,  // gif
    3,  // strip: VU1 STRIPS
    3,  // tri16
    2,  // model: MODELS
    4,  // upload: UPLOADS
    4,  // tex1 upload
    6,  // readback: READBACK
    0,  // subcall
    5,  // pfx colour: EFFECTS
    5,  // pfx split
    5,  // flare query
    5,  // half blend
    0,  // design
    0,  // line width
    5,  // post aa
    0,  // gpu section
    0,  // tex source
};

// Kinds that do not flush a waiting flare batch.
constexpr bool kKeepsFlareBatch[RVG_KIND_COUNT] = {true,  true,  false, true,  true,  false, false,
                                                   false, false, false, false, false, false, false,
                                                   true,  false, true,  true,  false, true,  false};

RvgExecCounters g_totals;
RvgExecCounters g_last;
thread_local RvgExecCounters* t_counters = nullptr;
RvgExecFrame g_frame;
std::atomic<RvgExecObserver*> g_observer{nullptr};

std::vector<FrameArenaBase*>& arenas() {
    static std::vector<FrameArenaBase*> list;
    return list;
}

bool g_frame_switches_read = false;
bool g_close_switches_read = false;
int g_logged_anisotropy = 1;
int g_second_trace_due = 0;
uint32_t g_bound_frames = 0;
uint64_t g_bound_sums[5] = {};
// The CPU profile: the frame's start on both clocks and the sums over KZ8PC_RVG_PROFILE frames.
uint64_t g_profile_counter = 0, g_profile_tsc = 0;
double g_profile_stage_sums[kRvgStages] = {};
double g_profile_count_sums[kRvgCounts] = {};
double g_profile_frame_ms = 0, g_profile_submit[2] = {}, g_profile_d3d[2] = {};
int g_profile_frames = 0;
bool g_overlay_named = false;
double g_exec_frequency = 0;

// The draw states: a warm-up frame's make their list; with KZ8PC_RVG_STATE_CHECK=N the N frames
// after it are checked against the list together.
enum StatesListening { kStatesOff, kListing, kChecking };
StatesListening g_states = kStatesOff;
uint64_t g_warm_up_start = 0;
bool g_warm_up_again = false;         // the warm-up frame listing is a later one
size_t g_warm_up_logged = 0;          // the states of the warm-up's list already logged
int64_t g_frames_after_warm_up = -1;  // -1: no warm-up yet
int64_t g_check_cut = 0;              // the frames of a check a warm-up cut short

// KZ8PC_RVG_STATE_CHECK above 0, read once: how many frames after each warm-up are checked.
int64_t state_check_frames() {
    static const int64_t frames = [] {
        const char* v = std::getenv("KZ8PC_RVG_STATE_CHECK");
        const long n = v ? std::atol(v) : 0;
        if (n > 0)
            log_printf("rvg: KZ8PC_RVG_STATE_CHECK=%ld: the draw states of the %ld frames after each warm-up are "
                       "checked against the warm-up's",
                       n, n);
        return int64_t(n > 0 ? n : 0);
    }();
    return frames;
}

void states_open() {
    const bool listing = rvg_executing_warm_up();
    g_warm_up_again = listing && rvg_executing_warm_up_again();
    g_frame.warm_up = listing && !g_warm_up_again;
    // A check that a new warm-up cuts short ends before it, and reports the frames it saw once
    // the warm-up's calls are made.
    g_check_cut = 0;
    if (listing && g_states == kChecking) {
        rvg_exec_device_states_mark(4);
        g_check_cut = g_frames_after_warm_up;
    }
    if (listing) {
        g_states = kListing;
        if (!g_warm_up_again) g_warm_up_start = rvg_os_counter(), g_warm_up_logged = 0;
        g_frames_after_warm_up = 0;
        rvg_exec_device_states_mark(g_warm_up_again ? 5 : 1);
        return;
    }
    if (g_frames_after_warm_up < 0) return;
    ++g_frames_after_warm_up;
    if (g_frames_after_warm_up == 1 && state_check_frames() > 0) {
        g_states = kChecking;
        rvg_exec_device_states_mark(3);
    } else if (g_states == kChecking) {
        rvg_exec_device_states_mark(6);
    }
}

// After the frame's calls have left the executor (the submit queue drained).
void states_close() {
    if (g_states == kListing) {
        rvg_exec_device_states_mark(2);
        const size_t listed = rvg_exec_device_warm_up_finish();
        if (g_check_cut > 0) rvg_exec_device_states_report(uint64_t(g_check_cut));
        const double ms = double(rvg_os_counter() - g_warm_up_start) * 1000.0 / rvg_os_counter_frequency();
        if (!g_warm_up_again)
            log_printf("rvg: warm-up: a frame drawn off screen made the driver's programs for %u draw states in %.0f ms",
                       unsigned(listed), ms);
        else
            log_printf("rvg: warm-up, then a frame drawn off screen as the first shown one will be: %u draw states "
                       "in all, %.0f ms since the warm-up began",
                       unsigned(listed), ms);
        if (state_check_frames() > 0) rvg_exec_device_warm_up_log(g_warm_up_logged);
        g_warm_up_logged = listed;
        g_states = kStatesOff;
    } else if (g_states == kChecking && g_frames_after_warm_up >= state_check_frames()) {
        rvg_exec_device_states_mark(4);
        rvg_exec_device_states_report(uint64_t(g_frames_after_warm_up));
        g_states = kStatesOff;
    }
}

double frequency() {
    if (g_exec_frequency <= 0) g_exec_frequency = rvg_os_counter_frequency();
    return g_exec_frequency;
}

uint32_t payload_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

float read_float(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void flush() {
    RvgExecDraw& draw = rvg_exec_draw();
    if (draw.pending()) draw.flush();
}

void dirty() { rvg_gs_flags().state_dirty = true; }

uint32_t walk(const CommandList& list, int depth);

// --- resolved runs ---------------------------------------------------------------------------

enum RunMode { kRunNone, kRunRecord, kRunReplay };

// The draws a replayed run needs for its submissions to go to a submit worker's job.
constexpr size_t kRunJobLeastDraws = 64;
// The most draws a run replayed since the last statistics line held.
uint32_t g_longest_replay = 0;

struct RunWalk {
    bool on = false;             // asked once per list
    uint32_t candidate_end = 0;  // a candidate is not tried again before its end
    RunMode mode = kRunNone;
    uint32_t start = 0, end = 0, command = 0;
    uint64_t replays = 0;        // numbers each replay (the draw side checks targets once a replay)
    uint64_t started = 0;        // the replay's start (the capture's run time)
    int32_t capture_run = -1;
    bool left_out = false;       // while recording: a command a replay leaves out since the last op
    // While recording: the registers just after the last op was executed, which a replay has there
    // too. Commands left out that leave them as they were need nothing put back before the next op.
    RvgGsRegs after_op{};
    bool after_op_known = false;
    std::vector<uint8_t> state;    // the state being saved
    std::vector<uint8_t> texture;  // the texture side being saved
};
RunWalk g_run;

bool runs_enabled() {
    const RvgSwitches& s = rvg_switches();
    return s.runs && s.date_stencil && !rvg_flicker_enabled() && !rvg_skip_list();
}

// Whether every mesh a record's parts draw is found again as it was recorded: the same mesh, read
// under the same number. Each is found once a replay (which also keeps it from going idle).
bool models_same(const RvgRunRecord& run) {
    RvgExecCounters& counters = rvg_exec_counters();
    const uint64_t mark = g_frame.profile ? rvg_cycle_counter() : 0;
    bool same = true;
    for (const RvgRunModel& m : run.models) {
        const Mesh* mesh = rvg_model_changed(m.model, m.part);
        if (!mesh || mesh != m.mesh || mesh->version != m.version) {
            same = false;
            break;
        }
    }
    if (mark) counters.stage_ticks[RVG_STAGE_MESH_CHECK] += rvg_cycle_counter() - mark;
    return same;
}

}  // namespace

uint32_t rvg_run_find(const CommandList& list, uint32_t start, uint32_t* models, uint64_t* key) {
    // The registers go into the key only of a candidate that may be looked up: most commands
    // outside runs start none, and are not worth a copy of the register file.
    const uint32_t end = RvgRuns::find(list, start, models, key, nullptr);
    if (end <= start || *models < 8) return end;
    RvgRegSnapshot snapshot;
    rvg_reg_snapshot(&snapshot);
    uint64_t words[38];
    static_assert(sizeof words == sizeof snapshot);
    std::memcpy(words, &snapshot, sizeof words);
    *key = RvgRuns::keyWithRegisters(*key, words);
    return end;
}

bool rvg_run_replay(const CommandList& list, uint32_t start, uint32_t end, uint64_t key) {
    RvgExecCounters& counters = rvg_exec_counters();
    const RvgSwitches& switches = rvg_switches();
    rvg_runs().setChecks(switches.run_check, switches.run_damage);
    const RvgRunAction action = rvg_runs().lookup(key, end - start, nullptr, 0, rvg_targets_frame_number(),
                                                  g_frame.clock, g_frame.anisotropy, models_same);
    if (action == RvgRunAction::None) return false;
    flush();
    // The run's first draw works its state out whole (or takes it from the record).
    dirty();
    g_run.mode = action == RvgRunAction::Replay ? kRunReplay : kRunRecord;
    g_run.start = start;
    g_run.end = end;
    g_run.left_out = false;
    g_run.after_op_known = false;
    if (g_run.mode == kRunRecord) {
        // A replay counts the commands it leaves out by kind as if executed.
        uint32_t kinds[32] = {};
        for (uint32_t k = start; k < end; ++k) kinds[rvg_list_command(list, k).kind & 31]++;
        rvg_runs().noteKinds(kinds);
        counters.counts[RVG_COUNT_RUNS_MISS]++;
        return false;
    }
    const RvgRunRecord& run = *rvg_runs().replayed();
    counters.counts[RVG_COUNT_RUNS_HIT]++;
    counters.counts[RVG_COUNT_RUN_PARTS] += uint32_t(run.part_records.size());
    // A short run is submitted as it is replayed: handing a job over and taking it back costs
    // the executor more than the few draws it would hand over.
    if (switches.run_work && run.draws.size() >= kRunJobLeastDraws) rvg_exec_device_job_open();
    g_longest_replay = std::max(g_longest_replay, uint32_t(run.draws.size()));
    counters.runs_replayed++;
    ++g_run.replays;
    rvg_run_clut_begin(rvg_switches().run_tex ? &run : nullptr);
    // Timed only for a capture, which alone reads the run's time.
    g_run.capture_run = rvg_capture_next_run();
    g_run.started = g_run.capture_run >= 0 ? rvg_os_counter() : 0;
    if (g_frame.traced) {
        log_printf("rvg trace %u: a resolved run replayed: %u commands, %u parts, %u states, %u draws, replayed %u "
                   "times before",
                   rvg_trace_next(), run.commands, unsigned(run.part_records.size()),
                   unsigned(run.state_commands.size()), unsigned(run.draws.size()), run.replays - 1);
    }
    return true;
}

namespace {

void run_try(const CommandList& list, uint32_t i) {
    uint32_t models = 0;
    uint64_t key = 0;
    const uint32_t end = rvg_run_find(list, i, &models, &key);
    g_run.candidate_end = end;
    if (end > i && models >= 8) rvg_run_replay(list, i, end, key);
}

void run_end() {
    RvgExecCounters& counters = rvg_exec_counters();
    if (g_run.mode == kRunRecord) {
        if (rvg_runs().finish(g_frame.clock)) counters.runs_resolved++;
        else counters.runs_not_kept++;
    } else if (g_run.mode == kRunReplay) {
        counters.runs_cluts_deferred_left += rvg_run_clut_end();
        rvg_exec_device_job_close();
        const RvgRunRecord& run = *rvg_runs().replayed();
        const uint32_t states = uint32_t(run.state_commands.size()), draws = uint32_t(run.draws.size());
        if (!rvg_runs().endReplay()) counters.runs_not_kept++;
        if (g_run.capture_run >= 0) {
            rvg_capture_command(g_run.start, RVG_RUN_REPLAYED, uint32_t(rvg_elapsed_ns(g_run.started)),
                                g_run.capture_run);
            rvg_capture_run(CaptureRun{g_run.capture_run, run.key, run.commands, run.parts, states, draws,
                                       uint32_t(rvg_elapsed_ns(g_run.started)), 0, states, 0, 0});
        }
    }
    counters.runs_kept = uint32_t(rvg_runs().size());
    g_run.mode = kRunNone;
    g_run.capture_run = -1;
    // What follows the run works its state out whole.
    dirty();
}

// --- the handlers, one per kind --------------------------------------------------------------

using Handler = void (*)(const RvgCommand& c, int depth);

void on_regs(const RvgCommand& c, int) { rvg_exec_regs(c.payload); }

void on_ad(const RvgCommand& c, int) {
    uint64_t value;
    std::memcpy(&value, c.payload + 8, 8);
    rvg_gs_write(payload_u32(c.payload), uint32_t(value), uint32_t(value >> 32));
}

void on_target(const RvgCommand& c, int) {
    RvgTargetPayload t;
    std::memcpy(&t, c.payload, sizeof t);
    if (t.width < 0) {
        rvg_targets_release_block(t.block & 0x3FFF);
        return;
    }
    flush();
    if (t.scale_x > 0.0f) rvg_buffer_detail_set(t.block, t.width, t.height, t.scale_x, t.scale_y);
    else rvg_buffer_size_set(t.block, int32_t(t.buffer_width), int32_t(t.psm), t.width, t.height);
    dirty();
}

void on_draw_side(const RvgCommand& c, int) { rvg_exec_draw().command(c); }

void on_draw_side_dirty(const RvgCommand& c, int) {
    rvg_exec_draw().command(c);
    dirty();
}

void on_upload(const RvgCommand& c, int) {
    RvgUploadPayload u;
    std::memcpy(&u, c.payload, sizeof u);
    flush();
    uint32_t bytes = gs_image_bytes(u.psm, u.width, u.height);
    rvg_vram_image_upload(u.block, u.fbw, u.psm, u.x, u.y, u.width, u.height, rvg_game_ptr(u.pixels, bytes), bytes);
    dirty();
}

// A command's copy of a set's descriptor, when it lies whole in the command and holds the tables
// its own head declares.
const uint8_t* copy_if_whole(const RvgCommand& c, uint32_t at, uint32_t n) {
    if (n < 48 || at + uint64_t(n) > c.size) return nullptr;
    return rvg_tex1_copy_size(c.payload + at) <= n ? c.payload + at : nullptr;
}

void on_tex1_upload(const RvgCommand& c, int) {
    uint32_t set = payload_u32(c.payload), block = payload_u32(c.payload + 4), n = payload_u32(c.payload + 8);
    rvg_run_clut_flush();  // a deferred palette load reads the memory as it was
    flush();
    const uint8_t* snapshot = copy_if_whole(c, 12, n);
    rvg_tex1_upload_execute(rvg_game_ptr(set, 48), block, snapshot);
    dirty();
}

void on_readback(const RvgCommand& c, int) {
    RvgReadbackPayload r;
    std::memcpy(&r, c.payload, sizeof r);
    flush();
    rvg_readback(r);
    dirty();
}

void on_subcall(const RvgCommand& c, int depth) {
    const CommandList* sub = rvg_sublist_find(payload_u32(c.payload));
    // Sub-lists nest at most four deep, so a list that calls itself ends.
    if (sub && depth < 4) walk(*sub, depth + 1);
}

void on_design(const RvgCommand& c, int) {
    g_frame.design_x = read_float(c.payload);
    g_frame.design_y = read_float(c.payload + 4);
}

void on_line_width(const RvgCommand& c, int) {
    float width = read_float(c.payload);
    if (width == g_frame.line_width) return;
    flush();
    g_frame.line_width = width;
    dirty();
}

void on_gpu_section(const RvgCommand& c, int) {
    const uint32_t section = payload_u32(c.payload);
    rvg_gpu_section(int(section));
    // A checked frame's states not warmed up are named with the part of the frame that drew them.
    if (g_states == kChecking && section < 64) rvg_exec_device_states_mark(16 + int(section));
}

void on_tex_source(const RvgCommand& c, int) {
    uint32_t set = payload_u32(c.payload), block = payload_u32(c.payload + 4);
    uint32_t low = payload_u32(c.payload + 8), high = payload_u32(c.payload + 12), n = payload_u32(c.payload + 16);
    rvg_run_clut_flush();  // a deferred palette load reads the memory as it was
    flush();
    const uint8_t* snapshot = copy_if_whole(c, 24, n);
    rvg_tex_source_set(rvg_game_ptr(set, 48), block, low, high, snapshot);
    dirty();
}

constexpr Handler kHandlers[RVG_KIND_COUNT] = {
    on_regs,          on_ad,        on_target,          on_draw_side,       on_draw_side,
    on_draw_side,     on_draw_side, on_draw_side,       on_upload,          on_tex1_upload,
    on_readback,      on_subcall,   on_draw_side_dirty, on_draw_side_dirty, on_draw_side_dirty,
    on_draw_side_dirty, on_design,  on_line_width,      on_draw_side_dirty, on_gpu_section,
    on_tex_source};

// What one command's execution needs of its walk.
struct WalkContext {
    RvgExecObserver* observer;
    RvgExecCounters* counters;
    bool profile, capture;
};

void execute(const WalkContext& w, const RvgCommand& c, uint32_t i, int depth, bool captured) {
    RvgExecCounters& counters = *w.counters;
    counters.kinds[c.kind & 31]++;
    if (c.kind >= RVG_KIND_COUNT) return;
    int stage = kStageOfKind[c.kind];
    if (stage == RVG_STAGE_GS_STREAM || stage == RVG_STAGE_TARGET_SET) counters.counts[RVG_COUNT_GS_CMDS]++;
    else if (stage == RVG_STAGE_UPLOADS) counters.counts[RVG_COUNT_UPLOADS]++;
    uint64_t start = w.capture ? rvg_os_counter() : 0;
    if (w.profile) rvg_profile_mark(stage);
    if (!kKeepsFlareBatch[c.kind]) {
        RvgExecDraw& draw = rvg_exec_draw();
        if (draw.flareBatchPending()) draw.flareBatchFlush();
    }
    if (w.observer) w.observer->command(c, depth);
    kHandlers[c.kind](c, depth);
    if (w.profile) rvg_profile_end();
    if (w.capture && captured) rvg_capture_command(i, c.kind, uint32_t(rvg_elapsed_ns(start)), -1);
}

// A replay that walks the record's ops: the commands left out are counted as if executed, the
// registers they wrote are put back from the record before each op that follows them and at the
// end. Returns the index of the run's last command.
uint32_t replay_ops(const WalkContext& w, const CommandList& list) {
    const RvgRunRecord& run = *rvg_runs().replayRecord();
    RvgExecCounters& counters = *w.counters;
    for (uint32_t k = 0; k < 32; ++k) counters.kinds[k] += run.kinds[k];
    counters.counts[RVG_COUNT_GS_CMDS] += run.kinds[RVG_REGS] + run.kinds[RVG_AD];
    const uint32_t end = std::min(g_run.end, list.count());
    for (size_t n = 0; n < run.ops.size(); ++n) {
        const RvgRunOp& op = run.ops[n];
        const uint32_t i = g_run.start + op.command;
        // An op outside its run is never followed: left out, and (records checked) noted, which
        // drops the record at its next lookup.
        if (i >= end || (op.regs != kRvgRunNoRegs && op.regs >= run.regs.size())) {
            if (rvg_switches().run_check) {
                char note[200];
                std::snprintf(note, sizeof note,
                              "op %u of %u at %p (+%u of %u bytes): command %u, kind %u, registers %u - found by the "
                              "replay, left out of it",
                              unsigned(n), unsigned(run.ops.size()), static_cast<const void*>(&op),
                              unsigned(n * sizeof op), unsigned(run.ops.size() * sizeof op), op.command,
                              unsigned(op.kind), unsigned(op.regs));
                rvg_runs().replayBroken(note);
            }
            continue;
        }
        if (op.regs != kRvgRunNoRegs) rvg_gs_regs_put(run.regs[op.regs]);
        g_run.command = op.command;
        rvg_runs().at(op.command);
        const RvgCommand c = rvg_list_command(list, i);
        counters.kinds[c.kind & 31]--;  // counted with the run's kinds
        if (c.kind == RVG_REGS || c.kind == RVG_AD) counters.counts[RVG_COUNT_GS_CMDS]--;
        execute(w, c, i, 0, false);
        // The job is closed at the run's end.
        if (n + 1 < run.ops.size()) rvg_exec_device_job_room();
    }
    rvg_gs_regs_put(run.end_state);
    return end - 1;
}

uint32_t walk(const CommandList& list, int depth) {
    const WalkContext w{g_observer.load(std::memory_order_relaxed), &rvg_exec_counters(), g_frame.profile,
                        rvg_capture_active()};
    const bool top = depth == 0;
    if (top) {
        g_run.on = runs_enabled();
        g_run.candidate_end = 0;
    }
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (top && g_run.on && g_run.mode == kRunNone && i >= g_run.candidate_end && RvgRuns::mayStart(c.kind)) {
            run_try(list, i);
        }
        if (top && g_run.mode == kRunReplay && rvg_switches().run_regs && i == g_run.start) {
            i = replay_ops(w, list);
            run_end();
            continue;
        }
        if (top && g_run.mode != kRunNone) {
            g_run.command = i - g_run.start;
            rvg_runs().at(g_run.command);
        }
        const bool recording = top && g_run.mode == kRunRecord;
        const uint16_t op = recording ? rvg_run_op_kind(c) : 0;
        if (recording) {
            if (op) {
                bool left_out = g_run.left_out;
                if (left_out && g_run.after_op_known) {
                    RvgGsRegs now;
                    rvg_gs_regs_take(&now);
                    left_out = std::memcmp(&now, &g_run.after_op, sizeof now) != 0;
                }
                rvg_runs().noteOp(g_run.command, op, left_out);
                g_run.left_out = false;
            } else {
                g_run.left_out = true;
            }
        }
        // A replayed run is captured as one command, at its end.
        execute(w, c, i, depth, !(top && g_run.mode == kRunReplay));
        if (recording && op) {
            rvg_gs_regs_take(&g_run.after_op);
            g_run.after_op_known = true;
        }
        if (top && g_run.mode == kRunReplay) {
            if (i + 1 >= g_run.end) run_end();
            else rvg_exec_device_job_room();
        } else if (top && g_run.mode != kRunNone && i + 1 >= g_run.end) {
            run_end();
        }
    }
    // A list that ends inside a run (it cannot, but for a list cut short) ends the run.
    if (top && g_run.mode != kRunNone) run_end();
    return list.count();
}

// One thread's open CPU marks.
struct ProfileBlock {
    struct Mark {
        uint8_t stage;
        uint64_t start, children;
    };
    Mark marks[32];
    int32_t depth = 0;
};

std::mutex g_profile_blocks_lock;
std::vector<ProfileBlock*> g_profile_blocks;

ProfileBlock& profile_block() {
    thread_local ProfileBlock* block = [] {
        auto* b = new ProfileBlock;  // lives as long as the process: the executor clears it each frame
        std::lock_guard lock(g_profile_blocks_lock);
        g_profile_blocks.push_back(b);
        return b;
    }();
    return *block;
}

void profile_blocks_clear() {
    std::lock_guard lock(g_profile_blocks_lock);
    for (ProfileBlock* b : g_profile_blocks) b->depth = 0;
}

void reset_draw_state() {
    RvgGsFlags& flags = rvg_gs_flags();
    flags.state_dirty = true;
    flags.state_valid = false;
}

void open_trace() {
    RvgExecFrame& f = g_frame;
    f.traced = false;
    if (!rvg_switches().trace) return;
    if (window_take_hotkey(7)) {
        f.traced = true;
        rvg_trace_start();
        g_second_trace_due = 1;
        rvg_probe_flare_points_end();
        rvg_probe_init();
        log_printf("rvg trace: frame %llu begins", (unsigned long long)rvg_targets_frame_number());
    } else if (g_second_trace_due == 2) {
        f.traced = true;
        rvg_trace_start();
        g_second_trace_due = 0;
        log_printf("rvg trace: frame %llu begins (the second traced frame)", (unsigned long long)rvg_targets_frame_number());
        rvg_probe_from_flare_notes();
    }
}

void close_trace() {
    if (!g_frame.traced) return;
    uint64_t frame = rvg_targets_frame_number();
    log_printf("rvg trace: frame %llu ends (%u lines)", (unsigned long long)frame, rvg_trace_last());
    rvg_exec_trace_pictures(frame);
    if (g_second_trace_due == 1) {
        rvg_vram_owners_dump();
        g_second_trace_due = 2;
    } else {
        rvg_probe_flare_points_end();
    }
}

void bound_log(RvgExecCounters& totals) {
    for (int i = 0; i < 5; ++i) {
        g_bound_sums[i] += totals.bound[i];
        totals.bound[i] = 0;
    }
    if (++g_bound_frames < 100) return;
    log_printf("rvg bound: over %u frames, a frame: alpha writes above 0x80 %.1f; C = Ad draws into a target bounded "
               "within 0x80: with DATE %.1f, without %.1f; into one not so bounded: with DATE %.1f, without %.1f",
               100u, double(g_bound_sums[0]) / 100, double(g_bound_sums[1]) / 100, double(g_bound_sums[2]) / 100,
               double(g_bound_sums[3]) / 100, double(g_bound_sums[4]) / 100);
    rvg_targets_bound_log();
    std::memset(g_bound_sums, 0, sizeof g_bound_sums);
    g_bound_frames = 0;
}

void stats_line(const RvgExecCounters& t, uint64_t frame) {
    const uint32_t* k = t.kinds;
    unsigned jobs = 0, to_workers = 0, splits = 0;
    rvg_exec_device_jobs(&jobs, &to_workers, &splits);
    log_printf("rvg stats frame %llu: regs %u ad %u target %u prim %u gif %u strip %u tri16 %u model %u upload %u "
               "tex1 %u readback %u sub %u pfx %u/%u flare %u in %u batch(es) | draws %u verts %u | skipped: nopass "
               "%u target %u scissor %u tex %u reflections %u | target copies whole %u, partial %u (DATE %u, C = Ad "
               "%u, textures %u, Z %u) | alpha mirror passes %u (%u folded into their draws; the texture's alpha "
               "varies %u, the vertex alpha %u, both %u, neither %u), syncs %u | runs replayed %u (parts' "
               "textures from their records %u, looked up %u), resolved %u (%u not kept so far, %u kept) | jobs %u "
               "(%u built by submit workers, %u closed early), the longest replayed run %u draws",
               (unsigned long long)frame, k[RVG_REGS], k[RVG_AD], k[RVG_TARGET], k[RVG_PRIM], k[RVG_GIF], k[RVG_STRIP],
               k[RVG_TRI16], k[RVG_MODEL], k[RVG_UPLOAD], k[RVG_TEX1_UPLOAD], k[RVG_READBACK], k[RVG_SUBCALL],
               k[RVG_PFX_COLOUR], k[RVG_PFX_SPLIT], k[RVG_FLARE_QUERY], t.flare_batches, t.draws, t.verts,
               t.skip_nopass, t.skip_target, t.skip_scissor, t.skip_tex, t.skip_reflections, t.copies_whole,
               t.copies_partial, t.copies_date, t.copies_cad, t.copies_tex, t.copies_z, t.mirror_passes,
               t.mirror_folded, t.mirror_tex_alpha, t.mirror_vertex_alpha, t.mirror_both, t.mirror_neither,
               t.mirror_syncs, t.runs_replayed, t.runs_tex_records, t.runs_tex_looked, t.runs_resolved, t.runs_not_kept,
               t.runs_kept, jobs, to_workers, splits, g_longest_replay);
    g_longest_replay = 0;
}

// Appends "name value" entries, ", " between them, while they fit `size`.
void append_entry(char* text, size_t size, size_t* used, const char* entry) {
    size_t n = std::strlen(entry) + (*used ? 2 : 0);
    if (*used + n >= size) return;
    std::snprintf(text + *used, size - *used, "%s%s", *used ? ", " : "", entry);
    *used += n;
}

void profile_close(const RvgExecCounters& t, const RvgQueueTimes& q) {
    double frame_ms = double(rvg_os_counter() - g_profile_counter) * 1000.0 / frequency();
    uint64_t ticks = rvg_cycle_counter() - g_profile_tsc;
    double per_tick = ticks ? frame_ms / double(ticks) : 0.0;
    double stage_ms[kRvgStages];
    for (int s = 0; s < kRvgStages; ++s) stage_ms[s] = double(t.stage_ticks[s]) * per_tick;
    double counts[kRvgCounts];
    for (int c = 0; c < kRvgCounts; ++c) counts[c] = t.counts[c];

    if (perf_overlay_mode() == 3) {
        if (!g_overlay_named) {
            perf_overlay_names(rvg_stage_names, kRvgStages, rvg_count_names, kRvgCounts);
            g_overlay_named = true;
        }
        perf_overlay_stage_times(stage_ms, kRvgStages, counts, kRvgCounts);
        perf_overlay_submit_times(q.submit_busy, q.submit_wait);
        perf_overlay_d3d_times(q.d3d_busy, q.d3d_wait);
    }
    int n = rvg_switches().profile;
    if (n <= 0) return;
    for (int s = 0; s < kRvgStages; ++s) g_profile_stage_sums[s] += stage_ms[s];
    for (int c = 0; c < kRvgCounts; ++c) g_profile_count_sums[c] += counts[c];
    g_profile_frame_ms += frame_ms;
    g_profile_submit[0] += std::max(q.submit_busy, 0.0);
    g_profile_submit[1] += q.submit_wait;
    g_profile_d3d[0] += std::max(q.d3d_busy, 0.0);
    g_profile_d3d[1] += q.d3d_wait;
    if (++g_profile_frames < n) return;

    int order[kRvgStages];
    for (int s = 0; s < kRvgStages; ++s) order[s] = s;
    std::stable_sort(order, order + kRvgStages,
                     [](int a, int b) { return g_profile_stage_sums[a] > g_profile_stage_sums[b]; });
    char stages[640] = "", count_text[640] = "", entry[96];
    size_t used = 0;
    for (int s : order) {
        double mean = g_profile_stage_sums[s] / n;
        if (mean < 0.005) continue;
        std::snprintf(entry, sizeof entry, "%s %.2f", rvg_stage_names[s], mean);
        append_entry(stages, sizeof stages, &used, entry);
    }
    used = 0;
    for (int c = 0; c < kRvgCounts; ++c) {
        if (g_profile_count_sums[c] <= 0) continue;
        std::snprintf(entry, sizeof entry, "%s %.0f", rvg_count_names[c], g_profile_count_sums[c] / n);
        append_entry(count_text, sizeof count_text, &used, entry);
    }
    log_printf("rvg cpu profile (ms a frame, mean of %u; the executor %.2f, the kinds both stages'): %s | the submit "
               "thread busy %.2f, the executor's waits for it %.2f | the D3D thread busy %.2f, the waits for it %.2f | "
               "counts a frame: %s",
               unsigned(n), g_profile_frame_ms / n, stages, g_profile_submit[0] / n, g_profile_submit[1] / n,
               g_profile_d3d[0] / n, g_profile_d3d[1] / n, count_text);
    rvg_texture_profile_report(n);
    std::memset(g_profile_stage_sums, 0, sizeof g_profile_stage_sums);
    std::memset(g_profile_count_sums, 0, sizeof g_profile_count_sums);
    g_profile_frame_ms = 0;
    g_profile_submit[0] = g_profile_submit[1] = g_profile_d3d[0] = g_profile_d3d[1] = 0;
    g_profile_frames = 0;
}

// The captured frame's close: its CPU profile and the threads' busy times go into the capture.
void capture_close(const RvgQueueTimes& q) {
    float stage_ms[kRvgStages];
    double ticks = double(rvg_cycle_counter() - g_profile_tsc);
    double frame_ms = double(rvg_os_counter() - g_profile_counter) * 1000.0 / frequency();
    for (int i = 0; i < kRvgStages; ++i) {
        stage_ms[i] = g_frame.profile && ticks > 0 ? float(double(g_totals.stage_ticks[i]) * frame_ms / ticks) : 0.0f;
    }
    rvg_capture_frame_end(stage_ms, rvg_stage_names, g_frame.profile ? kRvgStages : 0, g_totals.counts,
                          rvg_count_names, g_frame.profile ? kRvgCounts : 0, g_frame.profile ? frame_ms : 0,
                          std::max(q.submit_busy, 0.0), std::max(q.d3d_busy, 0.0));
}

void rvg_submit_thread_init() {
    // The submit thread's work counts in the executor's frame totals.
    t_counters = &g_totals;
    rvg_capture_thread_set(1);
}

}  // namespace

bool rvg_profiling() { return g_frame.profile && !rvg_exec_on_d3d_thread(); }

void rvg_profile_mark(int stage) {
    ProfileBlock& b = profile_block();
    if (b.depth >= 0 && b.depth < 32) b.marks[b.depth] = {uint8_t(stage), rvg_cycle_counter(), 0};
    ++b.depth;
}

void rvg_profile_end() {
    ProfileBlock& b = profile_block();
    if (--b.depth < 0) {
        b.depth = 0;
        return;
    }
    if (b.depth >= 32) return;
    const ProfileBlock::Mark& m = b.marks[b.depth];
    uint64_t elapsed = rvg_cycle_counter() - m.start;
    uint64_t own = elapsed > m.children ? elapsed - m.children : 0;
    if (m.stage < kRvgStages) rvg_exec_counters().stage_ticks[m.stage] += own;
    if (b.depth > 0) b.marks[b.depth - 1].children += elapsed;
}

int rvg_profile_frames() {
    static bool logged = false;
    int n = rvg_switches().profile;
    if (n <= 0) return 0;
    if (!logged) log_printf("rvg: KZ8PC_RVG_PROFILE=%d: the executor's CPU profile logged every %d frames", n, n);
    logged = true;
    return n;
}

RvgExecCounters& rvg_exec_counters() { return t_counters ? *t_counters : g_totals; }
void rvg_exec_counters_install(RvgExecCounters* counters) { t_counters = counters; }
const RvgExecCounters& rvg_exec_last_frame() { return g_last; }
const RvgExecFrame& rvg_exec_frame() { return g_frame; }
void rvg_exec_set_observer(RvgExecObserver* observer) { g_observer.store(observer); }

FrameArenaBase::FrameArenaBase() { arenas().push_back(this); }
FrameArenaBase::~FrameArenaBase() {
    auto& list = arenas();
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
}
void rvg_frame_arenas_rewind() {
    for (FrameArenaBase* arena : arenas()) arena->rewind();
}

uint64_t rvg_elapsed_ns(uint64_t start) {
    uint64_t now = rvg_os_counter();
    if (now < start) return 0;
    double ns = double(now - start) * 1e9 / frequency();
    return ns > 4e9 ? 0 : uint64_t(ns);
}

void rvg_exec_regs(const uint8_t* payload) {
    RvgRegsPayload p;
    std::memcpy(&p, payload, sizeof p);
    static constexpr uint8_t kContext1[GS_CONTEXT_SLOTS] = {0x4C, 0x18, 0x4A, 0x4E, 0x40, 0x42, 0x47,
                                                           0x08, 0x16, 0x14, 0x06, 0x34, 0x36};
    static constexpr uint8_t kGeneral[GS_GENERAL_SLOTS] = {0x46, 0x44, 0x45, 0x3D, 0x49, 0x1A, 0x22, 0x3B, 0x1C, 0x3F};
    for (uint32_t mask = p.context_mask; mask; mask &= mask - 1) {
        int b = __builtin_ctz(mask);
        int slot = b & 15;
        if (slot >= GS_CONTEXT_SLOTS || b >= 29) continue;
        uint64_t v = p.context[slot];
        rvg_gs_write(kContext1[slot] + (b >= 16 ? 1u : 0u), uint32_t(v), uint32_t(v >> 32));
    }
    for (uint32_t mask = p.general_mask & 0x3FF; mask; mask &= mask - 1) {
        int g = __builtin_ctz(mask);
        uint64_t v = p.general[g];
        rvg_gs_write(kGeneral[g], uint32_t(v), uint32_t(v >> 32));
    }
}

namespace {

// A whole draw state: taken from the replayed run's record when it holds, else worked out from
// the registers (and saved into the run being recorded).
void run_state(RvgExecDraw& draw) {
    RvgRuns& runs = rvg_runs();
    if (g_run.mode == kRunReplay) {
        const uint8_t* saved = runs.takeState(g_run.command);
        if (saved && draw.stateLoad(saved, g_run.replays)) return;
        if (saved) runs.replayBroken("its targets changed");
        draw.registers();
        return;
    }
    if (g_run.mode != kRunRecord) {
        draw.registers();
        return;
    }
    // While recording, the texture lookups note what they bound for the replays to check.
    rvg_clut_note_enable(true);
    draw.registers();
    rvg_clut_note_enable(false);
    const uint32_t size = draw.stateSize();
    g_run.state.resize(size);
    RvgRunTarget target;
    const char* refused = size ? draw.stateSave(g_run.state.data(), &target) : "a draw without its target";
    if (refused) runs.refuse(refused);
    else runs.noteState(g_run.command, g_run.state.data(), size, target);
}

// A change of texture registers alone: in a replayed run its texture side taken from the record
// while that holds, in a recorded run noted into it.
bool run_texture(RvgExecDraw& draw) {
    RvgRuns& runs = rvg_runs();
    if (g_run.mode == kRunReplay) {
        const uint8_t* saved = runs.takeTexture(g_run.command);
        return saved ? draw.textureLoad(saved) : draw.textureOnly();
    }
    if (g_run.mode != kRunRecord || !runs.recording()) return draw.textureOnly();
    rvg_clut_note_enable(true);
    const bool only = draw.textureOnly();
    rvg_clut_note_enable(false);
    const uint32_t size = draw.textureSize();
    if (size) {
        g_run.texture.resize(size);
        draw.textureSave(g_run.texture.data(), only);
        runs.noteTexture(g_run.command, g_run.texture.data(), size);
    }
    return only;
}

}  // namespace

int rvg_draw_state_prepare() {
    RvgGsFlags& flags = rvg_gs_flags();
    RvgExecDraw& draw = rvg_exec_draw();
    if (flags.state_dirty || !flags.state_valid) {
        if (draw.pending()) draw.flush();
        run_state(draw);
        flags.state_dirty = flags.texture_dirty = false;
        flags.state_valid = true;
        return 1;
    }
    if (!flags.texture_dirty) return 0;
    if (draw.pending()) draw.flush();
    flags.texture_dirty = false;
    if (rvg_switches().texstate && run_texture(draw)) return 2;
    draw.registers();
    return 1;
}

void rvg_draw_init() {
    RvgSwitches& s = rvg_switches();
    rvg_switches_read(&s, RVG_SWITCHES_FIRST);
    rvg_gs_file_reset();
    rvg_exec_device_pipeline();
    rvg_switches_read(&s, RVG_SWITCHES_DATE_RUNS);
    // The debug aids read their settings (and log them) before any frame.
    rvg_skip_list();
    rvg_flicker_enabled();
    rvg_probe_init();
    rvg_stale_log_on();
    rvg_exec_device_threads(rvg_submit_thread_init);
    rvg_switches_read(&s, RVG_SWITCHES_LAST);
}

uint32_t rvg_execute_list(const CommandList& list) { return walk(list, 0); }

void rvg_frame_open() {
    RvgExecFrame& f = g_frame;
    RvgSwitches& s = rvg_switches();
    if (!g_frame_switches_read) {
        rvg_switches_read(&s, RVG_SWITCHES_FRAME_OPEN);
        g_frame_switches_read = true;
    }
    f.clock = double(rvg_os_counter()) / frequency();
    rvg_textures().frameTime = f.clock;
    rvg_movie_update();
    f.profile = perf_overlay_mode() == 3 || rvg_profile_frames() > 0;
    std::memset(&g_totals, 0, sizeof g_totals);
    profile_blocks_clear();
    if (f.profile) {
        g_profile_counter = rvg_os_counter();
        g_profile_tsc = rvg_cycle_counter();
    }
    if (s.mirror_resync) rvg_mirror_resync_all();

    f.anisotropy = s.aniso > 0 ? s.aniso : settings_anisotropic_filtering();
    if (f.anisotropy < 1) f.anisotropy = 1;
    if (f.anisotropy != g_logged_anisotropy) {
        if (f.anisotropy < 2) log_printf("rvg: anisotropic filtering %s%s", "off", "");
        else {
            char level[16];
            std::snprintf(level, sizeof level, "%d", f.anisotropy);
            log_printf("rvg: anisotropic filtering %s%s", level,
                       "x (3D draws' bilinear textures: up to that many taps along the footprint, each weighted by its "
                       "alpha)");
        }
        g_logged_anisotropy = f.anisotropy;
    }

    reset_draw_state();
    f.design_x = f.design_y = 1.0f;
    f.line_width = 1.0f;
    open_trace();
    rvg_gpu_sections_frame_open();
    if (window_take_hotkey(12)) rvg_capture_request();
    rvg_capture_frame_begin(rvg_targets_frame_number());
    // A traced or analysed frame keeps its draws on this thread, in order.
    f.routed = rvg_exec_device_frame_open(!f.traced && !rvg_flicker_enabled() && !rvg_skip_list());
    states_open();
    rvg_frame_arenas_rewind();
    if (RvgExecObserver* observer = g_observer.load()) observer->frameOpen();
}

void rvg_frame_close() {
    RvgExecFrame& f = g_frame;
    RvgSwitches& s = rvg_switches();
    RvgExecDraw& draw = rvg_exec_draw();
    if (draw.pending()) draw.flush();
    if (draw.flareBatchPending()) draw.flareBatchFlush();
    rvg_exec_device_run_pending();
    reset_draw_state();
    draw.frameReset();
    close_trace();
    rvg_gpu_sections_frame_close();

    RvgQueueTimes times;
    rvg_exec_device_frame_close(&times);
    // Every job of the frame is spliced: the records its replays dropped can go.
    rvg_runs().emptyGraveyard();
    f.routed = false;
    states_close();
    if (rvg_capture_active()) capture_close(times);

    if (s.bound_log) bound_log(g_totals);
    if (!g_close_switches_read) {
        rvg_switches_read(&s, RVG_SWITCHES_FRAME_CLOSE);
        g_close_switches_read = true;
    }
    uint64_t frame = rvg_targets_frame_number();
    if (rvg_flicker_enabled()) rvg_flicker_frame_end(frame);
    if (s.stats >= 1 && frame % uint64_t(s.stats) == 0) stats_line(g_totals, frame);
    rvg_env_maps_frame();
    if (frame % 64 == 0) rvg_runs().evict(f.clock);
    if (f.profile) profile_close(g_totals, times);

    g_last = g_totals;
    std::memset(&g_totals, 0, sizeof g_totals);
    if (RvgExecObserver* observer = g_observer.load()) observer->frameClose();
    rvg_textures_frame();
    rvg_models_frame();
    rvg_targets_report();
}
