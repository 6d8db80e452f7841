// A recorded "prim" command read back: its PRIM value and its vertices.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"

inline uint32_t recordedPrim(const RvgCommand& c) {
    uint32_t v;
    std::memcpy(&v, c.payload, 4);
    return v;
}

inline std::vector<RvgPrimVertex> recordedVertices(const RvgCommand& c) {
    uint32_t n;
    std::memcpy(&n, c.payload + 8, 4);
    std::vector<RvgPrimVertex> out(n);
    std::memcpy(out.data(), c.payload + 12, sizeof(RvgPrimVertex) * size_t(n));
    return out;
}
