#include "game/util/game_shapes.h"

#include <cmath>

#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"

namespace gameutil {

namespace {

// Four vertices of three floats take three 16-byte units; a full packet space draws nothing
// (the graphics library has logged it).
void strip(const float (&corners)[12]) {
    auto* positions = static_cast<float*>(gfx_alloc_tail(3));
    if (!positions) return;
    for (int i = 0; i < 12; ++i) positions[i] = corners[i];
    rvgDrawArrays(positions, nullptr, nullptr, nullptr, 4);
}

}  // namespace

void drawThickLine(float x1, float y1, float z1, float x2, float y2, float z2, float width) {
    // The band lies in the screen's plane: its slant comes from the line's length in x and y.
    const float dx = x2 - x1, dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A line of no length has no direction: it is drawn as a band of no width.
    const float h = length > 0.0f ? (width / 2.0f) * dy / length : 0.0f;
    strip({x1 + h, y1 - 0.5f, z1, x1 - h, y1 + 0.5f, z1, x2 + h, y2 - 0.5f, z2, x2 - h, y2 + 0.5f, z2});
}

void drawRectangle(float centreX, float centreY, float width, float height) {
    const float l = centreX - width / 2.0f, r = centreX + width / 2.0f;
    const float t = centreY - height / 2.0f, b = centreY + height / 2.0f;
    strip({l, t, 0.0f, r, t, 0.0f, l, b, 0.0f, r, b, 0.0f});
}

}  // namespace gameutil
