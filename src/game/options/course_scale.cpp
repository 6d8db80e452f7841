/*
 * Stretches, shrinks or mirrors a loaded course by one factor per axis, rewriting its data where
 * it lies. course_scale_choose notes the factors for a course, and course_scale_apply multiplies
 * them into the road, visibility grids, flares, sounds, lights and cameras, then keeps them by
 * block for the queries, the driver lines and the drawing transform. Applying multiplies what is
 * there, so it must run once on freshly loaded data; a second run would compound the factors. Lap
 * distances go through a LapMap, which has to be built from the road before the road is scaled.
 */
#include "game/options/course_scale.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "base/numbers/exact_math.h"
#include "base/numbers/fast_math.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/course_draw/course_visible_extended.h"
#include "game/dynamics/course_gadgets.h"
#include "game/dynamics/course_layout.h"
#include "game/dynamics/racing_lines.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/model_set.h"
#include "game/options/pc_challenge.h"
#include "game/race/setup/saved_race_options.h"

namespace {

// Factors chosen for a course, found by its address. The table has eight places, and a new course
// takes them in turn, pushing out whatever was there.
struct Choice {
    const void* course = nullptr;
    CourseScale scale;
    bool fromSettings = false;
};
// What was done to a loaded block, found by its data pointer. active is false for unit factors,
// and appliedOf then reports nothing, so the queries answer as for an unscaled course.
struct Applied {
    const uint8_t* data = nullptr;
    CourseScale scale;
    bool active = false;
    LapMap lapMap;
};
// One level of course_scale_push_transform, so that the matching pop knows whether there is
// anything to undo.
struct Slot {
    bool pushed = false;
    float savedFactor = 1.0f;
};

Choice gChoices[8];
int gNextChoice = 0;
Applied gApplied[4];
int gNextApplied = 0;
// gDepth counts every open push, gPushes only those that really scaled something.
int gDepth = 0, gPushes = 0;
Slot gSlots[8];

const Choice* choiceOf(const void* course) {
    for (const Choice& c : gChoices)
        if (c.course && c.course == course) return &c;
    return nullptr;
}

const Applied* appliedOf(const CourseBlock& block) {
    if (!block.data) return nullptr;
    for (const Applied& a : gApplied)
        if (a.data == block.data && a.active) return &a;
    return nullptr;
}

// Reads and writes of the block's words where they lie; every offset is checked first.
float* realAt(const CourseBlock& b, uint32_t offset) { return b.fits(offset, 4) && offset ? reinterpret_cast<float*>(b.data + offset) : nullptr; }

void scalePoint(float* p, const CourseScale& s) {
    p[0] *= s.x;
    p[1] *= s.y;
    p[2] *= s.z;
}

// Scaling bends a direction as well as changing its length, so it is brought back to length 1:
// (0.6, 0, 0.8) with x 2 becomes (1.2, 0, 0.8), then about (0.83, 0, 0.55). A zero vector stays
// zero.
void scaleDirection(float* d, const CourseScale& s) {
    scalePoint(d, s);
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (length > 0.0f)
        for (int k = 0; k < 3; ++k) d[k] /= length;
}

// "x %g y %g z %g" of the factors (the game's own printf writes %g as %f).
struct Factors {
    // Held in a struct returned by value, so the text lives until the print call that uses it has
    // finished.
    char text[96];
};
Factors factors(const CourseScale& s) {
    Factors f;
    std::snprintf(f.text, sizeof f.text, "x %g y %g z %g", double(s.x), double(s.y), double(s.z));
    return f;
}

// Scales the heading's sine with x and its cosine with z and takes the angle again. With x -1 a
// heading of 0.5 becomes -0.5; with x 2 and z 1 a heading of 0.785 becomes about 1.107.
float heading(float h, const CourseScale& s) { return fastAtan2(fastSin(h) * s.x, fastCos(h) * s.z); }

// --- the road ---------------------------------------------------------------------------------

using namespace course;

// The cells of a road grid: (nx - 1) x (nz - 1) cell offsets after its lines; null when they do
// not lie in the block.
uint32_t* gridCells(const CourseBlock& b, const RoadGridHeader* g) {
    // Cells lie between lines, so a grid needs at least two lines each way to have any.
    if (!g || g->nx < 2 || g->nz < 2) return nullptr;
    return b.at<uint32_t>(g->cells, uint64_t(g->nx - 1) * uint64_t(g->nz - 1));
}

// Every run of a grid's cells: the count, the value after it, then the indices.
template <class F>
void eachRun(const CourseBlock& b, const RoadGridHeader* g, F f) {
    uint32_t* cells = gridCells(b, g);
    if (!cells) return;
    const uint64_t n = uint64_t(g->nx - 1) * uint64_t(g->nz - 1);
    for (uint64_t c = 0; c < n; ++c) {
        uint32_t at = cells[c];
        if (!at) continue;
        for (;;) {
            const uint16_t* head = b.at<uint16_t>(at, 2);
            // A zero count ends the cell's chain, and so does a run that would reach outside the
            // block.
            if (!head || head[0] == 0) break;
            uint16_t* run = b.at<uint16_t>(at, 2u + head[0]);
            if (!run) break;
            f(run[1], run + 2, run[0]);
            // Steps over the two leading words and the indices, two bytes each: a run of 3 indices
            // takes 10 bytes.
            at += 2u * (2u + head[0]);
        }
    }
}

void scaleGrid(const CourseBlock& b, RoadGridHeader* g, const CourseScale& s) {
    if (!g) return;
    const int nx = g->nx, nz = g->nz;
    // The x lines and then the z lines follow the header directly. Negative counts are raised to 0
    // for the range check, because they would turn into huge unsigned sizes, and are refused just
    // after.
    float* lines = b.at<float>(uint32_t(reinterpret_cast<uint8_t*>(g + 1) - b.data), uint64_t(std::max(0, nx) + std::max(0, nz)));
    if (!lines || nx < 0 || nz < 0) return;
    for (int i = 0; i < nx; ++i) lines[i] *= s.x;
    for (int i = 0; i < nz; ++i) lines[nx + i] *= s.z;
    uint32_t* cells = gridCells(b, g);
    if (nx < 2 || nz < 2 || !cells) return;
    const int columns = nx - 1, rows = nz - 1;
    // A negative factor turns the order of the lines round, so they are reversed and each row's
    // cells with them: 0, 10, 30 by -1 ends as -30, -10, 0, and cells A, B become B, A.
    if (s.x < 0.0f) {
        std::reverse(lines, lines + nx);
        for (int r = 0; r < rows; ++r) std::reverse(cells + r * columns, cells + (r + 1) * columns);
    }
    if (s.z < 0.0f) {
        std::reverse(lines + nx, lines + nx + nz);
        // Whole rows change places from the outside in; the middle row of an odd number stays.
        for (int r = 0; r < rows / 2; ++r) std::swap_ranges(cells + r * columns, cells + (r + 1) * columns, cells + (rows - 1 - r) * columns);
    }
}

// A mirrored course's edge points: each run reversed (a closed run keeps its first point first)
// so that the walls keep their winding; the edge flag (bit 1) stays with its edge and the run
// marks in their places. The wall grid's indices follow the points.
void reverseWallRuns(const CourseBlock& b, WallPoint* w, uint32_t count, const RoadGridHeader* wallGrid) {
    // The points are written over as the runs are turned, so all reads come from this copy. moved
    // gives each old index its new place for the grid pass at the end.
    std::vector<WallPoint> old(w, w + count);
    std::vector<uint32_t> moved(count);
    uint32_t start = 0;
    while (start < count) {
        uint32_t end = start;
        while (end + 1 < count && old[end].link >= 0) ++end;
        const int32_t g = int32_t(end - start + 1);
        // A closed run of g points carries g as its first link and -g as its last. Points 10 to 13
        // are reordered 10, 13, 12, 11 when closed, and 13, 12, 11, 10 when open.
        const bool closed = g > 1 && old[start].link == g && old[end].link == -g;
        std::vector<uint32_t> order;  // old index at each new place of the run
        if (closed) {
            order.push_back(start);
            for (uint32_t k = end; k > start; --k) order.push_back(k);
        } else {
            for (uint32_t k = end + 1; k-- > start;) order.push_back(k);
        }
        for (uint32_t i = 0; i < order.size(); ++i) {
            const uint32_t from = order[i], to = start + i;
            // The edge from the new place runs to the old predecessor: its flag was the predecessor's.
            uint32_t edge = from;
            // On a closed run the first point's new edge leads to the old last point, whose flag
            // it takes. An open run's new last point has no edge after it and keeps its own flag.
            if (closed) edge = from == start ? end : from - 1;
            else if (i + 1 < order.size()) edge = from - 1;
            WallPoint p = old[from];
            p.link = old[to].link;
            p.flags = uint16_t((p.flags & ~2u) | (old[edge].flags & 2u));
            w[to] = p;
            moved[from] = to;
        }
        start = end + 1;
    }
    eachRun(b, wallGrid, [&](uint16_t, uint16_t* indices, uint16_t n) {
        for (uint16_t k = 0; k < n; ++k)
            if (indices[k] < count) indices[k] = uint16_t(moved[indices[k]]);
    });
}

void scaleRoad(const CourseBlock& b, const CourseScale& s, const LapMap& lap) {
    auto* road = b.at<RoadHeader>(b.word(kRoad));
    if (!road) return;
    const bool mirrored = s.mirrored();
    if (auto* lines = road->crossLineCount ? b.at<CrossLine>(road->crossLines, road->crossLineCount) : nullptr) {
        for (uint32_t i = 0; i < road->crossLineCount; ++i) {
            CrossLine& l = lines[i];
            l.x0 *= s.x, l.z0 *= s.z, l.x1 *= s.x, l.z1 *= s.z;
            // Dividing the coefficients while the coordinates are multiplied keeps a * x + b * z
            // as it was. lapMapOf reads a, b and the distances too, so it must have run before
            // this loop.
            l.a /= s.x, l.b /= s.z;
            l.distance = lap.map(l.distance);
            if (mirrored) std::swap(l.x0, l.x1), std::swap(l.z0, l.z1);
        }
    }
    if (road->finish != 0.0f) road->finish = lap.map(road->finish);
    // Only markers of kind 2 hold a lap distance in their value; the others are left as they are.
    if (auto* markers = road->markerCount ? b.at<RoadMarker>(road->markers, road->markerCount) : nullptr)
        for (uint32_t i = 0; i < road->markerCount; ++i)
            if (markers[i].kind == 2) markers[i].value = lap.map(markers[i].value);
    road->length = lap.scaledLap;

    // The triangles the first grid lists: each vertex scaled once, and on a mirrored course each
    // triangle's winding turned once, so that its facing stays.
    auto* meshes = road->sectionCount ? b.at<RoadSection>(road->sections, road->sectionCount) : nullptr;
    auto* surfaceGrid = b.at<RoadGridHeader>(road->surfaceGrid);
    auto* wallGrid = b.at<RoadGridHeader>(road->wallGrid);
    // Holds the addresses of vertices and triangles already handled. Neighbouring triangles share
    // vertices and a triangle can be listed in several cells, so without it a factor of 2 could
    // turn into 4, or a winding be turned back again.
    std::unordered_set<const void*> done;
    if (meshes) {
        eachRun(b, surfaceGrid, [&](uint16_t mesh, const uint16_t* triangles, uint16_t n) {
            if (mesh >= road->sectionCount) return;
            const RoadSection& m = meshes[mesh];
            for (uint16_t k = 0; k < n; ++k) {
                auto* t = b.at<RoadTriangle>(m.triangles + 16u * triangles[k]);
                if (!t) continue;
                for (int v = 0; v < 3; ++v) {
                    auto* vertex = b.at<RoadVertex>(m.vertices + 16u * t->v[v]);
                    if (vertex && done.insert(vertex).second) vertex->x *= s.x, vertex->y *= s.y, vertex->z *= s.z;
                }
                if (mirrored && done.insert(t).second) std::swap(t->v[1], t->v[2]);
            }
        });
    }
    scaleGrid(b, surfaceGrid, s);
    // Both offsets may name the same grid, which must not be scaled or reversed twice.
    if (wallGrid != surfaceGrid) scaleGrid(b, wallGrid, s);

    // The edge points: as many as the wall grid names, or the road's count when that is larger.
    uint32_t count = 0;
    eachRun(b, wallGrid, [&](uint16_t, const uint16_t* indices, uint16_t n) {
        for (uint16_t k = 0; k < n; ++k) count = std::max<uint32_t>(count, indices[k] + 1u);
    });
    // In spite of its name, unused56 serves as the road's own count of edge points. Above 65536 it
    // is disregarded, since the grid's 16-bit indices cannot reach further.
    if (road->unused56 >= count && road->unused56 <= 65536) count = road->unused56;
    if (auto* walls = count ? b.at<WallPoint>(road->walls, count) : nullptr) {
        for (uint32_t i = 0; i < count; ++i) walls[i].x *= s.x, walls[i].height *= s.y, walls[i].z *= s.z;
        // When both grids are one, its runs were read as triangle lists above, so null is passed
        // and its indices are not renumbered.
        if (mirrored) reverseWallRuns(b, walls, count, wallGrid != surfaceGrid ? wallGrid : nullptr);
    }

    // A count of zero or below still means one start record, and more than 64 are cut to 64.
    const uint32_t starts = std::clamp<int32_t>(int32_t(road->startCount), 1, 64);
    if (auto* start = b.at<StartRecord>(road->starts, starts)) {
        for (uint32_t i = 0; i < starts; ++i) {
            start[i].x *= s.x, start[i].y *= s.y, start[i].z *= s.z;
            start[i].heading = heading(start[i].heading, s);
        }
    }
    // The gadgets keep their size; their places move with the road.
    if (auto* gadgets = road->gadgetCount ? b.at<dynamics::GadgetPlacement>(road->gadgets, road->gadgetCount) : nullptr)
        for (uint32_t i = 0; i < road->gadgetCount; ++i) scalePoint(gadgets[i].position, s);
    // The road's point lamps: each one's place moves with the road and its direction turns with it.
    if (auto* lamps = road->lampCount ? b.at<uint8_t>(road->lamps, uint64_t(road->lampCount) * 32) : nullptr) {
        for (uint32_t i = 0; i < road->lampCount; ++i) {
            // A lamp's record is 32 bytes: direction from byte 4, place from byte 16, flag at byte
            // 28. Records with a zero flag are skipped.
            uint8_t* r = lamps + 32 * i;
            uint32_t flag;
            std::memcpy(&flag, r + 28, 4);
            if (!flag) continue;
            scalePoint(reinterpret_cast<float*>(r + 16), s);
            scaleDirection(reinterpret_cast<float*>(r + 4), s);
        }
    }
}

// --- the rest of the course ---------------------------------------------------------------------

void scaleVisibility(const CourseBlock& b, const CourseScale& s) {
    // Several of these words may point at the same grid, so each offset is handled once.
    std::unordered_set<uint32_t> done;
    for (uint32_t word : {kMainGrid, kMirrorGrid, kMainGrid2, kMirrorGrid2, kEnvGrid, kLayerAGrid, kLayerBGrid}) {
        const uint32_t at = b.word(word);
        auto* g = b.at<VisibilityGridHeader>(at);
        if (!g || !done.insert(at).second) continue;
        if (auto* p = g->pointCount > 0 ? b.at<VisibilityPoint>(g->points, uint32_t(g->pointCount)) : nullptr)
            for (int32_t i = 0; i < g->pointCount; ++i) p[i].x *= s.x, p[i].y *= s.y, p[i].z *= s.z;
        g->cornerX *= s.x;
        g->cornerZ *= s.z;
        // The corner is multiplied and the factor divided, so (x - cornerX) * factorX keeps its
        // value and a point stays in its cell. Corner 10, factor 0.5 and x 14 give 2; scaled by 2,
        // corner 20, factor 0.25 and x 28 give 2 again.
        g->factorX /= s.x;
        g->factorZ /= s.z;
    }
}

// A list of a count and record offsets; each record scaled once.
template <class F>
void eachListed(const CourseBlock& b, uint32_t list, std::unordered_set<uint32_t>& done, F f) {
    // The set of finished records belongs to the caller, so records shared by several lists are
    // scaled once over all of them. Zero offsets are empty places.
    const int32_t* n = b.at<int32_t>(list);
    if (!n || *n <= 0) return;
    const uint32_t* records = b.at<uint32_t>(list + 4, uint32_t(*n));
    if (!records) return;
    for (int32_t i = 0; i < *n; ++i)
        if (records[i] && done.insert(records[i]).second) f(records[i]);
}

void scaleFlares(const CourseBlock& b, const CourseScale& s) {
    const uint32_t f = b.word(kFlares);
    if (!f) return;
    std::unordered_set<uint32_t> done;
    eachListed(b, b.word(f + kFlareTable), done, [&](uint32_t record) {
        const int32_t* n = b.at<int32_t>(record);
        // The whole array is checked before the loop, because scalePoint writes through realAt's
        // pointer without testing it for null.
        if (!n || *n <= 0 || !b.fits(record + 4, uint64_t(*n) * kFlareSourceSize)) return;
        for (int32_t j = 0; j < *n; ++j) {
            scalePoint(realAt(b, record + 8 + 32 * uint32_t(j)), s);
            scaleDirection(realAt(b, record + 20 + 32 * uint32_t(j)), s);
        }
    });
}

void scaleSound(const CourseBlock& b, const CourseScale& s) {
    const uint32_t sound = b.word(kAmbientSound);
    if (!sound || !b.fits(sound, 40)) return;
    // Two levels of sharing are watched: the same list under several of the five offsets, and the
    // same group in several lists.
    std::unordered_set<uint32_t> lists, done;
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t list = b.word(sound + 20 + 4 * k);
        if (!list || !lists.insert(list).second) continue;
        eachListed(b, list, done, [&](uint32_t group) {
            const int32_t* n = b.at<int32_t>(group);
            // A group is 48 bytes and then 16 for each point. A count of zero is accepted, since
            // the two positions in the head still have to move.
            if (!n || *n < 0 || !b.fits(group, 48 + 16 * uint64_t(*n))) return;
            scalePoint(realAt(b, group + 16), s);
            scalePoint(realAt(b, group + 32), s);
            for (int32_t j = 0; j < *n; ++j) scalePoint(realAt(b, group + 48 + 16 * uint32_t(j)), s);
        });
    }
}

