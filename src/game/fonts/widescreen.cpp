/*
 * Fits a 640 by 448 layout to displays of other shapes by working out scales, origins and visible
 * ranges for the matrix, text and font code. A frame starts in a menu state with
 * widescreen_begin_frame(); widescreen_configure() then makes it active and measures the back
 * buffer or the spanned monitors. Between widescreen_begin_2d() and widescreen_end_2d() the design
 * size, text layout and origin follow those scales, and a sub-rectangle can stand in for the whole
 * screen. The state sits in one Geometry, beside a few atomics shared with other threads.
 */
#include "game/fonts/widescreen.h"

#include <algorithm>
#include <atomic>

#include "base/log/service_hooks.h"
#include "files/settings/settings.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/text_engine.h"

namespace {

constexpr float kStandard = 4.0f / 3.0f;
constexpr float kWide = 16.0f / 9.0f;

// Each function may be null; the small wrappers below then answer with one screen, no spanning and
// sizes of 0.
WidescreenScreens gScreens{};
const WidescreenScreens kNoScreens{};
const service_hook kScreenHookNames[] = {
    KZ8_SERVICE_HOOK(WidescreenScreens, backBufferSize, "gl.widescreen.backBufferSize"),
    KZ8_SERVICE_HOOK(WidescreenScreens, spanSize, "gl.widescreen.spanSize"),
    KZ8_SERVICE_HOOK(WidescreenScreens, screenCount, "gl.widescreen.screenCount"),
    KZ8_SERVICE_HOOK(WidescreenScreens, screenSpan, "gl.widescreen.screenSpan"),
    KZ8_SERVICE_HOOK(WidescreenScreens, spanned, "gl.widescreen.spanned"),
    KZ8_SERVICE_HOOK(WidescreenScreens, markSplitScreen, "gl.widescreen.markSplitScreen"),
};
const bool gScreenHooksListed = service_hooks_listed<gScreens>(&kNoScreens, kScreenHookNames);

struct SubRect {
    bool set = false;
    float left = 0, right = 0, top = 0, bottom = 0;
    float scaleX = 1, scaleY = 1;
    float hudRatio = kStandard, hudOffset = 0;
};

// A frame is either in the menu state, using the menu scales, or active, using scaleX and scaleY.
// The disabled flag keeps it from becoming active and outlasts the frame.
struct Geometry {
    bool active = false;
    bool disabled = false;
    float ratio = kStandard;
    float scaleX = 1, scaleY = 1;
    float hudRatio = kStandard, hudOffset = 0;
    bool span = false;
    float safeZone = 1;
    float menuScaleX = 1, menuScaleY = 1;
    // Kept from frame to frame, so menus can use the last measured shape before anything is
    // measured again.
    float windowRatio = kStandard;
    // What the renderer ratio was when the frame began, before it was reset.
    float capturedRatio = kStandard;
    bool capturedSpan = false;
    // Set while an anchored menu has taken over the text size multipliers, which
    // widescreen_end_2d() must put back.
    bool textSizeChanged = false;
    bool fullScreen2d = false;
    bool anchored = false;
    float anchorX = 0;
    SubRect sub;
    int splitMode = 0;
    bool acrossMonitors = false;
};

Geometry g;
// Read by the window and renderer threads while game threads set them.
std::atomic<float> gRendererRatio{kStandard};
std::atomic<bool> gSpanValue{false};
// True while the design size set by widescreen_begin_2d() still has to be returned to 1.
std::atomic<bool> gDesignChanged{false};

// Never below 4:3, because std::clamp in the next function needs its upper bound to be no smaller
// than its lower one.
float hudMaxRatio() { return std::max(kStandard, settings_display()->hud_max_aspect); }
float hudRatioFor(float ratio) { return std::clamp(ratio, kStandard, hudMaxRatio()); }
// Half of what a 480-high picture of this ratio has beyond 640: 0 at 4:3 and about 106.7 at 16:9.
float hudOffsetFor(float hudRatio) { return hudRatio * 240.0f - 320.0f; }
// Only one direction ever shrinks: 16:9 gives 0.75 across and 1 down, while 5:4 gives 1 across and
// 0.9375 down.
float scaleXFor(float ratio) { return ratio > kStandard ? kStandard / ratio : 1.0f; }
float scaleYFor(float ratio) { return ratio < kStandard ? ratio / kStandard : 1.0f; }
int roundUnits(float v) { return int(v + 0.5f); }

int screenCount() { return gScreens.screenCount ? gScreens.screenCount() : 1; }
bool screensSpanned() { return gScreens.spanned && gScreens.spanned(); }
// Zeroed first, so a missing function reads as "no size", which the callers test for.
void spanSize(int* width, int* height) {
    *width = *height = 0;
    if (gScreens.spanSize) gScreens.spanSize(width, height);
}
void screenSpan(int index, int* offset, int* width) {
    *offset = *width = 0;
    if (gScreens.screenSpan) gScreens.screenSpan(index, offset, width);
}

// The 2-D scales in force: the sub-rectangle's when one is set.
float activeScaleX() { return g.sub.set ? g.sub.scaleX : g.scaleX; }
float activeScaleY() { return g.sub.set ? g.sub.scaleY : g.scaleY; }
float activeHudOffset() { return g.sub.set ? g.sub.hudOffset : g.hudOffset; }

// The range of layout units that fills the screen, centred on the layout. At 16:9 with a safe zone
// of 1 it runs from about -106.7 to 746.7 across and from 0 to 448 down. A smaller safe zone
// widens it, since everything is then drawn smaller.
void span(float h, float safeZone, float* left, float* right, float* top, float* bottom) {
    const float e = 320.0f / (activeScaleX() * safeZone);
    const float f = (h / 2.0f) / (activeScaleY() * safeZone);
    *left = 320.0f - e;
    *right = 320.0f + e;
    *top = h / 2.0f - f;
    *bottom = h / 2.0f + f;
}

bool anchoredMenu() {
    return g.anchored && !g.disabled && !g.active && (g.menuScaleX != 1.0f || g.menuScaleY != 1.0f);
}

// Text in an open run is ended before the scales change under it.
void restartTextRun() {
    if (!FontDict::runOpen()) return;
    FontDict::end();
    FontDict::begin();
}

}  // namespace

