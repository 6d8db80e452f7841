/*
 * Works out, as plain arithmetic on the arguments, how a GS draw is to be drawn: the rectangle its
 * vertices reach, whether a clear can replace it, its flags word, and what it does to the target's
 * alpha and to the stencil mirror of alpha bit 7. No state is kept between calls, so the order of
 * calls matters only where one result feeds another. The alpha side forms such a chain: a
 * texture's alpha range and the vertices' range give the range a pass writes, FBA raises it, and
 * that range then drives the mirror record, the target's alpha bound and the log lines.
 */
#include "engine/rvg/exec/rvg_draw_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

int32_t alpha_of(uint32_t rgba) { return int32_t(rgba >> 24); }

// A sprite's native rectangle: the pixels whose centres it covers.
RvgRect sprite_rect(const RvgPendingVertex* v, int32_t width, int32_t height) {
    // The limits are taken over all six vertices, so a sprite given right to left or bottom to top
    // yields the same rectangle.
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (int i = 1; i < 6; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    auto edge = [](float e, int32_t size) {
        // This finds the first pixel whose centre is at or past the edge: 10.5 gives 10 and 10.6
        // gives 11. The same rounding serves both sides, with the right and bottom exclusive, so
        // sprites sharing an edge meet without a gap or an overlap.
        int32_t p = int32_t(std::ceil(double(e) - 0.5));
        return std::clamp(p, 0, size);
    };
    return RvgRect{edge(x0, width), edge(y0, height), edge(x1, width), edge(y1, height)};
}

// True when the mask protects or frees whole channels: 0xFF000000 passes, 0x00C00000 does not, as
// a clear cannot keep single bits of a byte.
bool whole_bytes(uint32_t mask) {
    for (int i = 0; i < 4; ++i) {
        uint32_t b = (mask >> (8 * i)) & 0xFF;
        if (b != 0 && b != 0xFF) return false;
    }
    return true;
}

}  // namespace

RvgRect rvg_vertex_rect(const RvgPendingVertex* v, uint32_t count) {
    if (!count) return RvgRect{0, 0, 0, 0};
    float x0 = v[0].x, x1 = v[0].x, y0 = v[0].y, y1 = v[0].y;
    for (uint32_t i = 1; i < count; ++i) {
        x0 = std::min(x0, v[i].x);
        x1 = std::max(x1, v[i].x);
        y0 = std::min(y0, v[i].y);
        y1 = std::max(y1, v[i].y);
    }
    // The margin of two pixels makes this a generous bound, not the exact coverage: x from 10.25
    // to 20.5 gives 8 to 23. It is not clamped, so it may start below 0 or end past the target.
    return RvgRect{int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x1)) + 2,
                   int32_t(std::ceil(y1)) + 2};
}

RvgVertexMeasure rvg_vertex_measure(const RvgPendingVertex* v, uint32_t count) {
    RvgVertexMeasure m{rvg_vertex_rect(v, count), 0, 0, true, true};
    // With no vertices the alphas stay 0 and both flat marks stay true, so the count must be
    // looked at before the marks mean anything.
    if (!count) return m;
    m.alpha_min = m.alpha_max = alpha_of(v[0].rgba);
    for (uint32_t i = 1; i < count; ++i) {
        int32_t a = alpha_of(v[i].rgba);
        m.alpha_min = std::min(m.alpha_min, a);
        m.alpha_max = std::max(m.alpha_max, a);
        // The whole word is compared, so a difference in alpha alone also makes the colour not
        // flat.
        if (v[i].rgba != v[0].rgba) m.flat_colour = false;
        if (v[i].z != v[0].z) m.flat_depth = false;
    }
    return m;
}