void scaleLighting(const CourseBlock& b, const CourseScale& s) {
    const uint32_t l = b.word(kLighting);
    if (!l || !b.fits(l, kLightingSize)) return;
    // Three measures for values without an axis: d never goes below 1, so shrinking a course does
    // not shorten those distances, while h and v follow it both ways. Factors 2, 1 and 0.5 give d
    // 2, h 1 and v 1.
    const float d = std::max(s.largest(), 1.0f), h = s.horizontalMean(), v = s.volumeMean();
    auto at = [&](uint32_t offset) -> float& { return *reinterpret_cast<float*>(b.data + l + offset); };
    at(32) *= d;
    for (uint32_t o : {112u, 2720u, 3152u}) at(o) *= h;
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t r = 208 + 128 * i;
        at(r + 64) *= v;
        // Dividing by v, and by v squared below, keeps the product with a distance and with its
        // square when distances grow by v. With v 2, 0.1 x 10 becomes 0.05 x 20, and 0.01 x 100
        // becomes 0.0025 x 400.
        at(r + 88) /= v;
        at(r + 92) /= v * v;
        // The fourth value works like a homogeneous w: when it is 0, the three before it are no
        // place in the course and are left alone.
        if (at(r + 12) != 0.0f) scalePoint(&at(r), s);
    }
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t r = 2768 + 80 * i;
        if (at(r + 12) != 0.0f) scalePoint(&at(r), s);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        const uint32_t r = 3168 + 64 * i;
        at(r + 20) *= v;
        at(r + 36) /= v;
        at(r + 40) /= v * v;
        at(r + 48) *= d;
    }
}

