/*
 * Draws points, lines, sprites and triangles into a colour and a depth buffer in plain CPU code,
 * giving pixels to compare a renderer's output with. The shape methods settle which pixels are
 * covered and with what colour and depth, and hand each to pixel(), which alone touches the
 * buffers. There the order is texture, scissor, scan mask, destination alpha test, alpha test,
 * depth test, depth write, blend and channel mask. Each draw reads what earlier ones left, so
 * draws must come in the order being modelled.
 */
#include "gs_reference.h"

#include <algorithm>
#include <cmath>

namespace {

bool ref_compare(int value, int reference, int function) {
    switch (function) {
    case 0: return false;
    case 1: return true;
    case 2: return value < reference;
    case 3: return value <= reference;
    case 4: return value == reference;
    case 5: return value >= reference;
    case 6: return value > reference;
    default: return value != reference;
    }
}

int ref_channel(uint32_t rgba, int i) { return int((rgba >> (8 * i)) & 0xFF); }

// Edge function of p against a -> b, and whether an edge owns the points on it (top-left rule,
// for a triangle wound so that its inside is positive).
double ref_edge(const RefVertex& a, const RefVertex& b, double x, double y) {
    return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}
bool ref_top_left(const RefVertex& a, const RefVertex& b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    // y grows downwards: with a positive (clockwise on screen) winding a top edge runs to +x
    // with no change in y, and a left edge runs upwards.
    return (dy == 0 && dx > 0) || dy < 0;
}

}  // namespace

void RefFrame::pixel(const RefState& s, int x, int y, uint32_t z, const uint8_t vertex_colour[4]) {
    // Triangle bounds can reach past the frame, so outside points are dropped before a buffer
    // index is formed.
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    uint8_t c[4] = {vertex_colour[0], vertex_colour[1], vertex_colour[2], vertex_colour[3]};
    if (s.texels) {
        // Point sampling; MODULATE is (T x C) >> 7 clamped, DECAL takes T; TCC takes the texel's
        // alpha (times the vertex's for MODULATE) instead of the vertex's.
        int u = std::clamp(x / s_ - s.texDx, 0, s.texWidth - 1), v = std::clamp(y / s_ - s.texDy, 0, s.texHeight - 1);
        // A MINU of -1 leaves the region clamp off; otherwise all four bounds apply, on top of the
        // clamp to the texture.
        if (s.regionClamp[0] >= 0) {
            u = std::clamp(u, s.regionClamp[0], s.regionClamp[2]);
            v = std::clamp(v, s.regionClamp[1], s.regionClamp[3]);
        }
        uint32_t t = (*s.texels)[size_t(v) * s.texWidth + u];
        for (int k = 0; k < 3; ++k) {
            int tk = ref_channel(t, k);
            // 0x80 acts as one: a texel of 200 with a vertex colour of 128 stays 200, while with
            // 255 it gives 398 and is held at 255.
            c[k] = uint8_t(s.tfx == 1 ? tk : std::min(255, tk * vertex_colour[k] >> 7));
        }
        if (s.tcc) c[3] = uint8_t(s.tfx == 1 ? ref_channel(t, 3) : std::min(255, ref_channel(t, 3) * vertex_colour[3] >> 7));
    }
    // The scissor holds whole GS pixels: x0 up to and with x1.
    if (x < s.scissor[0] * s_ || x >= (s.scissor[2] + 1) * s_ || y < s.scissor[1] * s_ || y >= (s.scissor[3] + 1) * s_)
        return;
    // The low bit of SCANMSK names the parity skipped, counted in GS rows: at scale 2 both frame
    // rows of a GS row go together.
    if (s.scanmsk >= 2 && (y / s_) % 2 == s.scanmsk % 2) return;
    size_t i = size_t(y) * w_ + x;
    if (s.date && ((rgba_[i] >> 31) != 0) != s.datm) return;
    bool write_rgb = true, write_a = true, write_z = s.zte && !s.zmsk;
    // Only AFAIL 0 ends the pixel here; the other modes drop some writes, and the depth test below
    // can still reject the rest.
    if (s.ate && !ref_compare(c[3], s.aref, s.atst)) {
        switch (s.afail) {
        case 0: return;
        case 1: write_z = false; break;
        case 2: write_rgb = write_a = false; break;
        default: write_a = write_z = false; break;
        }
    }
    if (s.zte) {
        // ZTST 0 matches none of these, so nothing passes; larger Z is nearer.
        bool pass = s.ztst == 1 || (s.ztst == 2 && z >= z_[i]) || (s.ztst == 3 && z > z_[i]);
        if (!pass) return;
    }
    if (write_z) z_[i] = z;
    uint32_t dst = rgba_[i];
    int out[4] = {c[0], c[1], c[2], c[3]};
    if (s.abe && write_rgb) {
        int coef = s.c == 0 ? c[3] : s.c == 1 ? ref_channel(dst, 3) : s.fix;
        for (int k = 0; k < 3; ++k) {
            auto pick = [&](int sel) { return sel == 0 ? int(c[k]) : sel == 1 ? ref_channel(dst, k) : 0; };
            // The shift comes before D is added. With the default selectors, source 200 over 100
            // at alpha 64 gives (100 * 64 >> 7) + 100 = 150.
            int v = ((pick(s.a) - pick(s.b)) * coef >> 7) + pick(s.d);
            out[k] = std::clamp(v, 0, 255);
        }
        // Set only once the tests have passed, and not reset by a later unblended write.
        blended_[i] = 1;
    }
    uint32_t result = 0;
    for (int k = 0; k < 4; ++k) {
        // A channel is kept only when its whole mask byte is 0xFF: 0xFF000000 preserves alpha and
        // lets RGB through.
        bool keep = (k < 3 ? !write_rgb : !write_a) || ((s.fbmsk >> (8 * k)) & 0xFF) == 0xFF;
        result |= uint32_t(keep ? ref_channel(dst, k) : out[k]) << (8 * k);
    }
    rgba_[i] = result;
}

