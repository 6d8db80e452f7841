// Races of more cars than the course's start places: the car count the settings give a race, the
// course's places put along its racing line, grid places made behind them a row per two cars and
// moved across the road away from grass and walls; and the rake fix's rotation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "files/settings/settings.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_suspension.h"
#include "game/dynamics/course_layout.h"
#include "game/options/race_grid.h"
#include "game/options/rake_fix.h"
#include "support/log_capture.h"

namespace {

struct Wall {
    float a[2], b[2];
    unsigned flags;
};

// A straight course: the racing line runs along +y (heading 0, so its right is +x), with
// tarmac within halfWidth of it, grass out to 20 m and no road beyond; optional stretches
// narrower or without road, and walls.
class StraightCourse : public GridCourse {
public:
    int placeCount() const override { return count < 0 ? count : int(places.size()); }
    const course::StartRecord* place(int i) const override {
        return i >= 0 && i < int(places.size()) ? &places[size_t(i)] : nullptr;
    }
    float length() const override { return courseLength; }
    bool lineSample(int d, GridLinePoint& out) const override {
        if (!hasLine) return false;
        out.x = 0.0f;
        out.y = float(d);
        out.height = 1.5f;
        out.heading = 0.0f;
        return true;
    }
    bool roadSurface(float x, float y, float fromHeight, int& surface) const override {
        EXPECT_FLOAT_EQ(fromHeight, 2.5f);  // the line's height + 1
        if (y < noRoadBehind || std::fabs(x) > 20.0f) return false;
        const float half = y < narrowBehind ? narrowHalfWidth : halfWidth;
        surface = std::fabs(x) <= half && !(y < narrowBehind && x < grassLeftOf) ? 0 : 2;
        return true;
    }
    void walls(float xMin, float yMin, float xMax, float yMax, WallVisitor visit, void* user) const override {
        for (const Wall& w : wallList) {
            if (std::fmax(w.a[0], w.b[0]) < xMin || std::fmin(w.a[0], w.b[0]) > xMax) continue;
            if (std::fmax(w.a[1], w.b[1]) < yMin || std::fmin(w.a[1], w.b[1]) > yMax) continue;
            visit(w.a, w.b, w.flags, user);
        }
    }

    // A place at (across, along) of the line, in the drawing frame (x, height, z = -y), facing
    // along the line (angle + pi = 0).
    void addPlace(float across, float along) { places.push_back({across, 0.0f, -along, -3.1415927f}); }

