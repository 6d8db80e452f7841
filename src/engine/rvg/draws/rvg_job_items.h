// A job's state and texture items: while a job of a replayed run is open, a draw state loaded
// from the run's record whose only changes are on its texture side (the texture the replay looked
// up again or took from the record, its flags, TEXA, the mirror view, the topology) is handed to
// whoever builds the job as the record's state with that side, or as the side alone over the
// state item before it, instead of as a copy of the whole state. A state worked out from the
// registers, or changed elsewhere, goes whole. Direct3D side (rvg_job_items_win.cpp).
#pragma once

#include <cstdint>

#include "engine/rvg/exec/rvg_draw_exec.h"

// Executor, at a hand-over of the draw state with these views (`whole`: a new state, not only its
// texture side): true when it went into the open job as an item.
bool rvg_job_state_item(const RvgStateViews& views, bool whole);
// Executor: the next hand-over is a state item (a job begins or ends).
void rvg_job_items_restart();

// Executor: the record's state the draw state was loaded from in the replayed run (its texture
// side then worked out again), or null when it was worked out from the registers. Defined with
// the draw state (rvg_draw_registers_win.cpp), as is the receiving thread's state, written by an
// item (a whole one counted as a new state).
const RvgDrawState* rvg_state_recorded();
RvgSubmitState& rvg_submit_state_receive(bool whole);