// Proves that sprites together cover the whole target, by cutting it along their edges into a grid
// and finding a sprite around each cell. A false result may also mean that the question was not
// tried, as with more than 32 sprites.
bool rvg_covering_sprites(const RvgPendingVertex* v, uint32_t count, const RvgCoverTarget& t) {
    if ((t.prim_type & 7) != 6 || !t.has_target || t.depth_as_frame || t.samples > 1) return false;
    // The limit of 32 sprites is what the arrays below hold: two target edges plus two per sprite
    // make 66. Raise them together.
    if (count == 0 || count % 6 != 0 || count / 6 > 32) return false;
    if (t.width <= 0 || t.height <= 0) return false;
    // The scissor must leave the whole target open, or covering sprites would still miss pixels.
    if (t.scissor[0] >= 1 || t.scissor[1] >= 1 || t.scissor[2] < t.width || t.scissor[3] < t.height) return false;
    const uint32_t n = count / 6;
    RvgRect rects[32];
    int32_t xs[66], ys[66];
    int nx = 0, ny = 0;
    xs[nx++] = 0;
    xs[nx++] = t.width;
    ys[ny++] = 0;
    ys[ny++] = t.height;
    for (uint32_t i = 0; i < n; ++i) {
        rects[i] = sprite_rect(v + 6 * i, t.width, t.height);
        xs[nx++] = rects[i].x0;
        xs[nx++] = rects[i].x1;
        ys[ny++] = rects[i].y0;
        ys[ny++] = rects[i].y1;
    }
    // Sorted and unique edges make neighbouring entries the sides of a cell. Sprites 0..320 and
    // 320..640 on a target 640 wide give 0, 320, 640, thus two columns.
    std::sort(xs, xs + nx);
    std::sort(ys, ys + ny);
    nx = int(std::unique(xs, xs + nx) - xs);
    ny = int(std::unique(ys, ys + ny) - ys);
    // Every cell of the grid the edges make must lie inside some sprite.
    for (int cy = 0; cy + 1 < ny; ++cy) {
        for (int cx = 0; cx + 1 < nx; ++cx) {
            bool inside = false;
            for (uint32_t i = 0; i < n && !inside; ++i) {
                const RvgRect& r = rects[i];
                // No sprite edge runs through a cell, since the edges made the grid, so a cell
                // lies wholly inside a sprite or wholly outside it. A sprite clamped to nothing
                // contains no cell.
                inside = r.x0 <= xs[cx] && xs[cx + 1] <= r.x1 && r.y0 <= ys[cy] && ys[cy + 1] <= r.y1;
            }
            if (!inside) return false;
        }
    }
    return true;
}

bool rvg_flat_alpha_write(const GsDrawState& s, bool covers, bool depth_tested, bool textured, int32_t alpha_min,
                          int32_t alpha_max) {
    // The result holds only if no test can leave a pixel out and no mask can keep an old alpha
    // bit; otherwise the target would not end up with one alpha throughout.
    const uint8_t mask = s.pass1_colour_mask & s.colour_mask;
    return covers && s.passes == 1 && !s.pass1_alpha_test && !s.date && !depth_tested && s.scanmsk < 2 &&
           !textured && alpha_min == alpha_max && (s.fbmsk >> 24) == 0 && (mask & 8);
}

