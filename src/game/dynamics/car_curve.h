// A lookup curve of the dynamics parameters: a count and the byte offsets of its x and y tables
// from the header itself (0 = none), so a parameter block copied or saved whole keeps its curves valid in
// the 32-bit and the 64-bit builds alike.
#pragma once

#include <cstdint>

namespace dynamics {

struct CurveHeader {
    int32_t count;
    int32_t xOffset;  // may point back: two curves can share one x table
    int32_t yOffset;

    // Points the header at tables that follow it within the same block.
    void link(const float* x, const float* y, int points);
    const float* xs() const;
    const float* ys() const;
    // Linear between points, the end values held beyond them; 0 for an empty curve.
    float at(float x) const;
};
static_assert(sizeof(CurveHeader) == 12);

// A curve header with its own tables.
template <int N>
struct Curve {
    CurveHeader header;
    float x[N];
    float y[N];

    void link(int points) { header.link(x, y, points < 0 ? 0 : points > N ? N : points); }
    float at(float v) const { return header.at(v); }
};

}  // namespace dynamics
