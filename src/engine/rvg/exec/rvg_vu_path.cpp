/*
 * Turns vector-unit draw commands into vertices and triangle-list indices, and works out on the
 * CPU what a draw needs: alpha range, bounds, screen mapping, depth from w and cull mode. The
 * strip and tri16 builders copy arrays out of game memory into the caller's vectors. The extent
 * functions reduce vertices to a box, an alpha range and a largest squared normal, the inputs of
 * the bounds test and of the lighting alpha range. The only state kept between calls is a
 * per-thread memo of alpha ranges.
 */
#include "engine/rvg/exec/rvg_vu_path.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

// A strip command's vertices are the graphics library's: 64 at most a strip, a batch of strips
// no more than its buffer holds.
constexpr int32_t kMostStripVertices = 65536;

// Ties a program's start address to the kind that picks the branch in alpha_range and to a
// specular exponent, which only kinds 2 and 3 use there. Address 130, for example, gives kind 2
// with exponent 8.
struct ProgramKind {
    uint32_t program;
    int kind, exponent;
};
constexpr ProgramKind kPrograms[] = {
    {78, 0, 16},  {87, 2, 4},   {130, 2, 8},  {175, 2, 16}, {222, 3, 4},  {277, 3, 8},  {332, 3, 16}, {389, 1, 16},
    {429, 4, 4},  {481, 4, 8},  {538, 4, 16}, {599, 5, 16}, {663, 6, 16}, {731, 7, 16}, {759, 8, 16},
};

uint32_t vertex_alpha(uint32_t rgba) { return rgba >> 24; }

// A vertex's one position, texture coordinates and colour, the morph set equal to the first.
RvgVuVertex vu_vertex(const float position[3], const float st[2], uint32_t rgba) {
    // Value-initialised, so the normals are zero, and so are the texture coordinates when `st` is
    // null.
    RvgVuVertex v{};
    std::memcpy(v.pos, position, sizeof v.pos);
    std::memcpy(v.pos2, position, sizeof v.pos2);
    if (st) {
        std::memcpy(v.st, st, sizeof v.st);
        std::memcpy(v.st2, st, sizeof v.st2);
    }
    v.rgba = v.rgba2 = rgba;
    return v;
}

// An array the command names: null when the command names none, `missing` when it does not lie
// in the game memory.
const uint8_t* game_array(uint32_t ref, uint64_t bytes, bool* missing) {
    // A zero reference leaves `missing` alone, so a caller can share one flag over several arrays
    // and test it once.
    if (!ref) return nullptr;
    // The size is compared in 64 bits first; the cast would otherwise cut a larger one down to a
    // much smaller range.
    const uint8_t* p = bytes <= 0xFFFFFFFFu ? rvg_game_ptr(ref, uint32_t(bytes)) : nullptr;
    if (!p) *missing = true;
    return p;
}

}  // namespace

bool rvg_vu1_program_kind(uint32_t program, int* kind, int* exponent) {
    for (const ProgramKind& p : kPrograms) {
        if (p.program != program) continue;
        *kind = p.kind;
        *exponent = p.exponent;
        return true;
    }
    *kind = 0;
    *exponent = 16;
    // Both outputs are set even for an unknown address, so a caller may go on with kind 0, which
    // passes the vertex alphas through.
    return false;
}

void rvg_strip_indices(uint32_t first, uint32_t count, std::vector<uint32_t>& out) {
    // Written as `i + 2 < count` because `count - 2` would wrap round for counts of 0 and 1.
    for (uint32_t i = 0; i + 2 < count; ++i) {
        const uint32_t a = first + i;
        // Every second triangle swaps two corners so that all wind the same way, and the strip's
        // newest vertex leads each. With first 10 and count 4 the triangles are 12, 10, 11 and 13,
        // 12, 11.
        if (i % 2 == 0) out.insert(out.end(), {a + 2, a, a + 1});
        else out.insert(out.end(), {a + 2, a + 1, a});
    }
}

// Both positions count because a blend of the two lies on the line between them, which a box round
// both holds.
void rvg_part_bounds_box(const RvgVuVertex* vertices, uint32_t count, float minimum[3], float maximum[3]) {
    for (int k = 0; k < 3; ++k) {
        minimum[k] = 1e30f;
        maximum[k] = -1e30f;
    }
    for (uint32_t i = 0; i < count; ++i) {
        for (const float* p : {vertices[i].pos, vertices[i].pos2}) {
            for (int k = 0; k < 3; ++k) {
                minimum[k] = std::min(minimum[k], p[k]);
                maximum[k] = std::max(maximum[k], p[k]);
            }
        }
    }
}