void widescreen_set_screens(const WidescreenScreens& screens) { gScreens = screens; }

void widescreen_mark_split_screen() {
    if (gScreens.markSplitScreen) gScreens.markSplitScreen();
}

void widescreen_begin_frame() {
    // Both values are saved before the reset below overwrites them, so they describe the previous
    // frame.
    g.capturedRatio = gRendererRatio.load();
    g.capturedSpan = gSpanValue.load();
    g.active = false;
    g.ratio = kStandard;
    g.scaleX = g.scaleY = 1;
    g.hudRatio = kStandard;
    g.hudOffset = 0;
    g.span = false;
    g.safeZone = 1;
    gRendererRatio = kStandard;
    gSpanValue = false;
    g.menuScaleX = g.menuScaleY = 1;
    // Puts the design size back if the last frame's 2-D part was never ended.
    if (gDesignChanged.exchange(false)) rvgDesignSize(1, 1);
    g.textSizeChanged = false;
    g.acrossMonitors = false;
    g.sub = SubRect{};
    g.anchored = false;
    g.anchorX = 0;
    float handed = 0;
    const int menus = settings_menu_aspect();
    if (menus != 0) {
        // Setting 1 means 16:9 menus and other non-zero values the last measured window shape; 0
        // leaves the menus unscaled.
        const float ratio = menus == 1 ? kWide : g.windowRatio;
        gRendererRatio = ratio;
        handed = ratio;
        g.menuScaleX = scaleXFor(ratio);
        g.menuScaleY = scaleYFor(ratio);
    }
    rvgSetDisplayRatio(handed);
    rvgTextSetSizeMultipliers(g.menuScaleX, g.menuScaleY);
}

