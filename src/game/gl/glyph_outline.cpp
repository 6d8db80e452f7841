#include "game/gl/glyph_outline.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {
bool numbers(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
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
    // Counted as a float: a font's points may be huge or no numbers, and no integer holds that.
    const float steps = std::ceil(std::sqrt(std::sqrt(d) * 6.0f * 256.0f));
    const int n = steps >= 64.0f ? 64 : steps >= 1.0f ? int(steps) : 1;
    // The points first, four at once, then the segments. Each lane computes what the curve's
    // Bernstein form gives one at a time, operation for operation: t = i / n, u = 1 - t,
    // c0 = u u u, c1 = 3 u u t, c2 = 3 u t t, c3 = t t t, and c0 p0 + c1 p1 + c2 p2 + c3 p3 summed
    // from the left.
    alignas(16) float px[64], py[64];
    // The points as (x, y) pairs after the current point: segment i is pairs[2i, 2i + 4).
    float pairs[2 * 64 + 2 + 8];
    pairs[0] = x0;
    pairs[1] = y0;
    bool finite = true;
    const __m128 steps_n = _mm_set1_ps(float(n)), one = _mm_set1_ps(1.0f), three = _mm_set1_ps(3.0f);
    const __m128 ax0 = _mm_set1_ps(x0), ax1 = _mm_set1_ps(x1), ax2 = _mm_set1_ps(x2), ax3 = _mm_set1_ps(x3);
    const __m128 ay0 = _mm_set1_ps(y0), ay1 = _mm_set1_ps(y1), ay2 = _mm_set1_ps(y2), ay3 = _mm_set1_ps(y3);
    for (int i = 0; i < n; i += 4) {
        const __m128 t = _mm_div_ps(_mm_cvtepi32_ps(_mm_setr_epi32(i + 1, i + 2, i + 3, i + 4)), steps_n);
        const __m128 u = _mm_sub_ps(one, t);
        const __m128 c0 = _mm_mul_ps(_mm_mul_ps(u, u), u);
        const __m128 c1 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, u), u), t);
        const __m128 c2 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(three, u), t), t);
        const __m128 c3 = _mm_mul_ps(_mm_mul_ps(t, t), t);
        const __m128 qx = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, ax0), _mm_mul_ps(c1, ax1)), _mm_mul_ps(c2, ax2)),
                                     _mm_mul_ps(c3, ax3));
        const __m128 qy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, ay0), _mm_mul_ps(c1, ay1)), _mm_mul_ps(c2, ay2)),
                                     _mm_mul_ps(c3, ay3));
        _mm_store_ps(px + i, qx);
        _mm_store_ps(py + i, qy);
        _mm_storeu_ps(pairs + 2 + 2 * i, _mm_unpacklo_ps(qx, qy));
        _mm_storeu_ps(pairs + 6 + 2 * i, _mm_unpackhi_ps(qx, qy));
        // A number less itself is 0 only when it is finite; lanes past the last point are not asked.
        const __m128 zero = _mm_setzero_ps();
        const int good = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(qx, qx), zero), _mm_cmpeq_ps(_mm_sub_ps(qy, qy), zero)));
        const int asked = n - i >= 4 ? 15 : (1 << (n - i)) - 1;
        finite &= (good & asked) == asked;
    }
    if (!finite) {
        // A point past the float range is told as a line tells it.
        for (int i = 0; i < n; ++i) line(px[i], py[i]);
        return;
    }
    float* box = outline->box;
    // An empty outline's box starts at its first segment's start: the current point.
    const bool was_empty = outline->empty;
    float least_x = was_empty ? x0 : box[0], least_y = was_empty ? y0 : box[1];
    float most_x = was_empty ? x0 : box[2], most_y = was_empty ? y0 : box[3];
    float made[4 * 64];
    size_t count = 0;
    // Usually no point repeats the one before it: every segment is added, and the box takes in
    // every point (a repeated point would add nothing to it either).
    bool repeats = false;
    for (int i = 0; i < n; ++i) repeats |= pairs[2 * i + 2] == pairs[2 * i] && pairs[2 * i + 3] == pairs[2 * i + 1];
    if (!repeats) {
        for (int i = 0; i < n; ++i) _mm_storeu_ps(made + 4 * i, _mm_loadu_ps(pairs + 2 * i));
        count = 4 * size_t(n);
        for (int i = 0; i < n; ++i) {
            least_x = std::min(least_x, px[i]);
            least_y = std::min(least_y, py[i]);
            most_x = std::max(most_x, px[i]);
            most_y = std::max(most_y, py[i]);
        }
        x = px[n - 1];
        y = py[n - 1];
    }
    for (int i = 0; i < n && repeats; ++i) {
        if (px[i] == x && py[i] == y) continue;  // the same point adds nothing
        made[count] = x;
        made[count + 1] = y;
        made[count + 2] = px[i];
        made[count + 3] = py[i];
        count += 4;
        least_x = std::min(least_x, std::min(x, px[i]));
        least_y = std::min(least_y, std::min(y, py[i]));
        most_x = std::max(most_x, std::max(x, px[i]));
        most_y = std::max(most_y, std::max(y, py[i]));
        x = px[i];
        y = py[i];
    }
    if (count == 0) return;
    outline->segments.insert(outline->segments.end(), made, made + count);
    outline->empty = false;
    box[0] = least_x;
    box[1] = least_y;
    box[2] = most_x;
    box[3] = most_y;
}

void OutlineFlattener::end() {
    if (!open) return;
    line(startX, startY);
    open = false;
}