// Decides whether clears can stand for a covering draw. The first obstacle found becomes the
// reason. The colour conditions count only when a channel is written, so a textured draw that
// writes depth alone can still qualify.
RvgClearDecision rvg_fast_clear_decide(const RvgClearInput& in) {
    RvgClearDecision d{};
    const uint8_t mask = in.colour_mask & 15;
    const char* reason = nullptr;
    // These are the fog bit, the three colour mode bits and the cad_mode 2 bit as rvg_state_flags
    // places them; the two must be changed together.
    constexpr uint32_t kColourWork = (1u << 4) | (7u << 14) | (1u << 22);
    if (!in.switch_on) reason = "drawn: KZ8PC_RVG_FAST_CLEAR=0";
    else if (in.traced) reason = "drawn: a traced frame";
    else if (in.passes != 1) reason = "drawn: two passes";
    else if (in.alpha_test) reason = "drawn: the alpha test";
    else if (in.date) reason = "drawn: DATE";
    else if (in.scan_mask) reason = "drawn: a scan mask";
    // Pixels that fail the depth test keep what they hold: no clear can stand for that.
    else if (in.depth_tested) reason = "drawn: the depth tested";
    else if (mask && (in.textured || in.blended || (in.flags & kColourWork) || in.frame_psm != 0 || !in.flat_colour))
        reason = "drawn: the colour (textured, blended, fogged, scaled or not flat)";
    else if (!whole_bytes(in.fbmsk)) reason = "drawn: FBMSK within a byte";
    if (reason) {
        d.reason = reason;
        return d;
    }

    uint8_t flags = 0;
    int32_t a = alpha_of(in.rgba);
    // FBA sets bit 7 of what is written, so a vertex alpha of 0x20 reaches the target as 0xA0. The
    // comparisons and the stencil value below need that final alpha.
    if (in.fba) a |= 0x80;
    if ((mask & 7) == 7) {
        // A colour clear writes alpha too. When the draw keeps alpha, the clear must write back
        // the value the target already holds, which works only if one alpha is known for all of
        // it; a negative value means unknown.
        int32_t clear_alpha = (mask & 8) ? a : in.known_alpha;
        if (clear_alpha < 0) {
            reason = "drawn: RGB with the target's alpha unknown";
        } else {
            flags |= kRvgClearColour;
            d.colour[0] = float(in.rgba & 0xFF) / 255.0f;
            d.colour[1] = float((in.rgba >> 8) & 0xFF) / 255.0f;
            d.colour[2] = float((in.rgba >> 16) & 0xFF) / 255.0f;
            d.colour[3] = float(clear_alpha) / 255.0f;
        }
    } else if (mask == 8) {
        // Writing the alpha the target already has changes nothing, so this case passes without a
        // colour clear.
        if (a != in.known_alpha) reason = "drawn: a new alpha over the target (an alpha-only clear)";
    } else if (mask) {
        reason = "drawn: a subset of the channels";
    }
    if (in.writes_depth) {
        if (in.flat_depth && !in.depth_tested) {
            flags |= kRvgClearDepth;
            d.depth = in.z;
        } else if (!reason) {
            reason = in.flat_depth ? "drawn: the depth tested" : "drawn: the depth varies";
        }
    }
    // The colour or depth may already be filled in here, but d.flags has not been assigned, so a
    // refused draw must not be read by those values.
    if (reason) {
        d.reason = reason;
        return d;
    }
    if (in.mirror && (mask & 8)) {
        flags |= kRvgClearMirror;
        // Stencil bit 1 mirrors alpha bit 7: 0x7F gives 0 and 0x80 gives 2.
        d.stencil = a < 0x80 ? 0 : 2;
    }
    // A draw that needs no clear gets a flag of its own, which tells it apart from a refused one.
    d.flags = flags ? flags : uint8_t(kRvgClearNothing);
    return d;
}

uint32_t rvg_state_flags(const GsDrawState& s, uint32_t texture_flags, bool date_copy) {
    uint32_t f = texture_flags;
    if (s.fog) f |= 1u << 4;
    f |= uint32_t(s.blend.colour_mode & 7) << 14;
    if (s.blend.c == 2) f |= 1u << 17;
    if (s.scanmsk >= 2) f |= uint32_t(s.scanmsk & 3) << 18;
    if (s.fba) f |= 1u << 9;
    if (s.blend.cad_mode == 2) f |= 1u << 22;
    // The destination alpha test enters the flags word only when it is done against a copy of the
    // target; DATM has no meaning there otherwise.
    if (date_copy && s.date) {
        f |= 1u << 20;
        if (s.datm) f |= 1u << 21;
    }
    return f;
}

uint32_t rvg_pass_flags(uint32_t flags, const GsDrawState& s, int pass) {
    // The fields are emptied first, so a word already made for one pass can be passed in for the
    // other. Function 5 in a gated first pass gives 5 << 6 \| 1 << 10, or 0x540.
    flags &= ~((7u << 6) | (3u << 10));
    uint32_t gate = 0;
    if (pass == 0 && s.pass1_alpha_test) gate = 1;
    else if (pass == 1 && s.pass2_kind == 2) gate = 2;
    if (gate) flags |= uint32_t(s.alpha_function & 7) << 6 | gate << 10;
    return flags;
}

