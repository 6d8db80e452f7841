// Racing lines on the 3000 m loop, in the dynamics' ground frame (x, y = -z of the road): the
// first straight runs along +x at y = 0 (heading -pi/2), the first half circle turns left
// around (500, R) with R = 500 / pi. Expected values come from that geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "course_fixture.h"
#include "game/dynamics/course_road.h"
#include "game/dynamics/racing_lines.h"

namespace {

const double kBank = std::atan(0.05);  // the road's left edge is 0.5 m higher over 10 m

using LP = coursebuild::LinePoint;

LP point(double x, double y, double heading, uint8_t kind = 0, double radius = 0) {
    LP p;
    p.kind = kind;
    p.x = x;
    p.y = y;
    p.heading = heading;
    p.radius = radius;
    return p;
}

coursebuild::Course withLines(bool pitEntry = true) {
    auto c = loop3000();
    const double east = -kPi / 2, west = kPi / 2;
    auto set = [&](int n, std::vector<LP> pts) {
        c.hasLine[n] = true;
        c.lines[n] = std::move(pts);
    };
    // The main line along the centre: straights and the two half circles.
    set(6, {point(0, 0, east), point(500, 0, east, 1, kR), point(500, 2 * kR, west), point(-500, 2 * kR, west, 1, kR),
            point(-500, 0, east)});
    set(0, {point(0, 0, east), point(400, 0, east)});
    set(1, {point(0, -2, east), point(450, -2, east)});
    set(2, {point(0, 2, east), point(450, 2, east)});
    set(5, {point(0, 0, east), point(200, 0, east, 1), point(300, 0, east)});
    if (pitEntry) set(3, {point(-450, -1, east), point(450, -1, east)});
    std::vector<LP> pit;
    for (int i = -4; i <= 4; ++i) pit.push_back(point(100.0 * i, -3, east));
    set(4, pit);
    return c;
}

class RacingLinesTest : public ::testing::Test {
protected:
    void load(const coursebuild::Course& c) {
        course_ = std::make_unique<LoadedCourse>(coursebuild::build(c));
        ASSERT_TRUE(course_->relocate());
        road_ = courseRoadView(course_->block);
        carAi::attachRacingLines(lines_, course_->block, road_);
    }
    void SetUp() override { load(withLines()); }
    std::unique_ptr<LoadedCourse> course_;
    CourseRoadView road_;
    DriverLines lines_;
    GameFpMode fp_;
};

}  // namespace

TEST_F(RacingLinesTest, PreparationConvertsAndFindsTheRoadUnderEachPoint) {
    ASSERT_EQ(lines_.counts[6], 5);
    EXPECT_TRUE(lines_.linesUsable);
    const course::LinePoint* p = lines_.points[6];
    EXPECT_EQ(p[1].x, 500.0f);
    EXPECT_EQ(p[1].y, 0.0f);
    EXPECT_NEAR(p[1].radius, kR, 1.0 / 4096);
    EXPECT_NEAR(p[0].heading, -kPi / 2, 1e-6);
    EXPECT_EQ(p[1].kind, 1);
    const double distances[5] = {0, 500, 1000, 2000, 2500};
    // Points where a straight meets a curve lie on both sections' triangles: the later section
    // in the cell wins, so the curve's surface (5) at 500 and 2000, the straight's (3) at 1000
    // and 2500. Half a metre into a curve its chords lift the centre a little.
    const int surfaces[5] = {3, 5, 3, 5, 3};
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(p[k].distance, distances[k], 0.01) << k;
        EXPECT_NEAR(p[k].height, 0.25, 2e-4) << k;  // the centre of the banked road
        EXPECT_NEAR(p[k].bank, kBank, 1e-3) << k;
        EXPECT_NEAR(p[k].slope, 0.0, k == 0 ? 1e-5 : 2e-3) << k;
        EXPECT_EQ(p[k].surface, surfaces[k]) << k;
        EXPECT_GE(p[k].section, 0) << k;
    }
    // The block is marked prepared; a second attach does not convert again.
    EXPECT_LT(int32_t(course_->block.word(course_->block.word(course::kRacingLines))), 0);
    carAi::attachRacingLines(lines_, course_->block, road_);
    EXPECT_EQ(lines_.points[6][1].x, 500.0f);
}

