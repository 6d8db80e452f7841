/*
 * Places cars that start beyond the course's own start records by extending the grid backwards
 * along the racing line. grid_place is the entry: an index the course covers takes its record, a
 * higher one uses an analysis that projects the first 16 records onto the line and measures their
 * row distance. It steps back whole rows from the last pair, then tries sideways offsets with
 * grid_place_clear until road and walls allow one. The analysis is one shared object behind a
 * mutex, rebuilt when the place array or the length changes.
 */
#include "game/options/race_grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "base/numbers/exact_math.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/dynamics/course_layout.h"

namespace {

std::mutex gGridMutex;
GridAnalysis gGrid;

constexpr float kPi = 3.1415927f;

// Physics frame of a start record: (x, -z, height).
void placePosition(const course::StartRecord& s, float out[3]) {
    out[0] = s.x;
    out[1] = -s.z;
    out[2] = s.y;
}

// All places share the heading of place 0, turned by half a turn from the record's own direction
// to the physics frame's.
float gridHeading(const GridCourse& course) {
    const course::StartRecord* s = course.place(0);
    return s ? s->heading + kPi : 0.0f;
}

// The course's place i (0 when it lies outside the data) with the grid's heading.
void coursePlace(const GridCourse& course, int i, float position[3], float& heading) {
    const course::StartRecord* s = course.place(i);
    if (!s) s = course.place(0);
    if (s) {
        placePosition(*s, position);
    } else {
        position[0] = position[1] = position[2] = 0.0f;
    }
    heading = gridHeading(course);
}

// Distance in plan only, so a difference in height between the record and the line does not affect
// which sample is nearest.
float squaredDistance(const float p[3], const GridLinePoint& q) {
    const float dx = p[0] - q.x, dy = p[1] - q.y;
    return dx * dx + dy * dy;
}

// Fills g.along (metres along the line, negative behind its zero) and g.across (metres to the
// right) for each place. The caller has already set g.length, which bounds the search. Without
// places or a racing line g.analysed stays false, and grid_place then reuses the course's places.
void analyse(GridAnalysis& g, const GridCourse& course) {
    const int places = course.placeCount();
    if (places <= 0) return;
    g.count = std::min(places, 16);
    GridLinePoint sample;
    if (!course.lineSample(0, sample)) return;
    // The search reaches at most 800 m behind the line's zero and stops 30 m short of a full lap,
    // so it does not run round to the grid from the other side: a 600 m course is searched from
    // -570.
    const int s0 = -int(std::min(g.length - 30.0f, 800.0f));
    for (int j = 0; j < g.count; ++j) {
        float p[3] = {};
        if (const course::StartRecord* s = course.place(j)) placePosition(*s, p);
        float best = 3.4e38f;
        int end = 0;
        auto test = [&](int i) {
            if (course.lineSample(i, sample) && squaredDistance(p, sample) < best) {
                best = squaredDistance(p, sample);
                end = i;
            }
        };
        for (int i = s0; i <= 60; i += 2) test(i);
        // The search goes in 2 m steps, then in 1 m steps around the best. The centre is copied
        // because test moves end while the second loop runs.
        const int coarse = end;
        for (int k = coarse - 2; k <= coarse + 2; ++k) test(k);
        g.along[j] = float(end);
        g.across[j] = 0.0f;
        if (course.lineSample(end, sample)) {
            const float dx = p[0] - sample.x, dy = p[1] - sample.y;
            const float s = exactSin(sample.heading), c = exactCos(sample.heading);
            // The offset from the sample is split along its forward direction (-sin, cos) and its
            // right (cos, sin). That turns the whole-metre index into a fractional distance:
            // sample -20 with the car 0.4 m ahead gives -19.6.
            g.along[j] = float(end) + (-s * dx + c * dy);
            g.across[j] = c * dx + s * dy;
        }
    }
    // Front to back, equal distances keeping their order.
    int order[16];
    for (int j = 0; j < g.count; ++j) order[j] = j;
    std::stable_sort(order, order + g.count, [&](int a, int b) { return g.along[a] > g.along[b]; });
    float along[16], across[16];
    // Both arrays are reordered through copies, since writing in place would overwrite values that
    // later entries still need.
    for (int j = 0; j < g.count; ++j) along[j] = g.along[order[j]], across[j] = g.across[order[j]];
    std::copy(along, along + g.count, g.along);
    std::copy(across, across + g.count, g.across);

    float spacing = 16.0f;
    if (g.count >= 3) {
        float sum = 0.0f;
        // A row is two cars, so its length is the distance from place k to k + 2, averaged over
        // the grid. With just two places, their stagger counts as half a row: 8 m apart gives 16.
        for (int k = 0; k + 2 < g.count; ++k) sum += g.along[k] - g.along[k + 2];
        spacing = sum / float(g.count - 2);
    } else if (g.count == 2) {
        spacing = (g.along[0] - g.along[1]) * 2.0f;
    }
    // Written as a negated range so that a NaN also falls back to 16 m, as does a spacing outside
    // 4 to 60 m.
    if (!(spacing >= 4.0f && spacing <= 60.0f)) spacing = 16.0f;
    g.rowSpacing = spacing;
    g.analysed = true;

    std::string line;
    char text[96];
    std::snprintf(text, sizeof text, "PC: grid: %d places on the course; the racing line puts them (front to back) at", g.count);
    line += text;
    for (int j = 0; j < g.count; ++j) {
        std::snprintf(text, sizeof text, " %.1f m (%+.1f m across)%s", double(g.along[j]), double(g.across[j]),
                      j + 1 < g.count ? "," : "");
        line += text;
    }
    std::snprintf(text, sizeof text, "; rows %.1f m apart\n", double(g.rowSpacing));
    line += text;
    gamePrintf("%s", line.c_str());
}

// Expects gGridMutex to be held. grid_place calls this rather than grid_analyse because the mutex
// is not recursive. A failed analysis is kept too, so the same course is not searched again, and a
// new course resets highestLogged.
const GridAnalysis& analyseLocked(const GridCourse& course) {
    const course::StartRecord* places = course.place(0);
    const float length = course.length();
    if (gGrid.places == places && gGrid.length == length) return gGrid;
    gGrid = GridAnalysis{};
    gGrid.places = places;
    gGrid.length = length;
    analyse(gGrid, course);
    return gGrid;
}

// Whether the segment a-b (in the base point's forward and right coordinates) meets the box;
// touching counts.
bool segmentMeetsBox(const float a[2], const float b[2], const float lo[2], const float hi[2]) {
    float t0 = 0.0f, t1 = 1.0f;
    for (int k = 0; k < 2; ++k) {
        const float d = b[k] - a[k];
        if (d == 0.0f) {
            if (a[k] < lo[k] || a[k] > hi[k]) return false;
            continue;
        }
        float u0 = (lo[k] - a[k]) / d, u1 = (hi[k] - a[k]) / d;
        if (u0 > u1) std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1) return false;
    }
    return true;
}

