// Loading a course file: relocation from the address it was written for into offsets of the
// block, and refusal of damaged files.
#include <gtest/gtest.h>

#include <functional>

#include "course_fixture.h"
#include "game/dynamics/course_road.h"
#include "support/log_capture.h"

using namespace course;

namespace {

uint32_t word(const CourseBlock& b, uint32_t at) { return b.word(at); }

}  // namespace

TEST(CourseRelocation, PointersFromAForeignBaseBecomeBlockOffsets) {
    coursebuild::Options options;
    // With the file and the road written against different bases, an inner road pointer relocated
    // with the header's base would land far outside the block.
    options.base = 0x00A00000;
    options.roadSpace = 0x12340000;  // the road written against a base of its own
    auto bytes = coursebuild::build(loop3000(), options);
    auto layout = coursebuild::lastLayout();
    LoadedCourse c(bytes);
    // Set up before relocate() so that the gadget shape line checked at the end is caught.
    LogCapture log;
    ASSERT_TRUE(c.relocate());
    const CourseBlock& b = c.block;
    // Once relocated, the block counts as written for base 0: its pointer words are plain offsets
    // from the block's start.
    EXPECT_EQ(word(b, kHeaderBase), 0u);
    EXPECT_EQ(word(b, kRoad), layout.road);
    EXPECT_EQ(word(b, kMainGrid), layout.grid);
    EXPECT_EQ(word(b, kMainGrid2), layout.grid);  // one grid at two words is relocated once
    EXPECT_EQ(word(b, kMirrorGrid), 0u);          // absent stays absent
    EXPECT_EQ(word(b, kRacingLines), 0u);
    EXPECT_EQ(word(b, kFlares), layout.flares);
    // The road's own base word and its inner pointers.
    const auto* road = b.at<RoadHeader>(layout.road);
    ASSERT_NE(road, nullptr);
    // The base word is rewritten along with the pointers and now holds the road's own offset in
    // the block, not 0 as in the header.
    EXPECT_EQ(road->base, layout.road);
    EXPECT_EQ(road->sections, layout.sections);
    EXPECT_EQ(road->crossLines, layout.crossLines);
    EXPECT_EQ(road->surfaceGrid, layout.surfaceGrid);
    EXPECT_EQ(road->wallGrid, layout.wallGrid);
    EXPECT_EQ(road->walls, layout.walls);
    // The grid's first word is itself a pointer, to the cell table, so relocation has to follow
    // the road's pointers one level further.
    EXPECT_EQ(b.word(layout.surfaceGrid), layout.surfaceCells);
    const auto* sections = b.at<RoadSection>(road->sections, road->sectionCount);
    ASSERT_NE(sections, nullptr);
    ASSERT_EQ(road->sectionCount, 30u);
    for (uint32_t i = 0; i < road->sectionCount; ++i) {
        // Asking for the whole range, not just the first record, checks that each section's last
        // vertex and triangle lie in the block too.
        EXPECT_TRUE(b.at<RoadVertex>(sections[i].vertices, 22)) << i;
        EXPECT_TRUE(b.at<RoadTriangle>(sections[i].triangles, 20)) << i;
    }
    // The visibility grid: base, cells and their point entries, visible lists.
    const auto* grid = b.at<VisibilityGridHeader>(layout.grid);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->base, layout.grid);
    const auto* points = b.at<VisibilityPoint>(grid->points, 2);
    ASSERT_NE(points, nullptr);
    const uint16_t* visible = b.at<uint16_t>(points[1].visibleList, 4);
    ASSERT_NE(visible, nullptr);
    EXPECT_EQ(visible[0], 3);
    EXPECT_EQ(visible[3], 3);
    // The word 4 bytes into the cell table leads to the second cell's list: the point at byte 16,
    // then the first point, then a 0 that ends the list. That 0 must stay 0 and not be moved like
    // a pointer.
    uint32_t cell1 = b.word(grid->cells + 4);
    EXPECT_EQ(b.word(cell1), grid->points + 16);
    EXPECT_EQ(b.word(cell1 + 4), grid->points);
    EXPECT_EQ(b.word(cell1 + 8), 0u);
    // Flare sources: the table and its lists, an absent block staying 0.
    uint32_t table = b.word(layout.flares + kFlareTable);
    // The table starts with its count, and its entries follow from byte 4, one word each.
    EXPECT_EQ(b.word(table), 3u);
    EXPECT_NE(b.word(table + 4), 0u);
    EXPECT_EQ(b.word(table + 8), 0u);
    EXPECT_EQ(b.word(b.word(table + 4)), 2u);
    // Gadget shapes: entries become shapes, a shape of 9 contact points keeps 8.
    EXPECT_EQ(courseGadgetShapeCount(b), 3u);
    uint32_t s0 = courseGadgetShapeAt(b, 0), s2 = courseGadgetShapeAt(b, 2);
    EXPECT_EQ(courseGadgetShapeAt(b, 1), 0u);
    // 44 words are 176 bytes, the fixed part of a shape. Its last word, at 172, points to what
    // follows directly at 176.
    ASSERT_TRUE(b.at<int32_t>(s0, 44) && b.at<int32_t>(s2, 44));
    EXPECT_EQ(b.word(s0), 4u);
    EXPECT_EQ(b.word(s0 + 172), s0 + 176);
    EXPECT_EQ(b.word(s2), 8u);
    EXPECT_TRUE(log.contains("PC: course gadget shape 2: 9 contact points, 8 kept"));
    EXPECT_FALSE(log.contains("damaged"));
}

