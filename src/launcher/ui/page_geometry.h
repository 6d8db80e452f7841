// The arithmetic of the launcher window's layout and of its scrolling panels: lengths are
// written for a 96-dpi screen and scaled at the point of use. No window here.
#pragma once

#include <functional>
#include <vector>

namespace ui {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect& o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

// MulDiv(x, dpi, 96): rounded half away from zero.
int scale(int x, int dpi);

constexpr int client_width = 640, client_height = 360;
constexpr int page_left = 16, page_top = 48, page_width = 474, page_height = 192;
constexpr int row_pitch = 30, subtab_strip = 34, play_row_pitch = 48;

Rect page_tab_rect(int n, int dpi);
Rect page_panel_rect(int dpi);

// Content heights in units (scale them before use).
int settings_content_height(int shown_rows, bool has_subtab_strip);
int play_installed_content_height(int data_only_lines);
int play_disc_content_height(int disc_rows);

// The widest label + 10, kept within 150..220 (all scaled).
int label_column_width(int widest_label, int dpi);

// The controls of a row with a second control (and maybe a third), at x in a column C wide.
struct SideRowGeometry {
    Rect control, second, third;
};
SideRowGeometry side_row_geometry(int x, int y, int column, bool second_is_button, bool has_third, int third_text_width,
                                  int dpi);

// The largest margin (14 down to 6, scaled) for which the sub-tab buttons fit; the width of one
// button for a margin comes from the caller's measurement.
int game_tab_margin(const std::function<int(int margin)>& strip_width, int available, int dpi);

// A scrolling panel's arithmetic, in pixels.
struct PanelScroll {
    int content = 0;
    int position = 0;
    int line = 1;
    int dpi = 96;
};
// Sets the content and line, rescales the position for a new DPI and clamps it; returns the
// usable width (without the scroll bar when the content is taller than the panel).
int panel_set_content(PanelScroll& s, int content, int line, int panel_height, int panel_width, int scrollbar_width,
                      int dpi);
int panel_clamp(const PanelScroll& s, int position, int client_height);
enum class ScrollRequest { line_up, line_down, page_up, page_down, thumb, top, bottom, other };
int panel_request_position(const PanelScroll& s, ScrollRequest request, int client_height, int track_position);
// The pixels one wheel delta scrolls by, or 0 when nothing can scroll.
int panel_wheel_step(const PanelScroll& s, int delta, int client_height, int wheel_lines, bool page_scroll);
// The position that shows a child at top..bottom (panel client coordinates); -1 when it shows.
int panel_focus_position(const PanelScroll& s, int top, int bottom, int client_height);

}  // namespace ui
