// The course's eight racing lines: the computer drivers follow them, the conductor samples them
// for rolling starts and pit positions, and the pit lane gives the pit starts. The block is
// prepared once per loaded course (fixed point converted, road sections, distances, heights,
// slopes and banks found) and then only read.
#pragma once

#include <cstdint>

#include "game/dynamics/course_data.h"
#include "game/dynamics/course_road.h"

// The race's line state: the course and its racing-line block.
struct DriverLines {
    CourseBlock block;
    CourseRoadView road;
    uint32_t offset = 0;  // the racing-line block in the course block (0 = none)
    course::LinePoint* points[course::kLineCount] = {};
    int32_t counts[course::kLineCount] = {};
    bool linesUsable = false;  // lines 3 and 4 both exist
};

// A position on a line.
struct LinePosition {
    float x = 0, y = 0, height = 0;
};

namespace carAi {

void attachRacingLines(DriverLines& lines, const CourseBlock& block, const CourseRoadView& road);
void prepareRacingLines(DriverLines& lines);
// The course scale's part of preparing the lines: the converted points of a scaled course
// scaled with it (and lines 1 and 2 exchanged on a mirrored one) before their road sections
// are found. Null: lines at their own size.
using RacingLineScale = bool (*)(DriverLines& lines);
void setRacingLineScale(RacingLineScale scale);
int lineFallback(const DriverLines& lines, int line);
// 0 not found; 1 before the first point, 2 at or after the last (both the segment from the last
// point to the first); 3 between two points. first/second are the segment's point indices.
int findLineSection(const DriverLines& lines, int line, int hint, float distance, int& first, int& second);
// The index of the segment's first point, or -1, and the position there.
int lineSectionAt(const DriverLines& lines, int line, int hint, float distance, LinePosition& at);
int leftLine(const DriverLines& lines, int current, int hint, float distance);
int rightLine(const DriverLines& lines, int current, int hint, float distance);
// 1 and the position, road height, road section and heading at the distance on the line (or
// its fallback); 0 when there is none.
int lineSample(const DriverLines& lines, int line, float distance, bool wrap, LinePosition& at, int32_t& section,
               float& heading);
float cornerEntryBefore(const DriverLines& lines, float distance, float radiusLimit);
bool pitLaneWindow(const DriverLines& lines, float distance, int margin);
// Line 4's point distance by index (from the end when negative); 0 outside.
float pitLaneDistance(const DriverLines& lines, int index);

}  // namespace carAi

// A pit start on line 4: position, rotation (slope, bank, heading) and road section of car i.
// False when line 4 has fewer than 7 points.
bool courseStartPosition(const DriverLines& lines, int car, float position[3], float rotation[3], int32_t& section);