void scaleCameras(const CameraTrackSet& set, const CourseScale& s, const LapMap& lap) {
    // The camera views hand out read-only pointers; the const is cast away because the tracks are
    // rewritten in place like the rest.
    auto* header = const_cast<CameraTrackHeader*>(CameraTrack::header(set));
    if (!header) return;
    const float h = s.horizontalMean();
    header->lapLength = lap.map(header->lapLength);
    header->endPosition = lap.map(header->endPosition);
    std::unordered_set<const void*> curves;
    auto scaleCurve = [&](const CameraTrackRecord& r, int which, float factor) {
        const CameraCurve c = CameraTrack::curve(set, r, which);
        // Records may share a curve's points, so they are scaled once, by the factor of the first
        // curve that reaches them.
        if (!c.points || !curves.insert(c.points).second) return;
        auto* p = const_cast<CameraCurvePoint*>(c.points);
        for (uint32_t k = 0; k < c.count; ++k) p[k].value *= factor;
    };
    auto scaleList = [&](uint32_t offset, uint32_t count) {
        if (!count || !set.fits(offset, uint64_t(count) * sizeof(CameraTrackRecord))) return;
        auto* records = reinterpret_cast<CameraTrackRecord*>(set.data + offset);
        for (uint32_t i = 0; i < count; ++i) {
            CameraTrackRecord& r = records[i];
            r.start = lap.map(r.start);
            r.end = lap.map(r.end);
            // Position and look curves are scaled by axis only when both low flag bits are clear.
            // The zoom values depend on bits 4 and 8 instead and take the horizontal mean, as they
            // belong to no axis.
            if ((r.flags & 3) == 0) {
                scaleCurve(r, kCurvePositionX, s.x), scaleCurve(r, kCurvePositionY, s.y), scaleCurve(r, kCurvePositionZ, s.z);
                scaleCurve(r, kCurveLookX, s.x), scaleCurve(r, kCurveLookY, s.y), scaleCurve(r, kCurveLookZ, s.z);
            }
            if (r.flags & 12) {
                r.zoomMin *= h;
                r.zoomMax *= h;
                if (!(r.flags & 16)) scaleCurve(r, kCurveZoom, h);
            }
        }
    };
    scaleList(header->tracks, header->trackCount);
    scaleList(header->spareTracks, header->spareCount);
    uint32_t zones = 0;
    if (const CameraZone* z = CameraTrack::zones(set, zones)) {
        auto* zone = const_cast<CameraZone*>(z);
        for (uint32_t i = 0; i < zones; ++i) zone[i].from = lap.map(zone[i].from), zone[i].to = lap.map(zone[i].to);
    }
}

}  // namespace

