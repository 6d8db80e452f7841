// The road of a loaded course: what lies under a point and with which surface, how far along
// the course a point is, which walls lie near a region, the split markers and start records.
// Everything reads the relocated block (its records were checked when it was relocated) and
// writes only into the caller's records: no allocation, no lock, so every car's wheels can ask
// from the physics workers at once.
#pragma once

#include <cstdint>

#include "game/dynamics/course_data.h"

// The road of one loaded course, resolved once from its block.
struct CourseRoadView {
    const uint8_t* base = nullptr;
    const course::RoadHeader* header = nullptr;
    const course::RoadSection* sections = nullptr;
    const course::CrossLine* crossLines = nullptr;
    const course::RoadGridHeader* surfaceGrid = nullptr;
    const course::RoadGridHeader* wallGrid = nullptr;
    uint32_t blockSize = 0;
    // The road's lamps (course::kRoadLampSize bytes each), none when it has none, and whether
    // they light the cars.
    const uint8_t* lamps = nullptr;
    uint32_t lampCount = 0;
    bool lampsLight = false;
    float cellMargin = 8.0f;  // how far past an area its wall queries look (wider on a larger course)

    bool valid() const { return header != nullptr; }
    float length() const { return header ? header->length : 0.0f; }
};

// The road of a relocated course, or an empty view when it has none.
CourseRoadView courseRoadView(const CourseBlock& block);

// The surface query record: the caller's, 64 bytes.
struct RoadSurfaceQuery {
    float x;           // in
    float height;      // out; not written when nothing is found
    float z;           // in
    float distance;    // out of roadFindSection only
    float valueA;      // out
    float valueB;      // out
    int32_t section;   // in: the hint (-1 none); out: the section found or -1
    int16_t surface;   // out
    int16_t second;    // out
    uint32_t rawA;     // out: value A of the triangle's first vertex, 0..65535
    uint32_t rawB;     // out
    float plane[4];    // out: unit normal and d
    uint32_t triangle; // out: the triangle's offset in the block
    uint32_t vertices; // out: its section's vertex table's offset
};
static_assert(sizeof(RoadSurfaceQuery) == 64);

// A wheel's road contact record: 52 bytes, the layout of a car's wheel probe.
struct RoadContact {
    float x;          // in
    float y;          // in; the four-wheel query writes the height here too
    float z;          // in
    int32_t section;  // in: the hint (-1 none); out: the section found or -1
    float height;
    float valueA;
    float valueB;
    float plane[4];   // unit normal and d (n . p + d = 0 on the plane)
    uint16_t rawA;
    uint16_t rawB;
    uint8_t offRoad;  // 1 when no road lies under the point
    uint8_t surface;  // low byte of the surface code
    uint8_t zero;
    uint8_t second;   // low byte of the second code
};
static_assert(sizeof(RoadContact) == 52);

constexpr int32_t kCutBelow = -2147483647;
constexpr int32_t kCutAbove = 2147483646;

int32_t roadCutIndex(const float* cuts, int32_t n, float value);
// The cell list under (x, z) of a road cell grid, or null.
const uint16_t* roadGridCell(const CourseRoadView& road, const course::RoadGridHeader* grid, float x, float z);
bool roadPointInTriangle(const course::RoadTriangle& t, const course::RoadVertex* v, float x, float z);
float roadTriangleHeight(const course::RoadTriangle& t, const course::RoadVertex* v, float x, float z);

int roadFindSurface(const CourseRoadView& road, RoadSurfaceQuery& q);
// The road's height under (x, z): of the triangles there, the highest at or below the reference
// height, else the lowest above it; false when no triangle lies under the point.
bool roadHeightNear(const CourseRoadView& road, float x, float z, float reference, float* out);
int roadFindSection(const CourseRoadView& road, RoadSurfaceQuery& q);
void roadWheelContacts(const CourseRoadView& road, RoadContact contacts[4]);
using RoadWallCallback = void (*)(const course::WallPoint* point, void* user);
void roadWalkWalls(const CourseRoadView& road, RoadWallCallback callback, void* user, int32_t hint, float xMin,
                   float zMin, float xMax, float zMax);
// The point a wall point's segment runs to: the following one, or for a ring's last point
// (link -n) the ring's first; null when that lies outside the block.
const course::WallPoint* roadWallNext(const CourseRoadView& road, const course::WallPoint* point);
int roadSectionHasNeighbour(const CourseRoadView& road, int32_t section, int32_t other);
int roadSectionsOfKind(const CourseRoadView& road, int key);
float roadSectionValue(const CourseRoadView& road, int n, int key);

// The surface kind a contact's triangle gives the tyres: its surface code, except in a special zone
// (bit 1 of the second code), where 0 and 7 become 12, 1 becomes 13 and 9 becomes 14.
int roadSurfaceCode(int surface, int second);
inline int roadSurfaceCode(const RoadContact& c) { return roadSurfaceCode(c.surface, c.second); }

// One point's road contact with the off-road answers: nothing under the point gives byte 48 = 1,
// the point's own y as the height, values A and B of 1, a zero plane and codes, and section -1
// (or the hint unchanged when the point lies outside the road's cell grid).
void roadContact(const CourseRoadView& road, RoadContact& c);
// The course distance of (x, z) with the hint; 0 when no section holds it.
float roadLocate(const CourseRoadView& road, float x, float z, int32_t hint);
// Start record i, or null past the block's end.
const course::StartRecord* roadStartRecord(const CourseRoadView& road, uint32_t i);
