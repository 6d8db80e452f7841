// The drawn rectangles of a job's walked draws. A replayed run's draw that a submit worker walks
// (its box or its matrix group's tested there, its vertex stage chosen there) makes every mark of
// its writes on the executor at once but its drawn rectangle, which only the worker knows: the
// worker notes it in the job's marks, and the executor makes those marks, in the draws' order,
// before anything reads or starts over a target's drawn rectangle (a target copy, a TEXFLUSH's
// drawn list, a re-make, the target's end) and at the frame's close. A target the open job has
// drawn first closes the job there (the rest of the run goes into a job of its own). A draw's
// rectangle marks commute with the executor's own marks of other draws, so those need no wait.
// Direct3D side (rvg_job_marks_win.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/d3d/rvg_submit_jobs.h"
#include "engine/rvg/exec/rvg_exec.h"

struct NativeTarget;

struct RvgJobMarks {
    struct Rect {
        NativeTarget* target;
        int32_t x0, y0, x1, y1;
    };
    uint64_t serial = 0;                // which job (blocks are used again)
    RvgJobSignal built;                 // the worker finished the job
    std::vector<NativeTarget*> targets;  // the executor's: what the walked draws draw into
    std::vector<Rect> rects;            // the worker's, in draw order
    uint32_t counts[kRvgCounts] = {};   // the worker's counts of its tests
};

// Executor: the open job's marks, `target` noted among those its walked draws draw into.
RvgJobMarks* rvg_job_marks(NativeTarget* target);
// Executor, as the open job is dispatched: its marks wait for its build.
void rvg_job_marks_dispatched();
// Executor: the marks of the jobs whose walked draws drew `target` (every job's when null) made,
// waiting for their builds; the open job closed first when it drew `target`.
void rvg_job_targets_apply(const NativeTarget* target);
// Executor: closes the open job at the current draw; the replayed run's next command opens the
// rest of the run's job (rvg_exec_device_win.cpp). And the number of such splits since the start.
void rvg_job_split();
unsigned rvg_job_splits();
// Executor, before a draw's texture is looked up with a job open: the job closed when the texture
// is the draw's own colour or depth target (`frame`, `depth`) or another target the job drew into,
// so what the job drew is spliced ahead of what reads it. TEX0's block names the target that owns
// it (a Z format names the depth target there); a texture of no target leaves the job open.
void rvg_job_split_for_texture(uint64_t tex0, const NativeTarget* frame, const NativeTarget* depth);
// Executor: the open job closed when its draws drew into `target`.
void rvg_job_split_if_drawn(const NativeTarget* target);