    std::vector<course::StartRecord> places;
    std::vector<Wall> wallList;
    int count = 0;  // negative: the course's count as it stands
    float courseLength = 1000.0f;
    bool hasLine = true;
    float halfWidth = 6.0f;
    float narrowBehind = -1e9f, narrowHalfWidth = 6.0f, grassLeftOf = -1e9f;
    float noRoadBehind = -1e9f;
};

// Six places 4 m apart, alternating 2 m left and right of the line: rows 8 m apart.
StraightCourse sixPlaces() {
    StraightCourse c;
    for (int j = 0; j < 6; ++j) c.addPlace(j % 2 ? 2.0f : -2.0f, -4.0f * float(j));
    return c;
}

class GridTest : public ::testing::Test {
protected:
    void SetUp() override { grid_forget(); }
    void TearDown() override {
        grid_forget();
        settings_set_race_cars(6);
    }
};

TEST(GridCarCount, SettingsRaiseRacesOfSixAndWithTheOverrideFewer) {
    const struct {
        int n, raceCars;
        bool override;
        int expected;
    } cases[] = {
        {6, 16, false, 16}, {4, 16, false, 4},  {4, 16, true, 16}, {2, 16, true, 16}, {5, 12, true, 12},
        {1, 16, true, 1},   {8, 16, true, 8},   {7, 16, false, 7}, {6, 40, false, 32}, {6, 3, false, 6},
        {0, 16, true, 0},   {33, 16, true, 33},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(grid_car_count_of(k.n, k.raceCars, k.override), k.expected) << k.n << " cars, RaceCars " << k.raceCars;
    }
}

TEST_F(GridTest, CoursePlacesGoAlongTheLineFrontToBackWithTheirRowSpacing) {
    StraightCourse c;
    // Out of order, between two-metre samples, one beside the line's start.
    const float along[6] = {-8.5f, 0.0f, -12.5f, -4.5f, -20.5f, -16.5f};
    const float across[6] = {-2.0f, 1.0f, 2.0f, -1.5f, 0.5f, 3.0f};
    for (int j = 0; j < 6; ++j) c.addPlace(across[j], along[j]);
    LogCapture log;
    const GridAnalysis& g = grid_analyse(c);
    ASSERT_TRUE(g.analysed);
    ASSERT_EQ(g.count, 6);
    const float sortedAlong[6] = {0.0f, -4.5f, -8.5f, -12.5f, -16.5f, -20.5f};
    const float sortedAcross[6] = {1.0f, -1.5f, -2.0f, 2.0f, 3.0f, 0.5f};
    for (int j = 0; j < 6; ++j) {
        EXPECT_FLOAT_EQ(g.along[j], sortedAlong[j]) << j;
        EXPECT_FLOAT_EQ(g.across[j], sortedAcross[j]) << j;
    }
    // The mean of along[k] - along[k + 2]: (8.5 + 8 + 8 + 8) / 4.
    EXPECT_FLOAT_EQ(g.rowSpacing, 8.125f);
    EXPECT_TRUE(log.contains("PC: grid: 6 places on the course; the racing line puts them (front to back) at 0.0 m (+1.0 m across), "
                             "-4.5 m (-1.5 m across), -8.5 m (-2.0 m across), -12.5 m (+2.0 m across), -16.5 m (+3.0 m across), "
                             "-20.5 m (+0.5 m across); rows 8.1 m apart\n"))
        << log.text();
    // The same course again: kept, not logged again.
    log.clear();
    grid_analyse(c);
    EXPECT_FALSE(log.contains("PC: grid:"));
}

TEST_F(GridTest, RowSpacingByPlaceCount) {
    const struct {
        std::vector<float> along;
        int count;
        float spacing;
    } cases[] = {
        {{0.0f}, 1, 16.0f},                           // one place: 16 m
        {{0.0f, -5.0f}, 2, 10.0f},                    // two: twice their gap
        {{0.0f, -6.0f, -12.0f}, 3, 12.0f},            // three: the one pair two apart
        {{0.0f, -1.0f, -2.0f, -3.0f}, 4, 16.0f},      // 2 m rows: below 4, 16 instead
        {{0.0f, -40.0f, -80.0f}, 3, 16.0f},           // 80 m rows: above 60, 16 instead
        {std::vector<float>(20, 0.0f), 16, 16.0f},    // at most 16 places; rows 0 m apart
    };
    for (const auto& k : cases) {
        grid_forget();
        StraightCourse c;
        for (float a : k.along) c.addPlace(0.0f, a);
        const GridAnalysis& g = grid_analyse(c);
        EXPECT_TRUE(g.analysed);
        EXPECT_EQ(g.count, k.count);
        EXPECT_FLOAT_EQ(g.rowSpacing, k.spacing) << k.along.size() << " places";
    }
}

TEST_F(GridTest, CoursesWithoutPlacesOrLineAreNotAnalysed) {
    StraightCourse none;
    EXPECT_FALSE(grid_analyse(none).analysed);
    grid_forget();
    StraightCourse negative = sixPlaces();
    negative.count = -3;
    EXPECT_FALSE(grid_analyse(negative).analysed);
    EXPECT_EQ(grid_analyse(negative).count, 0);
    grid_forget();
    StraightCourse noLine = sixPlaces();
    noLine.hasLine = false;
    EXPECT_FALSE(grid_analyse(noLine).analysed);
}

TEST_F(GridTest, PlacesBeyondTheCoursesAreMadeARowPerTwoCarsBehindTheLastTwo) {
    StraightCourse c = sixPlaces();
    settings_set_race_cars(12);
    LogCapture log;
    // Grid index: position (x across, y along) and the heading; the course's own first.
    const struct {
        int index;
        float x, y;
    } cases[] = {
        {0, -2.0f, 0.0f},   {3, 2.0f, -12.0f},  {5, 2.0f, -20.0f},   // the course's places
        {6, -2.0f, -24.0f}, {7, 2.0f, -28.0f},                       // a row behind the fifth and sixth
        {8, -2.0f, -32.0f}, {9, 2.0f, -36.0f},  {10, -2.0f, -40.0f}, {11, 2.0f, -44.0f},
    };
    for (const auto& k : cases) {
        float p[3] = {9, 9, 9}, heading = 9.0f;
        grid_place(c, k.index, p, heading);
        EXPECT_NEAR(p[0], k.x, 1e-5) << k.index;
        EXPECT_NEAR(p[1], k.y, 1e-5) << k.index;
        EXPECT_NEAR(heading, 0.0f, 1e-6) << k.index;
        EXPECT_FLOAT_EQ(p[2], k.index < 6 ? 0.0f : 1.5f) << k.index;
    }
    // Made places where the grid wants them are logged for the last car (RaceCars) only.
    EXPECT_TRUE(log.contains("PC: grid: place 12 made -44.0 m along the racing line, +2.0 m across\n")) << log.text();
    EXPECT_FALSE(log.contains("place 7 made"));
}

TEST_F(GridTest, MadePlaceOffTheRoadMovesTowardsTheLineThenAcrossIt) {
    // Grid index: along, the grid's lateral place and where the car stands, as the Part's steps
    // of a quarter of the offset find the first place with road under all four probes (the
    // probes reach a metre to each side).
    const struct {
        float narrowHalfWidth;
        int index;
        float expectedX;
    } cases[] = {
        {1.5f, 8, -0.5f},   // -2 then -1.5, -1 have a probe on grass: -0.5
        {2.2f, 8, -1.0f},   // -1 reaches -2.0
        {3.5f, 8, -2.0f},   // wide enough: the grid's own
        {1.5f, 9, 0.5f},    // the right-hand column likewise
    };
    for (const auto& k : cases) {
        grid_forget();
        StraightCourse c = sixPlaces();
        c.narrowBehind = -30.0f;
        c.narrowHalfWidth = k.narrowHalfWidth;
        float p[3], heading;
        grid_place(c, k.index, p, heading);
        EXPECT_NEAR(p[0], k.expectedX, 1e-5) << k.index << " on a road of " << k.narrowHalfWidth;
    }
    // Grass from 0.8 m left of the line: neither the grid's -2 m nor the line itself is clear
    // (a probe reaches a metre left); the place goes across the line by a quarter.
    grid_forget();
    StraightCourse c = sixPlaces();
    c.narrowBehind = -30.0f;
    c.grassLeftOf = -0.8f;
    LogCapture log;
    float p[3], heading;
    grid_place(c, 8, p, heading);
    EXPECT_NEAR(p[0], 0.5f, 1e-5);  // -2 x -0.25
    EXPECT_TRUE(log.contains("PC: grid: place 9 made -32.0 m along the racing line, +0.5 m across (the grid's -2.0 m: off the road, "
                             "in a wall or past one there)\n"))
        << log.text();
}

TEST_F(GridTest, NoClearPlaceStandsOnTheLine) {
    StraightCourse c = sixPlaces();
    c.noRoadBehind = -45.0f;
    LogCapture log;
    float p[3], heading;
    grid_place(c, 12, p, heading);  // index 12: four rows behind the fifth place, -48 m
    EXPECT_FLOAT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], -48.0f);
    EXPECT_TRUE(log.contains("PC: grid: place 13 made -48.0 m along the racing line, on it: no clear place across the road there\n"))
        << log.text();
    // Logged once per place.
    log.clear();
    grid_place(c, 12, p, heading);
    EXPECT_FALSE(log.contains("place 13"));
}

