// The fit of the game's 640 x 448 picture, designed for a 4:3 screen, into a window of any
// shape (possibly spanning several monitors). Kept for each frame: how much narrower or flatter
// the 4:3 design is drawn, where and how large 2-D drawing (head-up display, menus, text) is
// placed, a sub-rectangle for split views, and the fit of pictures of a given ratio. Values are
// in design units of the 640 x 448 screen unless said otherwise.
#pragma once

// The window and its screens, as the display knows them. Set at start by the program's wiring;
// without them the window keeps the 4:3 shape it starts with.
struct WidescreenScreens {
    void (*backBufferSize)(int* width, int* height);  // the game window's
    void (*spanSize)(int* width, int* height);        // all screens side by side
    int (*screenCount)();
    void (*screenSpan)(int index, int* offset, int* width);  // a screen's place in the span
    bool (*spanned)();                                       // the picture is spread over all screens
    void (*markSplitScreen)();  // a split race is drawn side by side this frame
};
void widescreen_set_screens(const WidescreenScreens& screens);
// Tells the display that a split race is drawn side by side this frame, so that it keeps a
// screen on a second monitor for the second half (closed a few seconds after the last mark).
void widescreen_mark_split_screen();

// Frame and configuration.
void widescreen_begin_frame();
void widescreen_configure();
void widescreen_set_disabled(bool disabled);
bool widescreen_active();
float widescreen_frame_ratio();
void widescreen_update_ratio();
float widescreen_scale_x();
float widescreen_scale_y();
void widescreen_apply_scale();
void widescreen_read_mode();
int widescreen_mode();
void widescreen_refresh_mode();
int widescreen_mode_bits();

// 2-D drawing. Mode 1 places design x 0 at the 4:3 picture's left edge; any other mode at the
// screen's left edge (the head-up display's anchored objects). 1 when the set-up changed anything.
int widescreen_begin_2d(int mode, float h);
void widescreen_end_2d();
void widescreen_visible_span(float h, float* left, float* right, float* top, float* bottom);
void widescreen_visible_span_unscaled(float h, float* left, float* right, float* top, float* bottom);
void widescreen_screen_bounds(int* x, int* y, int* width, int* height);
float widescreen_2d_scale_x();
float widescreen_2d_scale_y();
float widescreen_2d_size();
// The extra half-width beyond 640 in design units (ratio x 240 - 320); 0 at 4:3.
float widescreen_x_offset();
float widescreen_center_x();
float widescreen_center_y();
// The sub-rectangle in whole units; false when none is set.
bool widescreen_sub_rect(int* x, int* y, int* width, int* height);
void widescreen_anchor_push(float x);
void widescreen_anchor_pop();
void widescreen_anchored_span(float h, float* left, float* right, float* top, float* bottom);
void widescreen_set_sub_rect(float left, float top, float right, float bottom);
void widescreen_clear_sub_rect();
// The scales of a w x h part of the frame, and that part's size scaled to 640 x 448.
void widescreen_fit_scales(float w, float h, float* scaleX, float* scaleY, float* fitW, float* fitH);
int widescreen_fit_fullscreen_quad(float* x0, float* y0, float* x1, float* y1);

// Pictures of a width-to-height ratio p.
void widescreen_viewport(float p, int* x0, int* y0, int* x1, int* y1);
int widescreen_fit_picture(float p, float* width, float* height);
int widescreen_display_center();
// Widescreen mode 2 on two or more monitors that are not one spanned picture.
bool widescreen_across_monitors();

// Back to the state at start, the window's ratio included (tests).
void widescreen_reset();