float CourseScale::largest() const { return std::max({std::fabs(x), std::fabs(y), std::fabs(z)}); }
// Signs are dropped, so a mirrored axis counts by its size: x -2 and z 0.5 give 1.
float CourseScale::horizontalMean() const { return std::sqrt(std::fabs(x * z)); }
float CourseScale::volumeMean() const { return std::cbrt(std::fabs(x * y * z)); }

float LapMap::map(float distance) const {
    if (!(unscaledLap > 0.0f) || unscaled.empty()) return distance;
    // Whole laps are split off first, so distances past a lap or below zero work as well: with a
    // lap of 1000, -100 is lap -1 and 900 into it.
    const float n = std::floor(distance / unscaledLap);
    const float r = distance - n * unscaledLap;
    size_t i = 0;
    while (i + 1 < unscaled.size() && unscaled[i + 1] <= r) ++i;
    const float u0 = unscaled[i], s0 = scaled[i];
    // The last known point runs on to the end of the lap. With points 0 to 0 and 400 to 800 and
    // laps 1000 to 1800, a distance of 700 gives 800 + 300 * 1000 / 600 = 1300.
    const float u1 = i + 1 < unscaled.size() ? unscaled[i + 1] : unscaledLap;
    const float s1 = i + 1 < scaled.size() ? scaled[i + 1] : scaledLap;
    const float at = u1 == u0 ? s0 : s0 + (r - u0) * (s1 - s0) / (u1 - u0);
    return n * scaledLap + at;
}

