// Screen outlines for the render tests' own projection models: the convex hull of projected
// points and how far a pixel lies inside it.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

struct Pixel {
    double x, y;
};

// The convex hull of points (monotone chain), counter-clockwise in pixel space.
inline std::vector<Pixel> hull(std::vector<Pixel> p) {
    std::sort(p.begin(), p.end(),
              [](const Pixel& a, const Pixel& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](const Pixel& o, const Pixel& a, const Pixel& b) {
        return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
    };
    std::vector<Pixel> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); h[k++] = p[i++])
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    for (size_t i = p.size() - 1, t = k + 1; i > 0; h[k++] = p[--i])
        while (k >= t && cross(h[k - 2], h[k - 1], p[i - 1]) <= 0) --k;
    h.resize(k - 1);
    return h;
}

// The signed distance of a point inside a convex polygon to its nearest edge (negative outside).
inline double depthIn(const std::vector<Pixel>& poly, double x, double y) {
    double d = 1e9;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Pixel& a = poly[i];
        const Pixel& b = poly[(i + 1) % poly.size()];
        const double ex = b.x - a.x, ey = b.y - a.y, len = std::sqrt(ex * ex + ey * ey);
        d = std::min(d, ((x - a.x) * ey - (y - a.y) * ex) / -len);
    }
    return d;
}
