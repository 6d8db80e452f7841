// Road queries on the synthetic 3000 m loop. Expected values are worked out by hand from the
// loop's geometry: the first straight runs along +x at z = 0 with the start line at x = 0
// (course distance x, or 3000 + x before it), the road 10 m wide with its left edge (z = -5)
// at height 0.5 and value A 65535 and its right edge (z = +5) at 0 and value A 0, so that on
// the straight the height is 0.25 - 0.05 z and value A (5 - z) / 10.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "course_fixture.h"
#include "game/dynamics/course_road.h"

using namespace course;

namespace {

class CourseRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        course_ = std::make_unique<LoadedCourse>(coursebuild::build(loop3000()));
        ASSERT_TRUE(course_->relocate());
        road_ = courseRoadView(course_->block);
        ASSERT_TRUE(road_.valid());
    }
    RoadSurfaceQuery query(float x, float z, int32_t hint = -1) {
        RoadSurfaceQuery q{};
        q.x = x;
        q.z = z;
        q.section = hint;
        return q;
    }
    std::unique_ptr<LoadedCourse> course_;
    CourseRoadView road_;
    GameFpMode fp_;
};

}  // namespace

TEST(RoadCutIndex, FindsTheCellBetweenCutsAndMarksBothOutsides) {
    const float cuts[] = {0.0f, 10.0f, 20.0f, 30.0f};
    const struct {
        float value;
        int32_t index;
    } cases[] = {{-0.5f, kCutBelow}, {0.0f, 0}, {9.99f, 0}, {10.0f, 1}, {25.0f, 2}, {29.99f, 2}, {30.0f, kCutAbove}, {31.0f, kCutAbove}};
    for (const auto& c : cases) EXPECT_EQ(roadCutIndex(cuts, 4, c.value), c.index) << c.value;
}

TEST_F(CourseRoadTest, SurfaceAndDistanceAtHandComputedPoints) {
    const double zB = -2 * kR;  // the second straight: distance 1000 + (500 - x), left edge at zB + 5
    const struct {
        float x, z;
        int32_t section;
        double height, valueA, distance;
        int16_t surface, second;
    } cases[] = {
        {123.0f, -1.0f, 1, 0.30, 0.6, 123.0, 3, 1},
        {250.0f, 4.5f, 2, 0.025, 0.05, 250.0, 3, 2},
        {-4.0f, 1.0f, 29, 0.20, 0.4, 2996.0, 3, 29},  // between the last cross line (2990) and line 0
        {-275.0f, -3.0f, 27, 0.40, 0.8, 2725.0, 3, 27},
        {0.0f, float(zB + 3), 15, 0.40, 0.8, 1500.0, 3, 15},
        {-455.0f, float(zB - 4), 19, 0.05, 0.1, 1955.0, 3, 19},
    };
    for (const auto& c : cases) {
        RoadSurfaceQuery q = query(c.x, c.z);
        ASSERT_EQ(roadFindSurface(road_, q), 1) << c.x << "," << c.z;
        EXPECT_EQ(q.section, c.section);
        EXPECT_NEAR(q.height, c.height, 2e-4);
        EXPECT_NEAR(q.valueA, c.valueA, 2e-4);
        EXPECT_NEAR(q.valueB, 13107.0 / 65535.0, 1e-6);
        EXPECT_EQ(q.surface, c.surface);
        EXPECT_EQ(q.second, c.second);
        EXPECT_EQ(q.rawB, 13107u);
        RoadSurfaceQuery s = query(c.x, c.z);
        ASSERT_EQ(roadFindSection(road_, s), 1) << c.x << "," << c.z;
        EXPECT_NEAR(s.distance, c.distance, 2e-3) << c.x << "," << c.z;
        EXPECT_EQ(s.section, -1);  // the section word is not changed
    }
}

