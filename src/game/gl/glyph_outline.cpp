#include "game/gl/glyph_outline.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace {
bool numbers(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

float squareRoot(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }

// A curve's step count from the larger of its squared second differences. Counted as a float:
// a font's points may be huge or no numbers, and no integer holds that. The square roots are the
// processor's (as the library's gives them, without its check for a negative value, which d
// never is).
int curveSteps(float d) {
    const float steps = std::ceil(squareRoot(squareRoot(d) * 6.0f * 256.0f));
    return steps >= 64.0f ? 64 : steps >= 1.0f ? int(steps) : 1;
}
constexpr int kCurveMaxSteps = 64;

// Groups of four points for the step counts below n: 4 (1 + 2 + ... + k) for n = 4 k + 1.
constexpr int curveGroupsBefore(int n) {
    const int full = (n - 1) / 4, rest = (n - 1) % 4;
    return 4 * (full * (full + 1) / 2) + rest * (full + 1);
}

}  // namespace

// What a curve's arithmetic gives in one rounding mode, worked out once with the same operations:
// - limits[k - 1], the greatest d whose step count is k at most (every step of the count rounds
//   one way, so the count grows with d): the count is 1 and the number of limits below d, without
//   the two square roots in a row;
// - the Bernstein weights of the points t = i / n (i = 1..n, four a group) of every step count:
//   u = 1 - t, c0 = u u u, c1 = 3 u u t, c2 = 3 u t t, c3 = t t t.
struct CurveWeights {
    __m128 c[4];
};
struct CurveTable {
    __m128 limits[kCurveMaxSteps / 4];  // the last one infinity: no d is past it
    CurveWeights groups[curveGroupsBefore(kCurveMaxSteps + 1)];
};

namespace {

void buildCurveTable(CurveTable& t, unsigned mode) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0x6000u) | mode << 13);
    alignas(16) float limits[kCurveMaxSteps];
    for (int k = 1; k < kCurveMaxSteps; ++k) {
        // The greatest bit pattern from 0 up to infinity's whose count is k at most: the patterns
        // of the floats from 0 up are in their order.
        uint32_t low = 0, high = 0x7F800000u;  // count(low) <= k < count(high)
        while (high - low > 1) {
            const uint32_t mid = low + (high - low) / 2;
            float v;
            std::memcpy(&v, &mid, sizeof v);
            (curveSteps(v) <= k ? low : high) = mid;
        }
        std::memcpy(&limits[k - 1], &low, sizeof low);
    }
    limits[kCurveMaxSteps - 1] = std::numeric_limits<float>::infinity();
    for (int k = 0; k < kCurveMaxSteps / 4; ++k) t.limits[k] = _mm_load_ps(limits + 4 * k);
    const __m128 one = _mm_set1_ps(1.0f), three = _mm_set1_ps(3.0f);
    for (int n = 1; n <= kCurveMaxSteps; ++n) {
        CurveWeights* w = t.groups + curveGroupsBefore(n);
        const __m128 steps_n = _mm_set1_ps(float(n));
        for (int i = 0; i < n; i += 4, ++w) {
            const __m128 at = _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i + 1, i + 2, i + 3, i + 4)), steps_n);
            const __m128 u = _mm_sub_ps(one, at);
            w->c[0] = _mm_mul_ps(_mm_mul_ps(u, u), u);
            w->c[1] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, u), u), at);
            w->c[2] = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, u), at), at);
            w->c[3] = _mm_mul_ps(_mm_mul_ps(at, at), at);
        }
    }
    _mm_setcsr(saved);
}

// The table of the processor's current rounding mode (all four made at the first use, in place:
// they are too large for a thread's stack).
const CurveTable& curveTable() {
    static CurveTable tables[4];
    static const bool built = [] {
        for (unsigned mode = 0; mode < 4; ++mode) buildCurveTable(tables[mode], mode);
        return true;
    }();
    (void)built;
    return tables[(_mm_getcsr() >> 13) & 3];
}

// The step count of d as curveSteps gives it, from the limits (a d of no number is past none).
int curveStepsFrom(const CurveTable& t, float d) {
    const __m128 v = _mm_set1_ps(d);
    __m128i past[4] = {};
    for (int k = 0; k < kCurveMaxSteps / 4; ++k)
        past[k & 3] = _mm_sub_epi32(past[k & 3], _mm_castps_si128(_mm_cmpgt_ps(v, t.limits[k])));
    __m128i sum = _mm_add_epi32(_mm_add_epi32(past[0], past[1]), _mm_add_epi32(past[2], past[3]));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    return 1 + _mm_cvtsi128_si32(sum);
}
}  // namespace

void OutlineFlattener::begin(float px, float py) {
    if (!numbers({px, py})) {
        outline->damaged = true;
        return;
    }
    startX = x = px;
    startY = y = py;
    open = true;
}

void OutlineFlattener::line(float px, float py) {
    if (!numbers({px, py})) {
        outline->damaged = true;
        return;
    }
    if (px != x || py != y) add(px, py);
    x = px;
    y = py;
}

// A segment from the current point, which it moves (known to be another point).
void OutlineFlattener::add(float px, float py) {
    std::vector<float>& e = outline->segments;
    const size_t at = e.size();
    e.resize(at + 4);
    e[at] = x;
    e[at + 1] = y;
    e[at + 2] = px;
    e[at + 3] = py;
    float* box = outline->box;
    if (outline->empty) {
        box[0] = box[2] = x;
        box[1] = box[3] = y;
        outline->empty = false;
    }
    box[0] = std::min(box[0], std::min(x, px));
    box[1] = std::min(box[1], std::min(y, py));
    box[2] = std::max(box[2], std::max(x, px));
    box[3] = std::max(box[3], std::max(y, py));
    x = px;
    y = py;
}