TEST_F(GridTest, WallsInTheCarsBoxMoveItUnlessFlaggedOrOutsideIt) {
    // The box of a car t across from the base point: 5.4 m behind to 0.4 m ahead, 1.2 m beyond
    // both the line and the car's side.
    const struct {
        Wall wall;
        float expectedX;
    } cases[] = {
        {{{-2.5f, -40.0f}, {-2.5f, -20.0f}, 0}, -1.0f},   // along the left: -1 keeps 1.2 m clear of it
        {{{-2.5f, -40.0f}, {-2.5f, -20.0f}, 2}, -2.0f},   // flagged: not a wall for the grid
        {{{-3.3f, -40.0f}, {-3.3f, -20.0f}, 0}, -2.0f},   // just outside the box
        {{{-3.2f, -40.0f}, {-3.2f, -20.0f}, 0}, -1.5f},   // touching counts
        {{{-10.0f, -23.5f}, {10.0f, -23.5f}, 0}, -2.0f},  // across the road 0.5 m ahead: clear
        {{{-10.0f, -23.7f}, {10.0f, -23.7f}, 0}, 0.0f},   // 0.3 m ahead: no place is clear, on the line
        {{{-10.0f, -29.5f}, {10.0f, -29.5f}, 0}, -2.0f},  // 5.5 m behind: clear
        {{{-4.0f, -26.0f}, {-3.0f, -27.0f}, 0}, -1.5f},   // a short slanted piece reaching 3.0 m left
    };
    for (const auto& k : cases) {
        grid_forget();
        StraightCourse c = sixPlaces();
        c.wallList.push_back(k.wall);
        float p[3], heading;
        grid_place(c, 6, p, heading);  // base point (0, -24), the grid's -2 m
        EXPECT_NEAR(p[0], k.expectedX, 1e-5) << k.wall.a[0] << "," << k.wall.a[1] << " flags " << k.wall.flags;
    }
}