TEST_F(CourseRoadTest, PlaneOfTheBankedStraight) {
    // Height 0.25 - 0.05 z: the upward unit normal is (0, 1, 0.05) / sqrt(1.0025).
    const double len = std::sqrt(1.0025);
    RoadSurfaceQuery q = query(123.0f, -1.0f);
    ASSERT_EQ(roadFindSurface(road_, q), 1);
    EXPECT_NEAR(q.plane[0], 0.0, 1e-6);
    EXPECT_NEAR(q.plane[1], 1.0 / len, 1e-6);
    EXPECT_NEAR(q.plane[2], 0.05 / len, 1e-6);
    EXPECT_NEAR(q.plane[3], -0.25 / len, 1e-5);
    // The triangle's first vertex is the left point of cross line 12.
    EXPECT_EQ(q.rawA, 65535u);
    const auto* v = course_->block.at<RoadVertex>(q.vertices);
    const auto* t = course_->block.at<RoadTriangle>(q.triangle);
    ASSERT_TRUE(v && t);
    EXPECT_EQ(v[t->v[0]].x, 120.0f);
    EXPECT_EQ(v[t->v[0]].z, -5.0f);
}

TEST_F(CourseRoadTest, DistanceOnTheHalfCircleFollowsTheRadialCrossLines) {
    // Cross lines 75 and 76 are radial at angles a and a + d around (500, -R); a point at angle
    // p between them lies at 750 + 10 sin(p - a) / (sin(p - a) + sin(a + d - p)) whatever its
    // radius.
    const double d = 10.0 / kR, a = 250.0 / kR;
    for (double part : {0.25, 0.5, 0.9}) {
        for (double radius : {kR - 4, kR, kR + 4}) {
            double p = a + part * d;
            float x = float(500 + radius * std::sin(p)), z = float(-kR + radius * std::cos(p));
            double expected = 750 + 10 * std::sin(p - a) / (std::sin(p - a) + std::sin(a + d - p));
            RoadSurfaceQuery q = query(x, z, 7);
            ASSERT_EQ(roadFindSection(road_, q), 1) << part << " " << radius;
            EXPECT_NEAR(q.distance, expected, 5e-3) << part << " " << radius;
            RoadSurfaceQuery s = query(x, z, 7);
            ASSERT_EQ(roadFindSurface(road_, s), 1);
            EXPECT_EQ(s.section, 7);
            EXPECT_EQ(s.surface, 5);
        }
    }
}

TEST_F(CourseRoadTest, SectionHintsLimitTheSearchToTheHintAndItsNeighbours) {
    RoadSurfaceQuery q = query(123.0f, -1.0f, 0);  // section 1 is a neighbour of 0
    EXPECT_EQ(roadFindSection(road_, q), 1);
    EXPECT_NEAR(q.distance, 123.0, 1e-3);
    q = query(123.0f, -1.0f, 5);  // neither 5 nor 4 and 6 hold it: no search of the others
    EXPECT_EQ(roadFindSection(road_, q), 0);
    EXPECT_EQ(q.distance, 0.0f);
    q = query(123.0f, -1.0f, 5);
    EXPECT_EQ(roadFindSurface(road_, q), 0);
    EXPECT_EQ(q.section, -1);  // the next query searches every section
    q = query(123.0f, -1.0f, 100000);  // a hint past the sections counts as none
    EXPECT_EQ(roadFindSection(road_, q), 1);
    EXPECT_EQ(roadSectionHasNeighbour(road_, 0, 29), 1);
    EXPECT_EQ(roadSectionHasNeighbour(road_, 0, 2), 0);
}

TEST_F(CourseRoadTest, StartLineDistanceWrapsToZero) {
    // On line 0 seen from the last section: 2990 + 10 = 3000, less the course length.
    RoadSurfaceQuery q = query(0.0f, 1.0f, 29);
    ASSERT_EQ(roadFindSection(road_, q), 1);
    EXPECT_EQ(q.distance, 0.0f);
    q = query(-0.5f, 1.0f, 29);
    ASSERT_EQ(roadFindSection(road_, q), 1);
    EXPECT_NEAR(q.distance, 2999.5, 1e-3);
}