TEST_F(RacingLinesTest, PitLaneDistancesKeepGrowingAcrossTheStartLine) {
    ASSERT_EQ(lines_.counts[4], 9);
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(lines_.points[4][k].distance, 2600.0 + 100.0 * k, 0.01) << k;
    EXPECT_NEAR(carAi::pitLaneDistance(lines_, -1), 3400.0, 0.01);
    EXPECT_NEAR(lines_.points[4][2].heading, -kPi / 2, 1e-6);
    const struct {
        float x;
        bool in;
    } window[] = {{2850, true}, {100, true}, {2750, false}, {250, false}, {2800, false}};
    for (const auto& w : window) EXPECT_EQ(carAi::pitLaneWindow(lines_, w.x, 1), w.in) << w.x;
    LinePosition at;
    EXPECT_EQ(carAi::lineSectionAt(lines_, 4, 0, 50.0f, at), 4);
    EXPECT_NEAR(at.x, 50.0, 1e-3);
    EXPECT_NEAR(at.y, -3.0, 1e-4);
    EXPECT_NEAR(at.height, 0.1, 2e-4);  // 3 m right of the centre
    EXPECT_EQ(carAi::lineSectionAt(lines_, 4, 0, 1000.0f, at), -1);
    EXPECT_EQ(carAi::lineSectionAt(lines_, 4, 0, 2500.0f, at), -1);
}

// The way into and out of the pits (line 3, from 450 m before the line to 450 m after it) runs
// across the start line as the pit lane does: its distances keep growing past the course length,
// so a car on it anywhere between its ends is placed on it going forwards (never sent back
// towards its first point), and outside its ends it gives no position.
TEST_F(RacingLinesTest, ThePitsWayInAndOutKeepsGrowingAcrossTheStartLine) {
    ASSERT_EQ(lines_.counts[3], 2);
    EXPECT_NEAR(lines_.points[3][0].distance, 2550.0, 0.01);
    EXPECT_NEAR(lines_.points[3][1].distance, 3450.0, 0.01);
    const struct {
        float distance;
        double x;
    } cases[] = {{2550.0f, -450.0}, {2600.0f, -400.0}, {2999.0f, -1.0}, {0.0f, 0.0}, {100.0f, 100.0}, {449.0f, 449.0}};
    for (const auto& c : cases) {
        LinePosition at;
        EXPECT_EQ(carAi::lineSectionAt(lines_, 3, 0, c.distance, at), 0) << c.distance;
        EXPECT_NEAR(at.x, c.x, 1e-2) << c.distance;
        EXPECT_NEAR(at.y, -1.0, 1e-4) << c.distance;
    }
    LinePosition at;
    EXPECT_EQ(carAi::lineSectionAt(lines_, 3, 0, 1000.0f, at), -1);
    EXPECT_EQ(carAi::lineSectionAt(lines_, 3, 0, 2500.0f, at), -1);
}

TEST_F(RacingLinesTest, PitStartsAreTakenFromTheLaneEnd) {
    const struct {
        int car;
        double x;
    } cases[] = {{0, 100.5}, {1, 0.5}, {2, -99.5}, {3, 100.5}};
    for (const auto& c : cases) {
        float pos[3], rot[3];
        int32_t section = -2;
        ASSERT_TRUE(courseStartPosition(lines_, c.car, pos, rot, section));
        EXPECT_NEAR(pos[0], c.x, 1e-3) << c.car;
        EXPECT_NEAR(pos[1], -3.0, 1e-4) << c.car;
        EXPECT_NEAR(pos[2], 0.1, 2e-4) << c.car;
        EXPECT_NEAR(rot[1], kBank, 1e-3);
        EXPECT_NEAR(rot[2], -kPi / 2, 1e-6);
        EXPECT_GE(section, 0);
    }
}

TEST_F(RacingLinesTest, PositionsOnStraightsArcsAndAcrossTheStart) {
    const struct {
        float distance;
        int first;
        double x, y;
    } cases[] = {
        {250, 0, 250, 0},
        {750, 1, 500 + kR, kR},         // halfway round: the centre (500, R) lies to the left
        {625, 1, 500 + kR * std::sin(kPi / 4), kR - kR * std::cos(kPi / 4)},
        {1500, 2, 0, 2 * kR},
        {2999, 4, -1, 0},               // from the last point back to the first
        {-1, 4, -1, 0},                 // distances wrap into the lap
    };
    for (const auto& c : cases) {
        LinePosition at;
        EXPECT_EQ(carAi::lineSectionAt(lines_, 6, 0, c.distance, at), c.first) << c.distance;
        EXPECT_NEAR(at.x, c.x, 0.01) << c.distance;
        EXPECT_NEAR(at.y, c.y, 0.01) << c.distance;
        EXPECT_NEAR(at.height, 0.25, 2e-4) << c.distance;
    }
    int a, b;
    EXPECT_EQ(carAi::findLineSection(lines_, 6, 3, 250.0f, a, b), 3);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(carAi::findLineSection(lines_, 6, 0, 2600.0f, a, b), 2);
    EXPECT_EQ(a, 4);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(carAi::findLineSection(lines_, 1, 0, 500.0f, a, b), 2);
    EXPECT_EQ(carAi::findLineSection(lines_, 3, 0, 100.0f, a, b), 1);  // before its first point (2550)
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0);
}