void RefFrame::sprite(const RefState& s, const RefVertex& v0, const RefVertex& v1) {
    double x0 = std::min(v0.x, v1.x), x1 = std::max(v0.x, v1.x);
    double y0 = std::min(v0.y, v1.y), y1 = std::max(v0.y, v1.y);
    const uint8_t c[4] = {v1.r, v1.g, v1.b, v1.a};
    // The start is included and the end is not, so sprites sharing an edge do not overlap: at
    // scale 1, x from 0.5 to 2.5 covers pixels 1 and 2.
    for (int y = int(std::ceil(y0 * s_)); y < y1 * s_; ++y)
        for (int x = int(std::ceil(x0 * s_)); x < x1 * s_; ++x) pixel(s, x, y, v1.z, c);
}

void RefFrame::triangle(const RefState& s, const RefVertex& p0, const RefVertex& p1, const RefVertex& p2) {
    RefVertex v[3] = {p0, p1, p2};
    // Swapping two corners makes the area positive, which both the inside test and the top-left
    // rule rely on.
    if (ref_edge(v[0], v[1], v[2].x, v[2].y) < 0) std::swap(v[1], v[2]);
    double area = ref_edge(v[0], v[1], v[2].x, v[2].y);
    if (area == 0) return;
    int x0 = int(std::floor(std::min({v[0].x, v[1].x, v[2].x}) * s_));
    int x1 = int(std::ceil(std::max({v[0].x, v[1].x, v[2].x}) * s_));
    int y0 = int(std::floor(std::min({v[0].y, v[1].y, v[2].y}) * s_));
    int y1 = int(std::ceil(std::max({v[0].y, v[1].y, v[2].y}) * s_));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            const double gx = double(x) / s_, gy = double(y) / s_;
            // e[k] belongs to the edge opposite v[k], and the three add up to the area, so e[k] /
            // area is the weight of v[k].
            double e[3] = {ref_edge(v[1], v[2], gx, gy), ref_edge(v[2], v[0], gx, gy), ref_edge(v[0], v[1], gx, gy)};
            const RefVertex* from[3] = {&v[1], &v[2], &v[0]};
            const RefVertex* to[3] = {&v[2], &v[0], &v[1]};
            bool inside = true;
            for (int k = 0; k < 3 && inside; ++k)
                inside = e[k] > 0 || (e[k] == 0 && ref_top_left(*from[k], *to[k]));
            if (!inside) continue;
            uint8_t c[4];
            const uint8_t* ch[3] = {&v[0].r, &v[1].r, &v[2].r};
            for (int k = 0; k < 4; ++k) {
                if (!s.gouraud) {
                    // Taken from p2 and not v[2], since the swap above may have moved it.
                    c[k] = (&p2.r)[k];  // the vertex that completed the triangle
                    continue;
                }
                double value = (e[0] * ch[0][k] + e[1] * ch[1][k] + e[2] * ch[2][k]) / area;
                // Truncated, allowing the 0.001 of interpolation error the renderer allows.
                c[k] = uint8_t(std::floor(value + 0.001));
            }
            pixel(s, x, y, p2.z, c);
        }
    }
}

void RefFrame::thickLine(const RefState& s, const RefVertex& v0, const RefVertex& v1, double width) {
    // Only axis-aligned lines are modelled: the quad is a rectangle.
    double h = width / 2;
    RefVertex a = v0, b = v1;
    // a and b become opposite corners, while b keeps the colour and Z of v1 that sprite() reads.
    a.x = std::min(v0.x, v1.x) - h;
    a.y = std::min(v0.y, v1.y) - h;
    b.x = std::max(v0.x, v1.x) + h;
    b.y = std::max(v0.y, v1.y) + h;
    RefState flat = s;
    flat.gouraud = false;
    sprite(flat, a, b);
}

void RefFrame::point(const RefState& s, const RefVertex& v) {
    const uint8_t c[4] = {v.r, v.g, v.b, v.a};
    pixel(s, int(std::lround(v.x)), int(std::lround(v.y)), v.z, c);
}

void RefFrame::thinLine(const RefState& s, const RefVertex& v0, const RefVertex& v1) {
    int x0 = int(std::lround(v0.x)), y0 = int(std::lround(v0.y));
    int x1 = int(std::lround(v1.x)), y1 = int(std::lround(v1.y));
    int dx = (x1 > x0) - (x1 < x0), dy = (y1 > y0) - (y1 < y0);
    const uint8_t c[4] = {v1.r, v1.g, v1.b, v1.a};
    // The loop stops only on exactly reaching the end point, so the line must be horizontal,
    // vertical or a true diagonal. From (2,3) to (5,3) it draws x 2, 3 and 4; equal end points
    // draw nothing.
    for (int x = x0, y = y0; x != x1 || y != y1; x += dx, y += dy) pixel(s, x, y, v1.z, c);
}