TEST_F(CourseRoadTest, OffTheRoadAndOutsideTheGrid) {
    RoadSurfaceQuery q = query(5000.0f, 5000.0f, 4);  // outside the cell grid: the hint stays
    EXPECT_EQ(roadFindSurface(road_, q), 0);
    EXPECT_EQ(q.section, 4);
    q = query(0.0f, -100.0f, -1);  // the infield: inside the grid, no triangle
    EXPECT_EQ(roadFindSurface(road_, q), 0);
    EXPECT_EQ(q.section, -1);
    EXPECT_EQ(roadFindSection(road_, q), 0);

    RoadContact c{};
    c.x = 0.0f, c.y = 7.0f, c.z = -100.0f, c.section = 3;
    roadContact(road_, c);
    EXPECT_EQ(c.offRoad, 1);
    EXPECT_EQ(c.height, 7.0f);
    EXPECT_EQ(c.valueA, 1.0f);
    EXPECT_EQ(c.valueB, 1.0f);
    EXPECT_EQ(c.section, -1);
    EXPECT_EQ(c.plane[1], 0.0f);
    c = RoadContact{};
    c.x = 5000.0f, c.z = 5000.0f, c.section = 3;
    roadContact(road_, c);
    EXPECT_EQ(c.section, 3);
    c = RoadContact{};
    c.x = 250.0f, c.z = 4.5f, c.section = -1;
    roadContact(road_, c);
    EXPECT_EQ(c.offRoad, 0);
    EXPECT_EQ(c.section, 2);
    EXPECT_NEAR(c.height, 0.025, 2e-4);
    EXPECT_EQ(c.surface, 3);
    EXPECT_EQ(c.second, 2);
}

TEST_F(CourseRoadTest, FourWheelQueryWithItsHintAndEdges) {
    const double len = std::sqrt(1.0025);
    RoadContact w[4] = {};
    const float points[4][2] = {{123.0f, -1.0f}, {126.0f, 2.0f}, {-4.0f, 2.0f}, {123.0f, -2.0f}};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            w[i] = RoadContact{};
            w[i].x = points[i][0];
            w[i].z = points[i][1];
        }
        w[0].section = pass == 0 ? 1 : -1;
        roadWheelContacts(road_, w);
        EXPECT_EQ(w[0].section, 1);
        EXPECT_NEAR(w[0].height, 0.30, 2e-4);
        EXPECT_EQ(w[0].y, w[0].height);
        EXPECT_NEAR(w[1].height, 0.15, 2e-4);
        EXPECT_NEAR(w[1].valueA, 0.3, 2e-4);
        EXPECT_NEAR(w[1].plane[1], 1.0 / len, 1e-6);
        EXPECT_NEAR(w[1].plane[2], 0.05 / len, 1e-6);
        EXPECT_NEAR(w[1].plane[3], -0.25 / len, 1e-5);
        EXPECT_EQ(w[1].offRoad, 0);
        EXPECT_EQ(w[1].surface, 3);
        // Section 29 is not the hint's neighbour: with hint 1 it is not looked at.
        EXPECT_EQ(w[2].section, pass == 0 ? -1 : 29);
        EXPECT_EQ(w[2].offRoad, pass == 0 ? 1 : 0);
        if (pass == 1) {
            EXPECT_NEAR(w[2].height, 0.15, 2e-4);
        }
        // A point exactly on the diagonal edge between two triangles is outside both here.
        EXPECT_EQ(w[3].offRoad, 1);
        EXPECT_EQ(w[3].section, -1);
        EXPECT_EQ(w[3].y, -3.4028235e38f);
    }
    RoadSurfaceQuery q = query(123.0f, -2.0f);  // ... and found by the single-point query
    EXPECT_EQ(roadFindSurface(road_, q), 1);
    EXPECT_NEAR(q.height, 0.35, 2e-4);
}

TEST_F(CourseRoadTest, WallWalkPassesTheWallsNearARegion) {
    std::set<const WallPoint*> seen;
    auto collect = [](const WallPoint* p, void* user) { static_cast<std::set<const WallPoint*>*>(user)->insert(p); };
    roadWalkWalls(road_, collect, &seen, -1, 118.0f, -6.0f, 128.0f, 6.0f);
    const auto* walls = course_->block.at<WallPoint>(road_.header->walls, 600);
    ASSERT_NE(walls, nullptr);
    // Points 11..13 of the left ring and 311..313 of the right ring are within the 8 m margin.
    for (int i : {11, 12, 13, 311, 312, 313}) EXPECT_TRUE(seen.count(&walls[i])) << i;
    for (const WallPoint* p : seen) {
        EXPECT_LT(std::fabs(p->x - 123.0f), 200.0f);
        EXPECT_TRUE(p->flags == 1 || p->flags == 2);
    }
    EXPECT_EQ(walls[0].link, 300);
    EXPECT_EQ(walls[299].link, -300);
    EXPECT_EQ(walls[12].link, 0);
    seen.clear();
    roadWalkWalls(road_, collect, &seen, 20, 118.0f, -6.0f, 128.0f, 6.0f);  // sections 19..21 only
    EXPECT_TRUE(seen.empty());
}

