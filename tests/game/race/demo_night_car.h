// The demo disc's night car model, read by the race for every car of a test's or benchmark's
// race (its host's car-model reader): the file set once, then each read a copy in the game heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kernel/game_heap.h"

namespace demo_night_car {

inline std::vector<uint8_t>& model() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

inline uint8_t* read(const char*, uint32_t* size) {
    const std::vector<uint8_t>& bytes = model();
    auto* block = static_cast<uint8_t*>(gameHeapMemalign(64, bytes.size()));
    if (!block) return nullptr;
    std::memcpy(block, bytes.data(), bytes.size());
    *size = uint32_t(bytes.size());
    return block;
}

}  // namespace demo_night_car