TEST_F(GridTest, WithoutALineOrPastTheCourseTheCoursePlacesAreTakenInTurn) {
    StraightCourse c = sixPlaces();
    c.hasLine = false;
    LogCapture log;
    float p[3], heading;
    grid_place(c, 7, p, heading);  // place 8 on the course's place 2
    EXPECT_FLOAT_EQ(p[0], 2.0f);
    EXPECT_FLOAT_EQ(p[1], -4.0f);
    EXPECT_TRUE(log.contains("PC: grid: place 8 at the course's place 2 (no racing line for it)\n")) << log.text();

    // A 100 m course: a made place may lie at most 70 m behind the start.
    grid_forget();
    StraightCourse shortCourse = sixPlaces();
    shortCourse.courseLength = 100.0f;
    grid_place(shortCourse, 18, p, heading);  // -16 - 7 x 8 = -72: too far back
    EXPECT_FLOAT_EQ(p[1], -0.0f);             // place 18 mod 6 = 0
    EXPECT_TRUE(log.contains("PC: grid: place 19 at the course's place 1 (no racing line for it)\n")) << log.text();
    grid_place(shortCourse, 16, p, heading);  // -16 - 6 x 8 = -64: made
    EXPECT_FLOAT_EQ(p[1], -64.0f);
}

TEST_F(GridTest, HalfMetresAlongTheLineAreTakenFromTheNearestSample) {
    // Three places 4.5 m apart: rows 9 m apart; the fourth car goes a row behind the second
    // place, the fifth a row behind the third.
    StraightCourse c;
    c.addPlace(-1.0f, 0.0f);
    c.addPlace(1.0f, -4.5f);
    c.addPlace(-1.0f, -9.0f);
    float p[3], heading;
    grid_place(c, 3, p, heading);  // -4.5 - 9: the sample at -13, half a metre back from it
    EXPECT_FLOAT_EQ(p[1], -13.5f);
    EXPECT_FLOAT_EQ(p[0], 1.0f);
    grid_place(c, 4, p, heading);  // -9 - 9
    EXPECT_FLOAT_EQ(p[1], -18.0f);
    EXPECT_FLOAT_EQ(p[0], -1.0f);
}