TEST_F(CourseRoadTest, SplitMarkersAndStartRecords) {
    EXPECT_EQ(roadSectionsOfKind(road_, 0), 3);
    EXPECT_EQ(roadSectionValue(road_, 0, 0), 1000.0f);
    EXPECT_EQ(roadSectionValue(road_, 1, 0), 2000.0f);
    EXPECT_EQ(roadSectionValue(road_, 2, 0), 2750.0f);
    EXPECT_EQ(roadSectionValue(road_, 5, 0), 0.0f);
    EXPECT_EQ(roadSectionsOfKind(road_, 1), 1);
    EXPECT_EQ(roadSectionValue(road_, 0, 1), 50.0f);
    const StartRecord* s = roadStartRecord(road_, 1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->x, -10.0f);
    EXPECT_EQ(roadStartRecord(road_, 100000), nullptr);
}

// Two sections over the same ground at the same height: the later group of the cell wins; two
// triangles of one section at the same height: the first in the group wins. An open road has
// no piece from its last cross line to its first.
TEST(CourseRoadTies, LaterSectionAndFirstTriangleWinOnEqualHeights) {
    GameFpMode fp;
    coursebuild::Course c;
    c.length = 20;
    c.closed = false;
    auto square = [](int16_t first, int16_t second) {
        coursebuild::Section s;
        s.vertices = {{0, 1, 0, 0, 0}, {0, 1, 10, 0, 0}, {10, 1, 10, 0, 0}, {10, 1, 0, 0, 0}};
        s.triangles = {{{0, 1, 2}, first, 0}, {{0, 1, 2}, second, 0}, {{0, 2, 3}, first, 0}};
        return s;
    };
    c.sections = {square(1, 2), square(3, 4)};
    c.sections[0].neighbours = {1};
    c.sections[1].neighbours = {0};
    // Cross lines across x at 0, 10 and 20 (distances 0, 10, 20), travel along +x.
    for (float x : {0.0f, 10.0f, 20.0f}) c.crossLines.push_back({x, -1, x, 11, x, -1, 0, x});
    c.sections[0].crossLines = {0, 1};
    c.sections[1].crossLines = {1, 2};
    c.hasVisibilityGrid = false;
    c.hasLighting = false;
    c.hasModelSets = false;
    LoadedCourse course(coursebuild::build(c));
    ASSERT_TRUE(course.relocate());
    CourseRoadView road = courseRoadView(course.block);
    RoadSurfaceQuery q{};
    q.x = 2.0f;
    q.z = 6.0f;
    q.section = -1;
    ASSERT_EQ(roadFindSurface(road, q), 1);
    EXPECT_EQ(q.section, 1);
    EXPECT_EQ(q.surface, 3);
    EXPECT_EQ(q.height, 1.0f);
    // At x = 20, the last cross line, nothing follows on an open road.
    RoadSurfaceQuery s{};
    s.x = 15.0f;
    s.z = 5.0f;
    s.section = -1;
    ASSERT_EQ(roadFindSection(road, s), 1);
    EXPECT_EQ(s.distance, 15.0f);
    s.x = 25.0f;
    EXPECT_EQ(roadFindSection(road, s), 0);
}

