// The texture side's global state (owners, block tables, counters, set stamps) back to the start
// of a run for each test, with a game memory that texture sets can lie in.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_images.h"

class TexturesTest : public ::testing::Test {
protected:
    void SetUp() override {
        rvg_vram_reset();
        rvg_textures_reset();
        rvg_tex1_stamps_reset();
        memory_.assign(1u << 20, 0);
        rvg_game_memory_set(memory_.data(), memory_.size());
    }
    void TearDown() override { rvg_game_memory_set(nullptr, 0); }

    // Places bytes in the game's memory at a reference and gives their address there.
    uint8_t* place(uint32_t ref, const std::vector<uint8_t>& bytes) {
        std::memcpy(memory_.data() + ref, bytes.data(), bytes.size());
        return memory_.data() + ref;
    }
    uint8_t* at(uint32_t ref) { return memory_.data() + ref; }

    static uint32_t owner_at(uint32_t half, uint32_t block) { return rvg_vram().ownerIds[half][block & 0x3FFF]; }
    static uint64_t stamp_at(uint32_t half, uint32_t block) { return rvg_vram().blockStamps[half][block & 0x3FFF]; }

private:
    std::vector<uint8_t> memory_;
};
