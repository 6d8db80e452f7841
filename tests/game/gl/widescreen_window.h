// A game window of a given shape for the widescreen fit: one screen (or several side by side)
// whose sizes the fit reads as it reads the display's, and the race geometry put in force for
// the frame as a race view does it.
#pragma once

#include <cstdint>

#include "files/settings/settings.h"
#include "game/fonts/widescreen.h"

namespace widescreen_window {

struct Screens {
    int width = 0, height = 0;  // each screen's
    int count = 1;
    bool spanned = false;
    int splitMarks = 0;  // frames the display was told a split race is drawn side by side
};
inline Screens gScreens;

inline void backBuffer(int* width, int* height) {
    *width = gScreens.width;
    *height = gScreens.height;
}
inline void spanSize(int* width, int* height) {
    *width = gScreens.width * gScreens.count;
    *height = gScreens.height;
}
inline int screenCount() { return gScreens.count; }
inline void screenSpan(int index, int* offset, int* width) {
    const bool in = index >= 0 && index < gScreens.count;
    *offset = in ? index * gScreens.width : 0;
    *width = gScreens.width;
}
inline bool spanned() { return gScreens.spanned; }
inline void markSplitScreen() { ++gScreens.splitMarks; }

// The fit at start, reading these screens.
inline void use(const Screens& screens) {
    widescreen_reset();
    gScreens = screens;
    widescreen_set_screens({backBuffer, spanSize, screenCount, screenSpan, spanned, markSplitScreen});
}

// A window of width / height = ratio (exact for the ratios a float holds), the head-up display
// allowed up to hudMax (width / height; 0: the settings' 7:3), a new frame, and the race geometry in force. A ratio of
// 0 leaves the frame without race geometry (a menu's 4:3).
inline void race(float ratio, float hudMax = 7.0f / 3.0f) {
    constexpr int kHeight = 1 << 23;
    use(Screens{int(int64_t(double(ratio) * kHeight)), kHeight, 1, false});
    settings_display()->hud_max_aspect = hudMax > 0.0f ? hudMax : 7.0f / 3.0f;
    widescreen_begin_frame();
    if (ratio > 0.0f) widescreen_configure();
}

}  // namespace widescreen_window