namespace {

// The alpha range over both colours and the largest squared normal of `count` vertices, the i-th
// `at(i)`.
template <class At>
void vertex_extent(uint32_t count, At at, int32_t* lowest, int32_t* highest, float* normal_square) {
    *normal_square = 0;
    if (count == 0) {
        *lowest = 0;
        *highest = 255;
        return;
    }
    // Starting from 255 and 0 lets the first vertex set both ends. An empty batch has to be
    // answered above, or it would come out as the reversed range 255..0.
    uint32_t low = 255, high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RvgVuVertex& v = at(i);
        for (uint32_t rgba : {v.rgba, v.rgba2}) {
            low = std::min(low, vertex_alpha(rgba));
            high = std::max(high, vertex_alpha(rgba));
        }
        for (const float* n : {v.nrm, v.nrm2})
            *normal_square = std::max(*normal_square, n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    }
    *lowest = int32_t(low);
    *highest = int32_t(high);
}

}  // namespace

void rvg_part_vertex_alpha(const RvgVuVertex* vertices, uint32_t count, int32_t* lowest, int32_t* highest) {
    float normal_square;
    vertex_extent(count, [&](uint32_t i) -> const RvgVuVertex& { return vertices[i]; }, lowest, highest,
                  &normal_square);
}

void rvg_batch_vertex_alpha(const RvgVuVertex* vertices, const uint32_t* indices, uint32_t count, int32_t* lowest,
                            int32_t* highest, float* normal_square) {
    vertex_extent(count, [&](uint32_t i) -> const RvgVuVertex& { return vertices[indices[i]]; }, lowest, highest,
                  normal_square);
}

// Gives what rvg_part_bounds_box and vertex_extent give for the same vertices, but reads each
// vertex once. A change to the rules of either has to be made here too.
void rvg_batch_extent(const RvgVuVertex* vertices, uint32_t count, float box_min[3], float box_max[3],
                      int32_t* lowest, int32_t* highest, float* normal_square) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    uint32_t low = 255, high = 0;
    float longest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const RvgVuVertex& v = vertices[i];
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], std::min(v.pos[k], v.pos2[k]));
            hi[k] = std::max(hi[k], std::max(v.pos[k], v.pos2[k]));
        }
        const uint32_t a = vertex_alpha(v.rgba), b = vertex_alpha(v.rgba2);
        low = std::min(low, std::min(a, b));
        high = std::max(high, std::max(a, b));
        const float n = v.nrm[0] * v.nrm[0] + v.nrm[1] * v.nrm[1] + v.nrm[2] * v.nrm[2];
        const float m = v.nrm2[0] * v.nrm2[0] + v.nrm2[1] * v.nrm2[1] + v.nrm2[2] * v.nrm2[2];
        longest = std::max(longest, std::max(n, m));
    }
    for (int k = 0; k < 3; ++k) {
        box_min[k] = lo[k];
        box_max[k] = hi[k];
    }
    *lowest = count ? int32_t(low) : 0;
    *highest = count ? int32_t(high) : 255;
    *normal_square = longest;
}

void rvg_batch_mean_colour(const RvgVuVertex* vertices, uint32_t first, uint32_t count, float out[4]) {
    // Double sums stay exact: a byte adds at most 255, so even 2^32 vertices stay far below 2^53.
    double sum[4] = {};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rgba = vertices[first + i].rgba;
        for (int c = 0; c < 4; ++c) sum[c] += double((rgba >> (8 * c)) & 0xFF);
    }
    for (int c = 0; c < 4; ++c) out[c] = count ? float(sum[c] / count) : 0.0f;
}

