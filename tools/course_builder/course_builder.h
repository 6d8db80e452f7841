// Builds course files in the console's layout for tests, benchmarks and demo data: a header,
// a road (sections with vertices, triangles and neighbours, cross lines, wall rings, the two
// cell grids, markers, start records, gadgets), a visibility grid, flare sources, gadget
// shapes, a lighting block and the eight racing lines in the file's fixed point. Pointers are
// written as addresses of the space the file is said to be written for, so that loading
// relocates them as it would a console file.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "model_set_builder/model_set_builder.h"

namespace coursebuild {

struct Vertex {
    float x, y, z;
    uint16_t a, b;
};
struct Triangle {
    uint16_t v[3];
    int16_t surface, second;
};
struct Section {
    std::vector<Vertex> vertices;
    std::vector<Triangle> triangles;
    std::vector<uint16_t> crossLines;
    std::vector<uint16_t> neighbours;
};
struct CrossLine {
    float x0, z0, x1, z1, distance, a, b, c;
};
// A ring of wall points (closed), with each point's flags; its segments belong to a section.
struct WallRing {
    std::vector<std::array<float, 3>> points;  // x, height, z
    std::vector<uint16_t> flags;
    std::vector<uint16_t> sections;  // the section of the segment from each point
};
struct Marker {
    int16_t kind;
    uint16_t key;
    float value;
};
struct Start {
    float x, y, z, heading;
};
struct VisibilityPoint {
    float x, y, z;
    std::vector<uint16_t> visible;
};
struct VisibilityGrid {
    uint16_t nx = 1, nz = 1;
    float cornerX = 0, cornerZ = 0, factorX = 1, factorZ = 1;
    std::vector<VisibilityPoint> points;
    std::vector<std::vector<uint16_t>> cells;  // nx * nz lists of point indices
};
// A racing-line point in real units (dynamics frame: x, y across the ground); written in the
// file's fixed point (x and y as -value * 4096, radius * 4096, heading (h - pi) * 4096 / 2pi).
struct LinePoint {
    uint8_t kind = 0;
    int8_t brake = 0;
    int8_t speed = 0;
    double x = 0, y = 0, radius = 0, heading = 0;
    int16_t section = 0;
};

// A sprite set: sprite entries (half width, height, four corners' texture coordinates and
// colours in strip order), one group of items per course block, a texture set built for its
// place, and `materials` zeroed 80-byte material records.
struct SpriteEntry {
    float halfWidth = 1, height = 1;
    std::array<float, 8> uvs{};
    std::array<uint32_t, 4> colours{};
};
struct SpriteItem {
    uint16_t code = 0;  // bit 15: a model packet (none are written), else the entry
    int16_t material = 0;
    float x = 0, y = 0, z = 0;
};
struct SpriteSet {
    std::vector<SpriteEntry> entries;
    std::vector<std::vector<SpriteItem>> groups;  // an empty group is written as a null entry
    uint16_t materials = 0;
    std::vector<uint8_t> (*textures)(uint32_t address) = nullptr;
};

// The course sound block: where the ambient effects come from (no samples). Sources 0 air,
// 1 city, 2 a group not played, 3 crowds, 4 sea; each a list of emitter groups, a group two
// anchors (a crowd group's section of the road lies between them) and its points (x, y, z,
// volume).
struct SoundGroup {
    std::array<float, 3> anchor0{}, anchor1{};
    std::vector<std::array<float, 4>> points;
};
struct SoundBlock {
    char tag[4] = {'S', 'N', 'D', '0'};
    std::array<std::vector<SoundGroup>, 5> sources;
};

// A gadget shape whole: its inertia about x, y and z, its contact points (at most 8), bounding
// radius, mass factor and inverse mass, and the model set that draws it (model 0).
struct GadgetShapeSpec {
    std::array<float, 3> inertia{};
    std::vector<std::array<float, 3>> points;
    float radius = 0, massFactor = 0, invMass = 0;
    modelsetbuild::Spec model;
};

struct Course {
    float length = 0;
    bool closed = true;
    std::vector<Section> sections;
    std::vector<CrossLine> crossLines;
    std::vector<WallRing> walls;
    std::vector<Marker> markers;
    std::vector<Start> starts;
    std::vector<std::array<uint8_t, 32>> gadgets;
    // The start parameter records at header words 148 to 160 (the computer drivers' skill by
    // drive class and, in bytes 25 and 26, a rolling start); an empty record is left absent.
    std::array<std::vector<uint8_t>, 4> startParams;
    float cellSize = 50;  // the road cell grids' spacing
    bool hasVisibilityGrid = true;
    VisibilityGrid grid;
    // Further visibility grids by header word (40 layer A's, 56 layer B's).
    std::vector<std::pair<uint32_t, VisibilityGrid>> layerGrids;
    std::array<std::vector<LinePoint>, 8> lines;
    std::array<bool, 8> hasLine{};
    bool hasLighting = true;
    uint32_t lightingFlags = 0;  // the lighting block's flag word
    std::vector<std::pair<uint32_t, float>> lightingValues;  // further floats of the block by offset
    std::vector<std::pair<uint32_t, uint32_t>> lightingWords;  // further words of the block by offset
    std::vector<int32_t> flareCounts;       // sources per course block (-1 = none)
    // The sources' records by course block, in place of the empty records flareCounts asks for.
    struct FlareSource {
        int32_t type;
        float position[3], direction[3];
        float phase;
    };
    std::vector<std::vector<FlareSource>> flareSources;
    // The road's lamps (road words 88 and 92, 32 bytes each) and whether they light the cars (its
    // byte 33).
    struct RoadLamp {
        uint32_t kind;
        float direction[3], position[3];
        float point;  // 0: a lamp that lights from afar along its direction
    };
    std::vector<RoadLamp> roadLamps;
    bool lampsLight = true;
    std::vector<int32_t> gadgetShapeContacts;  // one shape per entry (-1 = no shape)
    std::vector<GadgetShapeSpec> gadgetShapes;  // whole shapes, in place of the above when given
    bool hasModelSets = true;  // empty model sets and small stand-in blocks at the other blocks' words
    // Model sets by header word, each built for the place it lands at, in place of the empty ones.
    std::vector<std::pair<uint32_t, modelsetbuild::Spec>> modelSets;
    // The sprite set at the billboards' word (none: a small stand-in block there).
    bool hasSprites = false;
    SpriteSet sprites;
    // The effect texture set (the smoke's), built for its place; none: a stand-in block.
    std::vector<uint8_t> (*effectTextures)(uint32_t address) = nullptr;
    // The course's own camera-track set (header word 136), built for its place; none: an empty
    // stand-in block there.
    std::vector<uint8_t> (*cameraTracks)(uint32_t address) = nullptr;
    // The mini-map section's bytes as the course holds them (its texture set's offsets count
    // from the section's start); empty: the course has no map.
    std::vector<uint8_t> miniMap;
    // The course sound block at header word 140 (none: a small stand-in block there).
    bool hasSound = false;
    SoundBlock sound;
};

struct Options {
    uint32_t base = 0x00400000;  // the address the file is written for
    uint32_t roadSpace = 0;      // the road's own inner address space (0: the file's)
};

std::vector<uint8_t> build(const Course& course, const Options& options = {});

// Byte offsets of the blocks in the last built file (tests damage them on purpose).
struct Layout {
    uint32_t road = 0, sections = 0, crossLines = 0, surfaceGrid = 0, surfaceCells = 0, wallGrid = 0, walls = 0,
             lines = 0, grid = 0, flares = 0, gadgetShapes = 0, firstCellList = 0, miniMap = 0, sprites = 0, sound = 0,
             startParams[4] = {};
};
Layout lastLayout();

// A closed loop of two straights and two left-hand half circles, the start line in the middle
// of the first straight (which runs along +x at z = 0, the course turning towards -z). Cross
// lines every `step` metres of the centre line, sections of `perSection` of them, the road
// `width` wide with its left edge 0.5 m higher than its right, value A 65535 on the left and 0
// on the right, value B 13107. Surface code 3 on straights and 5 on the curves; the second
// code is the section number's low byte. Wall rings along both edges (flags 1 left, 2 right).
Course loop(float straight, float halfCircle, float step = 10, int perSection = 10, float width = 10);

// The eight racing lines of loop(), in the dynamics' ground frame (x, y = -z): 6 along the
// centre, 0 a copy of it, 1 and 2 at 2.5 m right and left, 5 swapping them on the second
// half of the first straight, 3 and 4 the pit entry and the pit lane 3 m right of the centre on
// the first straight (crossing the start line), 7 a copy of 6.
void addLoopLines(Course& course, float straight, float halfCircle);

// Turns loop()'s two wall rings into walls that keep cars on the road: each ring wound with the
// road on the left of its segments (in the ground frame x, y = -z), every point a corner that can
// strike a car, no segment passable.
void roadSideWalls(Course& course);

// Scenery for loop(): one block of the main model set per road section (the road in two greys
// alternating by section, grass verges, and a post of its own colour every 50 m on each side),
// a sky dome (the rear-view mirror's too), distant hills as the backdrop, trees and marker boards
// as sprites beside the road, the smoke's textures and kinds, a visibility grid of one point per
// section whose list names the blocks within 900 m, and a daylight lighting block (view
// distance, fog, sun).
void addLoopScenery(Course& course, float straight, float halfCircle);

// The environment-map scene for loop(), after addLoopScenery: a simplified model set of one
// block per section (the road as a band and the posts), its visibility grid (the main one's
// points and lists), a coarse sky dome of its own, and the lighting's environment-map colour
// (white at brightness 1).
void addLoopEnvScene(Course& course, float straight, float halfCircle);

// A wet road for loop(), after addLoopScenery: layer B the road's sheen (its surface again, its
// alpha how wet each stretch is), layer A what it mirrors (a pale sky below it and the posts upside
// down), and the lighting's reflected scene (half the frame's size, smoothed twice, laid over the
// frame by that alpha, with the cars' mirror images).
void addLoopWetRoad(Course& course, float straight, float halfCircle);

// Traffic cones for loop() in place of its stand-in gadgets: one shape (a cone of 2 kg on a square
// foot, its model orange with a white band) and rows of cones along both edges of the first
// straight ahead of the start, with two across the road either side of its middle that the cars
// on the side lines meet.
void addLoopGadgets(Course& course, float straight);

// While one lives, every colour the scenery builders below give is scaled by its light (a
// night's scenery is built in a fraction of the daylight).
class SceneryLight {
public:
    explicit SceneryLight(double scale);
    ~SceneryLight();
    SceneryLight(const SceneryLight&) = delete;
    SceneryLight& operator=(const SceneryLight&) = delete;

private:
    double kept_;
};

// A night sky for loop(), after addLoopScenery and addLoopEnvScene: the skies (the main view's,
// the mirror's and the environment map's) deep blue at the horizon to black overhead.
void addLoopNightSky(Course& course);

// The night for loop(), after addLoopScenery, addLoopEnvScene and any flare sources of its own:
// a road lamp every kLampStep metres (kind 0, kLampSide metres right of the centre line at
// kLampHeight), each with a flare source of type kLampFlareType, the lamps lighting the cars;
// the lighting's night (flag 15, no sun, a faint moon, dark haze, lamp kind 0 at kLampKindsAt,
// the flare sources drawn) and addLoopNightSky. Build the scenery in a SceneryLight for a night
// scene.
constexpr float kLampStep = 50.0f, kLampSide = 7.0f, kLampHeight = 7.0f;
constexpr int kLampFlareType = 2;
constexpr uint32_t kLampKindsAt = 720;
void addLoopNight(Course& course, float straight, float halfCircle);

// The centre line of loop(): position (x, z) and direction at course distance s.
void loopCentre(float straight, float halfCircle, double s, double& x, double& z, double& dx, double& dz);

}  // namespace coursebuild
