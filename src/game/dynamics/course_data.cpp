/*
 * Converts a course block from pointers written for another base address into offsets from the
 * block's own start, and tests the records against the block's size. courseRelocate runs two
 * passes: the relocate functions move the pointers, then the check functions read the result
 * without changing the block. Both share one Relocation, which holds the first fault and the list
 * of claimed ranges that the racing lines are tested against at the end. The functions after it
 * read a block that has been through this. An offset of 0 means absent throughout.
 */
#include "game/dynamics/course_data.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/stdlib/game_printf.h"

using namespace course;

namespace {

// One relocation: the block, the course's name for the log, and the first fault found.
struct Relocation {
    CourseBlock b;
    const char* name = nullptr;
    const char* fault = nullptr;

    // The records that the checks found and that indices, counts or pointers live in: the
    // racing lines, which are converted in place later, may not overlap any of them.
    std::vector<std::pair<uint32_t, uint32_t>> claims;

    bool fail(const char* what) {
        // The first fault is the one reported. Returning false lets a caller record the fault and
        // give up in one statement.
        if (!fault) fault = what;
        return false;
    }
    void claim(uint32_t offset, uint64_t bytes) {
        // The offset must already be known to lie in the block, because b.size - offset is
        // unsigned and would wrap. Empty ranges are dropped, so callers may claim an absent record
        // with 0 bytes.
        if (bytes) claims.emplace_back(offset, uint32_t(std::min<uint64_t>(bytes, b.size - offset)));
    }
    uint32_t* wordAt(uint32_t offset) { return b.fits(offset, 4) ? reinterpret_cast<uint32_t*>(b.data + offset) : nullptr; }
    // A pointer word moved by a difference; 0 stays absent. The moved value must stay inside
    // the block and may not point into the header (it would read as absent or as the header).
    bool move(uint32_t* word, uint32_t difference, const char* what) {
        if (*word == 0) return true;
        // Unsigned wrap-around makes the difference work in both directions: a word of 0x80006240
        // with a difference of 0x7FFFF000 becomes 0x5240.
        uint32_t moved = *word + difference;
        if (moved < kHeaderSize || moved >= b.size) return fail(what);
        *word = moved;
        return true;
    }
};

// --- visibility grids ----------------------------------------------------------------------

bool relocateGrid(Relocation& r, uint32_t g) {
    auto* grid = r.b.at<VisibilityGridHeader>(g);
    if (!grid) return r.fail("visibility grid");
    // The grid carries the base it was written for, so the difference is taken from that and not
    // from the block header.
    uint32_t e = g - grid->base;
    grid->base = g;
    // Several header words can name the same grid. Its base was set on the first visit, so a
    // second one finds no difference and does not move its pointers twice.
    if (e == 0) return true;
    // The header's counts as read now: a moved word lying over them must not change how far
    // the lists below are walked (the check after relocation refuses such a grid).
    const uint64_t cellCount = uint64_t(grid->nx) * grid->nz;
    const int32_t pointCount = grid->pointCount;
    // A grid without cells keeps its cell pointer as written, since nothing will follow it.
    if (cellCount && !r.move(&grid->cells, e, "visibility cells")) return false;
    // The pointer has to be moved before the table can be found, and the whole table must fit
    // before the loop below writes into it.
    uint32_t* cells = cellCount ? r.b.at<uint32_t>(grid->cells, cellCount) : nullptr;
    if (cellCount && !cells) return r.fail("visibility cells");
    if (pointCount < 0) return r.fail("visibility point count");
    if (pointCount && !r.move(&grid->points, e, "visibility points")) return false;
    auto* points = pointCount ? r.b.at<VisibilityPoint>(grid->points, uint32_t(pointCount)) : nullptr;
    if (pointCount && !points) return r.fail("visibility points");
    for (uint64_t c = 0; c < cellCount; ++c) {
        if (!r.move(&cells[c], e, "visibility cell")) return false;
        if (cells[c] == 0) continue;
        // The cell's list of point pointers, up to its ending 0 word.
        for (uint32_t at = cells[c];; at += 4) {
            uint32_t* entry = r.wordAt(at);
            // A list without its ending 0 stops here at the latest, when it runs out of the block.
            if (!entry) return r.fail("visibility cell list");
            if (*entry == 0) break;
            if (!r.move(entry, e, "visibility cell entry")) return false;
        }
    }
    for (int32_t i = 0; i < pointCount; ++i)
        if (!r.move(&points[i].visibleList, e, "visible list")) return false;
    return true;
}

bool checkGrid(Relocation& r, uint32_t g) {
    const auto* grid = r.b.at<VisibilityGridHeader>(g);
    // A base that differs from the grid's place shows that a later move wrote over the header.
    if (!grid || grid->base != g) return r.fail("visibility grid");
    r.claim(g, sizeof *grid);
    uint64_t cellCount = uint64_t(grid->nx) * grid->nz;
    const uint32_t* cells = cellCount ? r.b.at<uint32_t>(grid->cells, cellCount) : nullptr;
    if (cellCount && !cells) return r.fail("visibility cells");
    r.claim(grid->cells, cellCount * 4);
    if (grid->pointCount < 0) return r.fail("visibility point count");
    const auto* points = grid->pointCount ? r.b.at<VisibilityPoint>(grid->points, uint32_t(grid->pointCount)) : nullptr;
    if (grid->pointCount && !points) return r.fail("visibility points");
    r.claim(grid->points, uint64_t(grid->pointCount) * sizeof(VisibilityPoint));
    for (uint64_t c = 0; c < cellCount; ++c) {
        if (cells[c] == 0) continue;
        // Each entry is one of the grid's points.
        uint32_t at = cells[c];
        // The same walk as in relocateGrid, now reading only, since the lists may have been
        // changed by moves made after they were walked.
        for (;; at += 4) {
            const uint32_t* entry = r.b.at<uint32_t>(at);
            if (!entry) return r.fail("visibility cell list");
            if (*entry == 0) break;
            // An entry must point at the start of a point: a whole number of records from the
            // first and below the count. Entries before the table are tested apart because the
            // subtraction wraps for them.
            uint32_t rel = *entry - grid->points;
            if (*entry < grid->points || rel % sizeof(VisibilityPoint) || rel / sizeof(VisibilityPoint) >= uint32_t(grid->pointCount))
                return r.fail("visibility cell entry");
        }
        // The claim includes the ending 0 word, so a list of two entries takes 12 bytes.
        r.claim(cells[c], at + 4 - cells[c]);
    }
    for (int32_t i = 0; i < grid->pointCount; ++i) {
        uint32_t list = points[i].visibleList;
        if (list == 0) continue;
        const uint16_t* count = r.b.at<uint16_t>(list);
        // The list is its count followed by that many 16-bit values: a count of 3 takes 8 bytes.
        if (!count || !r.b.at<uint16_t>(list, 1u + *count)) return r.fail("visible list");
        r.claim(list, 2u + 2u * *count);
    }
    return true;
}

// --- road ----------------------------------------------------------------------------------

// A road cell grid's cell table: (nx - 1) x (nz - 1) cell pointers.
uint32_t gridCellCount(const RoadGridHeader& g) { return g.nx >= 2 && g.nz >= 2 ? uint32_t(g.nx - 1) * uint32_t(g.nz - 1) : 0; }

// Unlike a visibility grid, this record is moved by the road's difference and has no test for a
// second visit, so the caller must pass each grid once.
bool relocateRoadGrid(Relocation& r, uint32_t g, uint32_t e) {
    auto* grid = r.b.at<RoadGridHeader>(g);
    if (!grid) return r.fail("road cell grid");
    uint32_t cellCount = gridCellCount(*grid);
    if (!cellCount) return true;
    if (!r.move(&grid->cells, e, "road cell table")) return false;
    uint32_t* cells = r.b.at<uint32_t>(grid->cells, cellCount);
    if (!cells) return r.fail("road cell table");
    for (uint32_t c = 0; c < cellCount; ++c)
        if (!r.move(&cells[c], e, "road cell")) return false;
    return true;
}

bool relocateRoad(Relocation& r, uint32_t offset) {
    auto* road = r.b.at<RoadHeader>(offset);
    if (!road) return r.fail("road");
    uint32_t e = offset - road->base;
    road->base = offset;
    // The base is already this offset, so the pointers inside need no move.
    if (e == 0) return true;
    // These words are moved whatever their counts say; a 0 among them stays absent.
    uint32_t* moved[] = {&road->markers, &road->starts, &road->sections, &road->walls, &road->crossLines};
    for (uint32_t* w : moved)
        if (!r.move(w, e, "road pointer")) return false;
    if (!r.move(&road->surfaceGrid, e, "road cell grid") || !r.move(&road->wallGrid, e, "road cell grid")) return false;
    // With a count of 0 the pointer stays as written. checkRoad then neither follows nor claims
    // it.
    if (road->gadgetCount && !r.move(&road->gadgets, e, "course gadgets")) return false;
    if (road->lampCount && !r.move(&road->lamps, e, "road lamps")) return false;
    if (road->surfaceGrid && !relocateRoadGrid(r, road->surfaceGrid, e)) return false;
    // A road whose two grids are one record relocates it once.
    if (road->wallGrid && road->wallGrid != road->surfaceGrid && !relocateRoadGrid(r, road->wallGrid, e)) return false;
    if (road->sectionCount) {
        // The sections' own pointers can be reached only after the section table's pointer has
        // been moved above.
        auto* sections = r.b.at<RoadSection>(road->sections, road->sectionCount);
        if (!sections) return r.fail("road sections");
        for (uint32_t i = 0; i < road->sectionCount; ++i) {
            if (!r.move(&sections[i].vertices, e, "section vertices") || !r.move(&sections[i].triangles, e, "section triangles") ||
                !r.move(&sections[i].crossLineList, e, "section cross lines"))
                return false;
        }
    }
    return true;
}

// A cell list: groups {n, section, n items} ended by n = 0, each item checked by the caller.
template <class Item>
bool walkCellList(Relocation& r, uint32_t list, Item item) {
    // The walk goes forward with each group and fails once a group no longer fits, so a list
    // without an end cannot loop for ever.
    for (uint32_t at = list;;) {
        const uint16_t* group = r.b.at<uint16_t>(at, 2);
        if (!group) return r.fail("road cell list");
        if (group[0] == 0) {
            // The ending group is claimed as well, because writing over its 0 would lengthen the
            // list.
            r.claim(at, 4);
            return true;
        }
        const uint16_t* items = r.b.at<uint16_t>(at + 4, group[0]);
        if (!items) return r.fail("road cell list");
        r.claim(at, 4 + 2u * group[0]);
        for (uint32_t k = 0; k < group[0]; ++k)
            if (!item(group[1], items[k])) return false;
        // A group of 3 items takes 4 + 6 = 10 bytes, so the next one starts 10 bytes on.
        at += 4 + 2u * group[0];
    }
}

// The two kinds of grid share a layout but not the meaning of their items: in the surface grid an
// item is a triangle of the group's section, in the wall grid it is a wall point of the whole road
// and the section is ignored.
bool checkRoadGrid(Relocation& r, uint32_t g, bool triangles, const RoadHeader& road, const RoadSection* sections) {
    auto* grid = r.b.at<RoadGridHeader>(g);
    if (!grid || grid->nx < 0 || grid->nz < 0) return r.fail("road cell grid");
    // The cut positions, nx + nz floats, follow the first 8 bytes directly: 5 and 4 cuts take 36
    // bytes, 44 with the header.
    if (!r.b.at<float>(g + 8, uint32_t(grid->nx) + uint32_t(grid->nz)) && grid->nx + grid->nz > 0)
        return r.fail("road cell grid cuts");
    r.claim(g, 8 + 4 * uint64_t(grid->nx + grid->nz));
    uint32_t cellCount = gridCellCount(*grid);
    if (!cellCount) return true;
    const uint32_t* cells = r.b.at<uint32_t>(grid->cells, cellCount);
    if (!cells) return r.fail("road cell table");
    r.claim(grid->cells, 4 * uint64_t(cellCount));
    for (uint32_t c = 0; c < cellCount; ++c) {
        if (cells[c] == 0) continue;
        bool ok = triangles ? walkCellList(r, cells[c],
                                           [&](uint16_t section, uint16_t t) {
                                               // The section number comes from the block, so it is
                                               // tested before it is used as an index.
                                               if (section >= road.sectionCount) return r.fail("road cell section");
                                               const RoadSection& s = sections[section];
                                               const auto* tri = r.b.at<RoadTriangle>(s.triangles + 16u * t);
                                               if (!s.triangles || !tri) return r.fail("road triangle");
                                               // Many cells may list the same triangle. Repeated
                                               // claims do no harm, since checkLines merges them.
                                               r.claim(s.triangles + 16u * t, sizeof(RoadTriangle));
                                               for (uint16_t v : tri->v)
                                                   if (!s.vertices || !r.b.at<RoadVertex>(s.vertices + 16u * v))
                                                       return r.fail("road vertex");
                                               return true;
                                           })
                            : walkCellList(r, cells[c], [&](uint16_t, uint16_t w) {
                                  // The wall segment runs to the next point, or from a ring's last
                                  // point back to its first: both ends must be in the block.
                                  const auto* p = r.b.at<WallPoint>(road.walls + 16u * w);
                                  if (!road.walls || !p) return r.fail("wall point");
                                  // A negative link closes a ring. For points 10 to 13 the last
                                  // has link -4, and 13 - 4 + 1 leads back to 10. The sum is
                                  // signed and 64 bits wide so that a link reaching before point 0
                                  // shows as negative.
                                  int64_t next = p->link < 0 ? int64_t(w) + p->link + 1 : int64_t(w) + 1;
                                  if (next < 0 || !r.b.at<WallPoint>(road.walls + 16u * uint32_t(next)))
                                      return r.fail("wall ring");
                                  r.claim(road.walls + 16u * w, sizeof(WallPoint));
                                  return true;
                              });
        if (!ok) return false;
    }
    return true;
}

bool checkRoad(Relocation& r, uint32_t offset) {
    const auto* road = r.b.at<RoadHeader>(offset);
    if (!road || road->base != offset) return r.fail("road");
    r.claim(offset, sizeof *road);
    // The test for finite values comes first because a NaN would pass the comparison with 0.
    if (!std::isfinite(road->length) || road->length <= 0) return r.fail("course length");
    if (road->markerCount && !r.b.at<RoadMarker>(road->markers, road->markerCount)) return r.fail("road markers");
    if (road->starts && !r.b.at<StartRecord>(road->starts)) return r.fail("start records");
    if (road->crossLineCount && !r.b.at<CrossLine>(road->crossLines, road->crossLineCount)) return r.fail("cross lines");
    if (road->gadgetCount && !r.b.at<uint8_t>(road->gadgets, uint64_t(road->gadgetCount) * kGadgetSize))
        return r.fail("course gadgets");
    r.claim(road->gadgets, uint64_t(road->gadgetCount) * kGadgetSize);
    if (road->lampCount && !r.b.at<uint32_t>(road->lamps, uint64_t(road->lampCount) * (kRoadLampSize / 4)))
        return r.fail("road lamps");
    r.claim(road->lamps, uint64_t(road->lampCount) * kRoadLampSize);
    // Cell lists name their section in 16 bits, which sets this limit.
    if (road->sectionCount > 0xFFFF) return r.fail("road sections");
    const RoadSection* sections = road->sectionCount ? r.b.at<RoadSection>(road->sections, road->sectionCount) : nullptr;
    if (road->sectionCount && !sections) return r.fail("road sections");
    r.claim(road->sections, uint64_t(road->sectionCount) * sizeof(RoadSection));
    for (uint32_t i = 0; i < road->sectionCount; ++i) {
        const RoadSection& s = sections[i];
        // The count is tested before the loop below uses it to read the neighbours array.
        if (s.neighbourCount > kMaxNeighbours) return r.fail("section neighbours");
        for (int k = 0; k < s.neighbourCount; ++k)
            if (s.neighbours[k] >= road->sectionCount) return r.fail("section neighbours");
        if (s.crossLineListLength) {
            const uint16_t* list = r.b.at<uint16_t>(s.crossLineList, s.crossLineListLength);
            if (!list) return r.fail("section cross lines");
            r.claim(s.crossLineList, 2u * s.crossLineListLength);
            // The list holds indices into the road's cross lines, so a list that fits in the block
            // can still be wrong.
            for (int k = 0; k < s.crossLineListLength; ++k)
                if (list[k] >= road->crossLineCount) return r.fail("section cross lines");
        }
    }
    // The grids come last because their check indexes the sections that were tested above.
    if (road->surfaceGrid && !checkRoadGrid(r, road->surfaceGrid, true, *road, sections)) return false;
    if (road->wallGrid && !checkRoadGrid(r, road->wallGrid, false, *road, sections)) return false;
    return true;
}

// --- flare sources, racing lines, gadget shapes ----------------------------------------------

bool relocateFlares(Relocation& r, uint32_t f) {
    if (!r.b.fits(f, kFlareHeaderSize)) return r.fail("flare sources");
    uint32_t* base = r.wordAt(f + kFlareBase);
    uint32_t* table = r.wordAt(f + kFlareTable);
    // The flag decides whether there is a table. Setting the pointer to 0 carries that over to
    // checkFlares, which looks at the pointer alone.
    if (*r.wordAt(f + kFlareHasTable) == 0) {
        *table = 0;
        return true;
    }
    uint32_t e = f - *base;
    *base = f;
    if (e == 0) return true;
    if (!r.move(table, e, "flare table")) return false;
    if (*table == 0) return true;
    const int32_t* count = r.b.at<int32_t>(*table);
    // The table is a count followed by that many list pointers, hence 1 + count words. A negative
    // count is refused before it is turned into an unsigned one.
    if (!count || *count < 0 || !r.b.at<uint32_t>(*table, 1u + uint32_t(*count))) return r.fail("flare table");
    uint32_t* entries = r.wordAt(*table + 4);
    for (int32_t i = 0; i < *count; ++i)
        if (!r.move(&entries[i], e, "flare list")) return false;
    return true;
}

bool checkFlares(Relocation& r, uint32_t f) {
    if (!r.b.fits(f, kFlareHeaderSize)) return r.fail("flare sources");
    r.claim(f, kFlareHeaderSize);
    uint32_t table = r.b.word(f + kFlareTable);
    if (table == 0) return true;
    const int32_t* count = r.b.at<int32_t>(table);
    // The count is read and tested again, since a move made after relocateFlares may have written
    // over it.
    if (!count || *count < 0 || !r.b.at<uint32_t>(table, 1u + uint32_t(*count))) return r.fail("flare table");
    r.claim(table, 4 + 4 * uint64_t(*count));
    for (int32_t i = 0; i < *count; ++i) {
        uint32_t list = r.b.word(table + 4 + 4 * uint32_t(i));
        if (list == 0) continue;
        const int32_t* n = r.b.at<int32_t>(list);
        // Each list is a count word followed by its sources, so the sources start 4 bytes in.
        if (!n || *n < 0 || !r.b.fits(list + 4, uint64_t(*n) * kFlareSourceSize)) return r.fail("flare list");
        r.claim(list, 4 + uint64_t(*n) * kFlareSourceSize);
    }
    return true;
}

// Whether [offset, offset + bytes) overlaps a claimed record (claims sorted and merged).
bool overlapsClaim(const Relocation& r, uint32_t offset, uint64_t bytes) {
    if (!bytes) return false;
    uint64_t end = uint64_t(offset) + bytes;
    // The search finds the first claim that starts at or after the end of the range. Neither it
    // nor a later one can overlap, so the walk goes backwards from there.
    auto it = std::lower_bound(r.claims.begin(), r.claims.end(), std::make_pair(uint32_t(std::min<uint64_t>(end, 0xFFFFFFFFu)), 0u));
    while (it != r.claims.begin()) {
        --it;
        // With claims of 0x40 bytes at 0x100 and 0x10 bytes at 0x200, the range 0x130 to 0x150
        // steps back to the first, which ends at 0x140 and so overlaps.
        if (uint64_t(it->first) + it->second > offset) return true;
        // Merged claims do not overlap each other, so once one ends before the range the earlier
        // ones do too.
        if (it->first + uint64_t(it->second) <= offset) break;
    }
    return false;
}

// Checked last: the lines are converted in place on first use, so they may not lie over any
// record that the other checks rely on.
bool checkLines(Relocation& r, uint32_t l) {
    const uint32_t* words = r.b.at<uint32_t>(l, kLinesHeaderSize / 4);
    if (!words) return r.fail("racing lines");
    // Sorting and merging is what overlapsClaim relies on, and it can be done only when no more
    // claims will be added.
    std::sort(r.claims.begin(), r.claims.end());
    std::vector<std::pair<uint32_t, uint32_t>> merged;
    for (const auto& c : r.claims) {
        // Claims that merely touch are joined as well: 0x40 bytes at 0x100 and 0x10 bytes at 0x140
        // become 0x50 bytes at 0x100.
        if (!merged.empty() && uint64_t(merged.back().first) + merged.back().second >= c.first) {
            uint64_t end = std::max<uint64_t>(uint64_t(merged.back().first) + merged.back().second, uint64_t(c.first) + c.second);
            merged.back().second = uint32_t(end - merged.back().first);
        } else {
            merged.push_back(c);
        }
    }
    r.claims.swap(merged);
    if (overlapsClaim(r, l, kLinesHeaderSize)) return r.fail("racing lines over other records");
    for (int n = 0; n < kLineCount; ++n) {
        // A line's place is counted from the start of the lines record, not from the block, so
        // these words needed no move in the first pass.
        uint32_t line = words[2 + n];
        if (line == 0) continue;
        const int32_t* count = r.b.at<int32_t>(l + line);
        // The first comparison catches a sum that wrapped past 32 bits and would look like a small
        // offset.
        if (l + line < l || !count || *count < 0 || !r.b.fits(l + line + 4, uint64_t(*count) * sizeof(LinePoint)))
            return r.fail("racing line");
        if (overlapsClaim(r, l + line, 4 + uint64_t(*count) * sizeof(LinePoint))) return r.fail("racing lines over other records");
    }
    return true;
}

// The table's length follows from its first entry: the first shape lies right behind it.
uint32_t shapeTableLength(uint32_t firstEntry, uint32_t tableBase) {
    if (firstEntry == 0) return 0;
    uint32_t rel = firstEntry - tableBase;
    // The 4 bytes of the base word are taken off and the rest is rounded up to whole entries: a
    // first shape 20 bytes behind the base leaves 16 bytes, so 4 entries.
    return rel > 4 ? (rel - 4 + 3) / 4 : 0;
}

bool relocateGadgetShapes(Relocation& r, uint32_t g) {
    if (!r.b.fits(g, 8)) return r.fail("gadget shapes");
    uint32_t written = *r.wordAt(g);
    // The entries are not moved yet, so the length is measured against the written base. A first
    // entry below that base wraps to a huge length, which the next test refuses.
    uint32_t count = shapeTableLength(*r.wordAt(g + 4), written);
    if (!r.b.fits(g + 4, uint64_t(count) * 4)) return r.fail("gadget shape table");
    uint32_t f = g - written;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t* entry = r.wordAt(g + 4 + 4 * i);
        if (*entry == 0) continue;
        uint32_t shape = *entry + f;
        auto* words = r.b.at<int32_t>(shape, kGadgetShapeSize / 4);
        // The whole shape must fit, not just its first byte, because its words are read and
        // written below.
        if (!words || shape < kHeaderSize) return r.fail("gadget shape");
        *entry = shape;
        // The model word is counted from the shape itself and becomes an offset in the block:
        // shape 0x5000 and word 0x60 give 0x5060. A result below the shape means the sum wrapped
        // or the word was negative.
        uint32_t model = shape + uint32_t(words[kGadgetShapeModelWord]);
        if (model < shape || model >= r.b.size) return r.fail("gadget shape model");
        words[kGadgetShapeModelWord] = int32_t(model);
        // Too many contact points do not make the course unusable: the count is lowered in the
        // block and the rest of the record is kept.
        if (words[0] > kGadgetShapeMaxContacts) {
            gamePrintf("PC: course gadget shape %d: %d contact points, 8 kept\n", int(i), int(words[0]));
            words[0] = kGadgetShapeMaxContacts;
        }
    }
    return true;
}