// Builds the table from old to new lap distances by adding up how much the road stretches between
// its cross lines. The stretch depends on the road's direction, so a single ratio would misplace
// distances whenever x and z differ.
LapMap lapMapOf(const CourseRoadView& road, const CourseScale& s) {
    LapMap m;
    const float lap = road.length();
    m.unscaledLap = lap;
    m.scaledLap = lap * s.horizontalMean();
    const uint32_t n = road.valid() && road.crossLines ? road.header->crossLineCount : 0;
    if (!(lap > 0.0f) || n == 0) {
        // With the tables empty, LapMap::map returns distances unchanged; only the lap length
        // still follows the horizontal mean.
        m.unscaled.clear();
        m.scaled.clear();
        return m;
    }
    std::vector<std::pair<float, float>> pairs;
    pairs.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        const CrossLine& l = road.crossLines[i];
        float d = std::fmod(l.distance, lap);
        // fmod keeps the sign of its first argument, so a negative distance is brought into the
        // lap.
        if (d < 0.0f) d += lap;
        const float length = exactHypot(l.a, l.b);
        // (a, b) is taken as the road's direction at the line, and k is how much a step that way
        // grows. With x 2 and z 1, direction (0, 1) gives 1, (1, 0) gives 2 and (0.6, 0.8) about
        // 1.44.
        const float k = length > 0.0f ? exactHypot(s.x * l.a, s.z * l.b) / length : s.horizontalMean();
        pairs.emplace_back(d, k);
    }
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const bool loop = road.header->closed != 0;
    // The stretch before the first line and after the last has no line on its far side. A loop
    // joins the two ends and uses their mean; an open road uses the nearer line's own factor.
    const float o = loop ? (pairs.back().second + pairs.front().second) / 2.0f : pairs.front().second;
    const float t = loop ? o : pairs.back().second;
    float u = o * pairs.front().first;
    if (pairs.front().first > 0.0f) m.unscaled.push_back(pairs.front().first), m.scaled.push_back(u);
    for (size_t i = 1; i < pairs.size(); ++i) {
        // The stretch is taken to change evenly from line to line, so the mean of both factors
        // applies: lines at 100 and 200 with factors 1 and 2 add 150.
        u += (pairs[i].first - pairs[i - 1].first) * (pairs[i - 1].second + pairs[i].second) / 2.0f;
        // Lines at the same distance add no further point, which keeps the table strictly rising.
        if (pairs[i].first > m.unscaled.back()) m.unscaled.push_back(pairs[i].first), m.scaled.push_back(u);
    }
    m.scaledLap = (lap - pairs.back().first) * t + u;
    return m;
}

