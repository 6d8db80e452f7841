// The portable rules of the draw state the executor makes from the GS registers before a draw:
// the inexact flags it takes, the Direct3D topology, the scissor in a target's native pixels, and
// the once-only notes of GS states Direct3D can only approximate.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs_state.h"

// The decoded state's inexact flags as the draw takes them: with AC = 0 PRMODE is honoured, so
// "PRMODECONT.AC = 0" is no approximation.
uint16_t rvg_draw_inexact(uint16_t inexact, uint64_t prmodecont);

// Direct3D topology codes of a GS primitive type: points a point list; lines and line strips a
// line list, or a triangle list (quads) when the line width is above 1; everything else triangles.
uint32_t rvg_draw_topology(uint32_t prim_type, float line_width);

// The GS scissor (x0, x1, y0, y1 inclusive GS pixels) in native pixels (x1 and y1 exclusive),
// limited to the target; false when the draw is cut away entirely (the caller counts a scissor
// skip): an empty native rectangle, or an inverted GS one.
struct RvgNativeScissor {
    int32_t x0, y0, x1, y1;
};
bool rvg_native_scissor(uint32_t gs_x0, uint32_t gs_x1, uint32_t gs_y0, uint32_t gs_y1, float scale_x, float scale_y,
                        int32_t native_width, int32_t native_height, RvgNativeScissor* out);

// Logs each inexact form once for the process (FIX counts only as above 0x80 or not), and once the
// way DATE draws that write alpha are shown. `alpha` is the ALPHA register's low byte.
void rvg_inexact_note(const GsDrawState& state, uint8_t alpha, bool date_stencil);
