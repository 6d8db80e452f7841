#include "game/dynamics/racing_lines.h"

#include <cmath>
#include <cstring>

#include "base/numbers/exact_math.h"

using course::LinePoint;

namespace {

constexpr float kLinesPi = 3.14159265f;
constexpr float kLinesTwoPi = 6.28318531f;
constexpr int kPrepareOrder[course::kLineCount] = {6, 0, 1, 2, 5, 3, 4, 7};
constexpr int kPitLine = 4, kPitEntryLine = 3, kMainLine = 6, kSwapLine = 5;

bool isArc(const LinePoint& p) { return (p.kind == 1 || p.kind == 2) && p.radius != 0.0f; }

// Line points lie in the dynamics' ground frame (x, y); the road is asked in the drawing frame,
// where that point is (x, z = -y).
RoadContact probe(const CourseRoadView& road, float x, float y, int32_t hint) {
    RoadContact c{};
    c.x = x;
    c.y = 100.0f;
    c.z = -y;
    c.section = hint;
    roadContact(road, c);
    return c;
}

// The point at fraction f of an arc from a to b around the centre left (r > 0) or right of a.
void arcPoint(const LinePoint& a, const LinePoint& b, float f, float& x, float& y) {
    float r = a.radius;
    float cx = a.x - r * exactCos(a.heading), cy = a.y - r * exactSin(a.heading);
    float start = exactAtan2(a.y - cy, a.x - cx), end = exactAtan2(b.y - cy, b.x - cx);
    if (r > 0.0f && end < start) end += kLinesTwoPi;
    if (r < 0.0f && start < end) start += kLinesTwoPi;
    float angle = start + f * (end - start);
    x = cx + std::fabs(r) * exactCos(angle);
    y = cy + std::fabs(r) * exactSin(angle);
}

float arcSpan(const LinePoint& a, const LinePoint& b) {
    float r = a.radius;
    float cx = a.x - r * exactCos(a.heading), cy = a.y - r * exactSin(a.heading);
    float start = exactAtan2(a.y - cy, a.x - cx), end = exactAtan2(b.y - cy, b.x - cx);
    if (r > 0.0f && end < start) end += kLinesTwoPi;
    if (r < 0.0f && start < end) start += kLinesTwoPi;
    return std::fabs(end - start);
}

// The section of a point found by walking from the previous one: along an arc in steps of at
// most 10 degrees, along a straight in steps of at most 10 m.
int32_t walkSection(const CourseRoadView& road, LinePoint& from, const LinePoint& to, int32_t hint, int64_t& budget) {
    bool arc = isArc(from);
    float wanted;
    if (arc) {
        from.kind = from.radius > 0.0f ? 1 : 2;
        wanted = std::ceil(arcSpan(from, to) / (10.0f * kLinesPi / 180.0f));
    } else {
        wanted = std::ceil(exactHypot(to.x - from.x, to.y - from.y) / 10.0f);
    }
    // Real lines take a step every 10 m of a course of some kilometres; points thrown far apart
    // by a damaged file would make a race start walk without end, so the walk has a budget.
    int steps = 1;
    if (wanted > 1.0f) steps = wanted < float(budget) ? int(wanted) : int(budget > 1 ? budget : 1);
    budget -= steps;
    int32_t section = hint;
    for (int k = 1; k <= steps; ++k) {
        float f = float(k) / float(steps), x, y;
        if (arc) {
            arcPoint(from, to, f, x, y);
        } else {
            x = from.x + f * (to.x - from.x);
            y = from.y + f * (to.y - from.y);
        }
        section = probe(road, x, y, section).section;
    }
    return section;
}

// Height, surface, slope and bank under a point from five probes along its heading.
void roadProbe(const CourseRoadView& road, LinePoint& p) {
    RoadContact centre = probe(road, p.x, p.y, p.section);
    p.height = p.slope = p.bank = 0.0f;
    p.surface = 0;
    if (centre.offRoad) return;
    p.height = centre.height;
    p.surface = uint8_t(roadSurfaceCode(centre));
    float fx = -exactSin(p.heading) * 0.5f, fy = exactCos(p.heading) * 0.5f;  // ahead
    float lx = -exactCos(p.heading) * 0.5f, ly = -exactSin(p.heading) * 0.5f;  // left
    auto height = [&](float dx, float dy, float& h) {
        RoadContact c = probe(road, p.x + dx, p.y + dy, p.section);
        h = c.height;
        return !c.offRoad;
    };
    auto angle = [&](float dx, float dy) {
        float a, b;
        bool ha = height(dx, dy, a), hb = height(-dx, -dy, b);
        if (ha && hb) return exactAtan2(a - b, 1.0f);
        if (ha) return exactAtan2(a - p.height, 0.5f);
        if (hb) return exactAtan2(p.height - b, 0.5f);
        return 0.0f;
    };
    p.slope = angle(fx, fy);
    p.bank = angle(lx, ly);
}

const LinePoint* linePoints(const DriverLines& l, int line, int32_t& n) {
    n = line >= 0 && line < course::kLineCount ? l.counts[line] : 0;
    return n > 0 ? l.points[line] : nullptr;
}

float wrapDistance(float x, float length) {
    if (!(length > 0.0f)) return x;
    x = std::fmod(x, length);
    return x < 0.0f ? x + length : x;
}

}  // namespace