RvgAdForm rvg_ad_form(const GsDrawState& s, bool depth_as_frame, uint8_t pass_mask, bool pass_writes_depth,
                      bool instances_switch, uint8_t record_mode, bool pair_switch) {
    if (depth_as_frame || s.blend.cad_mode != 1 || !(pass_mask & 7)) return kRvgAdNone;
    // A pass that writes depth would test its second half against its first half's depth. The two
    // instances each add half of Cs x Ad to the target, which only a blend that keeps the
    // destination (D = Cd) sums; with D = 0 the second would replace the first.
    if (instances_switch && !pass_writes_depth && s.blend.destination == GS_FACTOR_ONE &&
        (record_mode != 3 || pair_switch))
        return kRvgAdInstances;
    // Mode 3 changes the very stencil bit it tests, so drawing the same sub-pass twice would make
    // the second half fail where the first had passed.
    return record_mode == 3 ? kRvgAdPair : kRvgAdTwice;
}

uint8_t rvg_pass_stencil_mode(RvgAdForm form, uint8_t record_mode, int sub) {
    if (form == kRvgAdInstances && record_mode == 3) return 6;
    // The first half tests the bit and leaves it alone; the second tests it again and changes it.
    // Swapping them would lose the second half.
    if (form == kRvgAdPair && record_mode == 3) return sub == 0 ? 2 : 3;
    return record_mode;
}

bool rvg_mirror_logged(const RvgMirrorPass& in) {
    // Nothing to log when bit 7 cannot be written, when no pixel is written, or when FBA fixes the
    // bit at 1.
    if (!(in.write_mask & 8) || (in.fbmsk >> 31) || !in.range.written || in.fba) return false;
    return in.all || rvg_range_varies(in.range);
}

// Chooses how the draw's own stencil operation keeps the mirror right, and whether a further pass
// must finish the work. Alphas 0x40..0x90 fall on both sides of 0x80, so one stencil operation
// cannot serve every pixel and `pass` is set.
RvgMirrorRecord rvg_mirror_decide(const RvgMirrorPass& in, uint8_t reason) {
    RvgMirrorRecord r{};
    r.depth_function = in.depth_function;
    r.depth_test = in.depth_test ? 1 : 0;
    if (in.date) {
        r.mode = 2;
        r.bit = in.datm ? 1 : 0;
    }
    // With bit 7 left as it is the mirror needs no update, but a DATE draw still returns its
    // stencil test.
    if (!(in.write_mask & 8) || (in.fbmsk >> 31) || !in.range.written) return r;
    const bool one = in.fba || !rvg_range_varies(in.range);
    const uint8_t bit = in.fba || in.range.high >= 0x80 ? 1 : 0;
    if (rvg_mirror_logged(in)) r.reason = reason;
    if (in.date) {
        if (one) {
            // All pixels that pass hold the tested bit. With DATM 1 and alphas 0x20..0x60 the new
            // bit is 0, so mode 3 changes it; with 0x90..0xA0 it is already right and mode 2
            // suffices.
            r.mode = bit != r.bit ? 3 : 2;
        } else {
            r.pass = 1;
            r.keep = r.bit;
        }
        return r;
    }
    r.mode = 1;
    if (one) {
        r.bit = bit;
    } else {
        // The draw first marks its pixels 0, and the extra pass then corrects those whose alpha
        // has bit 7 set.
        r.bit = 0;
        r.pass = 1;
        r.keep = 0;
    }
    return r;
}

// Tells which side makes the alpha vary: 1 the texture alone, 2 the vertices alone, 3 both, 4
// neither.
uint8_t rvg_mirror_reason(int32_t vertex_low, int32_t vertex_high, bool texture, int32_t texture_low,
                          int32_t texture_high) {
    const bool vertex_varies = vertex_low != vertex_high;
    const bool texture_varies = texture && texture_low != texture_high;
    if (vertex_varies) return texture_varies ? 3 : 2;
    return texture_varies ? 1 : 4;
}