// Takes effect once a frame, as the active flag turns later calls away.
void widescreen_configure() {
    if (g.disabled || g.active) return;
    int width = 0, height = 0;
    // acrossMonitors is cleared at the start of the frame, so widescreen_refresh_mode() has to run
    // before this to have a say.
    const bool spanning = (screensSpanned() || g.acrossMonitors) && screenCount() > 1;
    if (spanning) spanSize(&width, &height);
    else if (gScreens.backBufferSize) gScreens.backBufferSize(&width, &height);
    // Without a usable size the last ratio stays in force.
    if (width > 0 && height > 0) g.windowRatio = std::clamp(float(width) / float(height), 0.25f, 8.0f);
    g.ratio = g.windowRatio;
    g.scaleX = scaleXFor(g.ratio);
    g.scaleY = scaleYFor(g.ratio);
    g.hudRatio = hudRatioFor(g.ratio);
    g.hudOffset = hudOffsetFor(g.hudRatio);
    g.safeZone = float(settings_hud_safe_zone()) / 100.0f;
    g.active = true;
    g.span = spanning;
    gSpanValue = spanning;
    // The 2-D scales take over from here; menu scales left in place would shrink the picture a
    // second time through widescreen_apply_scale().
    g.menuScaleX = g.menuScaleY = 1;
    gRendererRatio = g.ratio;
    rvgSetFrameRatio(g.ratio, spanning);
    rvgTextSetSizeMultipliers(1, 1);
}

void widescreen_set_disabled(bool disabled) { g.disabled = disabled; }
bool widescreen_active() { return g.active; }
float widescreen_frame_ratio() { return g.capturedRatio; }

// Measures the back buffer alone, whatever the span, and works in either state without making the
// frame active.
void widescreen_update_ratio() {
    int width = 0, height = 0;
    if (gScreens.backBufferSize) gScreens.backBufferSize(&width, &height);
    if (width > 0 && height > 0) g.windowRatio = std::clamp(float(width) / float(height), 0.25f, 8.0f);
    rvgSetDisplayRatio(g.windowRatio);
}

float widescreen_scale_x() { return g.disabled || g.active ? activeScaleX() : g.menuScaleX; }
float widescreen_scale_y() { return g.disabled || g.active ? activeScaleY() : g.menuScaleY; }

void widescreen_apply_scale() {
    if (g.disabled) return;
    if (g.menuScaleX != 1.0f || g.menuScaleY != 1.0f) rvgScale(g.menuScaleX, g.menuScaleY, 1);
}

void widescreen_read_mode() { g.splitMode = settings_split_screen(); }
int widescreen_mode() { return g.splitMode; }

bool widescreen_across_monitors() { return g.acrossMonitors; }

// Needs split mode 2, a second screen and a picture that does not span the screens already.
void widescreen_refresh_mode() { g.acrossMonitors = g.splitMode == 2 && screenCount() >= 2 && !screensSpanned(); }

int widescreen_mode_bits() { return (settings_split_hud() ? 1 : 0) | (settings_single_hud() ? 2 : 0); }

// Returns 1 when scales were set up and 0 when the layout can be drawn as it is.
int widescreen_begin_2d(int mode, float h) {
    float left = 0, right = 0, top = 0, bottom = 0;
    if (g.active) {
        widescreen_visible_span(h, &left, &right, &top, &bottom);
        restartTextRun();
        const float sx = widescreen_2d_scale_x(), sy = widescreen_2d_scale_y();
        FontDict::setLayoutScale(sx, sy);
        // Moves the left visible edge to 0. In mode 1, x 0 stays the left side of the centred 640
        // layout; in other modes the HUD offset shifts it outwards. At 16:9 with a HUD just as
        // wide, the origin is 0 and x 0 is the screen's edge.
        FontDict::setOrigin(-left - (mode == 1 ? 0.0f : activeHudOffset()), -top);
        rvgDesignSize(sx, sy);
        gDesignChanged = true;
        // Remembered for widescreen_fit_fullscreen_quad(), which widens quads in this case alone.
        g.fullScreen2d = mode == 1 && h == 448.0f;
        return 1;
    }
    if (!anchoredMenu()) return 0;
    widescreen_anchored_span(h, &left, &right, &top, &bottom);
    restartTextRun();
    // The layout scale carries the menu scale from here on; leaving the multipliers as well would
    // apply it twice to the text.
    rvgTextSetSizeMultipliers(1, 1);
    FontDict::setLayoutScale(g.menuScaleX, g.menuScaleY);
    FontDict::setOrigin(-left, 0);
    rvgDesignSize(g.menuScaleX, g.menuScaleY);
    gDesignChanged = true;
    g.textSizeChanged = true;
    g.fullScreen2d = false;
    return 1;
}