TEST_F(RacingLinesTest, SideLinesAndTheirSwap) {
    const struct {
        int current;
        float distance;
        int left, right;
    } cases[] = {{6, 100, 2, 1}, {6, 250, 1, 2}, {1, 100, 2, -1}, {2, 100, -1, 1}, {1, 250, -1, 2}, {4, 100, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(carAi::leftLine(lines_, c.current, 0, c.distance), c.left) << c.current << " " << c.distance;
        EXPECT_EQ(carAi::rightLine(lines_, c.current, 0, c.distance), c.right) << c.current << " " << c.distance;
    }
    EXPECT_EQ(lines_.points[5][1].kind, 1);
}

TEST_F(RacingLinesTest, SamplesFallbacksAndCornerEntries) {
    LinePosition at;
    int32_t section = -2;
    float heading = 0;
    ASSERT_EQ(carAi::lineSample(lines_, 7, 250.0f, false, at, section, heading), 1);  // 7 falls back to 6
    EXPECT_NEAR(at.x, 250.0, 1e-3);
    EXPECT_NEAR(at.height, 0.25, 2e-4);
    EXPECT_EQ(section, 2);
    EXPECT_NEAR(heading, -kPi / 2, 1e-5);
    ASSERT_EQ(carAi::lineSample(lines_, 6, -95.0f, true, at, section, heading), 1);
    EXPECT_NEAR(at.x, -95.0, 1e-3);
    EXPECT_EQ(section, 29);
    EXPECT_EQ(carAi::lineSample(lines_, 0, 250.0f, false, at, section, heading), 0);  // never driven
    const struct {
        int line, to;
    } fallbacks[] = {{1, 1}, {2, 2}, {6, 6}, {7, 6}, {9, 6}, {0, -1}, {5, -1}, {3, 3}, {-1, -1}};
    for (const auto& f : fallbacks) EXPECT_EQ(carAi::lineFallback(lines_, f.line), f.to) << f.line;
    EXPECT_NEAR(carAi::cornerEntryBefore(lines_, 1500.0f, 200.0f), 500.0, 0.01);
    EXPECT_NEAR(carAi::cornerEntryBefore(lines_, 2600.0f, 200.0f), 2000.0, 0.01);
    EXPECT_NEAR(carAi::cornerEntryBefore(lines_, 100.0f, 200.0f), -1000.0, 0.01);  // the lap before's last
    // Before the line: the last corner entry at or before that point of the lap before.
    EXPECT_NEAR(carAi::cornerEntryBefore(lines_, -400.0f, 200.0f), -1000.0, 0.01);
    EXPECT_NEAR(carAi::cornerEntryBefore(lines_, -1200.0f, 200.0f), -2500.0, 0.01);
    EXPECT_EQ(carAi::cornerEntryBefore(lines_, -2600.0f, 200.0f), -2600.0f);  // none that early
    EXPECT_EQ(carAi::cornerEntryBefore(lines_, 1500.0f, 100.0f), 1500.0f);  // no corner that tight
}

TEST_F(RacingLinesTest, ACourseWithoutThePitEntryLineHasNoUsableLines) {
    load(withLines(false));
    EXPECT_FALSE(lines_.linesUsable);
    EXPECT_EQ(carAi::lineFallback(lines_, 3), -1);
    auto c = loop3000();
    c.hasLine[2] = true;
    c.lines[2] = {point(0, 2, -kPi / 2), point(450, 2, -kPi / 2)};
    load(c);
    EXPECT_EQ(carAi::lineFallback(lines_, 1), 2);
    EXPECT_EQ(carAi::lineFallback(lines_, 6), 2);
    float pos[3], rot[3];
    int32_t section;
    EXPECT_FALSE(courseStartPosition(lines_, 0, pos, rot, section));
}

TEST_F(RacingLinesTest, StoredRoadSectionsAreKeptAndNotSearched) {
    auto c = loop3000();
    auto all = withLines();
    c.hasLine[6] = true;
    c.lines[6] = all.lines[6];
    // The sections under the points as a course file may store them; any stored section
    // switches the search off for every line.
    const int16_t stored[5] = {0, 5, 10, 20, 25};
    for (int k = 0; k < 5; ++k) c.lines[6][k].section = stored[k];
    c.lines[6][3].section = 19;  // 2000 lies on the line between sections 19 and 20: either holds it
    load(c);
    const double distances[5] = {0, 500, 1000, 2000, 2500};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(lines_.points[6][k].section, k == 3 ? 19 : stored[k]) << k;
        EXPECT_NEAR(lines_.points[6][k].distance, distances[k], 0.01) << k;
    }
    EXPECT_EQ(lines_.points[6][1].kind, 1);
    EXPECT_FALSE(lines_.linesUsable);
}
