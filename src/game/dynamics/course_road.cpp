/*
 * Answers ground and wall questions about a course by reading tables inside one loaded block
 * through offsets from its base. courseRoadView resolves the tables once; after that a point is
 * turned into a grid cell, the cell's list names triangles or wall points grouped by section, and
 * a section hint narrows which groups count. Surface queries pick a triangle and interpolate its
 * height, values and plane, while the distance query skips the grid and tests cross lines instead.
 * The functions keep no state between calls, so a caller carries the section found by one query
 * into the next as its hint.
 */
#include "game/dynamics/course_road.h"

#include <cmath>

using namespace course;

namespace {

// Starting height of the searches. roadWheelContacts also hands it out as y for a wheel with no
// road under it.
constexpr float kLowest = -3.4028235e38f;

// The cuts follow the grid header directly: nx values along x, then nz values along z.
const float* cutsOf(const RoadGridHeader* grid) { return reinterpret_cast<const float*>(grid + 1); }

// Offsets count from the start of the block, not from the table that holds them, and must already
// be valid because nothing is checked here.
template <class T>
const T* ptr(const CourseRoadView& road, uint32_t offset) {
    return reinterpret_cast<const T*>(road.base + offset);
}

const RoadVertex* verticesOf(const CourseRoadView& road, const RoadSection& s) { return ptr<RoadVertex>(road, s.vertices); }
const RoadTriangle* trianglesOf(const CourseRoadView& road, const RoadSection& s) { return ptr<RoadTriangle>(road, s.triangles); }

// The sections a query may take: the hint and its neighbours, or every one with a negative hint.
// A hint past the last section counts as none (the road would otherwise be read outside its
// sections).
bool admitted(const CourseRoadView& road, int32_t hint, uint32_t section) {
    if (hint < 0 || uint32_t(hint) >= road.header->sectionCount) return true;
    if (section == uint32_t(hint)) return true;
    // Only the hint's own neighbour list is read, so a section that lists the hint without being
    // listed by it is not admitted.
    const RoadSection& s = road.sections[hint];
    for (int k = 0; k < s.neighbourCount; ++k)
        if (s.neighbours[k] == section) return true;
    return false;
}

// The barycentric weights (s for P1, t for P2) of (x, z) in the triangle's ground projection;
// false for a triangle with no area.
bool weights(const RoadVertex& p0, const RoadVertex& p1, const RoadVertex& p2, float x, float z, float& s, float& t) {
    float ax = p1.x - p0.x, az = p1.z - p0.z, bx = p2.x - p0.x, bz = p2.z - p0.z;
    // Twice the signed area of the ground projection. Its sign cancels in both quotients, so
    // either winding gives the same weights. With P0 (0, 0), P1 (4, 0), P2 (0, 4) and the point
    // (1, 2), den is 16, s is 4 / 16 = 0.25 and t is 8 / 16 = 0.5.
    float den = ax * bz - bx * az;
    // s and t stay unwritten here, so a caller that ignores the result has to initialise them.
    if (den == 0.0f) return false;
    float px = x - p0.x, pz = z - p0.z;
    s = (px * bz - bx * pz) / den;
    t = (ax * pz - px * az) / den;
    return true;
}

// Limits v to the range the three corner values span, so rounding in an interpolation can't leave
// it.
float clampTo(float v, float a, float b, float c) {
    float lo = std::fmin(a, std::fmin(b, c)), hi = std::fmax(a, std::fmax(b, c));
    return v < lo ? lo : v > hi ? hi : v;
}

// A section holds (x, z) between one of its cross lines and the next; the distance by the two
// lines' values.
bool sectionHolds(const CourseRoadView& road, const RoadSection& s, float x, float z, float& distance) {
    const uint16_t* list = ptr<uint16_t>(road, s.crossLineList);
    uint32_t count = road.header->crossLineCount;
    for (int k = 0; k < s.crossLineListLength; ++k) {
        uint32_t i = list[k], j = i + 1;
        // The last cross line pairs with the first only on a closed course; on an open one it
        // starts no stretch.
        if (j >= count) {
            if (!road.header->closed) continue;
            j = 0;
        }
        const CrossLine& li = road.crossLines[i];
        const CrossLine& lj = road.crossLines[j];
        float vi = li.a * x + li.b * z + li.c;
        float vj = lj.a * x + lj.b * z + lj.c;
        // The point must be on or past line i (value not positive) and not yet past line j (value
        // not negative).
        if (!(vi <= 0.0f && vj >= 0.0f)) continue;
        // Side tests against the two borders, which join the lines' 0 ends and their 1 ends. A
        // point exactly on a border is still held.
        if ((z - li.z0) * (lj.x0 - li.x0) - (lj.z0 - li.z0) * (x - li.x0) < 0.0f) continue;
        if ((z - li.z1) * (lj.x1 - li.x1) - (lj.z1 - li.z1) * (x - li.x1) > 0.0f) continue;
        float di = li.distance, dj = lj.distance;
        // The stretch that crosses the start line: with a length of 1000, lines at 990 and 0 are
        // treated as 990 and 1000, so the interpolation runs forwards.
        if (di > dj) dj += road.header->length;
        float den = vi - vj;
        // vi and vj have opposite signs, so vi / (vi - vj) runs from 0 at line i to 1 at line j.
        // With vi = -3, vj = 1 and lines at 100 and 120 the fraction is 0.75 and the distance 115.
        // When both values are 0 the lines meet at the point and line i's distance is taken.
        distance = den != 0.0f ? di + (dj - di) * vi / den : di;
        // Brings a result past the start line back into the lap, so exactly one full length
        // becomes 0.
        if (distance >= road.header->length) distance -= road.header->length;
        return true;
    }
    return false;
}

}  // namespace

