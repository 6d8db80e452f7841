// A synthetic course loaded into an aligned block, and the game threads' arithmetic mode.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "course_builder/course_builder.h"
#include "game_fp_mode.h"
#include "game/dynamics/course_data.h"

// The file's bytes in a 64-byte aligned block, as the course arena gives them.
struct LoadedCourse {
    std::unique_ptr<uint64_t[]> storage;
    CourseBlock block;

    explicit LoadedCourse(const std::vector<uint8_t>& bytes) {
        size_t words = (bytes.size() + 7) / 8 + 8;
        storage.reset(new uint64_t[words]());
        uint8_t* data = reinterpret_cast<uint8_t*>(storage.get());
        data += (64 - reinterpret_cast<uintptr_t>(data) % 64) % 64;
        std::memcpy(data, bytes.data(), bytes.size());
        block = CourseBlock{data, uint32_t(bytes.size())};
    }
    bool relocate() { return courseRelocate(block, "test.crs"); }
};

// The 3000 m loop's half circles' radius.
inline const double kPi = 3.14159265358979323846;
inline const double kR = 500.0 / kPi;

// The 3000 m loop: two 1000 m straights and two 500 m half circles, cross lines every 10 m,
// sections of 100 m.
inline coursebuild::Course loop3000() { return coursebuild::loop(1000.0f, 500.0f); }