namespace {

// The lighting block's row r, lane c.
float light_value(const uint8_t* block, int r, int c) {
    float v;
    std::memcpy(&v, block + 16 * r + 4 * c, sizeof v);
    return v;
}

// The alpha range of the lights programs: the base row's alpha plus each light's alpha weight
// times its largest factor (the length of the light's direction column over rows `direction`..+2
// times the normal's largest length, raised to the exponent for the specular terms), clamped by
// 0 and the limit row's alpha.
void lights_range(const uint8_t* block, int kind, int exponent, float s, double* low, double* high) {
    struct Term {
        int direction, weight;
        bool specular;
    };
    // Light i uses column i of three direction rows and the alpha of its own weight row. Kind 2
    // makes the last two lights specular, while kind 3 keeps four plain lights and adds four
    // highlights from rows 8 to 14.
    const Term kLights[4] = {{0, 4, false}, {0, 5, false}, {0, 6, kind == 2}, {0, 7, kind == 2}};
    const Term kHighlights[4] = {{8, 11, true}, {8, 12, true}, {8, 13, true}, {8, 14, true}};
    // Kind 3 needs row 8 for highlight directions, so its limit sits in row 15 instead.
    const int limit_row = kind == 3 ? 15 : 8;
    *low = *high = light_value(block, 3, 3);
    for (int set = 0; set < (kind == 3 ? 2 : 1); ++set) {
        for (int i = 0; i < 4; ++i) {
            const Term& t = (set == 0 ? kLights : kHighlights)[i];
            double length = 0;
            for (int r = 0; r < 3; ++r) {
                const double x = light_value(block, t.direction + r, i);
                length += x * x;
            }
            // The dot product of a direction and a normal cannot exceed the product of their
            // lengths, so this is the light's largest factor.
            double factor = std::sqrt(length) * s;
            if (t.specular) factor = std::pow(factor, exponent);
            const double term = light_value(block, t.weight, 3) * factor;
            // The factor is taken to run from 0 to its largest, so a positive weight only raises
            // the high end and a negative one only lowers the low end. With base 64, weight 100
            // and factor 1 the range is 64..164, which a limit of 128 cuts to 64..128.
            if (term > 0) *high += term;
            else *low += term;
        }
    }
    const double limit = light_value(block, limit_row, 3);
    *low = std::min(*low, limit);
    *high = std::min(*high, limit);
}

void alpha_range(int kind, int exponent, const uint8_t* block, int32_t vlow, int32_t vhigh, float value,
                 int32_t* out_low, int32_t* out_high) {
    const float s = value > 0 ? std::sqrt(value) : 0.0f;
    // A kind without a branch below, such as 8, keeps the whole range 0..255.
    double low = 0, high = 255;
    if (kind == 0) {
        low = vlow;
        high = vhigh;
    } else if (kind >= 1 && kind <= 3) {
        lights_range(block, kind, exponent, s, &low, &high);
    } else if (kind == 4) {
        low = high = 128;
    } else if (kind == 5 || kind == 6) {
        const double f1 = light_value(block, 4, 3), f2 = f1 - double(light_value(block, 5, 3)) * s;
        // Extremes of a product of two ranges lie at their corners. With vertex alphas 64..128, a
        // row 4 alpha of 1, a row 5 alpha of 0.5 and s = 1, f2 is 0.5, the products are 64, 32,
        // 128 and 64, and the range is 32..128.
        const double p[4] = {vlow * f1, vlow * f2, vhigh * f1, vhigh * f2};
        low = std::trunc(*std::min_element(p, p + 4));
        high = std::trunc(*std::max_element(p, p + 4));
    } else if (kind == 7) {
        const double scale = light_value(block, 0, 3), add = light_value(block, 2, 3), cap = light_value(block, 1, 3);
        low = std::min(vlow * scale + add, cap);
        high = std::min(vhigh * scale + add, cap);
    }
    // A negative scale in kind 7 turns the two ends round.
    if (low > high) std::swap(low, high);
    if (!(low >= 0)) low = 0;  // NaN included
    // Each end is limited on one side here and on the other as it is stored: -20..-5 ends as 0..0,
    // and 300..400 as 255..255.
    if (!(high <= 255)) high = 255;
    *out_low = int32_t(std::min(std::floor(low), 255.0));
    *out_high = int32_t(std::max(std::ceil(high), 0.0));
}

// One memo slot: the inputs of alpha_range beside its two results. Key -1 marks a slot not yet
// filled; it cannot match, since negative keys return before the lookup.
struct AlphaMemo {
    int32_t key = -1;
    int32_t kind = 0, exponent = 0, low = 0, high = 0;
    float value = 0;
    uint8_t block[256] = {};
    int32_t out_low = 0, out_high = 0;
};
// Thread-local, so no lock is needed, at a cost of about 72 KB for a thread.
thread_local AlphaMemo t_alpha_memo[256];

}  // namespace

