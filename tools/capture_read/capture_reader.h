// Reads a frame capture's folder back: draws.csv, commands.csv, runs.csv and summary.txt. Every
// file must end in a whole line, start with its exact header and hold rows of the right number
// of fields; the row counts must be those the summary's totals line states. A folder that fails
// any check is refused with a log line and nothing of it is returned.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture_read {

struct Call {
    uint32_t order = 0, id = 0, thread = 0;
    std::string kind;
    int32_t run = -1, part = -1;
    uint32_t parts = 0, instances = 0, count = 0;
    std::string program, prim;
    uint32_t target = 0, target_w = 0, target_h = 0;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double gpu_us = -1;
    uint64_t ps_inv = 0;
    std::string note;
};

struct Command {
    uint32_t index = 0;
    std::string kind;
    int32_t run = -1;
    uint32_t ns = 0;
};

struct Capture {
    uint64_t frame = 0;
    std::vector<Call> calls;
    std::vector<Command> commands;
    uint32_t runs = 0;
    uint32_t draws = 0, parts = 0;  // the summary's totals
    std::string gpu_line;
};

// The folder's capture, or false (with a log line naming the file and the fault).
bool read(const std::string& folder, Capture* out);

// The report the tool prints: the frame, its calls in the D3D thread's order, counts by kind.
std::string describe(const Capture& capture);

}  // namespace capture_read
