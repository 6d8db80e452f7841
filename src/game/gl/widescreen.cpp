/*
 * Holds one flag and one offset that widescreen_set_ratio sets together and the two getters read
 * back.
 */
#include "game/gl/widescreen.h"

namespace {
float g_offset = 0.0f;
bool g_active = false;
}  // namespace

void widescreen_set_ratio(float windowRatio, float hudMaxRatio) {
    const float standard = 4.0f / 3.0f;
    // The negated test also sends a NaN ratio down the 4:3 path.
    if (!(windowRatio > standard)) {
        g_active = false;
        g_offset = 0.0f;
        return;
    }
    float ratio = windowRatio;
    if (hudMaxRatio >= standard && ratio > hudMaxRatio) ratio = hudMaxRatio;
    g_active = true;
    // A 16:9 window gives 1.7778 x 240 - 320, about 106.67.
    g_offset = ratio * 240.0f - 320.0f;
}

bool widescreen_active() { return g_active; }
float widescreen_x_offset() { return g_offset; }
