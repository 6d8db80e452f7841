// What the on-screen displays share: the pieces a panel is drawn with (laid out here, in portable
// code, and drawn through the overlay by osd_draw_win.cpp), the panel scales, the steady clock
// the displays time themselves with, and the look of the panels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One rectangle or text of a panel, in the order they are drawn. Pixels of the overlay frame.
struct OsdPiece {
    bool is_text = false;
    float left = 0, top = 0, width = 0, height = 0;  // width and height of rectangles
    int scale = 0;                                   // of texts
    std::string text;
    uint32_t colour = 0;  // 0xAABBGGRR
};

// The width of a text in cells of 6 units (the overlay's measure; a stand-in in tests).
using OsdTextCells = int (*)(const char* text);

// Collects the pieces of one panel.
class OsdPanel {
public:
    explicit OsdPanel(OsdTextCells measure) : cells_(measure) {}
    void rect(float x, float y, float w, float h, uint32_t colour);
    // Adds the text; the pen position after it.
    float text(float x, float y, int scale, const std::string& text, uint32_t colour);
    float width(const std::string& text, int scale) const;
    int cells(const char* text) const { return cells_ ? cells_(text) : 0; }
    // A panel background with the accent bar along its left (or right) edge.
    void box(float x, float y, float w, float h, uint32_t background, int s, bool bar_right = false);
    std::vector<OsdPiece> pieces;

private:
    OsdTextCells cells_;
};

enum : uint32_t {
    k_osd_accent = 0xFF50C8FF,
    k_osd_title = 0xC850C8FF,
    k_osd_normal = 0xFFE6E6E6,
    k_osd_bright = 0xFFEBEBEB,
    k_osd_grey = 0xFF969696,
    k_osd_dim = 0xFFC8C8C8,
    k_osd_backdrop = 0xBE000000,
};

// The unit scale of the displays for a frame height, and the larger scale of a song name.
int osd_panel_scale(int height);
int osd_large_scale(int height);
// Nanoseconds of the steady clock.
int64_t osd_now_ns();