void widescreen_end_2d() {
    // The exchange makes a second call, or one without a begin, leave the design size alone.
    if (gDesignChanged.exchange(false)) {
        restartTextRun();
        rvgDesignSize(1, 1);
    }
    if (g.textSizeChanged) {
        rvgTextSetSizeMultipliers(g.menuScaleX, g.menuScaleY);
        g.textSizeChanged = false;
    }
    g.fullScreen2d = false;
    FontDict::setLayoutScale(1, 1);
    FontDict::setOrigin(0, 0);
}

void widescreen_visible_span(float h, float* left, float* right, float* top, float* bottom) {
    span(h, g.safeZone, left, right, top, bottom);
}

void widescreen_visible_span_unscaled(float h, float* left, float* right, float* top, float* bottom) {
    span(h, 1.0f, left, right, top, bottom);
}

// One unit of margin at the left and top, and 3 more in size to cover the other side and the
// fraction lost in the casts. At 16:9 with a safe zone of 1 this gives x -107 and width 856.
void widescreen_screen_bounds(int* x, int* y, int* width, int* height) {
    float left = 0, right = 0, top = 0, bottom = 0;
    widescreen_visible_span(448.0f, &left, &right, &top, &bottom);
    *x = int(left - 1.0f);
    *y = int(top - 1.0f);
    *width = int(right - left + 3.0f);
    *height = int(bottom - top + 3.0f);
}

float widescreen_2d_scale_x() { return activeScaleX() * g.safeZone; }
float widescreen_2d_scale_y() { return activeScaleY() * g.safeZone; }
float widescreen_2d_size() { return g.safeZone; }
float widescreen_x_offset() { return activeHudOffset(); }
float widescreen_center_x() { return g.sub.set ? (g.sub.left + g.sub.right) / 2.0f : 320.0f; }
float widescreen_center_y() { return g.sub.set ? (g.sub.top + g.sub.bottom) / 2.0f : 224.0f; }

bool widescreen_sub_rect(int* x, int* y, int* width, int* height) {
    if (!g.sub.set) return false;
    *x = roundUnits(g.sub.left);
    *y = roundUnits(g.sub.top);
    *width = roundUnits(g.sub.right - g.sub.left);
    *height = roundUnits(g.sub.bottom - g.sub.top);
    return true;
}

// Anchors do not stack: a second push replaces the first, and one pop ends it.
void widescreen_anchor_push(float x) {
    g.anchored = true;
    g.anchorX = x;
}

void widescreen_anchor_pop() { g.anchored = false; }

// The anchor keeps its place on the screen while the range widens around it. With a menu scale of
// 0.75, anchor 0 gives 0 to 853.3, anchor 320 gives -106.7 to 746.7 and anchor 640 gives -213.3 to
// 640.
void widescreen_anchored_span(float h, float* left, float* right, float* top, float* bottom) {
    *left = 0;
    *right = 640;
    *top = 0;
    *bottom = h;
    if (!anchoredMenu()) return;
    *left = (1.0f - 1.0f / g.menuScaleX) * g.anchorX;
    *right = *left + 640.0f / g.menuScaleX;
    *bottom = h / g.menuScaleY;
}

void widescreen_set_sub_rect(float left, float top, float right, float bottom) {
    // Written as negated comparisons so that NaN edges are turned away along with empty and
    // reversed ones.
    if (!g.active || !(left < right) || !(top < bottom)) return;
    SubRect s;
    s.set = true;
    s.left = left;
    s.right = right;
    s.top = top;
    s.bottom = bottom;
    float fitW = 0, fitH = 0;
    widescreen_fit_scales(right - left, bottom - top, &s.scaleX, &s.scaleY, &fitW, &fitH);
    s.hudRatio = hudRatioFor((right - left) / 640.0f * g.ratio * 448.0f / (bottom - top));
    s.hudOffset = hudOffsetFor(s.hudRatio);
    g.sub = s;
}

void widescreen_clear_sub_rect() { g.sub = SubRect{}; }

// Fits a 4:3 picture into a w by h part of the layout. At 16:9 the half 320 by 448 has a ratio of
// 0.889, so the scales are 1 and 0.667 and the picture takes 0.5 of the width and 0.667 of the
// height. A height of 0 or less counts as 4:3.
void widescreen_fit_scales(float w, float h, float* scaleX, float* scaleY, float* fitW, float* fitH) {
    const float c = h > 0.0f ? w / 640.0f * g.ratio * 448.0f / h : kStandard;
    *scaleX = scaleXFor(c);
    *scaleY = scaleYFor(c);
    *fitW = w * *scaleX / 640.0f;
    *fitH = h * *scaleY / 448.0f;
}