TEST(RakeFix, SwitchIsOffOnlyForAValueBeginningWithZero) {
    const struct {
        const char* value;
        bool on;
    } cases[] = {{nullptr, true}, {"", true}, {"1", true}, {"off", true}, {"0", false}, {"00", false}, {"0x1", false}, {" 0", true}};
    for (const auto& k : cases) EXPECT_EQ(rake_fix_switch(k.value), k.on) << (k.value ? k.value : "(unset)");
}

TEST(RakeFix, RotationTakesTheRakeOutOfThePitch) {
    dynamics::CarDynamics car{};
    car.params.wheelbase = 2.5f;
    car.pitch = 0.05f;
    car.roll = 0.02f;
    car.yaw = 0.7f;
    float rows[3][3] = {};
    car.params.rideHeight[0] = car.params.rideHeight[1] = 0.12f;
    EXPECT_FALSE(rake_fix_rows(car, true, rows));  // no rake
    EXPECT_EQ(rake_angle(car), 0.0f);
    car.params.rideHeight[0] = 0.09f;
    car.params.rideHeight[1] = 0.13f;
    EXPECT_FALSE(rake_fix_rows(car, false, rows));  // switched off
    ASSERT_TRUE(rake_fix_rows(car, true, rows));
    const double rake = std::atan2(0.09 - 0.13, 2.5);
    EXPECT_NEAR(rake_angle(car), rake, 1e-4);
    // Roll, then pitch, then yaw: forward (first row) and up (third row) of the levelled body.
    const double p = 0.05 - rake, r = 0.02, y = 0.7;
    const double forward[3] = {std::cos(y) * std::sin(r) * std::sin(p) - std::sin(y) * std::cos(p),
                               std::sin(y) * std::sin(r) * std::sin(p) + std::cos(y) * std::cos(p), std::cos(r) * std::sin(p)};
    const double up[3] = {std::cos(y) * std::sin(r) * std::cos(p) + std::sin(y) * std::sin(p),
                          std::sin(y) * std::sin(r) * std::cos(p) - std::cos(y) * std::sin(p), std::cos(r) * std::cos(p)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(rows[0][k], forward[k], 2e-4) << k;
        EXPECT_NEAR(rows[2][k], up[k], 2e-4) << k;
    }
}

}  // namespace

// The chassis's entry point: with the switch unset the fix is on, so a raked car's rows are the
// levelled ones and a level car's are left alone.
TEST(RakeFix, AppliedWhenTheSwitchIsUnset) {
#ifdef _WIN32
    _putenv_s("KZ8PC_RAKE_FIX", "");
#else
    unsetenv("KZ8PC_RAKE_FIX");
#endif
    ASSERT_TRUE(rake_fix_on());
    dynamics::CarDynamics car{};
    car.params.wheelbase = 2.5f;
    car.params.rideHeight[0] = 0.10f;
    car.params.rideHeight[1] = 0.10f;
    car.pitch = 0.03f;
    float rows[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
    EXPECT_FALSE(rake_fix_apply(car, rows));
    EXPECT_EQ(rows[1][1], 7.0f) << "untouched";
    car.params.rideHeight[1] = 0.14f;
    ASSERT_TRUE(rake_fix_apply(car, rows));
    // Yaw and roll 0: the third row is (0, -sin p, cos p) with p the pitch less the rake.
    const double p = 0.03 - std::atan2(0.10 - 0.14, 2.5);
    EXPECT_NEAR(rows[2][0], 0.0, 2e-4);
    EXPECT_NEAR(rows[2][1], -std::sin(p), 2e-4);
    EXPECT_NEAR(rows[2][2], std::cos(p), 2e-4);
}
