// The executor's spine: its set-up, the walk of a recorded frame's list with a handler for each
// command kind, the frame's open and close (per-frame resets, the Trace hotkey, statistics, the
// CPU profile, the stores' upkeep), the per-frame counters and arenas. Executor thread (or the
// game thread for a frame executed at the kick).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"

// The CPU profile's stages and counts, in the order they are reported.
constexpr int kRvgStages = 20;
constexpr int kRvgCounts = 64;
extern const char* const rvg_stage_names[kRvgStages];
extern const char* const rvg_count_names[kRvgCounts];
enum : int {
    RVG_STAGE_OTHER = 0,
    RVG_STAGE_GS_STREAM = 1,
    RVG_STAGE_MODELS = 2,
    RVG_STAGE_UPLOADS = 4,
    RVG_STAGE_MESH_CHECK = 13,
    RVG_STAGE_TARGET_SET = 17
};
enum : int {
    RVG_COUNT_GS_CMDS = 5,
    RVG_COUNT_UPLOADS = 6,
    RVG_COUNT_CLUTS = 10,
    RVG_COUNT_CLUT_MISS = 11,
    RVG_COUNT_COMPOSES = 12,
    RVG_COUNT_CLUT_SLOW = 15,
    RVG_COUNT_PAL_MISS = 18,
    RVG_COUNT_RUNS_HIT = 38,
    RVG_COUNT_RUNS_MISS = 39,
    RVG_COUNT_RUN_PARTS = 40,
    RVG_COUNT_RUN_WALKED = 57
};

// One thread's counters for the frame; summed into the frame's totals at its close.
struct RvgExecCounters {
    uint32_t kinds[32];
    uint32_t counts[kRvgCounts];
    uint64_t stage_ticks[kRvgStages];
    // The statistics line's figures, counted where each thing happens.
    uint32_t flare_batches, draws, verts;
    uint32_t skip_nopass, skip_target, skip_scissor, skip_tex, skip_reflections;
    uint32_t copies_whole, copies_partial, copies_date, copies_cad, copies_tex, copies_z;
    uint32_t mirror_passes, mirror_folded, mirror_tex_alpha, mirror_vertex_alpha, mirror_both, mirror_neither;
    uint32_t mirror_syncs;
    uint32_t mirror_drops;  // mirrors let go rather than drawn with a large mirror pass
    uint32_t runs_replayed, runs_tex_records, runs_tex_looked, runs_resolved, runs_not_kept, runs_kept;
    uint32_t runs_cluts_deferred_left;  // replayed palette loads a later load made needless
    // The bound log's five: alpha writes above 0x80; C = Ad draws into a target bounded within
    // 0x80 with DATE and without; into one not so bounded with DATE and without.
    uint32_t bound[5];
    // Part draws that did not join an open merged draw, by their reason: 1 no mergeable open draw
    // (merging off, a traced frame), 2 another draw state, 3 another vertex stage or cull mode,
    // 4 other buffers, 5 indices that do not follow the open draw's, 7 another instance record,
    // 8 other pixel constants, 10 another texture, 12 other vertex constants.
    uint32_t not_merged[13];
};
// The calling thread's record: the frame's totals unless the thread installed its own.
RvgExecCounters& rvg_exec_counters();
void rvg_exec_counters_install(RvgExecCounters* counters);
// The last closed frame's totals.
const RvgExecCounters& rvg_exec_last_frame();

// The CPU profile's nested marks on the calling thread: each mark's own time (less the marks
// opened inside it) goes to its stage in the thread's counters. Up to 32 marks nest; deeper
// ones are only counted off. `rvg_profiling` tells whether the frame is profiled and this thread
// is not the D3D thread, the condition for opening a mark.
bool rvg_profiling();
void rvg_profile_mark(int stage);
void rvg_profile_end();
// KZ8PC_RVG_PROFILE (read once).
int rvg_profile_frames();

// A bump allocator of per-frame records of one kind, rewound (never freed) at each frame's open.
class FrameArenaBase {
public:
    FrameArenaBase();
    virtual ~FrameArenaBase();
    virtual void rewind() = 0;
};

template <class T>
class FrameArena : public FrameArenaBase {
public:
    // n consecutive records, constructed with their defaults.
    T* alloc(size_t n) {
        if (chunk_ < chunks_.size() && used_ + n <= chunks_[chunk_].size()) return take(n);
        if (chunk_ + 1 < chunks_.size() && n <= chunks_[chunk_ + 1].size()) {
            ++chunk_;
            used_ = 0;
            return take(n);
        }
        chunks_.emplace_back(n > 4096 ? n : 4096);
        chunk_ = chunks_.size() - 1;
        used_ = 0;
        return take(n);
    }
    void rewind() override {
        chunk_ = 0;
        used_ = 0;
    }
    size_t chunks() const { return chunks_.size(); }

private:
    T* take(size_t n) {
        T* p = chunks_[chunk_].data() + used_;
        for (size_t i = 0; i < n; ++i) p[i] = T();
        used_ += n;
        return p;
    }
    std::vector<std::vector<T>> chunks_;
    size_t chunk_ = 0, used_ = 0;
};
void rvg_frame_arenas_rewind();

void rvg_exec_regs(const uint8_t* payload);
// 0 nothing changed, 1 the whole draw state worked out again, 2 only its texture side.
int rvg_draw_state_prepare();
// Nanoseconds since a performance-counter value; 0 for a negative interval or one above 4 s.
uint64_t rvg_elapsed_ns(uint64_t start);

// The executor's per-frame values the draw side reads.
struct RvgExecFrame {
    float design_x = 1.0f, design_y = 1.0f;
    float line_width = 1.0f;
    bool profile = false;
    bool traced = false;
    bool routed = false;
    bool warm_up = false;  // the first frame of a warm-up: every part through both vertex stages
    double clock = 0.0;  // the frame's start in seconds
    int anisotropy = 1;
};
const RvgExecFrame& rvg_exec_frame();

// Test hook: sees each frame's open and close and each command walked (sub-lists in place, at
// their depth), on the thread that executes the frame.
class RvgExecObserver {
public:
    virtual ~RvgExecObserver() = default;
    virtual void frameOpen() {}
    virtual void command(const RvgCommand&, int depth) = 0;
    virtual void frameClose() {}
};
void rvg_exec_set_observer(RvgExecObserver* observer);