CourseScale course_scale_from_settings() {
    CourseScale s;
    // A non-zero challenge size overrides the three settings on all axes. It counts in thousandths
    // and the settings in hundredths: 850 gives 0.85, a setting of 120 gives 1.2.
    if (const int32_t size = challenge_course_shrinkage()) {
        s.x = s.y = s.z = float(size) / 1000.0f;
        return s;
    }
    s.x = float(settings_course_scale(0)) / 100.0f;
    s.y = float(settings_course_scale(1)) / 100.0f;
    s.z = float(settings_course_scale(2)) / 100.0f;
    return s;
}

void course_scale_choose(const void* course, const SavedRaceOptions* saved) {
    Choice* slot = const_cast<Choice*>(choiceOf(course));
    if (!slot) {
        slot = &gChoices[gNextChoice];
        gNextChoice = (gNextChoice + 1) % 8;
    }
    slot->course = course;
    slot->fromSettings = saved == nullptr;
    if (saved) {
        // Default factors go in before the early return, so a saved race without a scale of its
        // own does not pick up the current settings.
        slot->scale = CourseScale{};
        if (!saved->scaled) return;
        slot->scale = {float(saved->scale[0]) / 1000.0f, float(saved->scale[1]) / 1000.0f, float(saved->scale[2]) / 1000.0f};
        if (slot->scale.unit()) return;
        gamePrintf("PC: course scale: the saved race's own, %s\n", factors(slot->scale).text);
        return;
    }
    slot->scale = course_scale_from_settings();
    if (const int32_t size = challenge_course_shrinkage())
        gamePrintf("PC: course scale: Course Shrinkage, %d.%d %% on every axis\n", int(size / 10), int(size % 10));
}