// Index 0 of lo and hi is forward of the base point and index 1 is to its right, the same order
// wallSegment uses for the turned ends.
struct WallTest {
    float base[2];
    float sinH, cosH;
    float lo[2], hi[2];
    bool hit = false;
};

void wallSegment(const float a[2], const float b[2], unsigned flags, void* user) {
    WallTest& w = *static_cast<WallTest*>(user);
    // Segments with flag bit 2 do not block a place. After the first hit the remaining visits
    // return at once.
    if (w.hit || (flags & 2u)) return;
    float p[2], q[2];
    const float* ends[2] = {a, b};
    float* out[2] = {p, q};
    for (int e = 0; e < 2; ++e) {
        const float dx = ends[e][0] - w.base[0], dy = ends[e][1] - w.base[1];
        out[e][0] = -w.sinH * dx + w.cosH * dy;
        out[e][1] = w.cosH * dx + w.sinH * dy;
    }
    if (segmentMeetsBox(p, q, w.lo, w.hi)) w.hit = true;
}

bool offRoadSurface(int surface) { return surface == 2 || surface == 3 || surface == 4 || surface == 6; }

}  // namespace

int grid_car_count_of(int n, int raceCars, bool override) {
    // The clamp comes before the choice, so an overridden race of 3 also gets at least 6 cars: a
    // setting of 4 gives 6, one of 40 gives 32.
    const int cars = std::clamp(raceCars, 6, 32);
    if (n == 6 || (override && n >= 2 && n <= 5)) return cars;
    return n;
}

const GridAnalysis& grid_analyse(const GridCourse& course) {
    std::lock_guard<std::mutex> lock(gGridMutex);
    return analyseLocked(course);
}

void grid_forget() {
    std::lock_guard<std::mutex> lock(gGridMutex);
    gGrid = GridAnalysis{};
}