// The start parameter records by drive class (header words 148 to 160): those the file holds
// are found after relocation, byte for byte; an absent one and one beyond the four are none.
TEST(CourseRelocation, StartParameterRecordsAreFoundByDriveClass) {
    auto course = loop3000();
    for (int n : {0, 2}) {
        course.startParams[size_t(n)].assign(kStartParamSize, 0);
        // The two records start with different bytes, 1 for class 0 and 15 for class 2, so a
        // lookup that returned the wrong one would fail the comparison below.
        for (uint32_t k = 0; k < kStartParamSize; ++k) course.startParams[size_t(n)][k] = uint8_t(7 * n + k + 1);
    }
    coursebuild::Options options;
    options.base = 0x00A00000;
    auto bytes = coursebuild::build(course, options);
    const auto layout = coursebuild::lastLayout();
    LoadedCourse c(bytes);
    ASSERT_TRUE(c.relocate());
    for (int n : {0, 2}) {
        const uint8_t* record = courseStartParams(c.block, uint32_t(n));
        ASSERT_NE(record, nullptr) << n;
        // The result points into the block itself and is not a copy, so it is of use only while
        // the block's memory lives.
        EXPECT_EQ(record, c.block.data + layout.startParams[n]) << n;
        EXPECT_EQ(std::memcmp(record, course.startParams[size_t(n)].data(), kStartParamSize), 0) << n;
    }
    for (uint32_t n : {1u, 3u, 4u, 100u}) EXPECT_EQ(courseStartParams(c.block, n), nullptr) << n;
    // With no record in the file at all, the four valid classes have to give null as well, not the
    // address of the block's start.
    LoadedCourse none(coursebuild::build(loop3000(), options));
    ASSERT_TRUE(none.relocate());
    for (uint32_t n = 0; n < kStartParamCount; ++n) EXPECT_EQ(courseStartParams(none.block, n), nullptr) << n;
}

TEST(CourseRelocation, AFileWrittenForBaseZeroIsAlreadyInPlace) {
    coursebuild::Options options;
    // With base 0 the addresses in the file already equal block offsets, so relocation has nothing
    // to subtract.
    options.base = 0;
    auto bytes = coursebuild::build(loop3000(), options);
    LoadedCourse c(bytes);
    ASSERT_TRUE(c.relocate());
    EXPECT_EQ(std::memcmp(c.block.data, bytes.data(), 112), 0);  // the header's first words are unchanged
    EXPECT_EQ(courseRoadView(c.block).length(), 3000.0f);
}