CourseScale course_scale_chosen(const void* course) {
    const Choice* c = choiceOf(course);
    return c ? c->scale : course_scale_from_settings();
}

void course_scale_to_saved_race(SavedRaceOptions& saved, const void* course) {
    const CourseScale s = course_scale_chosen(course);
    if (s.unit()) return;
    saved.scaled = true;
    // Rounded, not cut off: 1.15 as a float lies just below 1.15 and would otherwise be stored as
    // 1149.
    saved.scale[0] = int32_t(std::lround(double(s.x) * 1000.0));
    saved.scale[1] = int32_t(std::lround(double(s.y) * 1000.0));
    saved.scale[2] = int32_t(std::lround(double(s.z) * 1000.0));
}

void course_scale_apply(const void* course, const CourseBlock& block, const CameraTrackSet& cameras) {
    if (!block.data) return;
    // The kept visible lists were made from the course's points before they moved.
    course_visible_cells_reset();
    Choice* choice = const_cast<Choice*>(choiceOf(course));
    CourseScale s;
    if (choice) {
        // The settings may have changed since the choice was made, so they are read again here and
        // then fixed. course_scale_chosen, and a race saved from it, afterwards report the factors
        // in use.
        if (choice->fromSettings) choice->scale = course_scale_from_settings(), choice->fromSettings = false;
        s = choice->scale;
    } else {
        s = course_scale_from_settings();
    }
    // A block at a known address takes its old place again, so one data pointer never has two
    // records; otherwise the four places are used in turn.
    Applied* slot = nullptr;
    for (Applied& a : gApplied)
        if (a.data == block.data) slot = &a;
    if (!slot) {
        slot = &gApplied[gNextApplied];
        gNextApplied = (gNextApplied + 1) % 4;
    }
    *slot = Applied{};
    slot->data = block.data;
    slot->scale = s;
    slot->active = !s.unit();
    if (!slot->active) return;
    const CourseRoadView road = courseRoadView(block);
    // The old lap length and the map are taken now because scaleRoad overwrites the length, the
    // cross lines and their distances.
    const float unscaledLap = road.length();
    slot->lapMap = lapMapOf(road, s);
    scaleRoad(block, s, slot->lapMap);
    scaleVisibility(block, s);
    scaleFlares(block, s);
    scaleSound(block, s);
    scaleLighting(block, s);
    scaleCameras(cameras, s, slot->lapMap);
    gamePrintf("PC: course scale %s: lap %.1f m -> %.1f m\n", factors(s).text, double(unscaledLap), double(road.length()));
}

CourseScale course_scale_of(const CourseBlock& block) {
    const Applied* a = appliedOf(block);
    return a ? a->scale : CourseScale{};
}

float course_scale_max_factor(const CourseBlock& block) {
    const Applied* a = appliedOf(block);
    return a ? std::max(a->scale.largest(), 1.0f) : 1.0f;
}

float course_scale_distance(const CourseBlock& block, float distance) {
    const Applied* a = appliedOf(block);
    return a ? a->lapMap.map(distance) : distance;
}

float course_scale_lap_ratio(const CourseBlock& block) {
    const Applied* a = appliedOf(block);
    return a && a->lapMap.unscaledLap != 0.0f ? a->lapMap.scaledLap / a->lapMap.unscaledLap : 1.0f;
}