bool grid_place_clear(const GridCourse& course, float x, float y, float t, float z, float h) {
    const float s = exactSin(h), c = exactCos(h);
    const float cx = x + t * c, cy = y + t * s;
    // Forward and right offsets from the place: the point itself, 4 m behind it, and 1 m to either
    // side 2 m behind. One probe without road, or on an off-road surface, refuses the place.
    static const float kProbes[4][2] = {{0.0f, 0.0f}, {-4.0f, 0.0f}, {-2.0f, -1.0f}, {-2.0f, 1.0f}};
    for (const auto& probe : kProbes) {
        const float px = cx - s * probe[0] + c * probe[1];
        const float py = cy + c * probe[0] + s * probe[1];
        int surface = 0;
        if (!course.roadSurface(px, py, z + 1.0f, surface) || offRoadSurface(surface)) return false;
    }
    WallTest w;
    w.base[0] = x;
    w.base[1] = y;
    w.sinH = s;
    w.cosH = c;
    w.lo[0] = -5.4f;
    w.hi[0] = 0.4f;
    // The box spans from the line to the place, with 1.2 m beyond each, so a wall standing between
    // them also refuses it. For t = 3 it runs from -1.2 to 4.2.
    w.lo[1] = std::min(t, 0.0f) - 1.2f;
    w.hi[1] = std::max(t, 0.0f) + 1.2f;
    // The square is centred on the place and must hold the whole box at any heading: 5.4 m back
    // plus 1.2 m of side margin is 6.6, and |t| reaches back to the line.
    const float r = std::fabs(t) + 6.6f;
    course.walls(cx - r, cy - r, cx + r, cy + r, wallSegment, &w);
    return !w.hit;
}

void grid_place(const GridCourse& course, int a, float position[3], float& heading) {
    const int b = course.placeCount();
    if (a < b || b <= 0) {
        coursePlace(course, a < b ? a : 0, position, heading);
        return;
    }
    std::lock_guard<std::mutex> lock(gGridMutex);
    const GridAnalysis& g = analyseLocked(course);
    const int p = a + 1;
    // Each place is logged once per course, as long as places are asked for in rising order.
    const bool firstTime = p > gGrid.highestLogged;
    if (firstTime) gGrid.highestLogged = p;
    if (g.analysed) {
        const int diff = a - g.count;
        int q = 0, rows = diff + 1;
        if (g.count >= 2) {
            // Cars alternate between the columns of the last two analysed places. With 16 places,
            // index 16 goes one row behind entry 14, 17 one row behind entry 15, and 18 two rows
            // behind entry 14. A single place makes one column on the line.
            q = g.count - 2 + diff % 2;
            rows = diff / 2 + 1;
        }
        const float e = g.along[q] - float(rows) * g.rowSpacing;
        GridLinePoint line;
        const float l = std::floor(e + 0.5f);
        // The same 30 m margin as in the search keeps a long grid from reaching round the lap to
        // its own front.
        if (e > -(g.length - 30.0f) && course.lineSample(int(l), line)) {
            // The line is sampled at whole metres, so the remainder, within half a metre, is added
            // along the sample's direction: e = -100.3 takes sample -100 and moves 0.3 m back.
            const float f = e - l;
            const float s = exactSin(line.heading), c = exactCos(line.heading);
            const float bx = line.x - s * f, by = line.y + c * f;
            const float lat = g.count >= 2 ? g.across[q] : 0.0f;
            // Tried in order: the grid's own offset, then closer to the line, on it, and finally
            // up to half as far on the other side. If none is clear, t stays 0 and the car stands
            // on the line.
            static const float kFactors[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f, -0.25f, -0.5f};
            float t = 0.0f;
            bool clear = false;
            for (float factor : kFactors) {
                if (grid_place_clear(course, bx, by, lat * factor, line.height, line.heading)) {
                    t = lat * factor;
                    clear = true;
                    break;
                }
            }
            position[0] = bx + t * c;
            position[1] = by + t * s;
            position[2] = line.height;
            heading = line.heading;
            if (firstTime) {
                if (!clear) {
                    gamePrintf("PC: grid: place %d made %.1f m along the racing line, on it: no clear place across the road there\n", p,
                               double(e));
                } else if (t == lat) {
                    // An unchanged offset is the ordinary case, so it is logged just for place 32
                    // and for the place equal to the race car setting.
                    if (p == 32 || p == settings_race_cars())
                        gamePrintf("PC: grid: place %d made %.1f m along the racing line, %+.1f m across\n", p, double(e), double(t));
                } else {
                    gamePrintf("PC: grid: place %d made %.1f m along the racing line, %+.1f m across (the grid's %+.1f m: off the road, "
                               "in a wall or past one there)\n",
                               p, double(e), double(t), double(lat));
                }
            }
            return;
        }
    }
    // Reuses the course's places in turn: with 16 of them, index 18 takes index 2.
    coursePlace(course, a % b, position, heading);
    if (firstTime) gamePrintf("PC: grid: place %d at the course's place %d (no racing line for it)\n", p, a % b + 1);
}
