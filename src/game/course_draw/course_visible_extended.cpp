/*
 * Widens the visible block list of a grid point with the blocks that neighbouring points see.
 * courseVisibleFromEye picks the plain list or, for the main grid with a draw distance factor
 * above 1, the widened one, which is built once per point and then served from a cache. The cache
 * holds for one grid and one distance at a time. Its keys are addresses in the course data, so it
 * must be reset when another course is loaded into the same memory.
 */
#include "game/course_draw/course_visible_extended.h"

#include <bitset>
#include <unordered_map>
#include <vector>

#include "game/camera/view/view_settings.h"
#include "game/course_draw/course_lighting.h"

namespace {

using course::VisibilityGridHeader;
using course::VisibilityPoint;

struct Cache {
    const uint8_t* grid = nullptr;
    float distance = 0;
    // A point's extended list: the count, then the blocks.
    std::unordered_map<const VisibilityPoint*, std::vector<uint16_t>> lists;
};

Cache g_cache;
// One bit for each possible 16-bit block number, so a repeat is found without searching the list.
std::bitset<65536> g_marked;

}  // namespace

void course_visible_cells_reset() {
    g_cache.lists.clear();
    g_cache.grid = nullptr;
    g_cache.distance = 0;
}

CourseVisibleList course_visible_cells_extended(const CourseBlock& c, uint32_t grid, float x, float y, float z,
                                                float d) {
    const VisibilityPoint* p = courseVisibilityAt(c, grid, x, y, z);
    if (!p) return {};
    const CourseVisibleList own = courseVisibleList(c, p);
    // Written as a negation so that a NaN distance also falls back to the point's own list.
    if (!own.blocks || !(d > 0.0f)) return own;
    const uint8_t* gridAt = c.data + grid;
    if (gridAt != g_cache.grid || d != g_cache.distance) {
        g_cache.lists.clear();
        g_cache.grid = gridAt;
        g_cache.distance = d;
    }
    if (auto it = g_cache.lists.find(p); it != g_cache.lists.end())
        return {it->second.data() + 1, it->second[0]};

    const auto* g = c.at<VisibilityGridHeader>(grid);
    const VisibilityPoint* points =
        g && g->pointCount > 0 ? c.at<VisibilityPoint>(g->points, uint32_t(g->pointCount)) : nullptr;
    g_marked.reset();
    for (uint32_t k = 0; k < own.count; ++k) g_marked.set(own.blocks[k]);
    std::vector<uint16_t> list(1, 0);
    const float reach = d * d;
    for (int32_t i = 0; points && i < g->pointCount; ++i) {
        const VisibilityPoint& q = points[i];
        if (&q == p) continue;
        const float dx = q.x - p->x, dy = q.y - p->y, dz = q.z - p->z;
        // Measured from the grid point, not from the eye, so one list serves every eye position
        // that maps to the point.
        if (dx * dx + dy * dy + dz * dz > reach) continue;
        const CourseVisibleList seen = courseVisibleList(c, &q);
        for (uint32_t k = 0; k < seen.count; ++k) {
            if (g_marked.test(seen.blocks[k])) continue;
            g_marked.set(seen.blocks[k]);
            list.push_back(seen.blocks[k]);
        }
    }
    // Distinct block numbers with the point's own: the count stays within 16 bits but for a
    // point listing blocks twice; the added ones give way then.
    const size_t room = size_t(65535) - own.count;
    if (list.size() - 1 > room) list.resize(room + 1);
    list.insert(list.end(), own.blocks, own.blocks + own.count);
    list[0] = uint16_t(list.size() - 1);
    // An unordered_map keeps its elements in place when it grows, so lists handed out earlier
    // survive this insertion.
    const std::vector<uint16_t>& kept = g_cache.lists[p] = std::move(list);
    return {kept.data() + 1, kept[0]};
}

CourseVisibleList courseVisibleFromEye(const CourseBlock& c, uint32_t gridWord, const float eye[3]) {
    const uint32_t grid = courseHeaderOffset(c, gridWord);
    if (!grid) return {};
    const float factor = draw_distance_factor();
    if (gridWord == course::kMainGrid && factor > 1.0f) {
        const uint8_t* lighting = c.at<uint8_t>(courseHeaderOffset(c, course::kLighting), course::kLightingSize);
        // A factor of 1.5 with a view distance of 400 gives a reach of 200.
        const float reach = (factor - 1.0f) * course::lightingFloat(lighting, course::kLightingViewDistance);
        return course_visible_cells_extended(c, grid, eye[0], eye[1], eye[2], reach);
    }
    return courseVisibleList(c, courseVisibilityAt(c, grid, eye[0], eye[1], eye[2]));
}
