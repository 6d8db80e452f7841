/*
 * Checks a course map file held in memory, relocates its texture set in place and projects course
 * points on to the picture. The reader fills a local record and copies it out last, so a refused
 * file leaves the caller's record as it was.
 */
#include "game/hud/logger/logger_course_map.h"

#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/gl/gl_tex1.h"

namespace {

// Built byte by byte, so the offset needs no alignment. Nothing is bounds-checked here: the header
// size test has to come first.
uint32_t word(const uint8_t* p, uint32_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
}

float real(const uint8_t* p, uint32_t at) {
    const uint32_t w = word(p, at);
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

bool refuse(const char* path, const char* why) {
    gamePrintf("logger: course map %s refused (%s)\n", path, why);
    return false;
}

}  // namespace

bool loggerCourseMapRead(uint8_t* file, uint32_t bytes, const char* path, LoggerCourseMap* out) {
    if (!file || bytes < kLoggerMapHeaderBytes) return refuse(path, "shorter than its header");
    LoggerCourseMap m;
    m.width = word(file, kLoggerMapWidth);
    m.height = word(file, kLoggerMapHeight);
    if (m.width == 0 || m.height == 0 || m.width > kLoggerMapMaxSide || m.height > kLoggerMapMaxSide)
        return refuse(path, "a picture size out of range");
    m.originX = real(file, kLoggerMapOriginX);
    m.originY = real(file, kLoggerMapOriginY);
    m.scale = real(file, kLoggerMapScale);
    m.rotation = real(file, kLoggerMapRotation);
    if (!std::isfinite(m.originX) || !std::isfinite(m.originY) || !std::isfinite(m.scale) || !std::isfinite(m.rotation))
        return refuse(path, "a placement that is not a number");
    // The set's stored address counts from the stored base (the file's address when it was made).
    const uint32_t at = word(file, kLoggerMapSet) - word(file, kLoggerMapBase);
    // A stored address of 0x1040 with base 0x1000 gives 64, the lowest offset accepted. An address
    // below the base wraps to a huge unsigned value and normally fails the upper bound.
    if (at < kLoggerMapHeaderBytes || at >= bytes || at % 16 != 0) return refuse(path, "its picture lies outside it");
    if (const char* why = texture_set_check(file + at, bytes - at)) return refuse(path, why);
    if (!texture_set_relocate(file + at, bytes - at)) return refuse(path, "its picture cannot be placed");
    m.set = file + at;
    *out = m;
    return true;
}

// The origin lands on the picture's centre. With a rotation of 90 degrees, origin 0, scale 2 and a
// 200 by 200 picture, the point (10, 0) turns to (0, 10) and lies at pixel (100, 120).
void loggerCourseMapPoint(const LoggerCourseMap& map, float x, float z, float* u, float* v) {
    const float r = map.rotation * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
    *u = (x * c - z * s - map.originX) * map.scale + float(map.width) / 2;
    *v = (x * s + z * c - map.originY) * map.scale + float(map.height) / 2;
}
