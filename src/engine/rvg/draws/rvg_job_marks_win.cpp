#include "engine/rvg/draws/rvg_job_marks.h"

#include <algorithm>
#include <deque>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/draws/rvg_submit_workers.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/textures/rvg_vram.h"

namespace {

// All on the executor: the open job's marks, those of dispatched jobs in dispatch order, and
// blocks kept for the next jobs.
RvgJobMarks* g_marks_open = nullptr;
std::deque<RvgJobMarks*> g_marks_pending;
std::vector<RvgJobMarks*> g_marks_free;
uint64_t g_marks_serial = 0;

bool marks_draw_into(const RvgJobMarks& m, const NativeTarget* target) {
    return std::find(m.targets.begin(), m.targets.end(), target) != m.targets.end();
}

void marks_apply(RvgJobMarks* m) {
    m->built.wait();
    for (const RvgJobMarks::Rect& r : m->rects) rvg_target_mark_drawn(r.target, r.x0, r.y0, r.x1, r.y1);
    RvgExecCounters& counters = rvg_exec_counters();
    for (int i = 0; i < kRvgCounts; ++i) counters.counts[i] += m->counts[i];
    m->targets.clear();
    m->rects.clear();
    std::fill(std::begin(m->counts), std::end(m->counts), 0u);
    m->built.reset();
    g_marks_free.push_back(m);
}

// The target whose blocks a texture's TEX0 names: the owner of its first block (or, for a Z
// format, the depth target there).
const NativeTarget* texture_target(uint64_t tex0) {
    const uint32_t block = uint32_t(tex0) & 0x3FFF, psm = uint32_t(tex0 >> 20) & 0x3F;
    if (gs_psm_is_depth(psm)) return rvg_target_latest_at(block, true);
    const uint32_t id = rvg_vram().ownerIds[RVG_HALF_RGB][block];
    const VramOwner* o = id ? rvg_vram_owner_find(id) : nullptr;
    return o && o->kind == RVG_OWNER_TARGET ? static_cast<const NativeTarget*>(o->target) : nullptr;
}

}  // namespace

void rvg_job_split_for_texture(uint64_t tex0, const NativeTarget* frame, const NativeTarget* depth) {
    if (!rvg_job_is_open()) return;
    // The owners of the blocks the job's draws write are marked at once: with no target there is
    // nothing of the job's for the look-up to wait for.
    const NativeTarget* t = texture_target(tex0);
    if (!t) return;
    if (t == frame || (depth && t == depth)) {
        rvg_job_split();
        return;
    }
    rvg_job_split_if_drawn(t);
}

void rvg_job_split_if_drawn(const NativeTarget* target) {
    if (target && rvg_job_draws_into(target)) rvg_job_split();
}

RvgJobMarks* rvg_job_marks(NativeTarget* target) {
    if (!g_marks_open) {
        if (g_marks_free.empty()) {
            g_marks_open = new RvgJobMarks;  // kept for the process: blocks go round
        } else {
            g_marks_open = g_marks_free.back();
            g_marks_free.pop_back();
        }
        g_marks_open->serial = ++g_marks_serial;
        rvg_job_after_build(&g_marks_open->built);
    }
    if (target && (g_marks_open->targets.empty() || g_marks_open->targets.back() != target) && !marks_draw_into(*g_marks_open, target))
        g_marks_open->targets.push_back(target);
    return g_marks_open;
}

void rvg_job_marks_dispatched() {
    if (!g_marks_open) return;
    g_marks_pending.push_back(g_marks_open);
    g_marks_open = nullptr;
}

void rvg_job_targets_apply(const NativeTarget* target) {
    if (g_marks_open && (!target || marks_draw_into(*g_marks_open, target))) rvg_job_split();
    if (g_marks_pending.empty()) return;
    // Up to the last job that drew the target, every job's marks in order (a mark made early
    // commutes with the executor's own).
    size_t end = 0;
    for (size_t i = 0; i < g_marks_pending.size(); ++i) {
        if (!target || marks_draw_into(*g_marks_pending[i], target)) end = i + 1;
    }
    for (size_t i = 0; i < end; ++i) {
        marks_apply(g_marks_pending.front());
        g_marks_pending.pop_front();
    }
}
