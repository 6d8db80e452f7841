/*
 * Turns draw requests in window, viewport or 3-D coordinates into screen vertices in an array the
 * caller owns, with offsets, colour, depth and attributes from one RvgScreenState. The 2-D
 * builders convert through small helpers; the line builders with a VuContext transform, project
 * and pack instead. Both roads end in vertex() and result(). The array is not bounds-checked, so a
 * caller sizes it from the matching column count, two vertices a column, when a rectangle is to be
 * cut.
 */
#include "game/gl/gl_screen_vertex.h"

#include <cstring>

namespace {

uint64_t result(uint32_t prim, int32_t count) { return uint64_t(uint32_t(count)) << 32 | prim; }

int32_t fix4(float v) { return vu_ftoi(v, 4); }
int32_t fix(float v) { return vu_ftoi(v, 0); }
// While fields are drawn a line is worth 8 units instead of 16. yScale and yShift must stay in
// step: y = 100 gives 1600 or, with fields, 800 through either.
float yScale(const RvgScreenState& s) { return s.fieldDrawing ? 8.0f : 16.0f; }
int yShift(const RvgScreenState& s) { return s.fieldDrawing ? 3 : 4; }

// The textured colour: the caller's red, green and blue with the console alpha.
uint32_t texturedColour(const RvgScreenState& s) { return (s.colour & 0xFFFFFF) | (s.consoleColour & 0xFF000000u); }

// Narrows each value to its field: x and y keep their low 16 bits, u and v 14, and depth splits
// into Z and fog. The memset clears the bytes that no assignment below reaches, so equal input
// gives equal bytes.
RvgPrimVertex vertex(uint32_t x, uint32_t y, uint32_t depth, uint32_t colour, uint32_t u, uint32_t v, bool kick) {
    RvgPrimVertex out;
    std::memset(&out, 0, sizeof out);
    out.x = uint16_t(x);
    out.y = uint16_t(y);
    out.z = depth & 0xFFFFFF;
    out.fog = uint8_t(depth >> 24);
    out.rgba = colour;
    out.u = uint16_t(u & 0x3FFF);
    out.v = uint16_t(v & 0x3FFF);
    out.kick = kick;
    return out;
}

// Window-space integers.
uint32_t windowX(const RvgScreenState& s, int x) { return uint32_t(s.offsetX + x * 16); }
uint32_t windowY(const RvgScreenState& s, int y) { return uint32_t(s.offsetY + (y << yShift(s))); }
// Viewport floats of the textured and array builders.
uint32_t viewX(const RvgScreenState& s, float x) { return uint32_t(s.offsetX + fix(x * 16.0f + float(s.viewX) * 16.0f)); }
// Fields scale y alone; the viewport origin counts 16 units a line in both modes.
uint32_t viewY(const RvgScreenState& s, float y) {
    return uint32_t(s.offsetY + fix(yScale(s) * y + float(s.viewY) * 16.0f));
}

void screenPoint(float* out, const float* clip, const RvgScreenState& s) { vu_screen_point(out, clip, s.screen); }

}  // namespace

// Takes pixels in either order, the higher edge exclusive: 0 to 64 is one column, 0 to 65 two. For
// edges that differ this is the number of rectangles rvg_build_rect_columns writes.
int32_t rvg_column_count_64(int32_t a, int32_t b) {
    int32_t hi = a > b ? a : b, lo = a > b ? b : a;
    return ((hi - 1) >> 6) - (lo >> 6) + 1;
}

// Counts on converted values with the offset included, so a column is 512 units of the final
// coordinates. Edges that convert to the same value give 0, as in rvg_build_tex_rect_strips.
int32_t rvg_column_count_32(const RvgScreenState& s, float x0, float x1) {
    int32_t a = int32_t(viewX(s, x0)), b = int32_t(viewX(s, x1));
    if (a == b) return 0;
    int32_t hi = a > b ? a : b, lo = a > b ? b : a;
    return ((hi - 1) >> 9) - (lo >> 9) + 1;
}

uint64_t rvg_build_rect(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out) {
    out[0] = vertex(windowX(s, x0), windowY(s, y0), s.depth, s.colour, 0, 0, false);
    out[1] = vertex(windowX(s, x1), windowY(s, y1), s.depth, s.colour, 0, 0, true);
    return result((s.attributes & 0xFFE9) | 6, 2);
}

