// Glyph outlines as the vector fonts keep them: figures of lines and cubic curves flattened
// into line segments, each cubic cut by its second differences.
#pragma once

#include <vector>

// A glyph outline in ems, y down, baseline at 0: line segments x0, y0, x1, y1.
struct GlyphOutline {
    std::vector<float> segments;
    float box[4] = {};  // least x, least y, greatest x, greatest y
    bool empty = true;
    bool damaged = false;  // a point that is no number (or past the float range) came: not to be drawn
};

struct CurveTable;

// Builds an outline from figures of lines and cubic curves (the geometry sink's work).
struct OutlineFlattener {
    GlyphOutline* outline;
    float startX = 0, startY = 0, x = 0, y = 0;
    bool open = false;
    // What the arithmetic of curves gives in the rounding mode of the first curve (one glyph is
    // flattened in one mode).
    const CurveTable* curves = nullptr;
    void begin(float px, float py);
    void line(float px, float py);
    void cubic(float x1, float y1, float x2, float y2, float x3, float y3);
    void end();

private:
    void add(float px, float py);
};