int widescreen_fit_fullscreen_quad(float* x0, float* y0, float* x1, float* y1) {
    if (!gDesignChanged.load() || !g.fullScreen2d) return 0;
    // A quad that leaves part of the 640 by 448 area uncovered is no full-screen one and keeps its
    // corners.
    if (*x0 > 0.0f || *y0 > 0.0f || *x1 < 640.0f || *y1 < 448.0f) return 0;
    float left = 0, right = 0, top = 0, bottom = 0;
    widescreen_visible_span(448.0f, &left, &right, &top, &bottom);
    *x0 = left - 1.0f;
    *y0 = top - 1.0f;
    *x1 = right + 1.0f;
    *y1 = bottom + 1.0f;
    return 1;
}

// Centres a picture of ratio p with bars where needed. Ratio 4:3 on a 16:9 screen gives x 80 to
// 560; 16:9 on a 4:3 screen gives y 56 to 392. A difference within 0.1% fills the area, and a
// ratio of 0 or less does too.
void widescreen_viewport(float p, int* x0, int* y0, int* x1, int* y1) {
    *x0 = 0;
    *y0 = 0;
    *x1 = 640;
    *y1 = 448;
    if (!(p > 0.0f)) return;
    float c = g.ratio;
    // When the span is on but was not when the frame began, the picture is kept to screen 0. For
    // two equal screens that is x 0 to 320, and the ratio is halved to match.
    if (g.span && !g.capturedSpan) {
        int spanWidth = 0, spanHeight = 0, offset = 0, width = 0;
        spanSize(&spanWidth, &spanHeight);
        screenSpan(0, &offset, &width);
        if (spanWidth > 0) {
            *x0 = int(float(offset) * 640.0f / float(spanWidth));
            *x1 = int(float(offset + width) * 640.0f / float(spanWidth));
            c *= float(*x1 - *x0) / 640.0f;
        }
    }
    if (p < 0.999f * c) {
        const int m = roundUnits(float(*x0 + *x1) / 2.0f);
        const int half = roundUnits(float(*x1 - *x0) / 2.0f * p / c);
        *x0 = m - half;
        *x1 = m + half;
    } else if (p > 1.001f * c) {
        const int f = roundUnits(c * 224.0f / p);
        *y0 = 224 - f;
        *y1 = 224 + f;
    }
}

// Shrinks one side in place and returns 1, or returns 0 with the size untouched. A 640 by 448
// picture of ratio 4:3 on a 16:9 display becomes 480 wide.
int widescreen_fit_picture(float p, float* width, float* height) {
    if (settings_movie_aspect()) return 0;
    if (!(p > 0.0f)) {
        // With no ratio given, only a picture of at least 600 by 400 is taken as 4:3; smaller ones
        // keep their size.
        if (*width < 600.0f || *height < 400.0f) return 0;
        p = kStandard;
    }
    if (!(*height > 0.0f)) return 0;
    const float c = *width / *height * gRendererRatio.load() * 0.7f;
    if (p > 1.001f * c) {
        *height = c / p * *height;
        return 1;
    }
    if (p < 0.999f * c) {
        *width = p / c * *width;
        return 1;
    }
    return 0;
}

// Where the second screen begins, in layout units: an offset of 2560 in a span of 4480 gives 366.
// Without a second screen, or with no usable sizes, the answer is the middle, 320.
int widescreen_display_center() {
    int spanWidth = 0, spanHeight = 0, offset = 0, width = 0;
    spanSize(&spanWidth, &spanHeight);
    if (screenCount() < 2 || spanWidth <= 0) return 320;
    screenSpan(1, &offset, &width);
    if (offset <= 0) return 320;
    return std::clamp(roundUnits(float(offset) * 640.0f / float(spanWidth)), 64, 576);
}

// Also clears what widescreen_begin_frame() carries over, such as the disabled flag, the split
// mode and the window ratio. The screen functions stay connected.
void widescreen_reset() {
    g = Geometry{};
    gRendererRatio = kStandard;
    gSpanValue = false;
    gDesignChanged = false;
}