namespace carAi {

void attachRacingLines(DriverLines& lines, const CourseBlock& block, const CourseRoadView& road) {
    lines = DriverLines{};
    lines.block = block;
    lines.road = road;
    lines.offset = block.word(course::kRacingLines);
    if (lines.offset) {
        // The block's line offsets and counts were checked when the course was loaded.
        for (int n = 0; n < course::kLineCount; ++n) {
            uint32_t line = block.word(lines.offset + 8 + 4 * uint32_t(n));
            if (!line) continue;
            int32_t count = int32_t(block.word(lines.offset + line));
            auto* points = count > 0 ? block.at<LinePoint>(lines.offset + line + 4, uint32_t(count)) : nullptr;
            if (!points) continue;
            lines.points[n] = points;
            lines.counts[n] = count;
        }
        prepareRacingLines(lines);
    }
    lines.linesUsable = lines.counts[kPitEntryLine] > 0 && lines.counts[kPitLine] > 0;
}

namespace {
RacingLineScale gLineScale = nullptr;
}  // namespace

void setRacingLineScale(RacingLineScale scale) { gLineScale = scale; }

void prepareRacingLines(DriverLines& lines) {
    auto* flag = lines.block.at<int32_t>(lines.offset);
    if (!flag || *flag <= 0) return;
    *flag = -*flag;
    bool storedSections = false;
    for (int n = 0; n < course::kLineCount; ++n) {
        for (int32_t k = 0; k < lines.counts[n]; ++k) {
            LinePoint& p = lines.points[n][k];
            int32_t raw[5];
            std::memcpy(&raw[0], &p.x, 4);
            std::memcpy(&raw[1], &p.y, 4);
            std::memcpy(&raw[2], &p.radius, 4);
            std::memcpy(&raw[3], &p.heading, 4);
            p.x = -float(raw[0]) / 4096.0f;
            p.y = -float(raw[1]) / 4096.0f;
            p.radius = float(raw[2]) / 4096.0f;
            p.heading = float(raw[3]) * kLinesTwoPi / 4096.0f + kLinesPi;
            storedSections = storedSections || p.section != 0;
        }
    }
    if (gLineScale) gLineScale(lines);
    const CourseRoadView& road = lines.road;
    const float length = road.length();
    int64_t budget = 1000000;
    for (int n : kPrepareOrder) {
        LinePoint* pts = lines.points[n];
        int32_t count = lines.counts[n];
        bool shifted = false;
        for (int32_t k = 0; k < count; ++k) {
            LinePoint& p = pts[k];
            if (!storedSections) {
                if (k == 0 && n == kPitLine) {
                    // The pit lane's first point tries the main line's points as hints, from its last.
                    p.section = -1;
                    for (int32_t m = lines.counts[kMainLine] - 1; m >= 0 && p.section < 0; --m)
                        p.section = int16_t(probe(road, p.x, p.y, lines.points[kMainLine][m].section).section);
                } else if (k == 0) {
                    p.section = int16_t(probe(road, p.x, p.y, -1).section);
                } else if (n == kPitLine) {
                    p.section = int16_t(probe(road, p.x, p.y, pts[k - 1].section).section);
                } else {
                    p.section = int16_t(walkSection(road, pts[k - 1], p, pts[k - 1].section, budget));
                }
            } else if (k > 0 && isArc(pts[k - 1])) {
                pts[k - 1].kind = pts[k - 1].radius > 0.0f ? 1 : 2;
            }
            p.unused19 = 0;
            p.distance = roadLocate(road, p.x, -p.y, p.section);
            if (n != kSwapLine) roadProbe(road, p);
            if ((n == kPitLine || n == kPitEntryLine) && length > 0.0f) {
                // The pit lane's and its way in and out's distances keep growing across the start
                // line: the pits lie around it, and a line whose distances fell back to 0 there
                // would send a car on it back the way it came.
                if (shifted || p.distance < length / 2) {
                    p.distance += length;
                    shifted = true;
                }
            }
            if (n == kSwapLine && p.kind != 0) p.kind = 1;
        }
    }
}

int lineFallback(const DriverLines& lines, int line) {
    static const int kFallbacks[8][3] = {{-1, -1, -1}, {1, 6, 2}, {2, 6, 1}, {3, -1, -1},
                                         {4, -1, -1},  {-1, -1, -1}, {6, 1, 2}, {7, 6, -1}};
    if (line < 0) return -1;
    if (line >= 8) line = 6;
    for (int candidate : kFallbacks[line])
        if (candidate >= 0 && lines.counts[candidate] > 0) return candidate;
    return -1;
}

int findLineSection(const DriverLines& lines, int line, int hint, float x, int& first, int& second) {
    int32_t n;
    const LinePoint* p = linePoints(lines, line, n);
    first = second = -1;
    if (!p) return 0;
    if (x < p[0].distance || x >= p[n - 1].distance) {
        first = n - 1;
        second = 0;
        return x < p[0].distance ? 1 : 2;
    }
    int32_t start = hint % n;
    if (start < 0) start += n;
    // Outward from the hint: hint, hint + 1, hint - 1, hint + 2, ...
    for (int32_t step = 0; step < n; ++step) {
        int32_t offset = step % 2 ? (step + 1) / 2 : -(step / 2);
        int32_t q = ((start + offset) % n + n) % n;
        if (q == 0) continue;
        if (p[q - 1].distance <= x && x < p[q].distance) {
            first = q - 1;
            second = q;
            return 3;
        }
    }
    return 0;
}

int lineSectionAt(const DriverLines& lines, int line, int hint, float x, LinePosition& at) {
    int32_t n;
    const LinePoint* p = linePoints(lines, line, n);
    if (!p) return -1;
    const float length = lines.road.length();
    x = wrapDistance(x, length);
    if (line == kPitLine || line == kPitEntryLine) {
        // The pits' lines: shifted distances, nothing outside their two ends (the pit lane in
        // straight pieces).
        if (x < length / 2) x += length;
        if (x < p[0].distance || x > p[n - 1].distance) return -1;
        if (x == p[n - 1].distance) {
            at = LinePosition{p[n - 1].x, p[n - 1].y, p[n - 1].height};
            return n - 1;
        }
    }
    int a, b;
    if (!findLineSection(lines, line, hint, x, a, b)) return -1;
    const LinePoint& pa = p[a];
    const LinePoint& pb = p[b];
    float d0 = pa.distance, d1 = pb.distance;
    if (d1 <= d0) d1 += length;
    if (x < d0) x += length;
    float f = d1 > d0 ? (x - d0) / (d1 - d0) : 0.0f;
    if (line != kPitLine && isArc(pa)) {
        arcPoint(pa, pb, f, at.x, at.y);
    } else {
        at.x = pa.x + f * (pb.x - pa.x);
        at.y = pa.y + f * (pb.y - pa.y);
    }
    at.height = pa.height + f * (pb.height - pa.height);
    return a;
}

namespace {

bool swapped(const DriverLines& lines, int hint, float x) {
    int32_t n;
    const LinePoint* p = linePoints(lines, kSwapLine, n);
    if (!p) return false;
    int a, b;
    if (!findLineSection(lines, kSwapLine, hint >= 0 && hint < n ? hint : 0, x, a, b)) return false;
    return p[a].kind != 0;
}

int sideLine(const DriverLines& lines, int current, int target) {
    bool allowed = current == kMainLine || (current == 1 && target == 2) || (current == 2 && target == 1);
    return allowed && lines.counts[target] > 0 ? target : -1;
}

}  // namespace

int leftLine(const DriverLines& lines, int current, int hint, float x) {
    return sideLine(lines, current, swapped(lines, hint, x) ? 1 : 2);
}

int rightLine(const DriverLines& lines, int current, int hint, float x) {
    return sideLine(lines, current, swapped(lines, hint, x) ? 2 : 1);
}

int lineSample(const DriverLines& lines, int line, float x, bool wrap, LinePosition& at, int32_t& section, float& heading) {
    int l = lineFallback(lines, line);
    int32_t n;
    const LinePoint* p = linePoints(lines, l, n);
    if (!p) return 0;
    const float length = lines.road.length();
    if (wrap && x < p[n - 1].distance - length) x = p[n - 1].distance - length;
    x = wrapDistance(x, length);
    int32_t index = 0;
    while (index < n && p[index].distance < x) ++index;
    if (index == n) index = 0;
    LinePosition ahead;
    if (lineSectionAt(lines, l, index, x, at) < 0 || lineSectionAt(lines, l, index, x + 10.0f, ahead) < 0) return 0;
    // The road from above with the point's section as hint; the point's section can lie too
    // far away to be a neighbour, so a failed answer asks once more without it.
    RoadContact c = probe(lines.road, at.x, at.y, p[index].section);
    if (c.offRoad) c = probe(lines.road, at.x, at.y, -1);
    if (!c.offRoad) at.height = c.height;
    section = c.section;
    heading = exactAtan2(at.x - ahead.x, ahead.y - at.y);
    return 1;
}

float cornerEntryBefore(const DriverLines& lines, float a, float r) {
    int32_t n;
    const LinePoint* p = linePoints(lines, kMainLine, n);
    if (!p) return a;
    auto entry = [&](int32_t k) {
        const LinePoint& before = p[(k + n - 1) % n];
        return isArc(p[k]) && std::fabs(p[k].radius) <= r && (!isArc(before) || std::fabs(before.radius) > r);
    };
    // The last corner entry at or before the distance; before the lap's first one (or before the
    // line, a negative distance), the last one at or before it a lap earlier.
    for (int32_t k = n - 1; k >= 0; --k)
        if (entry(k) && p[k].distance <= a) return p[k].distance;
    const float length = lines.road.length();
    for (int32_t k = n - 1; k >= 0; --k)
        if (entry(k) && p[k].distance <= a + length) return p[k].distance - length;
    return a;
}

bool pitLaneWindow(const DriverLines& lines, float x, int k) {
    int32_t n;
    const LinePoint* p = linePoints(lines, kPitLine, n);
    if (!p || n <= 5 || k < 0 || k + 1 >= n || n - k - 2 < 0) return false;
    const float length = lines.road.length();
    if (x < length / 2) x += length;
    return x > p[k + 1].distance && x < p[n - k - 2].distance;
}

float pitLaneDistance(const DriverLines& lines, int index) {
    int32_t n;
    const LinePoint* p = linePoints(lines, kPitLine, n);
    if (index < 0) index += n;
    return p && index >= 0 && index < n ? p[index].distance : 0.0f;
}

}  // namespace carAi

bool courseStartPosition(const DriverLines& lines, int car, float position[3], float rotation[3], int32_t& section) {
    int32_t n;
    const LinePoint* p = linePoints(lines, kPitLine, n);
    if (!p || n < 7 || car < 0) return false;
    const LinePoint& q = p[n - 4 - car % (n - 6)];
    position[0] = q.x - exactSin(q.heading) * 0.5f;
    position[1] = q.y + exactCos(q.heading) * 0.5f;
    position[2] = q.height;
    rotation[0] = q.slope;
    rotation[1] = q.bank;
    rotation[2] = q.heading;
    section = q.section;
    return true;
}