// Once the draw has written its depth, the mirror pass meets that same depth. In the numbering
// rvg_draw_alpha_range switches on, greater becomes greater or equal, less becomes less or equal,
// and not equal becomes always; the strict forms would reject the draw's own pixels.
uint8_t rvg_mirror_pass_function(uint8_t function, bool after_depth_writes) {
    if (!after_depth_writes) return function;
    switch (function) {
    case 6: return 5;
    case 2: return 3;
    case 7: return 1;
    default: return function;
    }
}

// Bounds the alphas after bit 7 is forced on: 0x10..0x40 becomes 0x80..0xC0. A range across 0x80
// contains 0x7F, which turns into 0xFF, hence the limit of 255. The low end is simply 0x80, which
// may be looser than needed.
RvgAlphaRange rvg_fba_range(RvgAlphaRange r, bool fba) {
    if (!fba || !r.written) return r;
    const int32_t low = r.low;
    r.low = 0x80;
    r.high = r.high < 0x80 ? r.high + 0x80 : low < 0x80 ? 255 : r.high;
    return r;
}

void rvg_alpha_bound_fold(int32_t* low, int32_t* high, RvgAlphaRange w, bool covering) {
    if (!w.written) return;
    // A covering write leaves nothing of the old contents, so its range replaces the bound, even
    // an unknown one.
    if (covering) {
        *low = w.low;
        *high = w.high;
        return;
    }
    // Pixels outside a partial write keep alphas nobody knows, so an unknown bound stays unknown.
    if (*low < 0) return;
    *low = std::min(*low, w.low);
    *high = std::max(*high, w.high);
}

// Bounds the alpha a pass can write. c and d are the texture's lowest and highest alpha, vmin and
// vmax the vertices'; without a texture alpha the vertices' range stands alone. Gate 1 keeps
// pixels that pass the alpha test, gate 2 those that fail it.
RvgAlphaRange rvg_draw_alpha_range(bool textured, bool tcc, uint32_t tfx, int32_t c, int32_t d,
                                   uint32_t alpha_function, uint32_t aref, int gate, int32_t vmin, int32_t vmax) {
    int32_t lo = vmin, hi = vmax;
    if (textured && tcc) {
        switch (tfx & 3) {
        case 0:
            // Here 128 stands for one: 128 x 128 / 128 stays 128, while 255 x 255 / 128 gives 508
            // and is cut to 255 below.
            lo = c * vmin / 128;
            hi = d * vmax / 128;
            break;
        case 2:
            lo = c + vmin;
            hi = d + vmax;
            break;
        default:
            lo = c;
            hi = d;
            break;
        }
        lo = std::min(lo, 255);
        hi = std::min(hi, 255);
    }
    const int32_t r = int32_t(aref);
    if (gate == 1) {
        switch (alpha_function & 7) {
        case 0: return RvgAlphaRange{false, lo, hi};
        case 2: hi = std::min(hi, r - 1); break;
        case 3: hi = std::min(hi, r); break;
        case 4:
            if (r < lo || r > hi) return RvgAlphaRange{false, lo, hi};
            lo = hi = r;
            break;
        case 5: lo = std::max(lo, r); break;
        case 6: lo = std::max(lo, r + 1); break;
        default: break;
        }
    } else if (gate == 2) {
        // These are the first gate's functions turned round: pixels failing "less than r" have
        // alphas of r or more, so the low end rises. Function 4 excludes just one value, which a
        // range cannot express, so it is left wide.
        switch (alpha_function & 7) {
        case 1: return RvgAlphaRange{false, lo, hi};
        case 7:
            if (r < lo || r > hi) return RvgAlphaRange{false, lo, hi};
            lo = hi = r;
            break;
        case 2: lo = std::max(lo, r); break;
        case 3: lo = std::max(lo, r + 1); break;
        case 5: hi = std::min(hi, r - 1); break;
        case 6: hi = std::min(hi, r); break;
        default: break;
        }
    }
    // Limits that have crossed mean no pixel gets through: alphas 0x20..0x60 under "at least 0x70"
    // give 0x70..0x60, so nothing is written.
    return RvgAlphaRange{hi >= lo, lo, hi};
}

