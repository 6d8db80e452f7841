// Shades the screen around a window that springs towards its target: by bands across and
// beside the window, or by the four corners outside it. The window may wrap round on either
// axis (a wrap size of 0: no wrapping).
#pragma once

#include <cstdint>

#include "game/menu/framework/item.h"

namespace kzqx_menu {

// v wrapped into 0..w.
float wrapInto(float v, float w);

class Cross : public Item {
public:
    explicit Cross(int kind) : kind(kind) {}
    void update() override;
    void draw() override;
    // The window moves to column n at once; wrapOffset(n) only moves its target.
    void scrollTo(int n);
    void wrapOffset(int n);

    int32_t kind;  // 0 bands, 1 corners
    float targetX = 0, targetY = 0;
    float wrapWidth = 0, wrapHeight = 0;
};

}  // namespace kzqx_menu
