/*
 * Turns GS vertices into vertices of a pending draw in the target's native pixels and expands
 * lines and sprites into triangles. rvg_vertex_convert comes first; thick lines then become quads.
 * For sprites the alignment works on the two converted vertices before rvg_sprite_vertices builds
 * the six, and the seam step needs those six already in the pending array because it edits their
 * clamps in place. No state is kept here beyond the caller's sprite list.
 */
#include "engine/rvg/exec/rvg_prim_assembly.h"

#include <algorithm>
#include <cmath>

#include "engine/gs/rvg_gs.h"

RvgPendingVertex rvg_vertex_convert(const RvgGsVertex& v, const RvgVertexSpace& space) {
    RvgPendingVertex p{};
    // The offset is subtracted in 32 bits: a vertex left of XYOFFSET lands at a negative place.
    p.x = float(int32_t(v.x) - int32_t(space.ofx)) / 16.0f * space.scale_x + space.centre;
    // With an offset of 1600 and a scale of 2, a coordinate of 1592 gives -8 / 16 * 2 = -1 native
    // pixels, plus the centre offset.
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
    if (length < 0.0001f) {
        dx = 1.0f;
        dy = 0.0f;
    } else {
        dx /= length;
        dy /= length;
    }
    const float h = width / 2.0f;
    const float nx = -dy, ny = dx;
    // Two corners come from each end, so colour and depth follow the line. From (0, 0) to (10, 0)
    // with width 2, a is (-1, 1), b (-1, -1), c (11, 1) and d (11, -1).
    RvgPendingVertex a = first, b = first, c = second, d = second;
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

}  // namespace

void rvg_vertex_project(RvgPendingVertex& v) {
    float q = v.q != 0.0f ? v.q : 1.0f;
    v.s /= q;
    v.t /= q;
    v.q = 1.0f;
}

void rvg_sprite_vertices(RvgPendingVertex first, RvgPendingVertex second, bool stq, RvgPendingVertex out[6]) {
    // Corners mix s and t from different vertices but take q from the second, so each pair has to
    // be divided by its own q beforehand.
    if (stq) {
        rvg_vertex_project(first);
        rvg_vertex_project(second);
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

namespace {

void clamp_span(float first, float last, float* low, float* high) {
    // Coordinates 0.5 to 15.5 give limits 0.5 and 15.5, and min and max make mirrored sprites work
    // alike. A span whose limits would cross, such as 2 to 2, collapses to its lower limit, 2.5.
    float lo = std::floor(std::min(first, last)) + 0.5f;
    float hi = std::ceil(std::max(first, last)) - 0.5f;
    *low = lo;
    *high = hi < lo ? lo : hi;
}

// One direction of the alignment: coordinates c0, c1 over a sprite `span` GS pixels long.
void align_axis(float& c0, float& c1, float span, float centre, float scale, float l, bool from_target, float* low,
                float* high) {
    // A zero span or scale would divide by zero; coordinates and limits are then left as they
    // came.
    if (span == 0.0f || scale == 0.0f) return;
    float step = (c1 - c0) / span;
    if (from_target) clamp_span(c0, c1 - step * l, low, high);
    // With centre 0.5, scale 2 and l 1 the shift is 0.25 - 0.5 = -0.25 of a step.
    float shift = (centre / scale - l / 2.0f) * step;
    c0 += shift;
    c1 += shift;
}

bool near(float a, float b) { return std::fabs(a - b) <= 0.001f; }

// Opens the clamp side of the edge at coordinate `edge` of a sprite whose other edge is at `other`.
void open_side(RvgPendingVertex* six, int axis, float edge, float other) {
    // The lower coordinate of the two edges owns the minimum clamp, so a mirrored sprite opens the
    // side that really meets its neighbour.
    for (int i = 0; i < 6; ++i) {
        if (edge <= other) six[i].clamp[axis] = -kRvgUnclamped;
        else six[i].clamp[axis + 2] = kRvgUnclamped;
    }
}

}  // namespace

void rvg_sprite_align(RvgPendingVertex& a, RvgPendingVertex& b, const RvgGsVertex gs[2], float centre, float scale_x,
                      float scale_y, bool from_target, float design_x, float design_y) {
    float width = (float(gs[1].x) - float(gs[0].x)) / 16.0f;
    float height = (float(gs[1].y) - float(gs[0].y)) / 16.0f;
    float clamp[4] = {-kRvgUnclamped, -kRvgUnclamped, kRvgUnclamped, kRvgUnclamped};
    align_axis(a.s, b.s, width, centre, scale_x, from_target ? 1.0f : design_x, from_target, &clamp[0], &clamp[2]);
    align_axis(a.t, b.t, height, centre, scale_y, from_target ? 1.0f : design_y, from_target, &clamp[1], &clamp[3]);
    for (int i = 0; i < 4; ++i) a.clamp[i] = b.clamp[i] = clamp[i];
}

void rvg_sprite_seams(RvgPendingVertex* pending, std::vector<RvgSpriteRecord>& sprites, uint32_t first,
                      const RvgPendingVertex& a, const RvgPendingVertex& b) {
    RvgSpriteRecord s{first, {a.x, b.x}, {a.y, b.y}, {a.s, b.s}, {a.t, b.t}};
    auto overlap = [](const float p[2], const float q[2]) {
        float low = std::max(std::min(p[0], p[1]), std::min(q[0], q[1]));
        return low < std::min(std::max(p[0], p[1]), std::max(q[0], q[1]));
    };
    for (const RvgSpriteRecord& o : sprites) {
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Vertical edges: the same x, the sprites on either side of it, overlapping rows.
                if (near(s.x[i], o.x[j]) && (s.x[1 - i] - s.x[i]) * (o.x[1 - j] - o.x[j]) < 0 && overlap(s.y, o.y) &&
                    near(s.u[i], o.u[j])) {
                    // Sprites with x 0 to 32 and 32 to 64, and u 0.5 to 32.5 and 32.5 to 64.5,
                    // meet at u 32.5: the left one loses its maximum u limit, the right one its
                    // minimum.
                    open_side(pending + first, 0, s.u[i], s.u[1 - i]);
                    open_side(pending + o.first, 0, o.u[j], o.u[1 - j]);
                }
                if (near(s.y[i], o.y[j]) && (s.y[1 - i] - s.y[i]) * (o.y[1 - j] - o.y[j]) < 0 && overlap(s.x, o.x) &&
                    near(s.v[i], o.v[j])) {
                    open_side(pending + first, 1, s.v[i], s.v[1 - i]);
                    open_side(pending + o.first, 1, o.v[j], o.v[1 - j]);
                }
            }
        }
    }
    // Added after the loop so that the sprite is not compared with itself.
    sprites.push_back(s);
}