uint64_t rvg_build_rect_columns(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out) {
    int32_t a = (x0 < x1 ? x0 : x1) * 16, b = (x0 < x1 ? x1 : x0) * 16;
    int32_t lo = a / 16, hi = b / 16;
    int32_t boundaries = ((hi - 1) >> 6) - (lo >> 6);
    uint32_t ya = windowY(s, y0), yb = windowY(s, y1);
    int n = 0;
    for (int32_t i = 0; i < boundaries; ++i) {
        // Steps to the next multiple of 1024 units, before the offset is added. For x 10 to 150, a
        // is 160 and there are two boundaries: the cuts fall at 1024 and 2048, and the closing
        // pair runs from 2048 to 2400, six vertices in all.
        int32_t next = (a + 1024) & ~0x3F0;
        out[n++] = vertex(uint32_t(s.offsetX + a), ya, s.depth, s.colour, 0, 0, false);
        out[n++] = vertex(uint32_t(s.offsetX + next), yb, s.depth, s.colour, 0, 0, true);
        a = next;
    }
    out[n++] = vertex(uint32_t(s.offsetX + a), ya, s.depth, s.colour, 0, 0, false);
    out[n++] = vertex(uint32_t(s.offsetX + b), yb, s.depth, s.colour, 0, 0, true);
    return result((s.attributes & 0xFFE9) | 6, n);
}

uint64_t rvg_build_line_2d(const RvgScreenState& s, int x0, int y0, int x1, int y1, RvgPrimVertex* out) {
    auto x = [&](int v) { return uint32_t(s.offsetX + (v + s.viewX) * 16); };
    auto y = [&](int v) { return uint32_t(s.offsetY + (v << yShift(s)) + s.viewY * 16); };
    out[0] = vertex(x(x0), y(y0), s.depth, s.colour, 0, 0, false);
    out[1] = vertex(x(x1), y(y1), s.depth, s.colour, 0, 0, true);
    return result((s.attributes & 0xFFEE) | 1, 2);
}

uint64_t rvg_build_line_2d_f(const RvgScreenState& s, float x0, float y0, float x1, float y1, RvgPrimVertex* out) {
    auto x = [&](float v) { return uint32_t(s.offsetX + s.viewX * 16 + fix4(v)); };
    auto y = [&](float v) { return uint32_t(s.offsetY + s.viewY * 16 + fix(yScale(s) * v)); };
    out[0] = vertex(x(x0), y(y0), s.depth, s.colour, 0, 0, false);
    out[1] = vertex(x(x1), y(y1), s.depth, s.colour, 0, 0, true);
    return result((s.attributes & 0xFFEE) | 1, 2);
}

uint64_t rvg_build_tex_rect(const RvgScreenState& s, int x0, int y0, int x1, int y1, int u0, int v0, int u1, int v1,
                            RvgPrimVertex* out) {
    auto x = [&](int v) { return uint32_t(s.offsetX + (v + s.viewX) * 16); };
    auto y = [&](int v) { return uint32_t(s.offsetY + (v << yShift(s)) + s.viewY * 16); };
    uint32_t colour = texturedColour(s);
    // The added 8 is half a texel, which aims at the texel's centre: u0 = 3 becomes 56, or 3.5
    // texels.
    out[0] = vertex(x(x0), y(y0), s.depth, colour, uint32_t(u0 * 16 + 8), uint32_t(v0 * 16 + 8), false);
    out[1] = vertex(x(x1), y(y1), s.depth, colour, uint32_t(u1 * 16 + 8), uint32_t(v1 * 16 + 8), true);
    return result(s.attributes | 0x916, 2);
}

uint64_t rvg_build_tex_rect_f(const RvgScreenState& s, float x0, float y0, float x1, float y1, float u0, float v0,
                              float u1, float v1, RvgPrimVertex* out) {
    uint32_t colour = texturedColour(s);
    auto t = [](float v) { return uint32_t(fix4(v) + 8); };
    out[0] = vertex(viewX(s, x0), viewY(s, y0), s.depth, colour, t(u0), t(v0), false);
    out[1] = vertex(viewX(s, x1), viewY(s, y1), s.depth, colour, t(u1), t(v1), true);
    return result(s.attributes | 0x916, 2);
}

