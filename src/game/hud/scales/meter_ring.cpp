#include "game/hud/scales/meter_ring.h"

#include <cmath>

#include "game/carmodel/strip_builder.h"

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;
// Blended triangle strips: the dashes' alpha is kept against the picture below.
constexpr uint32_t kRingPrimitive = 68;
// At most this many dashes: the ring's buffer holds the model of a 64-vertex batch a dash.
constexpr int kMaxDashes = 64;

}  // namespace

int meterRingDashes(const MeterRingShape& s) {
    if (!(s.step > 0.0f) || !(s.top > 0.0f)) return 0;
    const float n = s.top / s.step;
    if (!(n >= 1.0f)) return 0;
    return n > float(kMaxDashes) ? kMaxDashes : int(n);
}

int meterRingSegments(const MeterRingShape& s) {
    const int n = meterRingDashes(s);
    if (n == 0) return 0;
    const float k = 32.0f / float(n) * std::fabs(s.endAngle - s.startAngle) / 360.0f;
    if (!(k < 64.0f)) return 31;
    const int segments = int(k);
    return segments <= 1 ? 2 : (segments < 31 ? segments : 31);
}

int64_t meterRingBuild(TStripBuilder& b, const MeterRingShape& s, uint32_t markColour, uint32_t redColour) {
    const int n = meterRingDashes(s);
    const int segments = meterRingSegments(s);
    if (n == 0) return -1;
    const float start = s.startAngle * kRadiansPerDegree;
    const float perDash = (s.endAngle - s.startAngle) * kRadiansPerDegree / float(n);
    const float advance = s.dashFraction * perDash / float(segments);
    const float r1 = s.inner, r2 = s.inner + s.width;
    // Red from the dash of the red-zone value on; a red zone at the scale's start stays unmarked.
    const float redDash = s.redFrom / s.step;
    const int red = redDash >= float(kMaxDashes) ? kMaxDashes : (redDash > 0.0f ? int(redDash) : 0);
    b.setTexture(0);
    b.setPrimitive(kRingPrimitive);
    for (int v = 0; v < n; ++v) {
        const uint32_t colour = red != 0 && v >= red ? redColour : markColour;
        float a = start + perDash * float(v) + (1.0f - s.dashFraction) * perDash / 2.0f;
        for (int j = 0; j <= segments; ++j) {
            const float c = std::cos(a), sn = std::sin(a);
            const float p1[3] = {c * r1, sn * r1, 0.0f}, p2[3] = {c * r2, sn * r2, 0.0f};
            b.addVertex(p1, nullptr, nullptr, &colour);
            b.addVertex(p2, nullptr, nullptr, &colour);
            a += advance;
        }
        b.endStrip();
    }
    // Full-range colours (0..255) with the console's alpha scale (0x80 opaque).
    return b.finish(0, 1);
}