// Where roads cross over each other, the road near a height is the highest at or below it, or,
// with none below, the lowest above; off the road there is none.
TEST(CourseRoadLayers, TheRoadNearAHeightIsTheHighestBelowElseTheLowestAbove) {
    GameFpMode fp;
    coursebuild::Course c;
    c.length = 20;
    c.closed = false;
    auto square = [](float y) {
        coursebuild::Section s;
        s.vertices = {{0, y, 0, 0, 0}, {0, y, 10, 0, 0}, {10, y, 10, 0, 0}, {10, y, 0, 0, 0}};
        s.triangles = {{{0, 1, 2}, 3, 0}, {{0, 2, 3}, 3, 0}};
        return s;
    };
    c.sections = {square(1.0f), square(5.0f), square(9.0f)};
    c.sections[0].neighbours = {1};
    c.sections[1].neighbours = {0, 2};
    c.sections[2].neighbours = {1};
    for (float x : {0.0f, 10.0f}) c.crossLines.push_back({x, -1, x, 11, x, -1, 0, x});
    for (auto& s : c.sections) s.crossLines = {0, 1};
    c.hasVisibilityGrid = false;
    c.hasLighting = false;
    c.hasModelSets = false;
    LoadedCourse course(coursebuild::build(c));
    ASSERT_TRUE(course.relocate());
    const CourseRoadView road = courseRoadView(course.block);
    struct Case {
        float x, z, reference;
        bool found;
        float height;
    };
    const Case cases[] = {
        {2, 6, 3.0f, true, 1.0f},   {7, 2, 6.0f, true, 5.0f},  {2, 6, 5.0f, true, 5.0f},
        {2, 6, 20.0f, true, 9.0f},  {2, 6, 0.0f, true, 1.0f},  {2, 6, -4.0f, true, 1.0f},
        {2, 6, 8.99f, true, 5.0f},  {15, 5, 3.0f, false, 0.0f},
    };
    for (const Case& k : cases) {
        float h = -100.0f;
        EXPECT_EQ(roadHeightNear(road, k.x, k.z, k.reference, &h), k.found) << k.x << "," << k.z << " near " << k.reference;
        if (k.found) {
            EXPECT_EQ(h, k.height) << k.x << "," << k.z << " near " << k.reference;
        }
    }
}

// The road's lamps, written against a base of the road's own: the records come back in their
// order with their fields where the car lighting reads them, and the flag says whether they
// light the cars.
TEST(CourseRoadLamps, TheLampsAreReadInTheirOrderWithTheirFlag) {
    for (bool light : {true, false}) {
        coursebuild::Course c = loop3000();
        c.roadLamps = {{3, {0.0f, -1.0f, 0.0f}, {25.0f, 7.0f, 7.0f}, 1.0f}, {0, {0.6f, -0.8f, 0.0f}, {0, 0, 0}, 0.0f}};
        c.lampsLight = light;
        coursebuild::Options options;
        options.base = 0x00A00000;
        options.roadSpace = 0x12340000;
        LoadedCourse loaded(coursebuild::build(c, options));
        ASSERT_TRUE(loaded.relocate());
        const CourseRoadView road = courseRoadView(loaded.block);
        EXPECT_EQ(road.lampsLight, light);
        ASSERT_EQ(road.lampCount, 2u);
        ASSERT_NE(road.lamps, nullptr);
        auto u32 = [&](uint32_t lamp, uint32_t at) {
            uint32_t v;
            std::memcpy(&v, road.lamps + 32 * lamp + at, 4);
            return v;
        };
        auto f32 = [&](uint32_t lamp, uint32_t at) {
            float v;
            std::memcpy(&v, road.lamps + 32 * lamp + at, 4);
            return v;
        };
        EXPECT_EQ(u32(0, 0), 3u);
        EXPECT_EQ(f32(0, 8), -1.0f);
        EXPECT_EQ(f32(0, 16), 25.0f);
        EXPECT_EQ(f32(0, 20), 7.0f);
        EXPECT_EQ(f32(0, 24), 7.0f);
        EXPECT_EQ(f32(0, 28), 1.0f);
        EXPECT_EQ(u32(1, 0), 0u);
        EXPECT_EQ(f32(1, 4), 0.6f);
        EXPECT_EQ(f32(1, 28), 0.0f);
    }
    // A road without lamps has none, and they light nothing.
    LoadedCourse plain(coursebuild::build(loop3000()));
    ASSERT_TRUE(plain.relocate());
    const CourseRoadView road = courseRoadView(plain.block);
    EXPECT_EQ(road.lampCount, 0u);
    EXPECT_EQ(road.lamps, nullptr);
    EXPECT_FALSE(road.lampsLight);
}