int64_t rvg_rect_overlap_area(const RvgRect& a, const RvgRect& b, int32_t width, int32_t height) {
    int32_t x0 = std::max({a.x0, b.x0, 0}), y0 = std::max({a.y0, b.y0, 0});
    int32_t x1 = std::min({a.x1, b.x1, width}), y1 = std::min({a.y1, b.y1, height});
    // Rectangles that only touch count as 0. The product is taken in 64 bits so that large sides
    // cannot overflow it.
    if (x1 <= x0 || y1 <= y0) return 0;
    return int64_t(x1 - x0) * int64_t(y1 - y0);
}

void rvg_texture_alpha_range(uint32_t alpha_mode, uint8_t ta0, uint8_t ta1, int32_t* low, int32_t* high,
                             int32_t bound_low, int32_t bound_high) {
    const bool bounded = bound_low >= 0 && bound_high >= bound_low;
    switch (alpha_mode & 3) {
    case 1: *low = *high = ta0; break;
    case 2:
        // In this mode bit 7 of the stored alpha picks ta1 or ta0. A bound of 0x10..0x70 settles
        // on ta0, while 0x70..0x90 leaves both possible.
        if (bounded && (bound_low >= 0x80) == (bound_high >= 0x80)) {
            *low = *high = bound_low >= 0x80 ? ta1 : ta0;
        } else {
            *low = std::min(ta0, ta1);
            *high = std::max(ta0, ta1);
        }
        break;
    default:
        *low = bounded ? bound_low : 0;
        *high = bounded ? bound_high : 255;
        break;
    }
}

void rvg_mirror_log_line(const RvgPassLogDraw& d, bool last, char* out, size_t size) {
    char texture[128] = "no texture alpha";
    if (d.texture && d.texture_alpha) {
        char bound[32] = "";
        if (d.texture == 1 && d.bound_low < 0) std::snprintf(bound, sizeof bound, " unbounded");
        if (d.texture == 1 && d.bound_low >= 0)
            std::snprintf(bound, sizeof bound, " bounded %d..%d", d.bound_low, d.bound_high);
        std::snprintf(texture, sizeof texture, "texture alpha %d..%d (%s%s, TEXA %d / %d mode %d, TFX %d)",
                      d.texture_low, d.texture_high, d.texture == 1 ? "a target's" : "an upload's", bound, d.ta0,
                      d.ta1, d.mode, d.tfx);
    }
    std::snprintf(out, size,
                  "rvg mirror: a pass for a %s draw writing alpha %d..%d: vertex alpha %d..%d, %s; %s, ALPHA %02X, "
                  "into a %dx%d target%s",
                  d.flat ? "flat" : "Gouraud", d.written.low, d.written.high, d.vertex_low, d.vertex_high, texture,
                  d.date ? "DATE" : "no DATE", d.alpha, d.width, d.height, last ? " (no more of these lines)" : "");
}

void rvg_mirror_trace_line(uint32_t number, const RvgMirrorRecord& r, int fold_instance, uint8_t function,
                           bool after_writes, char* out, size_t size) {
    // rvg_mirror_decide asks for a pass only with mode 1 or 2, so these two wordings are enough.
    const char* date = r.mode == 2 ? "DATE: the bit flipped" : "the bit set";
    // A folded pass is reported with a fixed depth test and function 4; the record's own test and
    // the `function` argument are not used.
    if (fold_instance >= 0) {
        std::snprintf(out, size,
                      "rvg trace %u: alpha mirror pass folded into the draw as its instance %u (keeps %d, %s, depth "
                      "test %d func %d)",
                      number, unsigned(fold_instance), r.keep ? 1 : 0, date, 1, 4);
        return;
    }
    std::snprintf(out, size, "rvg trace %u: alpha mirror pass of the draw before (keeps %d, %s, depth test %d func %d%s)",
                  number, r.keep ? 1 : 0, date, r.depth_test ? 1 : 0, function, after_writes ? ", after depth writes" : "");
}