void rvg_part_alpha_range(int32_t key, int kind, int exponent, const uint8_t* block, int32_t low, int32_t high,
                          float value, int32_t* out_low, int32_t* out_high) {
    static const uint8_t kNoBlock[256] = {};
    if (!block) block = kNoBlock;
    if (key < 0) return alpha_range(kind, exponent, block, low, high, value, out_low, out_high);
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    // The hash only picks a slot. Inputs that meet in one slot overwrite each other's entry, but
    // cannot take each other's result, because the test below compares every input.
    const uint32_t slot = (((bits >> 7) ^ (uint32_t(key) * uint32_t(-79))) & 0xFFu) ^
                          (((uint32_t(kind & 1) << 4) ^ (uint32_t(high) & 31u)) << 3);
    AlphaMemo& m = t_alpha_memo[slot & 0xFFu];
    // The value is compared by its bits, so a NaN can hit its own entry, and 0 and -0 count as
    // different.
    if (m.key == key && m.kind == kind && m.exponent == exponent && m.low == low && m.high == high &&
        std::memcmp(&m.value, &value, sizeof value) == 0 && std::memcmp(m.block, block, sizeof m.block) == 0) {
        *out_low = m.out_low;
        *out_high = m.out_high;
        return;
    }
    alpha_range(kind, exponent, block, low, high, value, out_low, out_high);
    m.key = key;
    m.kind = kind;
    m.exponent = exponent;
    m.low = low;
    m.high = high;
    m.value = value;
    std::memcpy(m.block, block, sizeof m.block);
    m.out_low = *out_low;
    m.out_high = *out_high;
}

bool rvg_strip_build(const RvgStripPayload& strip, std::vector<RvgVuVertex>& vertices,
                     std::vector<uint32_t>& indices) {
    // Cleared before any test, so a refused command does not leave an earlier draw's triangles in
    // the vectors.
    vertices.clear();
    indices.clear();
    const int32_t n = strip.count;
    if (n < 3 || n > kMostStripVertices || !strip.positions) return false;
    bool missing = false;
    const uint8_t* positions = game_array(strip.positions, uint64_t(n) * 12, &missing);
    const uint8_t* uvs = game_array(strip.uvs, uint64_t(n) * 8, &missing);
    const uint8_t* colours = game_array(strip.colours, uint64_t(n) * 4, &missing);
    // An array that is named but unreadable drops the whole draw. One that is not named falls back
    // to zero texture coordinates or the command's single colour.
    if (missing || !positions) return false;
    vertices.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        float p[3], st[2];
        uint32_t rgba = strip.colour;
        std::memcpy(p, positions + 12 * i, sizeof p);
        if (uvs) std::memcpy(st, uvs + 8 * i, sizeof st);
        if (colours) std::memcpy(&rgba, colours + 4 * i, 4);
        vertices.push_back(vu_vertex(p, uvs ? st : nullptr, rgba));
    }
    uint32_t first = 0, left = uint32_t(n);
    // Strips lie one after another in the arrays. With 10 vertices and lengths 4 and 8, the second
    // is cut to the 6 left, giving 2 + 4 triangles. A length under 3 draws nothing but still moves
    // past its vertices.
    const int32_t lengths = std::clamp(strip.length_count, 0, 64);
    for (int32_t k = 0; k < lengths && left > 0; ++k) {
        const uint32_t length = std::min<uint32_t>(strip.lengths[k], left);
        rvg_strip_indices(first, length, indices);
        first += length;
        left -= length;
    }
    // False here, with the vertices already filled, when no strip had three of them.
    return !indices.empty();
}