void OutlineFlattener::cubic(float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!numbers({x1, y1, x2, y2, x3, y3})) {
        outline->damaged = true;
        return;
    }
    float x0 = x, y0 = y;
    float ax = x0 - 2 * x1 + x2, ay = y0 - 2 * y1 + y2, bx = x1 - 2 * x2 + x3, by = y1 - 2 * y2 + y3;
    float d = std::max(ax * ax + ay * ay, bx * bx + by * by);
    if (!curves) curves = &curveTable();
    const CurveTable& table = *curves;
    const int n = curveStepsFrom(table, d);
    // Four points at once, each lane computing what the curve's Bernstein form gives one at a
    // time, operation for operation: c0 p0 + c1 p1 + c2 p2 + c3 p3 summed from the left, with
    // the table's weights. Their segments are made four at a time and added at once (when no
    // point repeats the one before it, as is usual), the box and the repeats tested four points
    // at a time.
    float out[4 * 64 + 12];  // a last group of four may write past the n-th segment
    const CurveWeights* w = table.groups + curveGroupsBefore(n);
    const __m128 ax0 = _mm_set1_ps(x0), ax1 = _mm_set1_ps(x1), ax2 = _mm_set1_ps(x2), ax3 = _mm_set1_ps(x3);
    const __m128 ay0 = _mm_set1_ps(y0), ay1 = _mm_set1_ps(y1), ay2 = _mm_set1_ps(y2), ay3 = _mm_set1_ps(y3);
    const __m128 zero = _mm_setzero_ps();
    // The point before the group's first, as x, y, x, y.
    __m128 before = _mm_setr_ps(x0, y0, x0, y0);
    __m128 least = before, most = before;
    bool finite = true;
    int repeats = 0;
    for (int i = 0; i < n; i += 4, ++w) {
        const __m128 c0 = w->c[0], c1 = w->c[1], c2 = w->c[2], c3 = w->c[3];
        const __m128 qx = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, ax0), _mm_mul_ps(c1, ax1)), _mm_mul_ps(c2, ax2)),
                                     _mm_mul_ps(c3, ax3));
        const __m128 qy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, ay0), _mm_mul_ps(c1, ay1)), _mm_mul_ps(c2, ay2)),
                                     _mm_mul_ps(c3, ay3));
        const __m128 p01 = _mm_unpacklo_ps(qx, qy), p23 = _mm_unpackhi_ps(qx, qy);  // points 0 1, 2 3 of the group
        const __m128 p12 = _mm_shuffle_ps(p01, p23, _MM_SHUFFLE(1, 0, 3, 2));
        const __m128 s0 = _mm_movelh_ps(before, p01);  // the segment before point 0 to point 0
        _mm_storeu_ps(out + 4 * i, s0);
        _mm_storeu_ps(out + 4 * i + 4, p01);
        _mm_storeu_ps(out + 4 * i + 8, p12);
        _mm_storeu_ps(out + 4 * i + 12, p23);
        // Lanes past the last point are not asked, nor taken into the box (point 0 stands in).
        const int asked = n - i >= 4 ? 15 : (1 << (n - i)) - 1;
        // A number less itself is 0 only when it is finite.
        const int good = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(qx, qx), zero), _mm_cmpeq_ps(_mm_sub_ps(qy, qy), zero)));
        finite &= (good & asked) == asked;
        // A point that repeats the one before it: both halves of its segment equal.
        const __m128 segments[4] = {s0, p01, p12, p23};
        for (int k = 0; k < 4; ++k)
            repeats |= (_mm_movemask_ps(_mm_cmpeq_ps(segments[k], _mm_movehl_ps(segments[k], segments[k]))) & 3) == 3 ? (1 << k) & asked : 0;
        const __m128 box01 = asked & 2 ? p01 : _mm_movelh_ps(p01, p01);
        const __m128 box23 = asked & 8 ? p23 : asked & 4 ? _mm_movelh_ps(p23, p23) : box01;
        least = _mm_min_ps(least, _mm_min_ps(box01, box23));
        most = _mm_max_ps(most, _mm_max_ps(box01, box23));
        before = _mm_movehl_ps(p23, p23);
    }
    if (!finite || repeats) {
        // A point past the float range is told as a line tells it, and so is a curve with a
        // point that repeats the one before it (which adds no segment).
        for (int i = 0; i < n; ++i) line(out[4 * i + 2], out[4 * i + 3]);
        return;
    }
    outline->segments.insert(outline->segments.end(), out, out + 4 * n);
    alignas(16) float low[4], high[4];
    _mm_store_ps(low, _mm_min_ps(least, _mm_movehl_ps(least, least)));
    _mm_store_ps(high, _mm_max_ps(most, _mm_movehl_ps(most, most)));
    float* box = outline->box;
    // An empty outline's box starts at its first segment's start: the current point.
    if (outline->empty) {
        box[0] = low[0];
        box[1] = low[1];
        box[2] = high[0];
        box[3] = high[1];
        outline->empty = false;
    } else {
        box[0] = std::min(box[0], low[0]);
        box[1] = std::min(box[1], low[1]);
        box[2] = std::max(box[2], high[0]);
        box[3] = std::max(box[3], high[1]);
    }
    x = out[4 * n - 2];
    y = out[4 * n - 1];
}

void OutlineFlattener::end() {
    if (!open) return;
    line(startX, startY);
    open = false;
}
