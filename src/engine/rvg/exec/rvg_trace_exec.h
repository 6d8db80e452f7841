// The executor's trace lines, probes and stale-target notes for the draws of the Direct3D path
// (rvg_trace_win.cpp); the texts themselves are rvg_trace.h's.
#pragma once

#include <cstdint>

#include "engine/rvg/exec/rvg_draw_exec.h"

struct NativeTarget;

// The trace line of a GS draw of `count` pending vertices, drawn with the executor's draw state.
void rvg_trace_gs_draw(const RvgDrawState& state, const RvgPendingVertex* vertices, uint32_t count);
// The trace line of a model part of `count` indices (its lighting program, its drawn rectangle in
// native pixels when known, how its depth is made: 2 from w, 0 from clip z, and its batch's mean
// vertex colour when known).
void rvg_trace_part(const RvgDrawState& state, uint32_t count, int32_t program, const RvgRect* rect,
                    int32_t depth_mode, const float* vertex_mean = nullptr);
// The line of a draw the executor's state leaves out, with the registers of the drawing context.
void rvg_trace_skipped(const char* reason, bool textured);
// The probes read back from `target` after a draw of a traced frame (when they are on).
void rvg_probe_read(NativeTarget* target);
// A draw's state names texture target `target` (`program`: a part's lighting program, else -1):
// logged when the stale-target log is on and the target is gone.
void rvg_stale_note(const void* target, const char* label, int32_t program);
