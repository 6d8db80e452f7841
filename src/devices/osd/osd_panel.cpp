/*
 * Collects rectangles and texts in call order for drawing later, and derives the sizes panels use
 * from the frame height.
 */
#include "devices/osd/osd_panel.h"

#include <chrono>

void OsdPanel::rect(float x, float y, float w, float h, uint32_t colour) {
    OsdPiece p;
    p.left = x, p.top = y, p.width = w, p.height = h, p.colour = colour;
    pieces.push_back(std::move(p));
}

float OsdPanel::text(float x, float y, int scale, const std::string& text, uint32_t colour) {
    OsdPiece p;
    p.is_text = true, p.left = x, p.top = y, p.scale = scale, p.text = text, p.colour = colour;
    pieces.push_back(std::move(p));
    return x + width(text, scale);
}

// Five cells at scale 2 are 60 pixels wide.
float OsdPanel::width(const std::string& text, int scale) const { return float(cells(text.c_str()) * scale * 6); }

void OsdPanel::box(float x, float y, float w, float h, uint32_t background, int s, bool bar_right) {
    rect(x, y, w, h, background);
    rect(bar_right ? x + w - 2.0f * s : x, y, 2.0f * s, h, k_osd_accent);
}

int osd_panel_scale(int height) {
    // Whole steps of 540 lines: 1080 gives 2, 2160 gives 4, and anything below 1080 gives 1.
    int s = height / 540;
    return s >= 2 ? s : 1;
}

int osd_large_scale(int height) {
    // Rounds height / 360 to the nearest whole number: 720 gives 2, 1080 gives 3.
    int b = (3 * height + 540) / 1080;
    return b >= 1 ? b : 1;
}

int64_t osd_now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
