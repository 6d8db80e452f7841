// The model context the renderer's draw tests record with: an identity matrix, clip space x
// -1..1 across the 64 GS pixels, y 1..-1 down the top 64 rows, z into the depth buffer's range.
#pragma once

#include "engine/rvg/record/rvg_record.h"

inline RvgModelContext screen_context() {
    RvgModelContext c{};
    c.matrix[0] = c.matrix[5] = c.matrix[10] = c.matrix[15] = 1;
    c.screen[0] = 32;
    c.screen[1] = -32;
    c.screen[2] = 2147483392.0f;
    c.screen[4] = 2048 + 32;
    c.screen[5] = 2048 + 32;
    c.screen[6] = 2147483648.0f;
    c.screen[7] = 255;
    c.screen[11] = 1e30f;
    c.draw_mode = 800;
    return c;
}
