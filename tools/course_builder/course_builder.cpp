/*
 * Turns a Course description into the bytes of a course file laid out for a chosen load address.
 * The entry point reserves a header of pointer words, then helper writers append their blocks
 * behind it and hand back offsets, which are queued as pointers and become addresses in one last
 * pass. Offsets of the main blocks also go into a shared layout record that can be fetched after a
 * build. The rest makes input: a generated two-straight loop course with road, walls and cross
 * lines, plus optional steps that add driving lines or rearrange its walls before it is built.
 */
#include "course_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace coursebuild {

namespace {

// Shared by the writers below: build() clears it first and the writers fill it as they place
// blocks, so it describes the latest build alone.
Layout g_layout;

// The file being written: bytes, and pointer words to fill in at the end with the address of a
// target offset in one of two spaces.
class Writer {
public:
    // Grows with each reservation, which may move the storage. Callers therefore keep offsets and
    // take data() afresh for each write.
    std::vector<uint8_t> bytes;
    struct Fix {
        // at is the offset of the word to fill, target the offset it points to, and space the
        // address that offset 0 of the file has in that address space.
        uint32_t at, target, space;
    };
    // Applied in the order they were queued, so a later entry for the same word replaces an
    // earlier one.
    std::vector<Fix> fixes;

    // Pads with zero bytes until the size is a multiple of a; a size of 70 with a = 16 becomes 80.
    // The value a must not be 0.
    uint32_t align(uint32_t a = 16) {
        while (bytes.size() % a) bytes.push_back(0);
        return uint32_t(bytes.size());
    }
    // Appends n zeroed bytes at the next multiple of a and returns their offset. Fields that are
    // never put therefore read as 0. With n = 0 nothing is added, and the offset returned may be
    // that of the next block, which is why callers with an empty list queue a null pointer
    // instead.
    uint32_t reserve(uint32_t n, uint32_t a = 16) {
        uint32_t at = align(a);
        bytes.resize(bytes.size() + n, 0);
        return at;
    }
    // The bytes at..at + sizeof v must already be reserved, as nothing is grown here. The copy
    // goes through memcpy because the byte buffer holds no typed objects; the value lands in the
    // host's byte order. Callers name T explicitly so that the width written is the field's, not
    // the argument's.
    template <class T>
    void put(uint32_t at, T v) {
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    // Only queues the word; until finish() runs it still reads 0.
    void pointer(uint32_t at, uint32_t target, uint32_t space) { fixes.push_back({at, target, space}); }
    // Target 0 stands for null and writes 0. That is unambiguous because offset 0 belongs to the
    // file header, so no block can start there. A target of 0x200 in space 0x300000 becomes
    // 0x300200.
    void finish() {
        for (const Fix& f : fixes) put<uint32_t>(f.at, f.target ? f.space + f.target : 0);
    }
};

// An axis-aligned rectangle on the ground plane (x and z); height plays no part in the grids.
struct Box {
    float x0, z0, x1, z1;
};

// One thing to be found through a grid. For triangles item counts within the section; for wall
// segments it is the index of the segment's first point among the points of all rings.
struct GridItem {
    Box box;
    uint16_t section, item;
};

// A road cell grid over the items' area: cuts every cellSize, each cell listing its items by
// section (ascending) in groups.
uint32_t writeGrid(Writer& w, const std::vector<GridItem>& items, float cellSize, uint32_t space, uint32_t* cellTable) {
    // Starts inside out, so that the first item sets all four bounds.
    float x0 = 1e30f, z0 = 1e30f, x1 = -1e30f, z1 = -1e30f;
    for (const GridItem& it : items) {
        x0 = std::min(x0, it.box.x0);
        z0 = std::min(z0, it.box.z0);
        x1 = std::max(x1, it.box.x1);
        z1 = std::max(z1, it.box.z1);
    }
    // With no items the inside-out bounds would give absurd cut counts, so a unit square stands in
    // for the area.
    if (items.empty()) x0 = z0 = 0, x1 = z1 = 1;
    // The area gets a margin of 10 on each side and its start is rounded down to a multiple of
    // cellSize. For items from x = 0 to 100 and cells of 50, sx is -50.
    float sx = std::floor((x0 - 10) / cellSize) * cellSize, sz = std::floor((z0 - 10) / cellSize) * cellSize;
    // These count cuts, one more than the cells between them. In the same example ceil(160 / 50) +
    // 1 = 5 cuts, at -50, 0, 50, 100 and 150, bound 4 cells. cellSize must be above 0, and the
    // counts must fit the 16-bit fields they are stored in.
    int nx = int(std::ceil((x1 + 10 - sx) / cellSize)) + 1, nz = int(std::ceil((z1 + 10 - sz) / cellSize)) + 1;
    // The head holds the cell table's address at +0, the two cut counts, then the x cuts followed
    // directly by the z cuts.
    uint32_t g = w.reserve(8 + 4 * uint32_t(nx + nz));
    w.put<int16_t>(g + 4, int16_t(nx));
    w.put<int16_t>(g + 6, int16_t(nz));
    std::vector<float> xs(nx), zs(nz);
    for (int i = 0; i < nx; ++i) w.put<float>(g + 8 + 4 * i, xs[i] = sx + cellSize * i);
    for (int i = 0; i < nz; ++i) w.put<float>(g + 8 + 4 * (nx + i), zs[i] = sz + cellSize * i);
    // One pointer word for each cell, row by row along x. The words start at zero and stay so for
    // cells that no item touches.
    uint32_t cells = w.reserve(4 * uint32_t(nx - 1) * uint32_t(nz - 1));
    if (cellTable) *cellTable = cells;
    w.pointer(g, cells, space);
    bool first = true;
    for (int row = 0; row < nz - 1; ++row) {
        for (int col = 0; col < nx - 1; ++col) {
            std::vector<const GridItem*> in;
            // The comparisons include equality, so an item that only touches a cut is listed in
            // the cells on both sides of it. The test uses the item's box, so a slanted item may
            // also be listed in a cell it does not cross.
            for (const GridItem& it : items)
                if (it.box.x1 >= xs[col] && it.box.x0 <= xs[col + 1] && it.box.z1 >= zs[row] && it.box.z0 <= zs[row + 1])
                    in.push_back(&it);
            if (in.empty()) continue;
            // Brings the items of a section together, which the grouping below relies on. Being
            // stable, it keeps the items of a section in the order they were given.
            std::stable_sort(in.begin(), in.end(), [](const GridItem* a, const GridItem* b) { return a->section < b->section; });
            std::vector<uint16_t> list;
            // Each group is a count, a section number and that many item numbers. Items 5 and 6 of
            // section 2 and item 0 of section 3 give 2, 2, 5, 6, 1, 3, 0, then the closing 0, 0.
            for (size_t k = 0; k < in.size();) {
                size_t e = k;
                while (e < in.size() && in[e]->section == in[k]->section) ++e;
                list.push_back(uint16_t(e - k));
                list.push_back(in[k]->section);
                for (size_t m = k; m < e; ++m) list.push_back(in[m]->item);
                k = e;
            }
            // A group has at least one item, so a count of 0 can only mean the end of the list.
            list.push_back(0);
            list.push_back(0);
            uint32_t at = w.reserve(uint32_t(list.size() * 2), 4);
            // Comparing the address of the output argument tells the surface grid's call from the
            // wall grid's, which passes null; only the former records its first list.
            if (first && cellTable == &g_layout.surfaceCells) g_layout.firstCellList = at;
            first = false;
            for (size_t k = 0; k < list.size(); ++k) w.put<uint16_t>(at + 2 * uint32_t(k), list[k]);
            w.pointer(cells + 4 * uint32_t(col + row * (nx - 1)), at, space);
        }
    }
    return g;
}

// Smallest box around the points, each given as x and z.
Box boxOf(std::initializer_list<std::array<float, 2>> points) {
    Box b{1e30f, 1e30f, -1e30f, -1e30f};
    for (const auto& p : points) {
        b.x0 = std::min(b.x0, p[0]);
        b.z0 = std::min(b.z0, p[1]);
        b.x1 = std::max(b.x1, p[0]);
        b.z1 = std::max(b.z1, p[1]);
    }
    return b;
}

// Appends the road block: a 96-byte head first, then the arrays it points to. Its addresses use
// the space passed in, which may differ from the rest of the file's. Counts are stored even when
// 0, while the pointer beside an empty array is left null.
uint32_t writeRoad(Writer& w, const Course& c, uint32_t space) {
    uint32_t r = w.reserve(96);
    g_layout.road = r;
    // The block's own address, written at once rather than queued because its offset is already
    // known.
    w.put<uint32_t>(r + 4, space + r);
    w.put<float>(r + 24, c.length);
    w.put<uint8_t>(r + 32, c.closed ? 1 : 0);
    // The lit mark needs lamps to go with it; asking for lit lamps without giving any leaves it 0.
    w.put<uint8_t>(r + 33, c.lampsLight && !c.roadLamps.empty() ? 1 : 0);
    if (!c.roadLamps.empty()) {
        // 32 bytes a lamp: the kind, three floats of direction, three of position, and one more
        // float.
        const uint32_t lamps = w.reserve(32 * uint32_t(c.roadLamps.size()));
        for (size_t i = 0; i < c.roadLamps.size(); ++i) {
            const Course::RoadLamp& l = c.roadLamps[i];
            const uint32_t at = lamps + 32 * uint32_t(i);
            w.put<uint32_t>(at, l.kind);
            for (int k = 0; k < 3; ++k) w.put<float>(at + 4 + 4 * k, l.direction[k]);
            for (int k = 0; k < 3; ++k) w.put<float>(at + 16 + 4 * k, l.position[k]);
            w.put<float>(at + 28, l.point);
        }
        w.put<uint32_t>(r + 88, uint32_t(c.roadLamps.size()));
        w.pointer(r + 92, lamps, space);
    }
    w.put<uint16_t>(r + 34, uint16_t(c.markers.size()));
    if (!c.markers.empty()) {
        uint32_t m = w.reserve(8 * uint32_t(c.markers.size()));
        for (size_t i = 0; i < c.markers.size(); ++i) {
            w.put<int16_t>(m + 8 * uint32_t(i), c.markers[i].kind);
            w.put<uint16_t>(m + 8 * uint32_t(i) + 2, c.markers[i].key);
            w.put<float>(m + 8 * uint32_t(i) + 4, c.markers[i].value);
        }
        w.pointer(r + 36, m, space);
    }
    w.put<uint32_t>(r + 40, uint32_t(c.starts.size()));
    if (!c.starts.empty()) {
        uint32_t s = w.reserve(16 * uint32_t(c.starts.size()));
        for (size_t i = 0; i < c.starts.size(); ++i) {
            const Start& st = c.starts[i];
            float v[4] = {st.x, st.y, st.z, st.heading};
            for (int k = 0; k < 4; ++k) w.put<float>(s + 16 * uint32_t(i) + 4 * k, v[k]);
        }
        w.pointer(r + 44, s, space);
    }
    // Sections and their records.
    w.put<uint32_t>(r + 48, uint32_t(c.sections.size()));
    // All section records are reserved together before any of their data, so they stay one array
    // that can be stepped through by 64 while vertices, triangles and line numbers follow behind.
    uint32_t sec = w.reserve(64 * uint32_t(c.sections.size()));
    g_layout.sections = sec;
    if (!c.sections.empty()) w.pointer(r + 52, sec, space);
    for (size_t i = 0; i < c.sections.size(); ++i) {
        const Section& s = c.sections[i];
        uint32_t at = sec + 64 * uint32_t(i);
        // For a section without vertices this reserves nothing and v is merely where the next data
        // goes; the pointer queued below is null in that case. The triangles are handled alike.
        uint32_t v = w.reserve(16 * uint32_t(s.vertices.size()));
        for (size_t k = 0; k < s.vertices.size(); ++k) {
            const Vertex& x = s.vertices[k];
            uint32_t p = v + 16 * uint32_t(k);
            w.put<float>(p, x.x);
            w.put<float>(p + 4, x.y);
            w.put<float>(p + 8, x.z);
            w.put<uint16_t>(p + 12, x.a);
            w.put<uint16_t>(p + 14, x.b);
        }
        uint32_t t = w.reserve(16 * uint32_t(s.triangles.size()));
        for (size_t k = 0; k < s.triangles.size(); ++k) {
            const Triangle& x = s.triangles[k];
            uint32_t p = t + 16 * uint32_t(k);
            for (int m = 0; m < 3; ++m) w.put<uint16_t>(p + 2 * m, x.v[m]);
            w.put<int16_t>(p + 8, x.surface);
            w.put<int16_t>(p + 12, x.second);
        }
        // The extra two bytes leave a zero after the last number and keep the reservation from
        // being empty.
        uint32_t l = w.reserve(2 * uint32_t(s.crossLines.size()) + 2, 4);
        for (size_t k = 0; k < s.crossLines.size(); ++k) w.put<uint16_t>(l + 2 * uint32_t(k), s.crossLines[k]);
        w.pointer(at + 4, s.vertices.empty() ? 0 : v, space);
        w.pointer(at + 8, s.triangles.empty() ? 0 : t, space);
        w.pointer(at + 16, s.crossLines.empty() ? 0 : l, space);
        w.put<uint16_t>(at + 20, uint16_t(s.crossLines.size()));
        w.put<uint16_t>(at + 22, uint16_t(s.neighbours.size()));
        // Twenty 16-bit numbers from +24 end exactly at byte 64, the end of the record; one more
        // would fall into the next section's record.
        for (size_t k = 0; k < s.neighbours.size() && k < 20; ++k) w.put<uint16_t>(at + 24 + 2 * uint32_t(k), s.neighbours[k]);
    }
    // Wall points, rings one after the other.
    std::vector<GridItem> wallItems;
    // The points of all rings share one array, so their total is needed before it can be reserved.
    uint32_t wallCount = 0;
    for (const WallRing& ring : c.walls) wallCount += uint32_t(ring.points.size());
    if (wallCount) {
        uint32_t wp = w.reserve(16 * wallCount);
        g_layout.walls = wp;
        uint32_t index = 0;
        for (const WallRing& ring : c.walls) {
            uint32_t n = uint32_t(ring.points.size());
            for (uint32_t k = 0; k < n; ++k, ++index) {
                uint32_t p = wp + 16 * index;
                for (int m = 0; m < 3; ++m) w.put<float>(p + 4 * m, ring.points[k][m]);
                // The ends of a ring carry its length: the first point +n, the last -n, those
                // between 0. A ring of four points stores 4, 0, 0, -4, and a single point stores
                // 0. The first of a ring is thus recognisable in the joined array.
                int16_t link = n > 1 && k == 0 ? int16_t(n) : n > 1 && k == n - 1 ? int16_t(-int(n)) : 0;
                w.put<int16_t>(p + 12, link);
                // Flags and sections may be shorter than the points; those without an entry get 0.
                w.put<uint16_t>(p + 14, k < ring.flags.size() ? ring.flags[k] : 0);
                const auto& a = ring.points[k];
                // Segment k runs from point k to the next, and the modulo makes the last one close
                // the ring back to point 0.
                const auto& b = ring.points[(k + 1) % n];
                wallItems.push_back({boxOf({{a[0], a[2]}, {b[0], b[2]}}), k < ring.sections.size() ? ring.sections[k] : uint16_t(0),
                                     uint16_t(index)});
            }
        }
        w.pointer(r + 60, wp, space);
        w.put<uint32_t>(r + 56, wallCount);
    }
    // Cross lines.
    w.put<uint32_t>(r + 64, uint32_t(c.crossLines.size()));
    if (!c.crossLines.empty()) {
        uint32_t x = w.reserve(32 * uint32_t(c.crossLines.size()));
        g_layout.crossLines = x;
        for (size_t i = 0; i < c.crossLines.size(); ++i) {
            const CrossLine& l = c.crossLines[i];
            // Stored in this order: the two end points, the distance along the course, then the
            // coefficients of the line's equation a * x + b * z + c.
            float v[8] = {l.x0, l.z0, l.x1, l.z1, l.distance, l.a, l.b, l.c};
            for (int k = 0; k < 8; ++k) w.put<float>(x + 32 * uint32_t(i) + 4 * k, v[k]);
        }
        w.pointer(r + 68, x, space);
    }
    // The triangle grid and the wall grid.
    std::vector<GridItem> triangleItems;
    // Triangle vertex numbers count within their own section and are not checked here, so each
    // must be below that section's vertex count. The item number is likewise the triangle's place
    // in its section, which is why a grid list needs the section beside it.
    for (size_t i = 0; i < c.sections.size(); ++i) {
        const Section& s = c.sections[i];
        for (size_t k = 0; k < s.triangles.size(); ++k) {
            const Vertex& a = s.vertices[s.triangles[k].v[0]];
            const Vertex& b = s.vertices[s.triangles[k].v[1]];
            const Vertex& d = s.vertices[s.triangles[k].v[2]];
            triangleItems.push_back({boxOf({{a.x, a.z}, {b.x, b.z}, {d.x, d.z}}), uint16_t(i), uint16_t(k)});
        }
    }
    uint32_t sg = writeGrid(w, triangleItems, c.cellSize, space, &g_layout.surfaceCells);
    g_layout.surfaceGrid = sg;
    w.pointer(r + 72, sg, space);
    // Without walls there is no wall grid at all and its pointer stays null, whereas the surface
    // grid is written even when empty.
    if (!wallItems.empty()) {
        uint32_t wg = writeGrid(w, wallItems, c.cellSize, space, nullptr);
        g_layout.wallGrid = wg;
        w.pointer(r + 76, wg, space);
    }
    w.put<uint32_t>(r + 80, uint32_t(c.gadgets.size()));
    if (!c.gadgets.empty()) {
        uint32_t g = w.reserve(32 * uint32_t(c.gadgets.size()));
        // Gadget records are copied as they are, 32 bytes each.
        for (size_t i = 0; i < c.gadgets.size(); ++i) std::memcpy(w.bytes.data() + g + 32 * i, c.gadgets[i].data(), 32);
        w.pointer(r + 84, g, space);
    }
    return r;
}

// Appends a 56-byte head, the points with their lists of visible numbers, then the cell table with
// a list for each cell. Cells refer to points by address, so the points are placed first.
uint32_t writeVisibilityGrid(Writer& w, const VisibilityGrid& grid, uint32_t space) {
    uint32_t g = w.reserve(56);
    w.put<uint32_t>(g + 4, space + g);
    w.put<uint16_t>(g + 16, grid.nx);
    w.put<uint16_t>(g + 18, grid.nz);
    w.put<float>(g + 24, grid.cornerX);
    w.put<float>(g + 28, grid.cornerZ);
    w.put<float>(g + 40, grid.factorX);
    w.put<float>(g + 44, grid.factorZ);
    w.put<int32_t>(g + 48, int32_t(grid.points.size()));
    uint32_t pts = w.reserve(16 * uint32_t(grid.points.size()));
    w.pointer(g + 52, grid.points.empty() ? 0 : pts, space);
    for (size_t i = 0; i < grid.points.size(); ++i) {
        const VisibilityPoint& p = grid.points[i];
        // The first word of a point's record is the address of its list, so the position starts at
        // +4. The list itself is a 16-bit count followed by the numbers.
        uint32_t at = pts + 16 * uint32_t(i);
        w.put<float>(at + 4, p.x);
        w.put<float>(at + 8, p.y);
        w.put<float>(at + 12, p.z);
        uint32_t list = w.reserve(2 + 2 * uint32_t(p.visible.size()), 4);
        w.put<uint16_t>(list, uint16_t(p.visible.size()));
        for (size_t k = 0; k < p.visible.size(); ++k) w.put<uint16_t>(list + 2 + 2 * uint32_t(k), p.visible[k]);
        w.pointer(at, list, space);
    }
    uint32_t cells = w.reserve(4 * uint32_t(grid.nx) * grid.nz);
    w.pointer(g + 20, cells, space);
    // Cells beyond nx * nz have no word in the table and are dropped; if fewer are given, the
    // remaining words stay null.
    for (size_t c = 0; c < grid.cells.size() && c < size_t(grid.nx) * grid.nz; ++c) {
        // The one word more than the cell has points stays 0 and ends the list. An empty cell thus
        // points to a lone 0, unlike a cell not given.
        uint32_t list = w.reserve(4 * uint32_t(grid.cells[c].size() + 1), 4);
        // Turns a point number into the address of its 16-byte record: point 2 is at pts + 32. The
        // number must be below the number of points.
        for (size_t k = 0; k < grid.cells[c].size(); ++k) w.pointer(list + 4 * uint32_t(k), pts + 16u * grid.cells[c][k], space);
        w.pointer(cells + 4 * uint32_t(c), list, space);
    }
    return g;
}

// Fixed point with 12 fraction bits, rounded to the nearest step: 2.5 becomes 10240. Values must
// stay within about 524288 either side of 0 to fit the result.
int32_t fixed(double v) { return int32_t(std::lround(v * 4096.0)); }

// Appends a block with room for eight line offsets. It holds no addresses, since the offsets count
// from the block's start, and so it takes no space argument. An offset of 0 marks a line that is
// not given; a real one cannot be 0 because the head lies there.
uint32_t writeLines(Writer& w, const Course& c) {
    uint32_t l = w.reserve(8 + 32);
    w.put<int32_t>(l, 1);
    for (int n = 0; n < 8; ++n) {
        if (!c.hasLine[n]) continue;
        const auto& pts = c.lines[n];
        uint32_t at = w.reserve(4 + 40 * uint32_t(pts.size()), 4);
        w.put<int32_t>(at, int32_t(pts.size()));
        for (size_t k = 0; k < pts.size(); ++k) {
            const LinePoint& p = pts[k];
            uint32_t q = at + 4 + 40 * uint32_t(k);
            w.put<uint8_t>(q, p.kind);
            w.put<int8_t>(q + 1, p.brake);
            w.put<int8_t>(q + 2, p.speed);
            // Both coordinates are negated, which is a half turn about the origin; the heading
            // below is shifted by pi to match.
            w.put<int32_t>(q + 4, fixed(-p.x));
            w.put<int32_t>(q + 8, fixed(-p.y));
            w.put<int16_t>(q + 16, p.section);
            w.put<int32_t>(q + 24, fixed(p.radius));
            // A full turn is 4096 steps. A heading of -pi/2 gives -3072 and one of pi/2 gives
            // -1024; the result is not wrapped into a single positive turn.
            w.put<int32_t>(q + 36, int32_t(std::lround((p.heading - 3.14159265358979323846) * 4096.0 / (2 * 3.14159265358979323846))));
        }
        w.put<uint32_t>(l + 8 + 4 * uint32_t(n), at - l);  // line offsets count from the block
    }
    return l;
}

// Appends a table with a pointer for each entry of flareCounts. The counts decide how much is
// reserved, and flareSources only fills in the records.
uint32_t writeFlares(Writer& w, const Course& c, uint32_t space) {
    uint32_t f = w.reserve(24);
    w.put<uint32_t>(f + 4, space + f);
    w.put<uint32_t>(f + 16, 1);
    uint32_t t = w.reserve(4 + 4 * uint32_t(c.flareCounts.size()));
    w.put<int32_t>(t, int32_t(c.flareCounts.size()));
    w.pointer(f + 20, t, space);
    for (size_t i = 0; i < c.flareCounts.size(); ++i) {
        // A negative count leaves the table's pointer null, while a count of 0 still gets a list,
        // one that says 0.
        if (c.flareCounts[i] < 0) continue;
        uint32_t list = w.reserve(4 + 32 * uint32_t(c.flareCounts[i]));
        w.put<int32_t>(list, c.flareCounts[i]);
        w.pointer(t + 4 + 4 * uint32_t(i), list, space);
        if (i >= c.flareSources.size()) continue;
        // Bounded by both sizes: surplus sources would run past the reserved list, and records
        // without a source stay zero.
        for (size_t k = 0; k < c.flareSources[i].size() && k < size_t(c.flareCounts[i]); ++k) {
            // Inside this loop f is the flare source and hides the block offset of the same name,
            // which is what the function returns.
            const Course::FlareSource& f = c.flareSources[i][k];
            const uint32_t at = list + 4 + 32 * uint32_t(k);
            w.put<int32_t>(at, f.type);
            for (int j = 0; j < 3; ++j) w.put<float>(at + 4 + 4 * uint32_t(j), f.position[j]);
            for (int j = 0; j < 3; ++j) w.put<float>(at + 16 + 4 * uint32_t(j), f.direction[j]);
            w.put<float>(at + 28, f.phase);
        }
    }
    return f;
}

// Shapes' addresses are written against a base word of the block's own.
uint32_t writeGadgetShapes(Writer& w, const Course& c, uint32_t space) {
    // Stored in the block's first word and added to each shape's offset, so subtracting that word
    // from a shape's entry gives its distance from the block's start. These words are not queued
    // as pointers and do not depend on the load address.
    const uint32_t base = 0x01000000;
    // Full shapes take precedence: when there are any, gadgetShapeContacts is not looked at.
    if (!c.gadgetShapes.empty()) {
        const uint32_t n = uint32_t(c.gadgetShapes.size());
        const uint32_t g = w.reserve(4 + 4 * n);
        w.put<uint32_t>(g, base);
        for (uint32_t i = 0; i < n; ++i) {
            const GadgetShapeSpec& shape = c.gadgetShapes[i];
            // Its model set 192 bytes on, where a set's alignment holds.
            const uint32_t size = uint32_t(modelsetbuild::build(shape.model, 0).size());
            // The shape is 64-aligned, and as 192 is three times 64 its model set is too.
            const uint32_t s = w.reserve(192 + size, 64);
            // Eight points of 16 bytes from +16 end at +144, where the radius is stored, so
            // further ones are left out.
            const uint32_t points = uint32_t(std::min<size_t>(shape.points.size(), 8));
            w.put<int32_t>(s, int32_t(points));
            for (int k = 0; k < 3; ++k) w.put<float>(s + 4 + 4 * k, shape.inertia[k]);
            for (uint32_t k = 0; k < points; ++k) {
                for (int j = 0; j < 3; ++j) w.put<float>(s + 16 + 16 * k + 4 * j, shape.points[k][j]);
                w.put<float>(s + 16 + 16 * k + 12, 1.0f);
            }
            w.put<float>(s + 144, shape.radius);
            w.put<float>(s + 148, shape.massFactor);
            w.put<float>(s + 152, shape.invMass);
            // The model set's place, counted from the shape's own start.
            w.put<int32_t>(s + 172, 192);
            const std::vector<uint8_t> set = modelsetbuild::build(shape.model, space + s + 192);
            std::memcpy(w.bytes.data() + s + 192, set.data(), set.size());
            // Can be written at once since it only needs the distance between two known offsets. A
            // shape 64 bytes behind the block's start gives 0x01000040.
            w.put<uint32_t>(g + 4 + 4 * i, base + (s - g));
        }
        return g;
    }
    uint32_t n = uint32_t(c.gadgetShapeContacts.size());
    uint32_t g = w.reserve(4 + 4 * n);
    w.put<uint32_t>(g, base);
    for (uint32_t i = 0; i < n; ++i) {
        // A negative contact count means no shape: its table word stays 0.
        if (c.gadgetShapeContacts[i] < 0) continue;
        uint32_t s = w.reserve(176 + 64);
        w.put<int32_t>(s, c.gadgetShapeContacts[i]);
        w.put<int32_t>(s + 172, 176);  // its model set lies right behind it
        w.put<uint32_t>(g + 4 + 4 * i, base + (s - g));
    }
    return g;
}

// The sprite set: header, group table and groups, entries with their corners' data, materials,
// then the texture set, every pointer an address of the file's space.
uint32_t writeSprites(Writer& w, const SpriteSet& s, uint32_t space) {
    // Reserved on a 64-byte boundary before its parts, whose addresses are queued into it as they
    // are placed.
    const uint32_t set = w.reserve(44, 64);
    w.put<uint32_t>(set + 4, space + set);
    w.put<uint16_t>(set + 16, uint16_t(s.groups.size()));
    w.put<uint16_t>(set + 18, s.materials);
    w.put<uint16_t>(set + 20, uint16_t(s.entries.size()));
    const uint32_t table = w.reserve(4 * uint32_t(s.groups.size()));
    w.pointer(set + 24, table, space);
    for (size_t g = 0; g < s.groups.size(); ++g) {
        const std::vector<SpriteItem>& items = s.groups[g];
        // An empty group has no record, only a null word in the table, so group numbers keep their
        // places.
        if (items.empty()) continue;
        const uint32_t group = w.reserve(4 + 16 * uint32_t(items.size()));
        w.put<uint16_t>(group, uint16_t(items.size()));
        for (size_t i = 0; i < items.size(); ++i) {
            const uint32_t at = group + 4 + 16 * uint32_t(i);
            w.put<uint16_t>(at, items[i].code);
            w.put<int16_t>(at + 2, items[i].material);
            w.put<float>(at + 4, items[i].x);
            w.put<float>(at + 8, items[i].y);
            w.put<float>(at + 12, items[i].z);
        }
        w.pointer(table + 4 * uint32_t(g), group, space);
    }
    // The entries are reserved as one array first; each entry's 48 bytes of corner data come after
    // it.
    const uint32_t entries = w.reserve(16 * uint32_t(s.entries.size()));
    w.pointer(set + 36, entries, space);
    for (size_t i = 0; i < s.entries.size(); ++i) {
        const SpriteEntry& e = s.entries[i];
        const uint32_t at = entries + 16 * uint32_t(i);
        w.put<float>(at, e.halfWidth);
        w.put<float>(at + 4, e.height);
        const uint32_t data = w.reserve(48);
        // Eight floats fill the first 32 bytes and four colour words the other 16; the entry
        // points to each half separately.
        for (int k = 0; k < 8; ++k) w.put<float>(data + 4 * uint32_t(k), e.uvs[size_t(k)]);
        for (int k = 0; k < 4; ++k) w.put<uint32_t>(data + 32 + 4 * uint32_t(k), e.colours[size_t(k)]);
        w.pointer(at + 8, data, space);
        w.pointer(at + 12, data + 32, space);
    }
    // Materials are only given room, 80 zero bytes each; sprites refer to them by number.
    if (s.materials) w.pointer(set + 32, w.reserve(80u * s.materials), space);
    if (s.textures) {
        // The builder is called twice, for the size and then for the real address, so it must
        // return equally many bytes for both.
        const uint32_t size = uint32_t(s.textures(0).size());
        const uint32_t at = w.reserve(size, 64);
        const std::vector<uint8_t> bytes = s.textures(space + at);
        std::memcpy(w.bytes.data() + at, bytes.data(), bytes.size());
        w.pointer(set + 28, at, space);
    }
    return set;
}

// The course sound block: its 40-byte head (tag, base, the five source pointers), each source's
// group list and each group with its points, every pointer an address of the file's space.
uint32_t writeSound(Writer& w, const SoundBlock& s, uint32_t space) {
    // Five source pointers from +20 fill the head up to its 40 bytes.
    const uint32_t block = w.reserve(40, 64);
    std::memcpy(w.bytes.data() + block, s.tag, 4);
    w.put<uint32_t>(block + 4, space + block);
    for (uint32_t k = 0; k < 5; ++k) {
        const std::vector<SoundGroup>& groups = s.sources[k];
        // A source without groups keeps a null pointer, so the other sources stay in their own
        // slots.
        if (groups.empty()) continue;
        const uint32_t source = w.reserve(4 + 4 * uint32_t(groups.size()));
        w.put<int32_t>(source, int32_t(groups.size()));
        w.pointer(block + 20 + 4 * k, source, space);
        for (size_t g = 0; g < groups.size(); ++g) {
            const SoundGroup& group = groups[g];
            // The group's 48-byte head holds its point count and, at +16 and +32, its two anchors
            // of three floats; points of four floats follow directly.
            const uint32_t at = w.reserve(48 + 16 * uint32_t(group.points.size()));
            w.put<int32_t>(at, int32_t(group.points.size()));
            for (uint32_t i = 0; i < 3; ++i) {
                w.put<float>(at + 16 + 4 * i, group.anchor0[i]);
                w.put<float>(at + 32 + 4 * i, group.anchor1[i]);
            }
            for (size_t p = 0; p < group.points.size(); ++p)
                for (uint32_t i = 0; i < 4; ++i) w.put<float>(at + 48 + 16 * uint32_t(p) + 4 * i, group.points[p][i]);
            w.pointer(source + 4 + 4 * uint32_t(g), at, space);
        }
    }
    return block;
}

}  // namespace

// Builds the whole file. Blocks are appended in the order below, and each optional one that is
// absent leaves its header word 0 unless a placeholder is written for it.
std::vector<uint8_t> build(const Course& c, const Options& o) {
    g_layout = Layout{};
    Writer w;
    // The header comes first and covers the last pointer word, at 160. Holding offset 0, it also
    // lets a target of 0 mean null.
    w.reserve(164);
    const uint32_t S = o.base;
    w.put<uint32_t>(0, S);
    if (c.hasModelSets) {
        // Stand-ins for the blocks that other areas read: moved, never looked into here.
        for (uint32_t word : {4u, 20u, 36u, 52u, 84u, 88u, 92u, 96u, 108u}) {
            // A spec listed for this header word is used; otherwise the word gets a set built from
            // a default spec.
            const modelsetbuild::Spec* spec = nullptr;
            for (const auto& m : c.modelSets)
                if (m.first == word) spec = &m.second;
            const modelsetbuild::Spec empty;
            // Size first, real address second, as each set contains addresses that depend on where
            // it lies.
            const uint32_t size = uint32_t(modelsetbuild::build(spec ? *spec : empty, 0).size());
            const uint32_t at = w.reserve(size, 64);
            const std::vector<uint8_t> set = modelsetbuild::build(spec ? *spec : empty, S + at);
            std::memcpy(w.bytes.data() + at, set.data(), set.size());
            w.pointer(word, at, S);
        }
        // A block built for the address it lands at, at a header word.
        auto place = [&](uint32_t word, std::vector<uint8_t> (*make)(uint32_t address)) {
            // make is called with address 0 for its size and then with the final address, and must
            // return the same number of bytes both times.
            const uint32_t at = w.reserve(uint32_t(make(0).size()), 64);
            const std::vector<uint8_t> bytes = make(S + at);
            std::memcpy(w.bytes.data() + at, bytes.data(), bytes.size());
            w.pointer(word, at, S);
        };
        // Without camera tracks the word still points somewhere, to 64 zero bytes, rather than
        // being null.
        if (c.cameraTracks) place(136, c.cameraTracks);
        else w.pointer(136, w.reserve(64), S);
        // The placeholder is for courses without a sound block; with one, the word is filled
        // further down, whether or not there are model sets.
        if (!c.hasSound) w.pointer(140, w.reserve(64), S);
        if (c.hasSprites) w.pointer(120, g_layout.sprites = writeSprites(w, c.sprites, S), S);
        else w.pointer(120, w.reserve(64), S);
        if (c.effectTextures) place(104, c.effectTextures);
    }
    if (c.hasSound) w.pointer(140, g_layout.sound = writeSound(w, c.sound, S), S);
    if (!c.miniMap.empty()) {
        const uint32_t map = w.reserve(uint32_t(c.miniMap.size()), 64);
        std::memcpy(w.bytes.data() + map, c.miniMap.data(), c.miniMap.size());
        w.pointer(132, g_layout.miniMap = map, S);
    }
    if (c.hasVisibilityGrid) {
        uint32_t g = writeVisibilityGrid(w, c.grid, S);
        g_layout.grid = g;
        // Two header words share the one grid.
        for (uint32_t word : {8u, 16u}) w.pointer(word, g, S);
    }
    // These are queued after the words above, so a layer grid given for word 8 or 16 takes the
    // place of the shared one.
    for (const auto& [word, grid] : c.layerGrids) w.pointer(word, writeVisibilityGrid(w, grid, S), S);
    // A nonzero roadSpace makes the addresses inside the road block count from that base, while
    // the header's pointer to the block below still uses the file's own.
    uint32_t r = writeRoad(w, c, o.roadSpace ? o.roadSpace : S);
    if (o.roadSpace) w.put<uint32_t>(r + 4, o.roadSpace + r);
    w.pointer(112, r, S);
    if (!c.flareCounts.empty()) w.pointer(116, g_layout.flares = writeFlares(w, c, S), S);
    bool anyLine = false;
    for (bool b : c.hasLine) anyLine = anyLine || b;
    if (anyLine) w.pointer(124, g_layout.lines = writeLines(w, c), S);
    if (c.hasLighting) {
        // Values are placed by byte offset; one whose four bytes would not end within the block is
        // skipped, 3916 being the last offset that fits. Words are written after floats and so win
        // where both name the same offset.
        const uint32_t lighting = w.reserve(3920);
        w.put<uint32_t>(lighting + 16, c.lightingFlags);
        for (const auto& v : c.lightingValues)
            if (v.first + 4 <= 3920) w.put<float>(lighting + v.first, v.second);
        for (const auto& v : c.lightingWords)
            if (v.first + 4 <= 3920) w.put<uint32_t>(lighting + v.first, v.second);
        w.pointer(128, lighting, S);
    }
    if (!c.gadgetShapeContacts.empty() || !c.gadgetShapes.empty())
        w.pointer(144, g_layout.gadgetShapes = writeGadgetShapes(w, c, S), S);
    // Each record is copied unchanged; an empty one leaves its word, from 148 to 160, null.
    for (int n = 0; n < 4; ++n) {
        const std::vector<uint8_t>& record = c.startParams[size_t(n)];
        if (record.empty()) continue;
        const uint32_t at = w.reserve(uint32_t(record.size()));
        std::memcpy(w.bytes.data() + at, record.data(), record.size());
        w.pointer(148 + 4 * uint32_t(n), g_layout.startParams[n] = at, S);
    }
    // Must come after the last queued pointer, as words queued later would stay 0. The padding
    // that follows only adds bytes at the end and moves nothing.
    w.finish();
    w.align(64);
    // The bytes are a member of w, so without the move they would be copied.
    return std::move(w.bytes);
}

// Returns a copy, which stays valid when another build resets the shared record.
Layout lastLayout() { return g_layout; }

// Gives the centre line's position and unit direction at distance s. The start is the middle of
// the first straight, heading to +x; the course then bends towards -z and returns along z = -2R.
// With straight 100 and halfCircle 314.16, R is 100: s = 50 gives (50, 0), and a quarter circle
// later, at s = 207.08, the point is (150, -100) with direction (0, -1).
void loopCentre(float straight, float halfCircle, double s, double& x, double& z, double& dx, double& dz) {
    const double pi = 3.14159265358979323846;
    double S = straight, A = halfCircle, R = A / pi, L = 2 * S + 2 * A;
    // Any distance is brought into one lap. fmod keeps the sign of s, so a negative remainder gets
    // a lap added: -10 ends up 10 before the start, at x = -10.
    s = std::fmod(s, L);
    if (s < 0) s += L;
    if (s < S / 2) {
        x = s, z = 0, dx = 1, dz = 0;
    } else if (s < S / 2 + A) {
        double f = (s - S / 2) / R;
        x = S / 2 + R * std::sin(f), z = -R + R * std::cos(f), dx = std::cos(f), dz = -std::sin(f);
    } else if (s < S / 2 + A + S) {
        x = S / 2 - (s - S / 2 - A), z = -2 * R, dx = -1, dz = 0;
    } else if (s < S / 2 + 2 * A + S) {
        double f = (s - S / 2 - A - S) / R;
        x = -S / 2 - R * std::sin(f), z = -R - R * std::cos(f), dx = -std::cos(f), dz = std::sin(f);
    } else {
        x = -S / 2 + (s - S / 2 - 2 * A - S), z = 0, dx = 1, dz = 0;
    }
}

// Fills all eight lines for a loop of the same straight and halfCircle as were given to loop().
// The y of a line point runs opposite to the course's z, so the far straight lies at +2R here.
void addLoopLines(Course& c, float straight, float halfCircle) {
    const double pi = 3.14159265358979323846, R = halfCircle / pi, S = straight;
    const double east = -pi / 2, west = pi / 2;
    auto pt = [](double x, double y, double heading, uint8_t kind = 0, double radius = 0) {
        LinePoint p;
        p.kind = kind, p.x = x, p.y = y, p.heading = heading, p.radius = radius;
        return p;
    };
    // A line at a lateral offset (positive to the right) around the loop.
    auto around = [&](double right) {
        double r = R - right;  // left-hand curves: the right side runs on the larger radius
        // Starts and ends on the first straight and visits the ends of both. A positive offset
        // moves both straights outwards: with R = 100 and right = 2.5 they lie at y = -2.5 and y =
        // 202.5.
        return std::vector<LinePoint>{pt(0, -right, east), pt(S / 2, -right, east, 1, r), pt(S / 2, 2 * R + right, west),
                                      pt(-S / 2, 2 * R + right, west, 1, r), pt(-S / 2, -right, east)};
    };
    auto set = [&](int n, std::vector<LinePoint> pts) {
        // writeLines passes over lines whose mark is not set, so points alone would not be
        // written.
        c.hasLine[n] = true;
        c.lines[n] = std::move(pts);
    };
    set(6, around(0));
    set(0, around(0));
    set(7, around(0));
    set(1, around(2.5));
    set(2, around(-2.5));
    set(5, {pt(0, 0, east), pt(S / 4, 0, east, 1), pt(S / 2, 0, east)});
    set(3, {pt(-S * 0.45, -1, east), pt(S * 0.45, -1, east)});
    std::vector<LinePoint> pit;
    // Nine points a tenth of the straight apart, from -0.4 S to 0.4 S, all 3 to the right of the
    // centre line.
    for (int i = -4; i <= 4; ++i) pit.push_back(pt(S * 0.1 * i, -3, east));
    set(4, pit);
}

// Expects the left ring first, as loop() leaves it, with a section for each point. It is meant to
// run once, since a second call would turn the ring round again.
void roadSideWalls(Course& c) {
    for (WallRing& ring : c.walls) {
        for (auto& f : ring.flags) f = 1;
    }
    if (c.walls.empty()) return;
    // The left ring runs with the course, so the road lies on its right: run it backwards, each
    // segment keeping the section it lies in.
    WallRing& left = c.walls[0];
    const size_t n = left.points.size();
    std::vector<uint16_t> sections(n);
    // After the reversal, segment k joins old points n-1-k and n-2-k, which was old segment n-2-k;
    // the added n keeps the sum from going below zero. For n = 4 the sections come from old
    // segments 2, 1, 0, 3. A plain reversal would be off by one. The flags need no such step,
    // being all 1 by now.
    for (size_t k = 0; k < n; ++k) sections[k] = left.sections[(2 * n - 2 - k) % n];
    std::reverse(left.points.begin(), left.points.end());
    left.sections = sections;
}

// Builds a closed course by cutting the centre line every step units. Each cut gives a cross line,
// a point on either wall and a pair of road vertices; perSection strips between cuts make a
// section. Both step and perSection must be above 0.
Course loop(float straight, float halfCircle, float step, int perSection, float width) {
    Course c;
    c.length = 2 * straight + 2 * halfCircle;
    int lines = int(std::lround(c.length / step));
    // Rounded up, so the last section may be shorter. A length of 1000 with step 10 and perSection
    // 8 gives 100 lines and 13 sections, the last with 4 strips.
    int sections = (lines + perSection - 1) / perSection;
    std::vector<std::array<double, 4>> edge(lines);  // left x, z, right x, z
    WallRing left, right;
    for (int i = 0; i < lines; ++i) {
        double s = double(i) * step, x, z, dx, dz;
        loopCentre(straight, halfCircle, s, x, z, dx, dz);
        // Left of the direction (dx, dz) is (dz, -dx).
        double h = width / 2;
        edge[i] = {x + h * dz, z - h * dx, x - h * dz, z + h * dx};
        // The coefficients give the negated distance from the line measured along the course: the
        // direction has length 1 and c makes the centre point come out as 0, so a point 5 units
        // further on gives -5.
        CrossLine l;
        l.x0 = float(edge[i][0]), l.z0 = float(edge[i][1]), l.x1 = float(edge[i][2]), l.z1 = float(edge[i][3]);
        l.distance = float(s);
        // Positive before the line, negative after it.
        l.a = float(-dx), l.b = float(-dz), l.c = float(dx * x + dz * z);
        c.crossLines.push_back(l);
        left.points.push_back({float(edge[i][0]), 1.0f, float(edge[i][1])});
        right.points.push_back({float(edge[i][2]), 1.0f, float(edge[i][3])});
        left.flags.push_back(1);
        right.flags.push_back(2);
        // Wall segment i runs from cut i to the next and so belongs to the same section as road
        // strip i.
        left.sections.push_back(uint16_t(i / perSection));
        right.sections.push_back(uint16_t(i / perSection));
    }
    for (int k = 0; k < sections; ++k) {
        Section s;
        // Vertices are made for both end cuts, strips only up to the one before last. Neighbouring
        // sections thus each hold their own copy of the cut they share.
        int first = k * perSection, last = std::min(first + perSection, lines);  // lines [first, last]
        bool curve = false;
        for (int i = first; i <= last; ++i) {
            // The cut after the last is cut 0 again, which closes the loop without a seam.
            int e = i % lines;
            // Left then right for each cut, so cut i has the numbers 2 * (i - first) and one more.
            // The left edge is half a unit higher, which tilts the road sideways.
            s.vertices.push_back({float(edge[e][0]), 0.5f, float(edge[e][1]), 65535, 13107});
            s.vertices.push_back({float(edge[e][2]), 0.0f, float(edge[e][3]), 0, 13107});
            double x, z, dx, dz;
            loopCentre(straight, halfCircle, (i + 0.5) * step, x, z, dx, dz);
            // Sampled in the middle of each strip, where dz is exactly 0 on a straight. The strip
            // starting at last belongs to the next section and is not counted. One curved strip is
            // enough to mark the whole section.
            curve = curve || (dz != 0 && i < last);
        }
        for (int i = first; i < last; ++i) {
            // Vertex numbers within the section: the second strip uses 2, 3, 4 and 5, sharing 2
            // and 3 with the first.
            uint16_t l0 = uint16_t(2 * (i - first)), r0 = uint16_t(l0 + 1), l1 = uint16_t(l0 + 2), r1 = uint16_t(l0 + 3);
            // The second code is the section number's low byte, so section 256 starts again at 0.
            int16_t code = curve ? 5 : 3, second = int16_t(k & 0xFF);
            // Wound so that (P1 - P0) x (P2 - P0) points up.
            s.triangles.push_back({{l0, r0, r1}, code, second});
            s.triangles.push_back({{l0, r1, l1}, code, second});
            // Cross lines are numbered over the whole course, unlike the vertices.
            s.crossLines.push_back(uint16_t(i));
        }
        // Previous and next section around the loop: with 13 sections, section 0 gets 12 and 1.
        s.neighbours = {uint16_t((k + sections - 1) % sections), uint16_t((k + 1) % sections)};
        c.sections.push_back(s);
    }
    // The order matters to roadSideWalls, which takes ring 0 as the left one.
    c.walls = {left, right};
    // The first and third markers lie at the start and end of the far straight. For straight 200
    // and halfCircle 300 that is 400 and 600, and the last marker is at 950.
    c.markers = {{2, 0, straight / 2 + halfCircle}, {1, 0, 123.0f}, {2, 0, straight * 1.5f + halfCircle}, {2, 1, 50.0f},
                 {2, 0, c.length - straight / 4}};
    // Four places 10 units apart, going back from the start line and alternating between z = -2.5
    // and z = 2.5.
    for (int i = 0; i < 4; ++i) c.starts.push_back({-10.0f * i, 0.25f, 2.5f * (i % 2 ? 1 : -1), 1.5707964f});
    c.gadgets.resize(2);
    c.grid.nx = 2;
    c.grid.nz = 1;
    // A small hand-made grid of two points and two cells; the second cell lists both points, in
    // the order 1, 0.
    c.grid.points = {{0, 2, 0, {0, 1}}, {200, 2, 0, {1, 2, 3}}};
    c.grid.cells = {{0}, {1, 0}};
    // Covers the three cases writeFlares tells apart: a list with records, no list, and an empty
    // list.
    c.flareCounts = {2, -1, 0};
    // The -1 gives a table entry without a shape between two that have one.
    c.gadgetShapeContacts = {4, -1, 9};
    return c;
}

}  // namespace coursebuild