CourseRoadView courseRoadView(const CourseBlock& block) {
    CourseRoadView v;
    const auto* header = block.at<RoadHeader>(block.word(kRoad));
    // The view returned here has a null header, which is what valid() tests and what the queries
    // check before touching a table.
    if (!header) return v;
    v.base = block.data;
    v.blockSize = block.size;
    v.header = header;
    v.sections = header->sectionCount ? block.at<RoadSection>(header->sections, header->sectionCount) : nullptr;
    v.crossLines = header->crossLineCount ? block.at<CrossLine>(header->crossLines, header->crossLineCount) : nullptr;
    v.surfaceGrid = block.at<RoadGridHeader>(header->surfaceGrid);
    v.wallGrid = block.at<RoadGridHeader>(header->wallGrid);
    // The size is worked out in 64 bits so that a large lamp count can't wrap to a small one.
    // lampCount stays 0 unless the whole table resolves, so a null lamps pointer never comes with
    // a count.
    if (header->lampCount)
        if (const auto* lamps = block.at<uint32_t>(header->lamps, uint64_t(header->lampCount) * (kRoadLampSize / 4))) {
            v.lamps = reinterpret_cast<const uint8_t*>(lamps);
            v.lampCount = header->lampCount;
        }
    v.lampsLight = header->lampsLight != 0;
    return v;
}

