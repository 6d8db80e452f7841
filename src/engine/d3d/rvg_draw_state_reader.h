// The draw states of the frames the renderer listens to, read from the context at each draw on
// the thread that makes the context's calls: a warm-up frame's make the warm-up's list (the states
// it made the driver compile off screen), a checked frame's are compared with that list. Other
// frames cost one flag test a draw. The marks travel in order with the draws (queued like them).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/d3d/rvg_draw_states.h"

enum RvgDrawStatesMark : uint32_t {
    kRvgStatesWarmUpBegin = 1,  // the list starts again and takes every draw's state
    kRvgStatesWarmUpEnd = 2,
    kRvgStatesCheckBegin = 3,   // every draw's state is checked against the list
    kRvgStatesCheckEnd = 4,
    kRvgStatesWarmUpMore = 5,   // the list goes on taking every draw's state
    kRvgStatesCheckNextFrame = 6,  // a checked frame after the check's first begins
    kRvgStatesSection = 16,  // plus n: the frame's draws from here on are its GPU section n's
};

// At each draw, on the context's thread, with the draw's state bound.
void rvg_draw_states_note();
// After a draw of a warm-up frame that neither tests nor writes depth nor uses the stencil: the
// depth buffer's other choice bound (none for one; one of the target's size for none) and noted,
// for the same draw to be made again; false when there is no such twin to draw. Which of the two
// such a draw has depends on the draws before it, and a driver makes a program for each;
// rvg_draw_states_twin_end binds the draw's own back.
bool rvg_draw_states_twin_begin();
void rvg_draw_states_twin_end();
// Queues the mark behind the calls before it (routed as a D3D-level call).
void rvg_d3d_draw_states_mark(RvgDrawStatesMark mark);

// Read once the calls before them are made (after rvg_d3d_flush).
size_t rvg_draw_states_warm_up_count();
const RvgDrawStateList& rvg_draw_states_warm_up();
const RvgDrawStateCheck& rvg_draw_states_check();
// A state in words for the log: its programs, blend, depth-stencil and rasterizer states, the
// kinds of its textures and targets. Cut at `size`.
void rvg_draw_state_describe(const RvgDrawStateKey& key, char* text, size_t size);
