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