bool rvg_tri16_build(const RvgTri16Payload& tri16, std::vector<RvgVuVertex>& vertices,
                     std::vector<uint32_t>& indices) {
    vertices.clear();
    indices.clear();
    // The limit of 21 triangles keeps a command to 63 vertices.
    if (tri16.count < 1 || tri16.count > 21 || !tri16.positions) return false;
    const uint32_t n = 3 * uint32_t(tri16.count);
    bool missing = false;
    const uint8_t* positions = game_array(tri16.positions, uint64_t(n) * 6, &missing);
    const uint8_t* uvs = game_array(tri16.uvs, uint64_t(n) * 4, &missing);
    const uint8_t* colours = game_array(tri16.colours, uint64_t(n) * 4, &missing);
    if (missing || !positions) return false;
    for (uint32_t i = 0; i < n; ++i) {
        int16_t q[3], t[2];
        std::memcpy(q, positions + 6 * i, sizeof q);
        const float p[3] = {float(q[0]), float(q[1]), float(q[2])};
        float st[2];
        if (uvs) {
            std::memcpy(t, uvs + 4 * i, sizeof t);
            // Texture coordinates are fixed point with 12 fraction bits: 4096 becomes 1.0 and
            // -2048 becomes -0.5. Positions are taken as whole numbers, unscaled.
            st[0] = float(t[0]) / 4096.0f;
            st[1] = float(t[1]) / 4096.0f;
        }
        uint32_t rgba = 0x80808080u;
        if (colours) std::memcpy(&rgba, colours + 4 * i, 4);
        vertices.push_back(vu_vertex(p, uvs ? st : nullptr, rgba));
    }
    // The third corner leads, as in rvg_strip_indices, and the winding stays: 2, 0, 1, then 5, 3,
    // 4.
    for (uint32_t i = 0; i < uint32_t(tri16.count); ++i) indices.insert(indices.end(), {3 * i + 2, 3 * i, 3 * i + 1});
    return true;
}

float rvg_depth_scale(uint32_t zbuf_psm) { return gs_depth_unit(1, zbuf_psm); }

int rvg_cull_mode(int32_t draw_mode, float scale_x, float scale_y) {
    // For culling, the modes from 830 repeat those from 800: 810 and 840 both leave 10.
    const int32_t m = draw_mode >= 830 ? draw_mode - 830 : draw_mode - 800;
    int cull = m == 10 ? 1 : m == 20 ? 2 : 0;
    // Scales of the same sign swap front and back: mode 810 gives 1 with scales 2 and -2, but 2
    // with scales 2 and 2. A zero scale swaps nothing.
    if (cull && ((scale_x > 0 && scale_y > 0) || (scale_x < 0 && scale_y < 0))) cull = 3 - cull;
    return cull;
}

RvgMatrixAnalysis rvg_matrix_analysis(const RvgModelContext& context) {
    const float* m = context.matrix;
    RvgMatrixAnalysis a;
    // Points are row vectors, as in rvg_part_bounds_rect, so a column is every fourth element and
    // elements 12 to 15 are the translation.
    const double zc[3] = {m[2], m[6], m[10]}, wc[3] = {m[3], m[7], m[11]};
    double ww = 0, zw = 0, zz = 0;
    for (int r = 0; r < 3; ++r) {
        ww += wc[r] * wc[r];
        zw += zc[r] * wc[r];
        zz += zc[r] * zc[r];
    }
    // Here w does not change with the position, or is NaN, so there is no slope to find.
    if (!(ww > 0)) return a;
    // The least-squares slope of the z column on the w column. With z column (0, 0, 2), w column
    // (0, 0, 1), m[14] = -3 and m[15] = 0, u is 2 and t is -3.
    const double u = zw / ww;
    double residual = 0;
    for (int r = 0; r < 3; ++r) residual += (zc[r] - u * wc[r]) * (zc[r] - u * wc[r]);
    if (!(residual <= 1e-10 * zz)) return a;
    const double t = double(m[14]) - u * double(m[15]);
    // The tolerance is relative to the found value, so a found 0 is matched only by an exact 0.
    auto agrees = [](double given, double found) { return std::fabs(given - found) <= 1e-5 * std::fabs(found); };
    if (context.depth_exact != 0.0f && agrees(context.depth_slope, u) && agrees(context.depth_offset, t)) {
        a.mode = 1;
        a.slope = context.depth_slope;
        a.offset = context.depth_offset;
    } else {
        a.mode = 2;
        a.slope = float(u);
        a.offset = float(t);
    }
    return a;
}

