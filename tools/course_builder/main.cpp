// kz8_make_course: writes a synthetic course file (a closed loop of two straights and two half
// circles, with its eight racing lines) for demo data and manual tests.
//   kz8_make_course OUT [STRAIGHT_M] [HALF_CIRCLE_M] [BASE_HEX]
#include <cstdio>
#include <cstdlib>

#include "course_builder.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kz8_make_course OUT [STRAIGHT_M] [HALF_CIRCLE_M] [BASE_HEX]\n");
        return 2;
    }
    float straight = argc > 2 ? float(std::atof(argv[2])) : 1000.0f;
    float half = argc > 3 ? float(std::atof(argv[3])) : 500.0f;
    if (!(straight >= 100.0f && half >= 100.0f && straight + half <= 20000.0f)) {
        std::fprintf(stderr, "kz8_make_course: lengths must be 100..20000 m\n");
        return 2;
    }
    coursebuild::Options options;
    if (argc > 4) options.base = uint32_t(std::strtoul(argv[4], nullptr, 16));
    coursebuild::Course course = coursebuild::loop(straight, half);
    coursebuild::addLoopLines(course, straight, half);
    auto bytes = coursebuild::build(course, options);
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "kz8_make_course: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %zu bytes, %.0f m\n", argv[1], bytes.size(), double(2 * (straight + half)));
    return 0;
}
