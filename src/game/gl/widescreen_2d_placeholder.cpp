// Stand-in for the 2-D side of the widescreen fit until the fit itself is built: the visible span
// is the design screen widened by the head-up display's offset, nothing is anchored, and the 2-D
// text set-up changes nothing.
#include "game/gl/widescreen.h"

void widescreen_visible_span(float h, float* left, float* right, float* top, float* bottom) {
    const float offset = widescreen_x_offset();
    *left = -offset;
    *right = 640.0f + offset;
    *top = 0.0f;
    *bottom = h;
}

void widescreen_anchored_span(float h, float* left, float* right, float* top, float* bottom) {
    *left = 0.0f;
    *right = 640.0f;
    *top = 0.0f;
    *bottom = h;
}

void widescreen_screen_bounds(int* x, int* y, int* width, int* height) {
    float left = 0, right = 0, top = 0, bottom = 0;
    widescreen_visible_span(448.0f, &left, &right, &top, &bottom);
    *x = int(left - 1.0f);
    *y = int(top - 1.0f);
    *width = int(right - left + 3.0f);
    *height = int(bottom - top + 3.0f);
}

int widescreen_begin_2d(int, float) { return 0; }
void widescreen_end_2d() {}
