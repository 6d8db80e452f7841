/*
 * Turns GS vertices into the vertices of the pending draw and expands lines and sprites into
 * triangles. Vertices are converted first; the two shape functions then work on positions already
 * in native pixels.
 */
#include "engine/rvg/native/rvg_prim_assembly.h"

#include <cmath>

#include "engine/rvg/native/rvg_gs.h"

RvgPendingVertex rvg_vertex_convert(const RvgGsVertex& v, const RvgVertexSpace& space) {
    RvgPendingVertex p{};
    // The offset is subtracted in 32 bits: a vertex left of XYOFFSET lands at a negative place.
    p.x = float(int32_t(v.x) - int32_t(space.ofx)) / 16.0f * space.scale_x + space.centre;
    // Fixed point has 4 fraction bits: 256 units past the offset are 16 GS pixels, or 32 native
    // pixels at scale 2, plus the centre.
    p.y = float(int32_t(v.y) - int32_t(space.ofy)) / 16.0f * space.scale_y + space.centre;
    p.z = gs_depth_unit(v.z, space.depth_psm);
    switch (space.texturing) {
    case RvgVertexSpace::kNone: p.q = 1.0f; break;
    case RvgVertexSpace::kUv:
        p.q = 1.0f;
        p.s = float(v.u) / 16.0f;
        p.t = float(v.v) / 16.0f;
        break;
    case RvgVertexSpace::kStq:
        p.q = v.q;
        // S and T stay undivided here; q travels with them for the later division.
        p.s = v.s * space.width_factor;
        p.t = v.t * space.height_factor;
        break;
    }
    p.rgba = v.rgba;
    p.fog = float(v.fog);
    p.clamp[0] = p.clamp[1] = -kRvgUnclamped;
    p.clamp[2] = p.clamp[3] = kRvgUnclamped;
    return p;
}

int rvg_line_vertices(const RvgPendingVertex& first, const RvgPendingVertex& second, float width,
                      RvgPendingVertex out[6]) {
    if (width <= 1.0f) {
        out[0] = first;
        out[1] = second;
        return 2;
    }
    float dx = second.x - first.x, dy = second.y - first.y;
    float length = std::sqrt(dx * dx + dy * dy);
    // A direction cannot be normalised at zero length; taking x turns a point into a square.
    if (length < 0.0001f) {
        dx = 1.0f;
        dy = 0.0f;
    } else {
        dx /= length;
        dy /= length;
    }
    const float h = width / 2.0f;
    const float nx = -dy, ny = dx;
    RvgPendingVertex a = first, b = first, c = second, d = second;
    // For width 4 from (0, 0) to (10, 0), h is 2 and the normal (0, 1), so a is (-2, 2), b (-2,
    // -2), c (12, 2) and d (12, -2).
    a.x = first.x - h * dx + h * nx;
    a.y = first.y - h * dy + h * ny;
    b.x = first.x - h * dx - h * nx;
    b.y = first.y - h * dy - h * ny;
    c.x = second.x + h * dx + h * nx;
    c.y = second.y + h * dy + h * ny;
    d.x = second.x + h * dx - h * nx;
    d.y = second.y + h * dy - h * ny;
    out[0] = a;
    out[1] = c;
    out[2] = b;
    out[3] = c;
    out[4] = d;
    out[5] = b;
    return 6;
}

namespace {

void project(RvgPendingVertex& v) {
    float q = v.q != 0.0f ? v.q : 1.0f;
    v.s /= q;
    v.t /= q;
    v.q = 1.0f;
}

}  // namespace

void rvg_sprite_vertices(RvgPendingVertex first, RvgPendingVertex second, bool stq, RvgPendingVertex out[6]) {
    if (stq) {
        // The corners mix s and t from both vertices, whose q may differ, so each is divided by
        // its own q beforehand.
        project(first);
        project(second);
    }
    RvgPendingVertex corners[4];
    for (int i = 0; i < 4; ++i) {
        RvgPendingVertex c = second;
        const RvgPendingVertex& horizontal = (i & 1) ? second : first;
        const RvgPendingVertex& vertical = (i & 2) ? second : first;
        c.x = horizontal.x;
        c.s = horizontal.s;
        c.y = vertical.y;
        c.t = vertical.t;
        corners[i] = c;
    }
    const int order[6] = {0, 1, 2, 1, 3, 2};
    for (int i = 0; i < 6; ++i) out[i] = corners[order[i]];
}
