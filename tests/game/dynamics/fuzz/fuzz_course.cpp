// Fuzz target: a course file as a mod could ship it. Probing it must stay inside it; loading must
// refuse it or accept it; what is accepted must then answer road queries and prepare and sample its racing lines without
// reading outside the block.
#include <cstdint>
#include <cstring>
#include <memory>

#include "game/dynamics/course_data.h"
#include "game/dynamics/course_road.h"
#include "game/dynamics/racing_lines.h"
#include "game/options/course_probe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    // The boot's course list reads every course file's start places and lap length unloaded.
    int32_t startPlaces;
    float lapLength;
    course_file_probe(data, size, startPlaces, lapLength);
    // The course arena's units are 64-byte aligned.
    std::unique_ptr<uint64_t[]> storage(new uint64_t[size / 8 + 1]());
    std::memcpy(storage.get(), data, size);
    CourseBlock block{reinterpret_cast<uint8_t*>(storage.get()), uint32_t(size)};
    if (!courseRelocate(block, "fuzz")) return 0;
    // The start parameter records, read whole by the drivers' skill and the rolling start.
    uint32_t sum = 0;
    for (uint32_t n = 0; n <= course::kStartParamCount; ++n) {
        if (const uint8_t* record = courseStartParams(block, n)) {
            for (uint32_t k = 0; k < course::kStartParamSize; ++k) sum += record[k];
        }
    }
    volatile uint32_t read = sum;
    (void)read;
    CourseRoadView road = courseRoadView(block);
    const float points[][2] = {{0, 0}, {5, 1}, {-3, -2}, {40, -30}, {1e30f, 0}, {-1e30f, 1e30f}, {50, 50}};
    RoadContact wheels[4] = {};
    int32_t hint = -1;
    for (int i = 0; i < 7; ++i) {
        RoadSurfaceQuery q{};
        q.x = points[i][0];
        q.z = points[i][1];
        q.section = hint;
        roadFindSurface(road, q);
        hint = q.section;
        roadFindSection(road, q);
        wheels[i % 4].x = q.x;
        wheels[i % 4].z = q.z;
    }
    wheels[0].section = hint;
    roadWheelContacts(road, wheels);
    int walls = 0;
    roadWalkWalls(road, [](const course::WallPoint*, void* n) { ++*static_cast<int*>(n); }, &walls, -1, -50, -50, 50, 50);
    roadSectionValue(road, 1, 0);
    DriverLines lines;
    carAi::attachRacingLines(lines, block, road);
    LinePosition at;
    int32_t section;
    float heading;
    for (float d : {0.0f, 10.0f, 150.0f, -20.0f}) {
        carAi::lineSample(lines, 6, d, true, at, section, heading);
        carAi::lineSectionAt(lines, 4, 0, d, at);
        carAi::leftLine(lines, 6, 3, d);
        carAi::pitLaneWindow(lines, d, 1);
    }
    carAi::cornerEntryBefore(lines, 100.0f, 50.0f);
    float pos[3], rot[3];
    courseStartPosition(lines, 3, pos, rot, section);
    return 0;
}
