#include "game/gl/glyph_outline.h"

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
    if (px != x || py != y) {
        outline->segments.insert(outline->segments.end(), {x, y, px, py});
        float* box = outline->box;
        if (outline->empty) {
            box[0] = box[2] = x;
            box[1] = box[3] = y;
            outline->empty = false;
        }
        box[0] = std::min({box[0], x, px});
        box[1] = std::min({box[1], y, py});
        box[2] = std::max({box[2], x, px});
        box[3] = std::max({box[3], y, py});
    }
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
    for (int i = 1; i <= n; ++i) {
        float t = float(i) / float(n), u = 1.0f - t;
        float c0 = u * u * u, c1 = 3 * u * u * t, c2 = 3 * u * t * t, c3 = t * t * t;
        line(c0 * x0 + c1 * x1 + c2 * x2 + c3 * x3, c0 * y0 + c1 * y1 + c2 * y2 + c3 * y3);
    }
}

void OutlineFlattener::end() {
    if (!open) return;
    line(startX, startY);
    open = false;
}
