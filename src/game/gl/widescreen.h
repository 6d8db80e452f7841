// The head-up display's part of the widescreen fit: how far the sides of the 640 x 448 design
// screen move out on a window wider than 4:3. Until the window code drives the whole fit, the
// race views (and tests) give the window's ratio here.
#pragma once

// The window's width over its height, and the widest head-up display ratio the settings allow.
// A ratio of 4:3 or less (or none) keeps the picture at 4:3.
void widescreen_set_ratio(float windowRatio, float hudMaxRatio);
bool widescreen_active();
// The extra half-width beyond 640 in design units (ratio x 240 - 320); 0 at 4:3.
float widescreen_x_offset();

// The 2-D side of the fit. Design height h: the span of design units the screen shows, the
// anchored span of a menu drawn narrower than the screen, the visible screen as a rectangle in
// whole units (for height 448), and the text set-up that draws 2-D text in those units.
void widescreen_visible_span(float h, float* left, float* right, float* top, float* bottom);
void widescreen_anchored_span(float h, float* left, float* right, float* top, float* bottom);
void widescreen_screen_bounds(int* x, int* y, int* width, int* height);
int widescreen_begin_2d(int mode, float h);
void widescreen_end_2d();