float course_scale_cell_size(const CourseBlock& block) {
    const Applied* a = appliedOf(block);
    // The 8-unit cell grows with the larger horizontal factor but never shrinks: x -1.5 and z 0.5
    // give 12.
    return a ? 8.0f * std::max({std::fabs(a->scale.x), std::fabs(a->scale.z), 1.0f}) : 8.0f;
}

bool course_scale_transform(const CourseBlock& block, DriverLines& lines) {
    const Applied* applied = appliedOf(block);
    if (!applied) return false;
    const CourseScale& s = applied->scale;
    // Mirroring turns left bends into right ones, so the signed radii change sign.
    const float a = s.mirrored() ? -1.0f : 1.0f;
    if (s.mirrored()) {
        std::swap(lines.points[1], lines.points[2]);
        std::swap(lines.counts[1], lines.counts[2]);
        if (lines.offset && block.fits(lines.offset + 8 + 4 * 2, 4)) {
            auto* words = reinterpret_cast<uint32_t*>(block.data + lines.offset + 8);
            std::swap(words[1], words[2]);
        }
    }
    for (int n = 0; n < course::kLineCount; ++n) {
        course::LinePoint* p = lines.points[n];
        const int32_t count = lines.counts[n];
        for (int32_t k = 0; k < count; ++k) {
            p[k].x *= s.x;
            // A line point's y holds the course's z, hence the z factor.
            p[k].y *= s.z;
            p[k].heading = heading(p[k].heading, s);
        }
        // A separate pass, because each radius needs the next point and its own heading already
        // scaled.
        for (int32_t k = 0; k < count; ++k) {
            const float c = p[k].radius;
            if (c == 0.0f) continue;
            // With equal horizontal factors a circle stays a circle, so its radius simply scales.
            // Otherwise it has to be estimated from the moved points.
            if (std::fabs(s.x) == std::fabs(s.z)) {
                p[k].radius = std::fabs(s.x) * c * a;
                continue;
            }
            float radius = s.horizontalMean() * c * a;
            if (k + 1 < count) {
                const float dx = p[k + 1].x - p[k].x, dz = p[k + 1].y - p[k].y;
                const float q = dx * dx + dz * dz;
                const float f = fastCos(p[k].heading) * dx + fastSin(p[k].heading) * dz;
                if (0.001f * std::sqrt(q) < std::fabs(f) && q > 0.0f) {
                    // The radius of the circle that leaves this point along its heading and passes
                    // through the next: with q 100 and f -1 it is 50. It is used only when it
                    // bends the same way as the old radius; otherwise, and where the line is
                    // nearly straight, the horizontal mean stands.
                    const float through = -q / (2.0f * f);
                    if ((through < 0.0f) == (c * a < 0.0f)) radius = through;
                }
            }
            p[k].radius = radius;
        }
    }
    return true;
}

void course_scale_push_transform(const CourseBlock& block) {
    Slot& slot = gSlots[std::min(gDepth, 7)];
    ++gDepth;
    const Applied* a = appliedOf(block);
    // Noted even when nothing is scaled, so that the pop goes by what this push did and not by the
    // block's state at that later time.
    slot.pushed = a != nullptr;
    if (!a) return;
    rvgPushMatrix();
    rvgScale(a->scale.x, a->scale.y, a->scale.z);
    rvgWorldScale(1, a->scale.x, a->scale.y, a->scale.z);
    ++gPushes;
    slot.savedFactor = lodProjectionScale();
    // The level-of-detail factor is raised with the largest axis, since models drawn under this
    // transform appear that much bigger.
    setLodProjectionScale(slot.savedFactor * a->scale.largest());
}

void course_scale_pop_transform(const CourseBlock&) {
    // A pop without a push is ignored.
    if (gDepth <= 0) return;
    --gDepth;
    Slot& slot = gSlots[std::min(gDepth, 7)];
    if (!slot.pushed) return;
    slot.pushed = false;
    rvgPopMatrix();
    // The world scale is switched off only when the last scaling push has been undone.
    if (--gPushes == 0) rvgWorldScale(0, 1.0f, 1.0f, 1.0f);
    setLodProjectionScale(slot.savedFactor);
}

// Only forgets: blocks already scaled keep their changed data, and open pushes are not undone, so
// it belongs outside any push and pop pair.
void course_scale_reset() {
    for (Choice& c : gChoices) c = Choice{};
    for (Applied& a : gApplied) a = Applied{};
    gNextChoice = gNextApplied = 0;
    gDepth = gPushes = 0;
    for (Slot& s : gSlots) s = Slot{};
}