bool checkGadgetShapes(Relocation& r, uint32_t g) {
    if (!r.b.fits(g, 8)) return r.fail("gadget shapes");
    // The entries are block offsets by now, so the length is measured from g and no longer from
    // the written base.
    uint32_t count = shapeTableLength(r.b.word(g + 4), g);
    if (!r.b.fits(g + 4, uint64_t(count) * 4)) return r.fail("gadget shape table");
    r.claim(g, 4 + 4 * uint64_t(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t shape = r.b.word(g + 4 + 4 * i);
        if (shape == 0) continue;
        if (shape < kHeaderSize || !r.b.at<int32_t>(shape, kGadgetShapeSize / 4)) return r.fail("gadget shape");
        if (r.b.word(shape + 4 * kGadgetShapeModelWord) >= r.b.size) return r.fail("gadget shape model");
        r.claim(shape, kGadgetShapeSize);
    }
    return true;
}

}  // namespace

// Returns true when the block can be used. A block may go through here once: the gadget shapes
// keep their written base, and their model words would be added to again. After false the block
// may be partly moved, so it must be loaded afresh before another try.
bool courseRelocate(CourseBlock block, const char* name) {
    Relocation r;
    r.b = block;
    r.name = name ? name : "?";
    uint32_t* header = r.wordAt(0);
    if (!header || !block.fits(0, kHeaderSize)) {
        r.fail("shorter than its header");
    } else {
        // The first word is the address the block was written for. Subtracting it turns pointers
        // into offsets: base 0x80001000 gives the difference 0x7FFFF000.
        uint32_t d = 0u - header[0];
        // With the base at 0 the header agrees with its pointers, which are offsets from now on.
        header[0] = 0;
        auto moveWord = [&](uint32_t word) { return r.move(&header[word / 4], d, "header pointer"); };
        // Blocks that other areas read and relocate inside (model sets, textures, billboards,
        // the mini map, camera tracks, course sound) are moved and kept inside the block here.
        const uint32_t plain[] = {kMainModels, kEnvModels, kLayerAModels, kLayerBModels, kSkyModels, kBackdropModels,
                                  kEnvSkyModels, kMirrorSkyModels, kOverlayModels, kBillboards, kMiniMap, kCameraTracks,
                                  kAmbientSound, kStartParams, kStartParams + 4, kStartParams + 8, kStartParams + 12, kEffectTextures,
                                  kSpare100};
        const uint32_t grids[] = {kMainGrid, kMirrorGrid, kMainGrid2, kMirrorGrid2, kEnvGrid, kLayerAGrid, kLayerBGrid};
        // Reads the word as it stands at the time of the call, so it gives an offset in the block
        // only after moveWord has run for that word.
        auto at = [&](uint32_t word) { return header[word / 4]; };
        // First every pointer is moved (each word written only where it lies inside the
        // block), then everything is checked as it now stands, reading only, so that no move
        // can spoil a record already checked.
        bool ok = true;
        // Once ok is false the && skips the remaining work, here and in the steps below, so
        // nothing is followed through a pointer that failed.
        for (uint32_t w : plain) ok = ok && moveWord(w);
        // The order inside the line matters: the pointer is moved first, then tested for absence,
        // then followed.
        for (uint32_t w : grids) ok = ok && moveWord(w) && (at(w) == 0 || relocateGrid(r, at(w)));
        ok = ok && moveWord(kRoad) && (at(kRoad) == 0 || relocateRoad(r, at(kRoad)));
        ok = ok && moveWord(kFlares) && (at(kFlares) == 0 || relocateFlares(r, at(kFlares)));
        // The racing lines' pointer keeps 0 as absent too; their points are converted on first use.
        ok = ok && moveWord(kRacingLines) && moveWord(kLighting);
        ok = ok && moveWord(kGadgetShapes) && (at(kGadgetShapes) == 0 || relocateGadgetShapes(r, at(kGadgetShapes)));

        // Claiming the header keeps the racing lines from being converted over its pointers.
        r.claim(0, kHeaderSize);
        for (uint32_t w : grids) ok = ok && (at(w) == 0 || checkGrid(r, at(w)));
        ok = ok && (at(kRoad) == 0 || checkRoad(r, at(kRoad)));
        ok = ok && (at(kFlares) == 0 || checkFlares(r, at(kFlares)));
        // fail() stands last in the chain so that it runs, and records its text, only when the
        // record is present and does not fit.
        ok = ok && (at(kLighting) == 0 || block.fits(at(kLighting), kLightingSize) || r.fail("lighting"));
        if (ok && at(kLighting)) r.claim(at(kLighting), kLightingSize);
        ok = ok && (at(kGadgetShapes) == 0 || checkGadgetShapes(r, at(kGadgetShapes)));
        for (uint32_t n = 0; n < kStartParamCount; ++n) {
            const uint32_t record = at(kStartParams + 4 * n);
            ok = ok && (record == 0 || block.fits(record, kStartParamSize, 1) || r.fail("start parameters"));
            // An absent record claims 0 bytes, which claim() drops.
            if (ok) r.claim(record, record ? kStartParamSize : 0);
        }
        // The claims from all the checks above have to be in place before this call.
        ok = ok && (at(kRacingLines) == 0 || checkLines(r, at(kRacingLines)));
        if (ok) return true;
    }
    gamePrintf("PC: course %s: damaged (%s), not used\n", r.name, r.fault ? r.fault : "?");
    return false;
}

// Gives null for a number out of range, an absent record or one that does not fit. The pointer
// leads into the block itself, so it lasts only as long as the block's data.
const uint8_t* courseStartParams(const CourseBlock& block, uint32_t n) {
    const uint32_t record = n < kStartParamCount ? block.word(kStartParams + 4 * n) : 0;
    return record != 0 && block.fits(record, kStartParamSize, 1) ? block.data + record : nullptr;
}

uint32_t courseGadgetShapeCount(const CourseBlock& block) {
    uint32_t g = block.word(kGadgetShapes);
    // A course without gadget shapes counts as having none, so callers need no test of their own.
    if (g == 0 || !block.fits(g, 8)) return 0;
    // Relocated entries are offsets in the block, so the table starts at g.
    return shapeTableLength(block.word(g + 4), g);
}

// Gives 0 both for an index beyond the table and for an empty entry, so a caller must test for 0
// before using the offset.
uint32_t courseGadgetShapeAt(const CourseBlock& block, uint32_t i) {
    if (i >= courseGadgetShapeCount(block)) return 0;
    return block.word(block.word(kGadgetShapes) + 4 + 4 * i);
}
