// The data logger's course map: one file a course, loaded whole and used in place. Its header
// places the course on the map picture (rotation, origin and scale) and points at the Tex1 set
// that holds the picture, one CLUT variation a sector (n + 1 shows sector n).
#pragma once

#include <cstdint>

struct LoggerCourseMap {
    uint32_t width = 0, height = 0;  // the map picture's size in pixels
    float originX = 0, originY = 0;  // subtracted after the rotation
    float scale = 0;                 // map pixels a metre
    float rotation = 0;              // degrees
    void* set = nullptr;             // the relocated Tex1 set inside the file's buffer
};

// The header's fields (offsets from the file's start).
constexpr uint32_t kLoggerMapBase = 4, kLoggerMapWidth = 16, kLoggerMapHeight = 20, kLoggerMapOriginX = 24,
                   kLoggerMapOriginY = 28, kLoggerMapScale = 32, kLoggerMapRotation = 36, kLoggerMapSet = 48,
                   kLoggerMapHeaderBytes = 52;
constexpr uint32_t kLoggerMapMaxSide = 2048;

// Reads a course map file of `bytes` bytes loaded into `file`: its header checked, its set's
// place taken from the stored address less the stored base, and the set relocated in place.
// False, with a log line naming the path, when the file is damaged (nothing is changed then).
bool loggerCourseMapRead(uint8_t* file, uint32_t bytes, const char* path, LoggerCourseMap* out);

// Where a point of the course (x, z in metres) lies on the map picture (pixels from its top left).
void loggerCourseMapPoint(const LoggerCourseMap& map, float x, float z, float* u, float* v);
