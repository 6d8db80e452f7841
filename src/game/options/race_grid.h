// Races of more cars than the course has start places: the car count the settings give a race,
// and grid places made along the racing line behind the course's own, a row per two cars, moved
// across the road when the grid's lateral place would stand off the road or in a wall.
#pragma once

#include <cstdint>

namespace course {
struct StartRecord;
}

// The car count for a race of n cars: raceCars (clamped to 6..32) for a race of 6, and with the
// override for races of 2 to 5; any other race keeps its own.
int grid_car_count_of(int n, int raceCars, bool override);

// A point of the racing line: physics frame, its forward direction (-sin heading, cos heading).
struct GridLinePoint {
    float x = 0.0f, y = 0.0f, height = 0.0f, heading = 0.0f;
};

// What the grid asks of the race's course; points in the physics frame (x, -z, height of the
// drawing frame).
class GridCourse {
public:
    virtual ~GridCourse() = default;
    virtual int placeCount() const = 0;
    // Start record i, null when it lies outside the course data.
    virtual const course::StartRecord* place(int i) const = 0;
    virtual float length() const = 0;
    // The racing line d whole metres along the course; false when the course has none.
    virtual bool lineSample(int d, GridLinePoint& out) const = 0;
    // The road's surface code under (x, y) asked from the height; false where there is no road.
    virtual bool roadSurface(float x, float y, float fromHeight, int& surface) const = 0;
    // Each wall segment (its ends and flags) of the square region.
    using WallVisitor = void (*)(const float a[2], const float b[2], unsigned flags, void* user);
    virtual void walls(float xMin, float yMin, float xMax, float yMax, WallVisitor visit, void* user) const = 0;
};

// The course's places along the racing line, kept until another course (place array or length)
// is analysed.
struct GridAnalysis {
    const course::StartRecord* places = nullptr;
    float length = 0.0f;
    int count = 0;
    bool analysed = false;
    float along[16] = {};
    float across[16] = {};
    float rowSpacing = 16.0f;
    int highestLogged = 0;
};

// Analyses the course when it is not the one analysed last; the program's analysis.
const GridAnalysis& grid_analyse(const GridCourse& course);
// Whether a car may stand t metres across the line from the base point (x, y) at height z on a
// line of heading h: road that is not off-road under its four probes, and no wall in its box.
bool grid_place_clear(const GridCourse& course, float x, float y, float t, float z, float h);
// The grid place of the car with grid index a: position (physics frame) and heading.
void grid_place(const GridCourse& course, int a, float position[3], float& heading);
// Forgets the analysis (tests).
void grid_forget();
