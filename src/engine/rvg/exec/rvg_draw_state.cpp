/*
 * Converts GS register values into the flags, topology and scissor a draw uses, and logs the
 * states that can only be approximated. The first three functions compute from their arguments
 * alone. The logging one also keeps a process-wide set of the combinations already reported, so a
 * state that recurs on later draws costs a lookup, not another message.
 */
#include "engine/rvg/exec/rvg_draw_state.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>

#include "engine/rvg/record/rvg_util.h"

namespace {

// Indexed by bit number of the inexact flags, so the order must follow the GS_INEXACT bits; the
// count of 11 also fixes the 0x7FF mask and the loop bound in rvg_inexact_note.
const char* const kInexactNames[11] = {
    "blend form without a fixed-function equivalent",
    "blend FIX > 0x80",
    "blend C = Ad",
    "reserved blend selector",
    "PABE",
    "COLCLAMP off",
    "partial FBMSK bytes",
    "dithering",
    "AA1 antialiasing",
    "PRMODECONT.AC = 0",
    "16-bit frame",
};

std::mutex g_keys_lock;
std::unordered_set<uint32_t>& seen_keys() {
    static std::unordered_set<uint32_t> keys;
    return keys;
}

// ceil(v - 0.0001): an edge that lands a hair past a native pixel does not take that pixel.
int32_t native_edge(double gs, float scale) { return int32_t(std::ceil(gs * double(scale) - 0.0001)); }

int32_t limit(int32_t v, int32_t size) {
    if (v > size) v = size;
    return v < 0 ? 0 : v;
}

}  // namespace

uint16_t rvg_draw_inexact(uint16_t inexact, uint64_t prmodecont) {
    return (prmodecont & 1) ? inexact : uint16_t(inexact & ~GS_INEXACT_PRMODECONT);
}

uint32_t rvg_draw_topology(uint32_t prim_type, float line_width) {
    switch (prim_type & 7) {
    case 0: return 1;
    case 1:
    case 2: return line_width > 1.0f ? 4 : 2;
    default: return 4;
    }
}

bool rvg_native_scissor(uint32_t gs_x0, uint32_t gs_x1, uint32_t gs_y0, uint32_t gs_y1, float scale_x, float scale_y,
                        int32_t native_width, int32_t native_height, RvgNativeScissor* out) {
    out->x0 = limit(native_edge(gs_x0, scale_x), native_width);
    out->y0 = limit(native_edge(gs_y0, scale_y), native_height);
    // The GS edge is inclusive, so one is added before scaling. At scale 1.5, pixels 0..9 end at
    // 15 and a neighbour starting at 10 begins at 15: they meet without gap or overlap.
    out->x1 = limit(native_edge(double(gs_x1) + 1.0, scale_x), native_width);
    out->y1 = limit(native_edge(double(gs_y1) + 1.0, scale_y), native_height);
    // The rectangle is already filled in when this returns false.
    if (gs_x1 < gs_x0 || gs_y1 < gs_y0) return false;
    return out->x0 < out->x1 && out->y0 < out->y1;
}

void rvg_inexact_note(const GsDrawState& state, uint8_t alpha, bool date_stencil) {
    // Comes before the early return below, since a state with no inexact flags can still need this
    // note.
    if (state.date && (state.colour_mask & 8)) {
        rvg_log_once("rvg-date-alpha", "%s",
                     date_stencil ? "rvg: DATE draws that write alpha: the draws after them in their run see those "
                                    "writes (the alpha mirror)"
                                  : "rvg: DATE draws that write alpha: the destination alpha is the one before their "
                                    "run of DATE draws (their own alpha writes are not seen)");
    }
    uint16_t flags = state.inexact & 0x7FF;
    if (!flags) return;
    uint32_t high_fix = state.blend.fix > 128 ? 1 : 0;
    // Flags 0x002, ALPHA 0x44 and FIX 200 give 0x01440002. FBMSK, the frame format and the exact
    // FIX stay out of the key, so the line shows those of the first draw only.
    uint32_t key = high_fix << 24 | uint32_t(alpha) << 16 | flags;
    {
        // The lock covers just the insert; the text is built after its release.
        std::lock_guard<std::mutex> hold(g_keys_lock);
        if (!seen_keys().insert(key).second) return;
    }
    std::string names;
    for (int bit = 0; bit < 11; ++bit) {
        if (!(flags & (1u << bit))) continue;
        if (!names.empty()) names += ", ";
        names += kInexactNames[bit];
    }
    char tag[40];
    std::snprintf(tag, sizeof tag, "rvg-inexact-%04X-%02X-%u", unsigned(flags), unsigned(alpha), unsigned(high_fix));
    rvg_log_once(tag, "rvg: inexact GS state (%s): ALPHA 0x%02X FIX 0x%02X, FRAME psm 0x%02X FBMSK 0x%08X",
                 names.c_str(), unsigned(alpha), unsigned(state.blend.fix), unsigned(state.frame_psm),
                 unsigned(state.fbmsk));
}