void rvg_screen_mapping(const float screen[16], const RvgTargetSpace& t, float out[4]) {
    const float w = float(t.width > 0 ? t.width : 1), h = float(t.height > 0 ? t.height : 1);
    out[0] = 2.0f * screen[0] * t.scale_x / w;
    // With screen[4] = 2368, ofx = 32768 (2048 pixels), scale_x = 2, centre = 0 and width = 1280
    // this is 2 * 640 / 1280 = 1, the middle of the target's 0..2 range.
    out[1] = 2.0f * ((screen[4] - float(t.ofx) / 16.0f) * t.scale_x + t.centre) / w;
    out[2] = 2.0f * screen[1] * t.scale_y / h;
    out[3] = 2.0f * ((screen[5] - float(t.ofy) / 16.0f) * t.scale_y + t.centre) / h;
}

RvgPartBounds rvg_part_bounds_rect(const RvgModelContext& context, const float mapping[4], int32_t width,
                                   int32_t height, const float* box_min, const float* box_max) {
    RvgPartBounds b;
    if (!box_min || !box_max) {
        b.flags = kRvgClipNoBox;
        return b;
    }
    const float* m = context.matrix;
    float low[2] = {1e30f, 1e30f}, high[2] = {-1e30f, -1e30f};
    for (int i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? box_max[0] : box_min[0], (i & 2) ? box_max[1] : box_min[1],
                            (i & 4) ? box_max[2] : box_min[2]};
        float c[4];
        for (int k = 0; k < 4; ++k) c[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
        // A corner at or behind the eye cannot be divided by w. The rectangle would be too small
        // without it, so this flag also withholds the rectangle below.
        if (!(c[3] > 1e-4f)) {
            b.flags |= kRvgClipBehind;
            continue;
        }
        const float w = c[3], slack = w * 1e-5f;
        // The tests are negated so that a NaN counts as outside. The slack keeps rounding from
        // flagging a corner that lies on a plane.
        if (!(c[2] >= -w - slack)) b.flags |= kRvgClipNear;
        if (!(c[2] <= w + slack)) b.flags |= kRvgClipFar;
        if (!(std::fabs(c[0]) <= w + slack) || !(std::fabs(c[1]) <= w + slack)) b.flags |= kRvgClipXY;
        // The mapping spans 0..2, hence half the size: with mapping 1 and 1, x / w = 0.5 and width
        // 640, x is 1.5 * 320 = 480.
        const float x = (mapping[0] * c[0] / w + mapping[1]) * float(width) / 2.0f;
        const float y = (mapping[2] * c[1] / w + mapping[3]) * float(height) / 2.0f;
        low[0] = std::min(low[0], x);
        low[1] = std::min(low[1], y);
        high[0] = std::max(high[0], x);
        high[1] = std::max(high[1], y);
    }
    b.inside = b.flags == 0;
    // The near, far and side flags still allow a rectangle, which is not clipped to the target. A
    // span of a million pixels or more gives none.
    if (!(b.flags & kRvgClipBehind) && high[0] - low[0] < 1e6f && high[1] - low[1] < 1e6f) {
        b.has_rect = true;
        b.rect = RvgPartRect{int32_t(std::floor(low[0])) - 2, int32_t(std::floor(low[1])) - 2,
                         int32_t(std::ceil(high[0])) + 2, int32_t(std::ceil(high[1])) + 2};
    }
    return b;
}

bool rvg_small_draw_test(int program, bool rect_valid, const RvgPartRect& rect, float scale_x, float scale_y,
                         int32_t threshold) {
    if (threshold <= 0 || (program != 5 && program != 6) || !rect_valid || !(scale_x > 0) || !(scale_y > 0)) {
        return false;
    }
    // A rectangle of 40 by 20 at scale 4 measures 10 by 5: dropped at threshold 12, kept at 10,
    // since the comparison is strict.
    return float(rect.x1 - rect.x0) / scale_x < float(threshold) && float(rect.y1 - rect.y0) / scale_y < float(threshold);
}

int rvg_vu1_clip_count(const RvgPartBounds& b) {
    // These are positions in the executor's counts and must keep in step with them.
    constexpr int kDirect = 19, kBehind = 22, kNear = 23, kFar = 24, kXY = 25, kNoBox = 26;
    if (b.inside) return kDirect;
    if (b.flags & kRvgClipBehind) return kBehind;
    if (b.flags & (kRvgClipNear | kRvgClipFar)) return (b.flags & kRvgClipNear) ? kNear : kFar;
    // The last case also takes bounds that have no flags yet are not marked inside, such as
    // default-made ones.
    return (b.flags & kRvgClipXY) ? kXY : kNoBox;
}
