// Shared fixture of the sound processor tests: a freshly reset processor and small builders
// of ADPCM blocks and voices.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "tools/adpcm/adpcm_encoder.h"

class Spu2Test : public testing::Test {
public:
    void SetUp() override {
        spu2::reset();
        std::lock_guard lock(spu2::get_state().lock);
        regs = spu2::registers();
        ASSERT_NE(regs, nullptr);
    }

    spu2::voice_state& voice(int core, int v) { return regs->cores[core].voices[v]; }
    spu2::core_state& core(int c) { return regs->cores[c]; }

    // A block whose 28 nibbles all hold n (-8..7).
    static std::vector<uint8_t> block(int filter, int shift, uint8_t flags, int n) {
        std::vector<uint8_t> b(16, uint8_t((n & 15) | (n & 15) << 4));
        b[0] = uint8_t(filter << 4 | shift);
        b[1] = flags;
        return b;
    }

    // Uploads blocks of filter 0, shift 12 (so block k decodes to the constant values[k]) with
    // the given flags at a byte address.
    static void upload_constant_blocks(uint32_t address, const std::vector<int>& values,
                                       const std::vector<uint8_t>& flags) {
        for (size_t k = 0; k < values.size(); ++k) {
            auto b = block(0, 12, flags[k], values[k]);
            spu2::upload(address + uint32_t(k) * 16, b.data(), 16);
        }
    }

    // Puts a voice into a steady sustain at full level that holds (linear increase, slowest rate).
    void hold_full(int c, int v) {
        voice(c, v).env_phase = spu2::kEnvSustain;
        voice(c, v).env_level = 0x7FFF;
        voice(c, v).adsr2 = 0x1F00;
    }

    void key_on(int c, int v, uint32_t byte_address, uint16_t pitch = 0x1000) {
        spu2::write_voice_address(c, v, byte_address);
        spu2::write_voice(c, v, 2, pitch);
        uint64_t bit = uint64_t(1) << v;
        spu2::write_core_mask(c, 2, uint32_t(bit), uint32_t(bit >> 32), ~0u, ~0u);
    }

    spu2::core_registers* regs = nullptr;
};