// Finds the cell i with cuts[i] <= value < cuts[i + 1]; the cuts must ascend. For cuts 0, 10, 20,
// 30 the value 10 gives 1, while 30 already gives kCutAbove because the last cut closes the grid.
int32_t roadCutIndex(const float* cuts, int32_t n, float value) {
    if (n <= 0 || value < cuts[0]) return kCutBelow;
    if (value >= cuts[n - 1]) return kCutAbove;
    int32_t low = 0, high = n - 1;
    // Cuts before low are at or below the value and the cut at high is above it, so the loop ends
    // on the first cut above the value and the cell starts one earlier.
    while (low < high) {
        int32_t middle = (low + high) / 2;
        if (value < cuts[middle]) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return low - 1;
}

namespace {

// Its leading 0 is a group count of zero, which ends a walk over the cell at once.
const uint16_t kEmptyCell[2] = {0, 0};

}  // namespace

// A cell without a list (offset 0) is an empty cell, not a place outside the grid.
const uint16_t* roadGridCell(const CourseRoadView& road, const RoadGridHeader* grid, float x, float z) {
    if (!grid || grid->nx < 2 || grid->nz < 2) return nullptr;
    const float* cuts = cutsOf(grid);
    int32_t column = roadCutIndex(cuts, grid->nx, x);
    int32_t row = roadCutIndex(cuts + grid->nx, grid->nz, z);
    if (column == kCutBelow || column == kCutAbove || row == kCutBelow || row == kCutAbove) return nullptr;
    // nx cuts bound nx - 1 cells, so that is the row stride: with nx = 5, column 2 of row 3 is
    // entry 2 + 3 * 4 = 14.
    uint32_t cell = ptr<uint32_t>(road, grid->cells)[uint32_t(column) + uint32_t(row) * uint32_t(grid->nx - 1)];
    return cell ? ptr<uint16_t>(road, cell) : kEmptyCell;
}

bool roadPointInTriangle(const RoadTriangle& t, const RoadVertex* v, float x, float z) {
    const RoadVertex& p0 = v[t.v[0]];
    const RoadVertex& p1 = v[t.v[1]];
    const RoadVertex& p2 = v[t.v[2]];
    auto edge = [&](const RoadVertex& a, const RoadVertex& b) { return (a.x - x) * (b.z - z) - (a.z - z) * (b.x - x); };
    float e0 = edge(p0, p1), e1 = edge(p1, p2), e2 = edge(p2, p0);
    // Accepts both windings and counts points on an edge as inside, so a seam between two
    // triangles leaves no gap. For a triangle with no area a point in line with it makes all three
    // products 0 and passes too, which is why roadTriangleHeight has an answer for that case.
    return (e0 <= 0.0f && e1 <= 0.0f && e2 <= 0.0f) || (e0 >= 0.0f && e1 >= 0.0f && e2 >= 0.0f);
}

float roadTriangleHeight(const RoadTriangle& t, const RoadVertex* v, float x, float z) {
    const RoadVertex& p0 = v[t.v[0]];
    const RoadVertex& p1 = v[t.v[1]];
    const RoadVertex& p2 = v[t.v[2]];
    float s, w;
    // With no area there are no weights, so the lowest corner stands in for the height.
    if (!weights(p0, p1, p2, x, z, s, w)) return std::fmin(p0.y, std::fmin(p1.y, p2.y));
    return clampTo(p0.y + s * (p1.y - p0.y) + w * (p2.y - p0.y), p0.y, p1.y, p2.y);
}

// Takes no section hint; where roads lie above each other the reference height alone decides. With
// surfaces at 2 and 9, a reference of 5 gives 2, 9 gives 9 and 1 gives 2. out is left alone when
// the result is false.
bool roadHeightNear(const CourseRoadView& road, float x, float z, float reference, float* out) {
    const uint16_t* cell = road.valid() ? roadGridCell(road, road.surfaceGrid, x, z) : nullptr;
    if (!cell) return false;
    bool below = false, above = false;
    float highestBelow = 0, lowestAbove = 0;
    for (const uint16_t* group = cell; group[0] != 0; group += 2 + group[0]) {
        const RoadSection& s = road.sections[group[1]];
        const RoadVertex* v = verticesOf(road, s);
        const RoadTriangle* triangles = trianglesOf(road, s);
        for (int k = 0; k < group[0]; ++k) {
            const RoadTriangle& t = triangles[group[2 + k]];
            if (!roadPointInTriangle(t, v, x, z)) continue;
            float h = roadTriangleHeight(t, v, x, z);
            if (h <= reference && (!below || h > highestBelow)) highestBelow = h, below = true;
            if (h > reference && (!above || h < lowestAbove)) lowestAbove = h, above = true;
        }
    }
    if (below || above) *out = below ? highestBelow : lowestAbove;
    return below || above;
}

// Picks the highest triangle under the point among the admitted sections; q.y does not exist, so
// where roads cross above each other the hint is what keeps the query on the right one.
int roadFindSurface(const CourseRoadView& road, RoadSurfaceQuery& q) {
    if (!road.valid()) return 0;
    const uint16_t* cell = roadGridCell(road, road.surfaceGrid, q.x, q.z);
    if (!cell) return 0;
    // The hint is saved before the field is reset to -1. The returns above leave q.section as it
    // came in, so a point outside the grid keeps its hint for the next query.
    int32_t hint = q.section;
    q.section = -1;
    float best = kLowest;
    const RoadTriangle* bestTriangle = nullptr;
    uint32_t bestSection = 0;
    for (const uint16_t* group = cell; group[0] != 0; group += 2 + group[0]) {
        uint32_t section = group[1];
        if (!admitted(road, hint, section)) continue;
        const RoadSection& s = road.sections[section];
        const RoadVertex* v = verticesOf(road, s);
        const RoadTriangle* triangles = trianglesOf(road, s);
        float groupBest = kLowest;
        const RoadTriangle* groupTriangle = nullptr;
        for (int k = 0; k < group[0]; ++k) {
            const RoadTriangle& t = triangles[group[2 + k]];
            if (!roadPointInTriangle(t, v, q.x, q.z)) continue;
            float h = roadTriangleHeight(t, v, q.x, q.z);
            // Strictly higher, so within one group the first of equal triangles stays, unlike
            // between groups.
            if (!groupTriangle || h > groupBest) {
                groupBest = h;
                groupTriangle = &t;
            }
        }
        // A later group wins a tie.
        if (groupTriangle && groupBest >= best) {
            best = groupBest;
            bestTriangle = groupTriangle;
            bestSection = section;
        }
    }
    if (!bestTriangle) return 0;
    const RoadSection& s = road.sections[bestSection];
    const RoadVertex* v = verticesOf(road, s);
    const RoadTriangle& t = *bestTriangle;
    const RoadVertex& p0 = v[t.v[0]];
    const RoadVertex& p1 = v[t.v[1]];
    const RoadVertex& p2 = v[t.v[2]];
    q.section = int32_t(bestSection);
    q.height = best;
    q.surface = t.surface;
    q.second = t.second;
    float s1 = 0.0f, s2 = 0.0f;
    // The result can be ignored because both weights start at 0: a triangle with no area then
    // yields its first corner's values.
    weights(p0, p1, p2, q.x, q.z, s1, s2);
    // Scales the stored 0..65535 to 0..1 before interpolating, and keeps the result within the
    // three corners.
    auto value = [&](float a0, float a1, float a2) {
        a0 /= 65535.0f;
        a1 /= 65535.0f;
        a2 /= 65535.0f;
        return clampTo(a0 + s1 * (a1 - a0) + s2 * (a2 - a0), a0, a1, a2);
    };
    q.valueA = value(p0.a, p1.a, p2.a);
    q.valueB = value(p0.b, p1.b, p2.b);
    q.rawA = p0.a;
    q.rawB = p0.b;
    float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
    float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
    // The cross product of the two edges, so its direction follows the order of the vertices:
    // corners (0, 0, 0), (1, 0, 0), (0, 0, 1) give ny = -1. roadWheelContacts builds its plane
    // from slopes instead and its normal always points up.
    float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    float len = std::sqrt(nx * nx + ny * ny + nz * nz);
    // A triangle with no area has a zero normal; skipping the division leaves a zero plane rather
    // than NaN.
    if (len > 0.0f) {
        nx /= len;
        ny /= len;
        nz /= len;
    }
    q.plane[0] = nx;
    q.plane[1] = ny;
    q.plane[2] = nz;
    q.plane[3] = -(nx * p0.x + ny * p0.y + nz * p0.z);
    q.triangle = uint32_t(reinterpret_cast<const uint8_t*>(&t) - road.base);
    q.vertices = s.vertices;
    return 1;
}

// Reads q.section as a hint but never writes it. A failure leaves distance at 0, which is also a
// real position on the course, so only the return value tells them apart.
int roadFindSection(const CourseRoadView& road, RoadSurfaceQuery& q) {
    q.distance = 0.0f;
    if (!road.valid()) return 0;
    int32_t hint = q.section;
    uint32_t count = road.header->sectionCount;
    float distance = 0.0f;
    if (hint >= 0 && uint32_t(hint) < count) {
        const RoadSection& s = road.sections[hint];
        bool found = sectionHolds(road, s, q.x, q.z, distance);
        // With a usable hint the search stops at its neighbours and doesn't fall back to the whole
        // road, so a hint that is too far off fails even if another section holds the point.
        for (int k = 0; !found && k < s.neighbourCount; ++k)
            found = sectionHolds(road, road.sections[s.neighbours[k]], q.x, q.z, distance);
        if (!found) return 0;
    } else {
        uint32_t i = 0;
        while (i < count && !sectionHolds(road, road.sections[i], q.x, q.z, distance)) ++i;
        if (i == count) return 0;
    }
    q.distance = distance;
    return 1;
}

void roadWheelContacts(const CourseRoadView& road, RoadContact c[4]) {
    // The first record's section serves as the hint for all four, and must be read before the loop
    // below resets it.
    int32_t hint = c[0].section;
    const uint16_t* cells[4];
    float working[4];
    // Plane slopes dy/dx, dy/dz and the height at x = z = 0.
    float gx[4] = {}, gz[4] = {}, h0[4] = {};
    for (int r = 0; r < 4; ++r) {
        c[r].section = -1;
        working[r] = kLowest;
        cells[r] = road.valid() ? roadGridCell(road, road.surfaceGrid, c[r].x, c[r].z) : nullptr;
    }
    for (int r = 0; r < 4; ++r) {
        if (!cells[r]) continue;
        bool seen = false;
        // With cells A, B, A, A the pass for record 0 also settles records 2 and 3, record 1 gets
        // its own pass, and the last two are skipped.
        for (int k = 0; k < r; ++k) seen = seen || cells[k] == cells[r];
        if (seen) continue;  // each distinct cell once, with every record that shares it
        for (const uint16_t* group = cells[r]; group[0] != 0; group += 2 + group[0]) {
            uint32_t section = group[1];
            if (!admitted(road, hint, section)) continue;
            const RoadSection& s = road.sections[section];
            const RoadVertex* v = verticesOf(road, s);
            const RoadTriangle* triangles = trianglesOf(road, s);
            for (int k = 0; k < group[0]; ++k) {
                const RoadTriangle& t = triangles[group[2 + k]];
                const RoadVertex& p0 = v[t.v[0]];
                const RoadVertex& p1 = v[t.v[1]];
                const RoadVertex& p2 = v[t.v[2]];
                // Starting at r is enough: an earlier record with this cell would have marked it
                // as seen.
                for (int w = r; w < 4; ++w) {
                    if (cells[w] != cells[r]) continue;
                    float s1, s2;
                    // Points on an edge are outside here.
                    if (!weights(p0, p1, p2, c[w].x, c[w].z, s1, s2) || !(s1 > 0.0f && s2 > 0.0f && s1 + s2 < 1.0f)) continue;
                    float h = p0.y + s1 * (p1.y - p0.y) + s2 * (p2.y - p0.y);
                    // Keeps the highest road, the first one found winning a tie. Written as a
                    // negation so that a NaN height is rejected as well.
                    if (!(h > working[w])) continue;
                    working[w] = h;
                    c[w].height = h;
                    c[w].section = int32_t(section);
                    c[w].valueA = (p0.a + s1 * (float(p1.a) - p0.a) + s2 * (float(p2.a) - p0.a)) / 65535.0f;
                    c[w].valueB = (p0.b + s1 * (float(p1.b) - p0.b) + s2 * (float(p2.b) - p0.b)) / 65535.0f;
                    float ax = p1.x - p0.x, ay = p1.y - p0.y, az = p1.z - p0.z;
                    float bx = p2.x - p0.x, by = p2.y - p0.y, bz = p2.z - p0.z;
                    // The same determinant that weights found to be nonzero, so the slopes can be
                    // divided by it. Corners (0, 0, 0), (2, 1, 0), (0, 0, 2) give den = 4, gx =
                    // 0.5 and gz = 0.
                    float den = ax * bz - bx * az;
                    gx[w] = (ay * bz - by * az) / den;
                    gz[w] = (ax * by - bx * ay) / den;
                    h0[w] = p0.y - gx[w] * p0.x - gz[w] * p0.z;
                    c[w].rawA = p0.a;
                    c[w].rawB = p0.b;
                    c[w].surface = uint8_t(t.surface);
                    c[w].second = uint8_t(t.second);
                }
            }
        }
    }
    // A record without a hit still has zero slopes here, so it gets the level plane (0, 1, 0) with
    // y at kLowest. Its height, values, raw values and codes keep what the caller had in them.
    for (int r = 0; r < 4; ++r) {
        c[r].y = working[r];
        c[r].offRoad = c[r].section == -1 ? 1 : 0;
        c[r].zero = 0;
        // The plane y = gx * x + gz * z + h0, rewritten as a normal (-gx, 1, -gz) and d = -h0, all
        // divided by the normal's length.
        float len = std::sqrt(gx[r] * gx[r] + 1.0f + gz[r] * gz[r]);
        c[r].plane[0] = -gx[r] / len;
        c[r].plane[1] = 1.0f / len;
        c[r].plane[2] = -gz[r] / len;
        c[r].plane[3] = -h0[r] / len;
    }
}

// Calls back for the admitted wall points listed in the cells that the widened area touches.
// Nothing filters repeats, so a point listed in several cells is reported once for each.
void roadWalkWalls(const CourseRoadView& road, RoadWallCallback callback, void* user, int32_t hint, float xMin,
                   float zMin, float xMax, float zMax) {
    const RoadGridHeader* grid = road.valid() ? road.wallGrid : nullptr;
    if (!grid || grid->nx < 2 || grid->nz < 2) return;
    const float margin = road.cellMargin;
    const float* cuts = cutsOf(grid);
    // Moves an index outside the grid to the border cell, so an area beyond the edge still visits
    // the nearest cells. With 5 cuts the cells are 0 to 3 and kCutAbove becomes 3.
    auto clampCell = [](int32_t index, int32_t cuts) {
        if (index == kCutBelow) return 0;
        if (index == kCutAbove || index > cuts - 2) return cuts - 2;
        return index < 0 ? 0 : index;
    };
    int32_t c0 = clampCell(roadCutIndex(cuts, grid->nx, xMin - margin), grid->nx);
    int32_t c1 = clampCell(roadCutIndex(cuts, grid->nx, xMax + margin), grid->nx);
    int32_t r0 = clampCell(roadCutIndex(cuts + grid->nx, grid->nz, zMin - margin), grid->nz);
    int32_t r1 = clampCell(roadCutIndex(cuts + grid->nx, grid->nz, zMax + margin), grid->nz);
    const uint32_t* cells = ptr<uint32_t>(road, grid->cells);
    const WallPoint* walls = ptr<WallPoint>(road, road.header->walls);
    for (int32_t row = r0; row <= r1; ++row) {
        for (int32_t column = c0; column <= c1; ++column) {
            uint32_t cell = cells[uint32_t(column) + uint32_t(row) * uint32_t(grid->nx - 1)];
            if (!cell) continue;
            for (const uint16_t* group = ptr<uint16_t>(road, cell); group[0] != 0; group += 2 + group[0]) {
                if (!admitted(road, hint, group[1])) continue;
                // Wall indices count through the course's single wall table, whereas triangle
                // indices count within their section.
                for (int k = 0; k < group[0]; ++k) callback(&walls[group[2 + k]], user);
            }
        }
    }
}

const WallPoint* roadWallNext(const CourseRoadView& road, const WallPoint* point) {
    if (!road.valid() || !point) return nullptr;
    const int64_t at = reinterpret_cast<const uint8_t*>(point) - road.base;
    // A link of -4 on a ring's fourth point steps back 3 records to the first. Signed 64-bit
    // offsets let a step before the block show up as negative instead of wrapping, so the check
    // below catches it.
    const int64_t next = at + int64_t(sizeof(WallPoint)) * (point->link < 0 ? point->link + 1 : 1);
    if (next < int64_t(road.header->walls) || next + int64_t(sizeof(WallPoint)) > int64_t(road.blockSize)) return nullptr;
    return reinterpret_cast<const WallPoint*>(road.base + next);
}

// Looks only in the first section's list, so swapping the two arguments can change the answer.
int roadSectionHasNeighbour(const CourseRoadView& road, int32_t section, int32_t other) {
    if (!road.valid() || section < 0 || uint32_t(section) >= road.header->sectionCount) return 0;
    const RoadSection& s = road.sections[section];
    for (int k = 0; k < s.neighbourCount; ++k)
        if (int32_t(s.neighbours[k]) == other) return 1;
    return 0;
}

// Gives the number of indices that roadSectionValue accepts for the same key; both count the
// markers of kind 2 with that key.
int roadSectionsOfKind(const CourseRoadView& road, int key) {
    if (!road.valid() || !road.header->markerCount) return 0;
    const RoadMarker* m = ptr<RoadMarker>(road, road.header->markers);
    int n = 0;
    for (uint32_t i = 0; i < road.header->markerCount; ++i)
        if (m[i].kind == 2 && m[i].key == key) ++n;
    return n;
}

float roadSectionValue(const CourseRoadView& road, int n, int key) {
    if (!road.valid() || !road.header->markerCount) return 0.0f;
    const RoadMarker* m = ptr<RoadMarker>(road, road.header->markers);
    for (uint32_t i = 0; i < road.header->markerCount; ++i) {
        if (m[i].kind != 2 || m[i].key != key) continue;
        // n counts down over the matching markers in table order. For keys 5, 3, 5 and key 5, n =
        // 1 skips the first match and returns the third marker's value. An n outside the matches
        // ends in the 0 below.
        if (n-- == 0) return m[i].value;
    }
    return 0.0f;
}

int roadSurfaceCode(int surface, int second) {
    // Tests bit 1 alone: surface 7 with second code 3 becomes 12, with second code 1 it stays 7.
    // The low byte kept in a RoadContact is enough for this.
    if (!(second & 2)) return surface;
    switch (surface) {
    case 0:
    case 7: return 12;
    case 1: return 13;
    case 9: return 14;
    default: return surface;
    }
}

// Unlike roadWheelContacts, it leaves y as the caller set it and writes every other result field
// in both cases, so nothing stale remains from an earlier query.
void roadContact(const CourseRoadView& road, RoadContact& c) {
    RoadSurfaceQuery q{};
    q.x = c.x;
    q.z = c.z;
    q.section = c.section;
    if (roadFindSurface(road, q)) {
        c.section = q.section;
        c.height = q.height;
        c.valueA = q.valueA;
        c.valueB = q.valueB;
        for (int k = 0; k < 4; ++k) c.plane[k] = q.plane[k];
        c.rawA = uint16_t(q.rawA);
        c.rawB = uint16_t(q.rawB);
        c.offRoad = 0;
        c.surface = uint8_t(q.surface);
        c.second = uint8_t(q.second);
    } else {
        // Either -1 or the untouched hint, depending on how far roadFindSurface got.
        c.section = q.section;
        c.height = c.y;
        c.valueA = c.valueB = 1.0f;
        for (float& p : c.plane) p = 0.0f;
        c.rawA = c.rawB = 0;
        c.offRoad = 1;
        c.surface = c.second = 0;
    }
    c.zero = 0;
}

// The return value can be dropped because roadFindSection sets the distance to 0 before it
// searches.
float roadLocate(const CourseRoadView& road, float x, float z, int32_t hint) {
    RoadSurfaceQuery q{};
    q.x = x;
    q.z = z;
    q.section = hint;
    roadFindSection(road, q);
    return q.distance;
}

const StartRecord* roadStartRecord(const CourseRoadView& road, uint32_t i) {
    // The limit keeps 16 * i within 32 bits; its largest index, 0x0FFFFFFF, gives 0xFFFFFFF0.
    if (!road.valid() || !road.header->starts || i >= 0x10000000u) return nullptr;
    // The record's end, in 64 bits so it can't wrap. With starts at 1000, record 2 runs from 1032
    // to 1048 and needs a block of at least 1048 bytes.
    uint64_t end = uint64_t(road.header->starts) + 16ull * (i + 1);
    return end <= road.blockSize ? ptr<StartRecord>(road, road.header->starts + 16u * i) : nullptr;
}