// Damage of every kind the loader can meet: each is refused with one log line and no
// sanitizer finding.
TEST(CourseRelocation, DamagedFilesAreRefused) {
    const uint32_t base = 0x00A00000;
    coursebuild::Options options;
    options.base = base;
    coursebuild::Course lit = loop3000();
    // Two lamps give the road a lamp count and pointer, which the two road lamp cases below then
    // damage.
    lit.roadLamps = {{0, {0, -1, 0}, {0, 7, 7}, 1}, {0, {0, -1, 0}, {50, 7, 7}, 1}};
    const auto good = coursebuild::build(lit, options);
    const auto layout = coursebuild::lastLayout();
    // Overwrites one word at a byte offset of the file. Pointers are still addresses at this
    // stage, so the cases write base plus an offset, while counts and indices go in as they are.
    auto put = [](std::vector<uint8_t>& f, uint32_t at, uint32_t v) { std::memcpy(f.data() + at, &v, 4); };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    const uint32_t size = uint32_t(good.size());
    // Many values sit just past a limit or would trip careless arithmetic. Section records are 64
    // bytes apart, and the word at 20 packs two halves: 21 << 16 | 10 sets a neighbour count of 21
    // and leaves 10 below it. 0x40000000 table entries of 4 bytes make 2^32, which wraps to 0 in
    // 32 bits. 0xFFFFFFFF is -1 when read as signed, base - 64 gives an offset below zero, and
    // 0x7FC00000 is a float NaN, which fails every ordered comparison.
    const std::vector<Case> cases = {
        {"road pointer past the end", [&](auto& f) { put(f, kRoad, base + size + 64); }},
        {"road pointer into the header", [&](auto& f) { put(f, kRoad, base + 8); }},
        {"model set before the file", [&](auto& f) { put(f, kMainModels, base - 64); }},
        {"section count past the end", [&](auto& f) { put(f, layout.road + 48, 100000); }},
        {"cross-line count past the end", [&](auto& f) { put(f, layout.road + 64, 0x08000000); }},
        {"section vertices past the end", [&](auto& f) { put(f, layout.sections + 64 * 3 + 4, base + size); }},
        {"neighbour out of range", [&](auto& f) { put(f, layout.sections + 64 * 2 + 24, 0x00000031); }},
        {"neighbour count above 20", [&](auto& f) { put(f, layout.sections + 64 * 2 + 20, 21u << 16 | 10u); }},
        {"cross-line number out of range", [&](auto& f) { put(f, layout.sections + 64 * 29 + 20, 400); }},
        {"cell table past the end", [&](auto& f) { put(f, layout.surfaceGrid, base + size - 4); }},
        {"cell section out of range", [&](auto& f) { put(f, layout.firstCellList, 1u | 999u << 16); }},
        {"cell triangle out of reach", [&](auto& f) { put(f, layout.firstCellList + 4, 0xFFFF); }},
        {"grid cuts past the end", [&](auto& f) { put(f, layout.surfaceGrid + 4, 0x7FFF7FFF); }},
        {"visibility point count past the end", [&](auto& f) { put(f, layout.grid + 48, 0x01000000); }},
        {"negative visibility point count", [&](auto& f) { put(f, layout.grid + 48, 0xFFFFFFFF); }},
        {"flare table count past the end", [&](auto& f) { put(f, layout.flares + 32, 0x40000000); }},
        {"gadget shape table past the end", [&](auto& f) { put(f, layout.gadgetShapes + 4, 0x01000000 + size * 2); }},
        {"lighting block cut off", [&](auto& f) { put(f, kLighting, base + size - 64); }},
        {"start parameter record cut off", [&](auto& f) { put(f, kStartParams + 8, base + size - 16); }},
        {"road lamps past the end", [&](auto& f) { put(f, layout.road + 88, 0x01000000); }},
        {"road lamp pointer past the end", [&](auto& f) { put(f, layout.road + 92, base + size - 32); }},
        {"course length not a number", [&](auto& f) { put(f, layout.road + 24, 0x7FC00000); }},
        {"truncated", [&](auto& f) { f.resize(f.size() / 2); }},
        {"shorter than its header", [&](auto& f) { f.resize(100); }},
    };
    for (const Case& k : cases) {
        // Each case damages a fresh copy, so a refusal can come only from its own change.
        auto bytes = good;
        k.damage(bytes);
        LoadedCourse c(bytes);
        LogCapture log;
        EXPECT_FALSE(c.relocate()) << k.name;
        // Only the start of the line is compared, so this holds whatever reason the loader gives
        // in the brackets.
        EXPECT_TRUE(log.contains("PC: course test.crs: damaged (")) << k.name << "\n" << log.text();
    }
}

TEST(CourseRelocation, RacingLinesOutsideTheBlockAreRefused) {
    auto course = loop3000();
    // One line of two points is enough to have a count to damage. The undamaged file is loaded
    // first, to show that the line itself is accepted.
    course.hasLine[6] = true;
    course.lines[6] = {{0, 0, 0, 0.0, 0.0, 0.0, -1.5707963}, {0, 0, 0, 400.0, 0.0, 0.0, -1.5707963}};
    coursebuild::Options options;
    auto bytes = coursebuild::build(course, options);
    auto layout = coursebuild::lastLayout();
    {
        LoadedCourse c(bytes);
        EXPECT_TRUE(c.relocate());
    }
    uint32_t line6 = 0;
    // The line table starts 8 bytes into the racing lines block, and entry 6 is 6 * 4 = 24 bytes
    // further. Its value counts from the start of that block, not from the file's base, which is
    // why layout.lines is added to it below.
    std::memcpy(&line6, bytes.data() + layout.lines + 8 + 24, 4);
    uint32_t count = 1000000;
    // The line's first word is its point count. A million points run far past the end of the file,
    // while the line's own offset stays good.
    std::memcpy(bytes.data() + layout.lines + line6, &count, 4);
    {
        LoadedCourse c(bytes);
        LogCapture log;
        EXPECT_FALSE(c.relocate());
        EXPECT_TRUE(log.contains("damaged (racing line)"));
    }
    // Lines lying over the road's sections would rewrite them when they are converted.
    bytes = coursebuild::build(course, options);
    // The header word holds an address, so the base is added. The target lies inside the block, so
    // a bounds check alone would let it through; only a check against the other records can refuse
    // it.
    uint32_t over = options.base + layout.sections;
    std::memcpy(bytes.data() + kRacingLines, &over, 4);
    LoadedCourse c(bytes);
    LogCapture log;
    EXPECT_FALSE(c.relocate());
    EXPECT_TRUE(log.contains("damaged (racing lines over other records)"));
}