uint64_t rvg_build_tex_rect_strips(const RvgScreenState& s, float x0, float y0, float x1, float y1, float u0, float v0,
                                   float u1, float v1, RvgPrimVertex* out) {
    uint32_t prim = s.attributes | 0x916;
    int32_t left = int32_t(viewX(s, x0)), right = int32_t(viewX(s, x1));
    uint32_t ya = viewY(s, y0), yb = viewY(s, y1);
    auto t = [](float v) { return fix(v * 16.0f + 8.0f); };
    int32_t ua = t(u0), va = t(v0), ub = t(u1), vb = t(v1);
    // The cuts run from left to right, so reversed edges are swapped together with their u values
    // and a mirrored image stays mirrored. v needs no swap because ya and yb keep their order.
    if (right < left) {
        int32_t k = left;
        left = right;
        right = k;
        k = ua;
        ua = ub;
        ub = k;
    }
    int32_t width = right - left;
    if (width == 0) return result(prim, 0);
    uint32_t colour = texturedColour(s);
    // Works from the whole span, so errors do not build up and both sides of a cut get the same u.
    // The 64-bit product keeps wide spans from overflowing. With left 100, right 1200, ua 8 and ub
    // 1108, x = 516 gives 8 + 416 * 1100 / 1100 = 424.
    auto uAt = [&](int32_t x) { return ua + int32_t(int64_t(x - left) * (ub - ua) / width); };
    int n = 0;
    int32_t x = left;
    int32_t boundaries = ((right - 1) >> 9) - (left >> 9);
    for (int32_t i = 0; i < boundaries; ++i) {
        // The mask clears bits 4 to 8 but keeps the four fraction bits, so a start of 100 is cut
        // at 516 and 1028, not at 512 and 1024.
        int32_t next = (x + 512) & ~0x1F0;
        out[n++] = vertex(uint32_t(x), ya, s.depth, colour, uint32_t(uAt(x)), uint32_t(va), false);
        out[n++] = vertex(uint32_t(next), yb, s.depth, colour, uint32_t(uAt(next)), uint32_t(vb), true);
        x = next;
    }
    out[n++] = vertex(uint32_t(x), ya, s.depth, colour, uint32_t(uAt(x)), uint32_t(va), false);
    out[n++] = vertex(uint32_t(right), yb, s.depth, colour, uint32_t(ub), uint32_t(vb), true);
    return result(prim, n);
}

uint64_t rvg_build_line_3d(const RvgScreenState& s, const VuContext& vu, const float* p, const float* q,
                           RvgPrimVertex* out) {
    uint32_t prim = (s.attributes & 0xFFEE) | 1;
    const float a[4] = {p[0], p[1], p[2], 1.0f}, b[4] = {q[0], q[1], q[2], 1.0f};
    float ca[4], cb[4];
    vu_vector_transform(ca, a, vu.combined);
    vu_vector_transform(cb, b, vu.combined);
    if (vu_clip_segment(ca, cb) != 0) return result(prim, 0);
    const float* ends[2] = {ca, cb};
    for (int i = 0; i < 2; ++i) {
        float sp[4];
        screenPoint(sp, ends[i], s);
        VuPacked v = vu_pack_vertex(sp);
        out[i] = vertex(v.x, v.y, v.depth | uint32_t(v.fog) << 24, s.colour, 0, 0, true);
    }
    return result(prim, 2);
}

uint64_t rvg_build_line_strip(const RvgScreenState& s, const VuContext& vu, const float* points, int n,
                              RvgPrimVertex* out) {
    uint32_t previous = 0;
    for (int i = 0; i < n; ++i) {
        const float p[4] = {points[2 * i], points[2 * i + 1], 0.0f, 1.0f};
        float clip[4], sp[4];
        vu_vector_transform(clip, p, vu.combined);
        uint32_t code = vu_clip_code(clip);
        screenPoint(sp, clip, s);
        // A segment wholly outside one plane: pushing the fog word past bit 15 stops its kick.
        if (i > 0 && (code & previous)) sp[3] = sp[3] + 2048.0f;
        // Keeps the point's own code, untouched by the fog change, for judging the next segment.
        // With codes 1, 1, 2 the second vertex is stopped by the shared bit, while the third
        // shares none with it.
        previous = code;
        VuPacked v = vu_pack_vertex(sp);
        out[i] = vertex(v.x, v.y, v.depth | uint32_t(v.fog) << 24, s.colour, 0, 0, v.beyond == 0);
    }
    return result((s.attributes & 0xFFEF) | 2, n);
}

uint64_t rvg_build_array(const RvgScreenState& s, const float* positions, const float* uvs, const uint32_t* colours,
                         int n, RvgPrimVertex* out) {
    // 0x10 goes in whenever there are uvs; 0x800 only when they come without colours, the case
    // that falls back on texturedColour().
    uint32_t prim = !uvs ? (s.attributes | 0x10D) : (colours ? s.attributes | 0x11D : s.attributes | 0x91D);
    uint32_t fallback = uvs ? texturedColour(s) : s.colour;
    for (int i = 0; i < n; ++i) {
        uint32_t u = 0, v = 0;
        if (uvs) {
            u = uint32_t(fix(uvs[2 * i] * 16.0f + 8.0f));
            v = uint32_t(fix(uvs[2 * i + 1] * 16.0f + 8.0f));
        }
        // The low bits 5 name the GS triangle fan, which has nothing to draw before its third
        // vertex, so kicks begin at i = 2.
        out[i] = vertex(viewX(s, positions[2 * i]), viewY(s, positions[2 * i + 1]), s.depth,
                        colours ? colours[i] : fallback, u, v, i > 1);
    }
    return result(prim, n);
}
