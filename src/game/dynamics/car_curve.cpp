/*
 * Evaluates piecewise linear curves whose tables are found by byte distance from the header, so
 * header and tables must be moved together.
 */
#include "game/dynamics/car_curve.h"

namespace dynamics {

void CurveHeader::link(const float* x, const float* y, int points) {
    const auto base = reinterpret_cast<const char*>(this);
    count = points;
    xOffset = int32_t(reinterpret_cast<const char*>(x) - base);
    yOffset = int32_t(reinterpret_cast<const char*>(y) - base);
}

const float* CurveHeader::xs() const { return reinterpret_cast<const float*>(reinterpret_cast<const char*>(this) + xOffset); }

const float* CurveHeader::ys() const { return reinterpret_cast<const float*>(reinterpret_cast<const char*>(this) + yOffset); }

float CurveHeader::at(float v) const {
    if (count <= 0 || xOffset == 0 || yOffset == 0) return 0.0f;
    const float* x = xs();
    const float* y = ys();
    if (v <= x[0] || count == 1) return y[0];
    for (int i = 1; i < count; ++i) {
        // The x values must rise, since the first larger one picks the segment. Between (10, 2)
        // and (20, 4), v = 15 gives 3.
        if (v < x[i]) {
            const float span = x[i] - x[i - 1];
            if (span <= 0.0f) return y[i];
            return y[i - 1] + (y[i] - y[i - 1]) * (v - x[i - 1]) / span;
        }
    }
    return y[count - 1];
}

}  // namespace dynamics
