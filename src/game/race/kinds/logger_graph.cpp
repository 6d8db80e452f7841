// The data logger's graph: speed, throttle and brake of both tracks along the race distance,
// with its grids, labels, sector lines and the cursor's readouts, drawn in the graph window's
// rectangle (x in metres through the zoom, y in pixels up from the window's bottom edge).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/database/region_units.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/hud/logger/logger_recorder.h"
#include "game/hud/logger/logger_samples.h"
#include "game/menu/framework/item.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_resident.h"
#include "game/menu/screens/raw_window.h"
#include "game/race/kinds/logger_replay.h"
#include "game/race/kinds/logger_run.h"

namespace kzqx_menu {

namespace {

struct Rgb {
    float r, g, b;
};
constexpr Rgb kThrottle{0.25f, 1.0f, 0.15f}, kBrake{1.0f, 0.25f, 0.15f};
constexpr Rgb kTrack[2] = {{0.809f, 0.29f, 0.295f}, {0.318f, 0.489f, 0.739f}};
constexpr Rgb kSector{0.9f, 0.5f, 0.1f}, kReadout{0.9f, 0.9f, 0.9f}, kCursor{1, 0, 0};
constexpr float kBand = 50;
// Kilometres in a mile: speed heights are kept in km/h, and this stretches the marks when they
// count mph.
constexpr float kMilesPerHour = 1.60934f;
constexpr float kMile = 1609.344f;

uint32_t grey(float v, float a = 1) { return Colour::pack(v, v, v, a); }
// The scale darkens the colour and leaves the alpha alone.
uint32_t colour(Rgb c, float scale = 1, float a = 1) { return Colour::pack(c.r * scale, c.g * scale, c.b * scale, a); }

// The graph's frame: metres and graph pixels to menu coordinates.
struct Frame {
    float left, top, width, height;  // the window (menu coordinates)
    float from, zoom;                 // the view's left distance and pixels a metre
    // With left 40, from 100 and zoom 2, the distance 130 lands at 40 + 30 * 2 = 100.
    float x(float d) const { return left + (d - from) * zoom; }
    // Turns a height above the bottom edge into a downward menu coordinate: top 50, height 268 and
    // up 10 give 308.
    float y(float up) const { return top + height - up; }
};

// d is in metres but w in pixels, so a line keeps its thickness at every zoom. y1 is the upper
// end.
void vertical(const Frame& f, float d, float y0, float y1, uint32_t c, float w = 1) {
    const float x = f.x(d);
    drawFlatRect(x, f.y(y1), x + w, f.y(y0), c);
}

void horizontal(const Frame& f, float y, uint32_t c) { drawFlatRect(f.left, f.y(y) - 1, f.left + f.width, f.y(y), c); }

// The string goes through "%s" because labels such as "100%" hold a percent sign. The alignment is
// set back to 0 so that it does not leak into later text.
void text(const char* face, float x, float y, int align, uint32_t c, const char* s) {
    selectItemFace(face);
    FontDict::setCharSize(1, 1);
    FontDict::setAlign(align);
    FontDict::setColor(c);
    FontDict::locatef(x, y);
    FontDict::printf("%s", s);
    FontDict::setAlign(0);
}

// A line of width w from (x0, y0) to (x1, y1) in menu coordinates.
void segment(float x0, float y0, float x1, float y1, float w, uint32_t c) {
    // The ends are pushed out by half the width along the line's normal. From (0, 0) to (10, 0)
    // with width 2 the normal is (0, 1), giving corners at y 1 and -1. A zero length returns
    // early, before the division.
    const float dx = x1 - x0, dy = y1 - y0, l = std::sqrt(dx * dx + dy * dy);
    if (l <= 0) return;
    const float nx = -dy / l * w / 2, ny = dx / l * w / 2;
    const float xy[8] = {x0 + nx, y0 + ny, x1 + nx, y1 + ny, x0 - nx, y0 - ny, x1 - nx, y1 - ny};
    const uint32_t cs[4] = {c, c, c, c};
    drawStrip4(xy, cs, nullptr);
}

// The grid unit: 25 m, or a 64th of a mile.
float gridUnit(bool miles) { return miles ? kMile / 64 : 25.0f; }

// Starts at the grid line at or left of the view. With everyFourth false the multiples of four are
// left out, which drawContent draws itself over the full height.
void gridLines(const Frame& f, float left, float right, float unit, float y0, float y1, bool everyFourth, uint32_t c) {
    for (long n = long(std::floor(left / unit)); float(n) * unit <= right; ++n) {
        if ((n % 4 == 0) != everyFourth) continue;
        vertical(f, float(n) * unit, y0, y1, c);
    }
}

void bandGrid(const Frame& f, float left, float right, float unit, float y) {
    gridLines(f, left, right, unit, y, y + kBand, false, grey(0.25f));
    for (int p = 0; p <= 100; p += 25) horizontal(f, y + kBand * float(p) / 100, p == 0 ? grey(1) : p == 100 ? grey(0.5f) : grey(0.25f));
}

// A throttle or brake curve as a strip from the zero line z, up for track A and down for B.
void pedalStrip(const Frame& f, const LoggerSampleArea& area, int track, bool brake, float z, float left, float right,
                Rgb c) {
    // The span call picks a first sample, a stride and a number of points for the visible range.
    int first = 0, stride = 1;
    const int n = loggerGraphSpan(area, track, left, right, &first, &stride);
    // Full pedal reaches z + 50 for track A and z - 50 for track B, which fills the bands laid out
    // on either side of z.
    const float sign = track == 0 ? 1.0f : -1.0f;
    for (int k = 0; k + 1 < n; ++k) {
        const LoggerSample& a = area.tracks[track][first + k * stride];
        // Stepping by the stride can pass the end of the track, so the index is held at the last
        // sample.
        const LoggerSample& b = area.tracks[track][std::min(first + (k + 1) * stride, area.counts[track] - 1)];
        const float va = float(brake ? a.brake : a.throttle) / 255, vb = float(brake ? b.brake : b.throttle) / 255;
        const float xa = f.x(float(first + k * stride) * area.step), xb = f.x(float(first + (k + 1) * stride) * area.step);
        const float xy[8] = {xa, f.y(z + sign * kBand * va), xb, f.y(z + sign * kBand * vb), xa, f.y(z), xb, f.y(z)};
        // Brightness runs from 128/255 at no pedal to full at 255, so the curve's edge glows
        // against the dim zero line.
        const uint32_t cs[4] = {colour(c, (128 + 127 * va) / 255, 0.5f), colour(c, (128 + 127 * vb) / 255, 0.5f),
                                colour(c, 128.0f / 255, 0.5f), colour(c, 128.0f / 255, 0.5f)};
        drawStrip4(xy, cs, nullptr);
    }
}

}  // namespace

// Painted back to front: background, pedal bands, speed grid, curves, sector lines, then the
// cursor with its readouts on top. Without samples only the black background is drawn.
void LoggerRaceGraph::drawContent() {
    const LoggerSampleArea* area = loggerSamples();
    // Flags 0, 1 and 2 turn on throttle, brake and speed; flags 3 and 4 show tracks A and B.
    const int32_t* options = loggerGraphOptions();
    // The unit's first letter decides, so a miles unit has to begin with 'm' and the other must
    // not.
    const bool miles = activeUnits.speedUnit()[0] == 'm';
    const float f = miles ? kMilesPerHour : 1.0f;
    const float unit = gridUnit(miles);
    // The cursor stays in the middle of a 640 pixel view. With the cursor at 1000 m and zoom 2,
    // the view runs from 840 to 1160 m.
    const float left = cursor - 320 / zoom, right = left + 640 / zoom;
    const Frame fr{absoluteLeft(), absoluteTop(), width, height, left, zoom};
    drawFlatRect(fr.left, fr.top, fr.left + fr.width, fr.top + fr.height, grey(0));
    if (!area) return;
    const bool shown[2] = {!loggerTrackEmpty(0) && options[3], !loggerTrackEmpty(1) && options[4]};
    const bool pedals = options[0] || options[1];
    float y = -scroll, z = 0;
    const bool bands = (shown[0] || shown[1]) && pedals;
    if (bands) {
        // The layout stacks upwards. Unscrolled with both tracks, B takes 4 to 54, z is 54, A
        // takes 54 to 104 and the speed base is 114; with A alone z is 4 and the base 64.
        // LoggerGraphRoot::moveBySticks adds up the same sizes for its scroll limit, so the two
        // must change together.
        y = 4 - scroll;
        if (shown[1]) {
            text("sw_20*200,150", fr.left + 64, fr.y(y + 25), 15, colour(kTrack[1], 1, 0.4f), "B");
            bandGrid(fr, left, right, unit, y);
            y += kBand;
        }
        z = y;
        if (shown[0]) {
            text("sw_20*200,150", fr.left + 64, fr.y(y + 25), 15, colour(kTrack[0], 1, 0.4f), "A");
            bandGrid(fr, left, right, unit, y);
            y += kBand;
        }
    }
    y += 10;
    const float base = y;
    // The speed grid, then the distance grid and its labels.
    gridLines(fr, left, right, unit, base, base + speedHeight + 25, false, grey(0.25f));
    for (int u = 0; float(u) <= speedSpan + 25; u += 25)
        horizontal(fr, base + f * (speedHeight + 25) * float(u) / (speedSpan + 25),
                   u == 0 ? grey(1) : u % 100 == 0 ? grey(0.5f) : grey(0.25f));
    // Every fourth unit is 100 m or a sixteenth of a mile, so a label falls on each tenth line for
    // kilometres and each sixteenth for miles.
    for (long n = long(std::floor(left / unit / 4)); float(n) * unit * 4 <= right; ++n) {
        const float d = float(n) * unit * 4;
        vertical(fr, d, 0, fr.height, grey(0.5f));
        char label[24] = {};
        // The added 50 keeps a distance that falls just short of a full kilometre from being cut
        // down to the one before.
        if (!miles && n % 10 == 0) std::snprintf(label, sizeof label, " %dkm", int((d + 50) / 1000));
        // Dividing by 1600 rather than 1609 absorbs the cut-off fraction: five miles are 8046 m,
        // and 8046 / 1600 is 5.
        if (miles && n % 16 == 0) std::snprintf(label, sizeof label, " %dml", int(d) / 1600);
        if (label[0]) text("sw_12*50", fr.x(d), fr.y(base - 8), 4, grey(1), label);
    }
    if (bands) {
        // With track B alone z is the top of its band, which bandGrid left mid grey, so the zero
        // line is drawn again in white.
        horizontal(fr, z, grey(1));
        const float zeroAt = shown[0] && shown[1] ? z + 4 : shown[0] ? z - 4 : z - 8;
        text("sw_12", fr.left + 16, fr.y(zeroAt), 8, grey(1), "0%");
        if (shown[0]) text("sw_12", fr.left + 16, fr.y(z + 42), 8, grey(1), "100%");
        if (shown[1]) text("sw_12", fr.left + 16, fr.y(z - 46), 8, grey(1), "100%");
        for (int t = 0; t < 2; ++t) {
            if (!shown[t]) continue;
            if (options[0]) pedalStrip(fr, *area, t, false, z, left, right, kThrottle);
            // Brake comes after throttle and both are half transparent, so an overlap shows the
            // two.
            if (options[1]) pedalStrip(fr, *area, t, true, z, left, right, kBrake);
        }
    }
    // u counts in the displayed unit. At height and span 800 the 100 mph label sits about 161
    // pixels above its offset, where 161 km/h is plotted.
    for (int u = 0; float(u) <= speedSpan; u += 100) {
        char label[24];
        std::snprintf(label, sizeof label, miles ? "%dmph" : "%dkm/h", u);
        text("sw_12", fr.left + 16, fr.y(base + 4 + float(u) * speedHeight / speedSpan * f), 8, grey(1), label);
    }
    // The speed curves, track B's under track A's.
    float cursorY[2] = {base, base};
    for (int t = 1; t >= 0; --t) {
        if (!shown[t] || !options[2]) continue;
        int first = 0, stride = 1;
        const int n = loggerGraphSpan(*area, t, left, right, &first, &stride);
        float px = 0, py = 0;
        for (int k = 0; k < n; ++k) {
            float x = 0, yy = 0;
            loggerSpeedPoint(*area, t, std::min(first + k * stride, area->counts[t] - 1), base, speedHeight, speedSpan, &x,
                             &yy);
            // The first point only sets the start; n points give n - 1 segments.
            if (k > 0) segment(fr.x(px), fr.y(py), fr.x(x), fr.y(yy), 2, colour(kTrack[t]));
            px = x;
            py = yy;
        }
        // Metres a second become km/h before scaling: 50 m/s is 180 km/h, which is 180 pixels up
        // at height 800 and 90 at 400.
        cursorY[t] = base + loggerSpeedAt(*area, t, cursor) * 3.6f * speedHeight / speedSpan;
    }
    // The sectors' starts, numbered, and the end of the last.
    const LoggerSectors& s = loggerSectors();
    const int sectors = loggerSectorCount();
    for (int k = 0; k < sectors; ++k) {
        vertical(fr, s.starts[k], 0, fr.height, colour(kSector));
        char number[12];
        std::snprintf(number, sizeof number, "%d", k + 1);
        // y is the speed grid's base here. Once that is scrolled below the window, the number
        // stays at the bottom edge.
        text("sw_12", fr.x(s.starts[k]) + 2, fr.y(std::max(y, 0.0f) + 3), 8, colour(kSector), number);
    }
    vertical(fr, s.end(sectors - 1, loggerRecordedDistance()), 0, fr.height, colour(kSector));
    // The cursor's distance, each shown track's speed there, and the cursor itself.
    char readout[32];
    const int metres = int(cursor);
    if (miles) {
        // Metres times miles per kilometre gives thousandths of a mile: 2000 m becomes 1242 and
        // reads 1.242ml.
        const int thousandths = int(cursor * 0.6213727f);
        std::snprintf(readout, sizeof readout, "%d.%03dml", thousandths / 1000, thousandths % 1000);
    } else {
        std::snprintf(readout, sizeof readout, "%d.%03dkm", metres / 1000, metres % 1000);
    }
    text("sw_12", fr.x(cursor) + 10, fr.y(fr.height - 4), 4, grey(kReadout.r), readout);
    const bool both = shown[0] && shown[1] && options[2];
    const int faster = loggerSpeedAt(*area, 0, cursor) >= loggerSpeedAt(*area, 1, cursor) ? 0 : 1;
    for (int t = 0; t < 2 && options[2]; ++t) {
        if (!shown[t]) continue;
        // With both speeds shown, A's label goes left and B's right, the faster one up and the
        // slower one down, so that they do not cover each other. A single track's label goes right
        // and down.
        const float side = both && t == 0 ? -1.0f : 1.0f;
        float rise = both ? (t == faster ? 30.0f : -30.0f) : -30.0f;
        // A downward leader from here would end below the window, so it is turned upwards.
        if (cursorY[t] < 30) rise = 30;
        const float x0 = fr.x(cursor), y0 = cursorY[t];
        const float x1 = x0 + side * 15, y1 = y0 + rise, x2 = x1 + side * 30;
        segment(x0, fr.y(y0), x1, fr.y(y1), 1, colour(kTrack[t]));
        segment(x1, fr.y(y1), x2, fr.y(y1), 1, colour(kTrack[t]));
        const float speed = activeUnits.speedFromMps(loggerSpeedAt(*area, t, cursor));
        const int tenths = int(speed * 10);
        char label[32];
        std::snprintf(label, sizeof label, miles ? "%d.%dmph" : "%d.%dkm/h", tenths / 10, tenths % 10);
        text("sw_12", x2 + side * 2, fr.y(y1), side < 0 ? 14 : 12, colour(kTrack[t]), label);
    }
    vertical(fr, cursor, 0, fr.height, colour(kCursor), 2);
    const float cx = fr.x(cursor);
    // The marker's tip points down at the speed grid's base.
    const float tri[6] = {cx - 8, fr.y(base + 11), cx + 8, fr.y(base + 11), cx, fr.y(base + 1)};
    const uint32_t red[3] = {colour(kCursor), colour(kCursor), colour(kCursor)};
    drawFan(tri, red, 3);
}

}  // namespace kzqx_menu

