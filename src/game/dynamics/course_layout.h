// The course file's fixed records, as the console wrote them: little-endian, 32-bit words,
// every "pointer" a 32-bit word. After loading, those words hold offsets from the start of the
// loaded block (0 = absent), so the same records serve the 32-bit and the 64-bit builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace course {

// Header word offsets.
enum HeaderWord : uint32_t {
    kHeaderBase = 0,
    kMainModels = 4,
    kMainGrid = 8,
    kMirrorGrid = 12,
    kMainGrid2 = 16,
    kEnvModels = 20,
    kEnvGrid = 24,
    kMirrorGrid2 = 28,
    kLayerAModels = 36,
    kLayerAGrid = 40,
    kLayerBModels = 52,
    kLayerBGrid = 56,
    kSkyModels = 84,
    kBackdropModels = 88,
    kEnvSkyModels = 92,
    kMirrorSkyModels = 96,
    kSpare100 = 100,
    kEffectTextures = 104,
    kOverlayModels = 108,
    kRoad = 112,
    kFlares = 116,
    kBillboards = 120,
    kRacingLines = 124,
    kLighting = 128,
    kMiniMap = 132,
    kCameraTracks = 136,
    kAmbientSound = 140,
    kGadgetShapes = 144,
    // Four words: the start parameter records (32 bytes each) by drive class, each 0 when
    // the course has none of its own.
    kStartParams = 148,
};
constexpr uint32_t kStartParamCount = 4, kStartParamSize = 32;
constexpr uint32_t kHeaderSize = 164;
constexpr uint32_t kLightingSize = 3920;

// The road block's header.
struct RoadHeader {
    uint32_t unused0;
    uint32_t base;
    uint32_t unused8[4];
    float length;
    float finish;  // the course's own finish line along the lap, 0 none
    uint8_t closed;
    uint8_t lampsLight;  // non-zero: the road's lamps light the cars
    uint16_t markerCount;
    uint32_t markers;
    uint32_t startCount;
    uint32_t starts;
    uint32_t sectionCount;
    uint32_t sections;
    uint32_t unused56;
    uint32_t walls;
    uint32_t crossLineCount;
    uint32_t crossLines;
    uint32_t surfaceGrid;
    uint32_t wallGrid;
    uint32_t gadgetCount;
    uint32_t gadgets;
    uint32_t lampCount;
    uint32_t lamps;  // kRoadLampSize bytes each
};
static_assert(sizeof(RoadHeader) == 96);
static_assert(offsetof(RoadHeader, length) == 24 && offsetof(RoadHeader, markerCount) == 34);
static_assert(offsetof(RoadHeader, sections) == 52 && offsetof(RoadHeader, gadgets) == 84);
static_assert(offsetof(RoadHeader, lampsLight) == 33 && offsetof(RoadHeader, lamps) == 92);

// A road lamp: its lamp kind (u32), the direction it shines in (3 floats at 4), its position (3
// floats at 16) and at 28 a float, 0 for a lamp that lights from afar along its direction.
constexpr uint32_t kRoadLampSize = 32;

constexpr int kMaxNeighbours = 20;

struct RoadSection {
    uint32_t unused0;
    uint32_t vertices;
    uint32_t triangles;
    uint32_t unused12;
    uint32_t crossLineList;
    uint16_t crossLineListLength;
    uint16_t neighbourCount;
    uint16_t neighbours[kMaxNeighbours];
};
static_assert(sizeof(RoadSection) == 64);

struct RoadVertex {
    float x, y, z;
    uint16_t a, b;
};
static_assert(sizeof(RoadVertex) == 16);

struct RoadTriangle {
    uint16_t v[3];
    uint16_t unused6;
    int16_t surface;
    uint16_t unused10;
    int16_t second;
    uint16_t unused14;
};
static_assert(sizeof(RoadTriangle) == 16);

// A line across the road at one course distance: its left and right points, the distance, and
// a*x + b*z + c, which is positive before the line and negative after it.
struct CrossLine {
    float x0, z0, x1, z1;
    float distance;
    float a, b, c;
};
static_assert(sizeof(CrossLine) == 32);

// Wall rings: the link is 0 inside a ring, +n on the first point of a ring of n points and -n
// on its last.
struct WallPoint {
    float x, height, z;
    int16_t link;
    uint16_t flags;
};
static_assert(sizeof(WallPoint) == 16);

struct RoadMarker {
    int16_t kind;
    uint16_t key;
    float value;
};
static_assert(sizeof(RoadMarker) == 8);

struct StartRecord {
    float x, y, z;
    float heading;
};
static_assert(sizeof(StartRecord) == 16);

constexpr uint32_t kGadgetSize = 32;

// A road cell grid's fixed part; nx x cuts and nz z cuts (floats) follow it.
struct RoadGridHeader {
    uint32_t cells;
    int16_t nx;
    int16_t nz;
};
static_assert(sizeof(RoadGridHeader) == 8);

// Visibility grid.
struct VisibilityGridHeader {
    uint32_t unused0;
    uint32_t base;
    uint32_t unused8[2];
    uint16_t nx;
    uint16_t nz;
    uint32_t cells;
    float cornerX;
    float cornerZ;
    uint32_t unused32[2];
    float factorX;
    float factorZ;
    int32_t pointCount;
    uint32_t points;
};
static_assert(sizeof(VisibilityGridHeader) == 56);

struct VisibilityPoint {
    uint32_t visibleList;  // u16 count, then that many u16 model numbers
    float x, y, z;
};
static_assert(sizeof(VisibilityPoint) == 16);

// Flare sources by course block.
constexpr uint32_t kFlareBase = 4, kFlareHasTable = 16, kFlareTable = 20, kFlareHeaderSize = 24;
constexpr uint32_t kFlareSourceSize = 32;

// Gadget shapes: a shape's contact count is word 0, its model set word 43.
constexpr uint32_t kGadgetShapeSize = 176;
constexpr uint32_t kGadgetShapeModelWord = 43;
constexpr int32_t kGadgetShapeMaxContacts = 8;

// Racing lines: a block of a prepared flag and eight line offsets; a line is a count then
// 40-byte points.
struct LinePoint {
    uint8_t kind;
    int8_t brakeAdjust;
    int8_t speedOffset;
    uint8_t unused3;
    float x;  // raw s32 in the file
    float y;  // raw s32 in the file
    float height;
    int16_t section;
    uint8_t surface;
    uint8_t unused19;
    float distance;
    float radius;  // raw s32 in the file
    float slope;
    float bank;
    float heading;  // raw s32 in the file
};
static_assert(sizeof(LinePoint) == 40);
static_assert(offsetof(LinePoint, section) == 16 && offsetof(LinePoint, heading) == 36);
constexpr int kLineCount = 8;
constexpr uint32_t kLinesHeaderSize = 8 + 4 * kLineCount;

}  // namespace course
