// The game's memory of a font fuzz target: a guard in front (reference 0 is null), a packet
// buffer, then the file's block alone, so that the sanitizer sees any access past it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"

struct FontFuzzMemory {
    static constexpr size_t kFront = 64, kPacket = 16 * 1024;
    std::vector<uint8_t> memory;
    uint8_t* packet;
    uint8_t* file;

    FontFuzzMemory(const uint8_t* data, size_t size) : memory(kFront + kPacket + size) {
        packet = memory.data() + kFront;
        file = packet + kPacket;
        std::memcpy(file, data, size);
        rvg_game_memory_set(memory.data(), memory.size());
    }
    ~FontFuzzMemory() { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }

    // Relocates the file as the game does; a refusal must leave it unchanged.
    template <class Relocate> bool relocated(Relocate relocate) {
        const size_t size = memory.size() - kFront - kPacket;
        std::vector<uint8_t> before(file, file + size);
        const char* why = nullptr;
        if (relocate(file, uint32_t(size), &why)) return true;
        if (!std::equal(before.begin(), before.end(), file)) std::abort();
        return false;
    }
};