namespace kzqx_menu {

namespace {
// The picture's share of its power-of-two texture side.
float mapExtentOf(uint32_t size) {
    // A width of 300 needs a side of 512 and gives 0.586; 256 fills its side and gives 1.
    uint32_t p = 1;
    while (p < size && p < 2048) p <<= 1;
    return float(size) / float(p);
}
}  // namespace

void LoggerMapCourse::drawContent() {
    const LoggerCourseMap* map = loggerCourseMap();
    if (!map || !map->set) return;
    // Variation n + 1 colours sector n.
    const int k = sectors ? sectors->indexOf(sectors->selected) : -1;
    // With no sector list or no selection the first sector is coloured, so the variation is 1.
    texture_set_clut_variation(map->set, (k < 0 ? 0 : k) + 1);
    makeResident(map->set);
    RvgTexRecord r;
    if (!texture_set_record(map->set, 0, &r)) return;
    menuEnable(MenuCapability::Blending);
    rvgBlendFunc(0x44, 1);  // (Cs - Cd) x As + Cd
    menuDisable(MenuCapability::Texturing);
    rvgBindTexture(&r);
    rvgTexFlush();
    // The two fields hold the texture sides as powers of two: 9 means 512. For a 300 wide picture
    // u is then 0.586 * 512, back to 300 texels, so the padding is not drawn.
    const float tw = float(1u << ((r.tex0 >> 26) & 15)), th = float(1u << ((r.tex0 >> 30) & 15));
    const float u = mapExtentOf(map->width) * tw, v = mapExtentOf(map->height) * th;
    const float l = absoluteLeft(), t = absoluteTop();
    // Corners in strip order, top pair then bottom pair; uvs has to follow the same order.
    const float xy[8] = {l, t, l + width, t, l, t + height, l + width, t + height};
    const uint32_t white = Colour::pack(1, 1, 1, 1);
    const uint32_t colours[4] = {white, white, white, white};
    const float uvs[8] = {0, 0, u, 0, 0, v, u, v};
    drawStrip4(xy, colours, uvs);
}

}  // namespace kzqx_menu
