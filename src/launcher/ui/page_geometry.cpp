/*
 * Computes rectangles and scroll positions as plain integers, without touching a window. Layout
 * lengths in 96-dpi units go through scale, whereas the content heights come back unscaled. The
 * panel functions work in pixels on a PanelScroll that the caller owns: panel_set_content is the
 * one that changes it, and the others return a position or a step. Requested positions may lie
 * outside the content, so they need panel_clamp before they are stored.
 */
#include "launcher/ui/page_geometry.h"

#include <algorithm>
#include <cstdint>

namespace ui {

int scale(int x, int dpi) {
    int64_t product = int64_t(x) * dpi;
    // Integer division drops the fraction towards zero, so half the divisor is added with the
    // product's sign. At 120 dpi, 3 gives (360 + 48) / 96 = 4 and -3 gives -4.
    return int(product >= 0 ? (product + 48) / 96 : (product - 48) / 96);
}

Rect page_tab_rect(int n, int dpi) { return {scale(16 + 86 * n, dpi), scale(12, dpi), scale(86, dpi), scale(30, dpi)}; }

Rect page_panel_rect(int dpi) {
    return {scale(page_left, dpi), scale(page_top, dpi), scale(page_width, dpi), scale(page_height, dpi)};
}

int settings_content_height(int shown_rows, bool has_subtab_strip) {
    return row_pitch * shown_rows + 6 + (has_subtab_strip ? subtab_strip : 0);
}

int play_installed_content_height(int data_only_lines) { return 18 * data_only_lines + 40 + 3 * play_row_pitch + 6; }

// Without discs a fixed 72 units take the place of the rows: two discs give 96 + 46 = 142, none
// gives 118.
int play_disc_content_height(int disc_rows) { return (disc_rows > 0 ? play_row_pitch * disc_rows : 72) + 40 + 6; }

int label_column_width(int widest_label, int dpi) {
    return std::clamp(widest_label + scale(10, dpi), scale(150, dpi), scale(220, dpi));
}

SideRowGeometry side_row_geometry(int x, int y, int column, bool second_is_button, bool has_third, int third_text_width,
                                  int dpi) {
    const int s6 = scale(6, dpi), s26 = scale(26, dpi), s20 = scale(20, dpi), s4 = scale(4, dpi);
    int v = std::min(column / 2, scale(140, dpi));
    int extra = 0;
    if (has_third) {
        int t = third_text_width + scale(16, dpi);
        extra = std::max(v / 2, t);
        // The second and third controls share v, so it grows until the second keeps at least 48
        // units beside the third. At 96 dpi, a column of 200 and a third text of 40 give extra 56
        // and v 110: the first control is 84 wide, the second 48 and the third 56.
        v = std::max(v, extra + scale(48, dpi) + s6);
    }
    int m = column - v;
    SideRowGeometry g;
    g.control = {x, y, m - s6, s26};
    int second_width = has_third ? v - extra - s6 : v;
    g.second = second_is_button ? Rect{x + m, y, second_width, s26} : Rect{x + m, y + s4, second_width, s20};
    if (has_third) g.third = {x + column - extra, y, extra, s26};
    return g;
}

int game_tab_margin(const std::function<int(int margin)>& strip_width, int available, int dpi) {
    int margin = scale(14, dpi);
    const int floor = scale(6, dpi);
    for (;;) {
        if (strip_width(margin) <= available) return margin;
        if (margin - 1 > floor) {
            --margin;
        } else {
            // The floor is returned without being measured, which also ends the loop when nothing
            // fits. At 96 dpi the margins 14 down to 7 are tried, then 6 is the answer.
            return margin - 1 < floor ? floor : margin - 1;
        }
    }
}

int panel_set_content(PanelScroll& s, int content, int line, int panel_height, int panel_width, int scrollbar_width,
                      int dpi) {
    if (dpi != s.dpi && s.dpi > 0) {
        // Rescaling comes before the clamp below, so the same content stays in view: position 100
        // at 96 dpi becomes 150 at 144.
        s.position = int((int64_t(s.position) * dpi + (s.position >= 0 ? s.dpi / 2 : -s.dpi / 2)) / s.dpi);
        s.dpi = dpi;
    }
    s.content = std::max(content, 0);
    s.line = line >= 2 ? line : 1;
    s.position = std::clamp(s.position, 0, std::max(s.content - panel_height, 0));
    return panel_height < s.content ? panel_width - scrollbar_width : panel_width;
}

int panel_clamp(const PanelScroll& s, int position, int client_height) {
    return std::clamp(position, 0, std::max(s.content - client_height, 0));
}

int panel_request_position(const PanelScroll& s, ScrollRequest request, int client_height, int track_position) {
    // A page keeps one line of the old view visible, but never moves by less than a line in a very
    // low panel.
    const int page = std::max(s.line, client_height - s.line);
    switch (request) {
        case ScrollRequest::line_up:
            return s.position - s.line;
        case ScrollRequest::line_down:
            return s.position + s.line;
        case ScrollRequest::page_up:
            return s.position - page;
        case ScrollRequest::page_down:
            return s.position + page;
        case ScrollRequest::thumb:
            return track_position;
        case ScrollRequest::top:
            return 0;
        case ScrollRequest::bottom:
            // This lies past the last valid position; panel_clamp brings it back to content minus
            // client height.
            return s.content;
        case ScrollRequest::other:
            break;
    }
    return s.position;
}

int panel_wheel_step(const PanelScroll& s, int delta, int client_height, int wheel_lines, bool page_scroll) {
    if (client_height >= s.content) return 0;
    int step = page_scroll ? client_height : std::min(wheel_lines, 100) * s.line;
    // A delta of 120 is one wheel notch. With 3 wheel lines of 30 pixels it moves 90, and a fine
    // delta of 40 moves 30.
    int64_t moved = int64_t(delta) * step;
    return int(moved >= 0 ? (moved + 60) / 120 : (moved - 60) / 120);
}

int panel_focus_position(const PanelScroll& s, int top, int bottom, int client_height) {
    if (s.content <= client_height) return -1;
    const int margin = s.line / 6;
    if (top < 0) return s.position + top - margin;
    if (bottom < client_height) return -1;
    return s.position + std::min(top - margin, bottom + margin - client_height);
}

}  // namespace ui
