// The data logger's course maps of the demo courses, "logger/a" and "logger/b".
#pragma once

#include "demo_files.h"

namespace demo_disc {

void add_logger_maps(DemoFiles& files);

// The map file's picture size and placement, as the tests of its point read them.
constexpr int kLoggerMapWidth = 128, kLoggerMapHeight = 120;
struct LoggerMapPlacement {
    float originX, originZ, scale;
};
LoggerMapPlacement logger_map_placement();

}  // namespace demo_disc