void rvg_bound_log_lines(const RvgPassLogDraw& d, bool last, char* out, size_t size) {
    static const char* const kTextures[] = {"untextured", "a target's texture", "a set's / an upload's texture"};
    int n = std::snprintf(out, size,
                          "rvg bound: an alpha write %d..%d into 0x%X %dx%d (%s; vertex alpha %d..%d, %s; ALPHA %02X, "
                          "FBMSK %08X, FBA %d, %s, %s)%s",
                          d.written.low, d.written.high, d.block, d.gs_width, d.gs_height,
                          d.covering ? "covering" : "a draw", d.vertex_low, d.vertex_high, kTextures[d.texture % 3],
                          d.alpha, d.fbmsk, d.fba ? 1 : 0, d.date ? "DATE" : "no DATE", d.flat ? "flat" : "Gouraud",
                          last ? " (no more of these lines)" : "");
    // snprintf returns the length it wanted, so a first line that was cut short gives n >= size,
    // and size - n would wrap round to a huge value.
    if (!d.texture || n < 0 || size_t(n) >= size) return;
    std::snprintf(out + n, size - size_t(n), "\nrvg bound:   its texture alpha %d..%d (TFX %d, TCC %d, mode %d, TEXA %d / %d)",
                  d.texture_low, d.texture_high, d.tfx, d.texture_alpha ? 1 : 0, d.mode, d.ta0, d.ta1);
}

void rvg_alpha_log_line(const RvgAlphaLogDraw& d, bool last, char* out, size_t size) {
    std::snprintf(out, size,
                  "rvg alpha: a %s draw may write alphas %d..%d (above 0x80) into a %dx%d target (FRAME psm %02X, "
                  "PRIM %03X, ALPHA %02X, %s%s, vertex alpha %d..%d)%s",
                  d.part ? "VU1" : "GS", int(d.range.low), int(d.range.high), int(d.width), int(d.height),
                  unsigned(d.frame_psm), unsigned(d.prim), unsigned(d.alpha), d.textured ? "textured" : "untextured",
                  d.tcc ? " (TCC: the texture's alpha)" : "", int(d.vertex_min), int(d.vertex_max),
                  last ? " (no more of these lines)" : "");
}

bool rvg_feedback_rect(const RvgPendingVertex* v, uint32_t count, bool stq, const float offset[2],
                       const float native_per_texel[2], RvgRect* out) {
    // Written as a negated comparison so that a NaN scale is refused along with zero and negative
    // ones. `out` is left untouched on false.
    if (!count || !(native_per_texel[0] > 0.0f) || !(native_per_texel[1] > 0.0f)) return false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // STQ coordinates are divided by q per vertex; a q of 0 is taken as 1 to avoid the
        // division by zero.
        float q = stq && v[i].q != 0.0f ? v[i].q : 1.0f;
        // The offset is in texels and comes off before scaling: texel 48 with offset 16 and 2
        // native pixels per texel lands at 64.
        float x = (v[i].s / q - offset[0]) * native_per_texel[0];
        float y = (v[i].t / q - offset[1]) * native_per_texel[1];
        if (i == 0 || x < x0) x0 = x;
        if (i == 0 || x > x1) x1 = x;
        if (i == 0 || y < y0) y0 = y;
        if (i == 0 || y > y1) y1 = y;
    }
    *out = RvgRect{int32_t(std::floor(x0)) - 2, int32_t(std::floor(y0)) - 2, int32_t(std::ceil(x1)) + 2,
                   int32_t(std::ceil(y1)) + 2};
    return true;
}

bool rvg_rect_overlaps_any(const RvgRect& r, const RvgRect* list, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const RvgRect& o = list[i];
        // Right and bottom sides are exclusive, so 0..10 and 10..20 do not overlap. An empty list
        // gives false.
        if (r.x0 < o.x1 && o.x0 < r.x1 && r.y0 < o.y1 && o.y0 < r.y1) return true;
    }
    return false;
}
