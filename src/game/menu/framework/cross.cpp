/*
 * Moves a window by a spring towards its target and shades the screen around it. On an axis with a
 * wrap size, update takes the shorter way round, and draw brings the centre back near the screen
 * before cutting the boxes.
 */
#include "game/menu/framework/cross.h"

#include "game/menu/framework/operator.h"

namespace kzqx_menu {

// The cast cuts towards zero, so a negative v needs w added: -50 in 680 gives 630.
float wrapInto(float v, float w) {
    float r = v - w * float(int64_t(v / w));
    return v < 0 ? r + w : r;
}

namespace {

void stepAxis(Motion& m, float target, float wrap) {
    float d = target - m.position;
    // With a wrap of 680, going from 300 to -300 turns the difference of -600 into +80.
    if (wrap > 0) d = wrapInto(d + wrap / 2, wrap) - wrap / 2;  // the shortest way round
    m.acceleration += 600.0f * d;
    springStep(m, 30.0f);
    if (wrap > 0) m.position = wrapInto(m.position + wrap / 2, wrap) - wrap / 2;
}

}  // namespace

void Cross::update() {
    Item::update();
    stepAxis(x, targetX, wrapWidth);
    stepAxis(y, targetY, wrapHeight);
}

void Cross::scrollTo(int n) {
    wrapOffset(n);
    x = {0, 0, targetX};
}

void Cross::wrapOffset(int n) { targetX = wrapInto(targetX, 680) - 680.0f * float(n); }

void Cross::draw() {
    if (!enabled) return;
    Drawable::draw();
    uint32_t colours[4];
    packedCorners(colours);
    // The margin of 20 lets a centre lie slightly past the left or top edge instead of jumping to
    // the far side.
    const float cx = wrapInto(x.position + 20, 680) - 20, cy = wrapInto(y.position + 20, 488) - 20;
    const float left = cx - width / 2, right = cx + width / 2, top = cy - height / 2, bottom = cy + height / 2;
    auto box = [&](float x0, float y0, float x1, float y1) {
        const float xy[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
        drawStrip4(xy, colours, nullptr);
    };
    if (kind == 1) {
        if (left > 0 && top > 0) box(0, 0, left, top);
        if (top > 0 && right < 640) box(right, 0, 640, top);
        if (bottom < 448 && left > 0) box(0, bottom, left, 448);
        if (bottom < 448 && right < 640) box(right, bottom, 640, 448);
    } else if (kind == 0) {
        if (bottom > 0 && top < 448) box(0, top, 640, bottom);
        if (right > 0 && left < 640) {
            if (top > 0) box(left, 0, right, top);
            if (bottom < 448) box(left, bottom, right, 448);
        }
    }
}

}  // namespace kzqx_menu
