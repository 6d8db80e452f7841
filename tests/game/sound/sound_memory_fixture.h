// A data folder of our own over a reset sound processor and voice allocator, with no bank
// loaded, the sound memory windows empty and the load pointer at its race start.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "game/sound/ee_voices.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_banks.h"
#include "game/sound/sound_windows.h"
#include "loads_fixture.h"

// se.inf: base, count, then {name pointer, code} entries and the names.
inline std::string seInfText(const std::vector<std::pair<std::string, uint32_t>>& entries, uint32_t base = 0x2000) {
    std::vector<uint8_t> b(16 + 8 * entries.size(), 0);
    auto put = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    put(8, base);
    put(12, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        put(16 + 8 * i, base + uint32_t(b.size()));
        put(20 + 8 * i, entries[i].second);
        for (char c : entries[i].first) b.push_back(uint8_t(c));
        b.push_back(0);
    }
    return std::string(b.begin(), b.end());
}

class SoundMemoryTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        spu2::set_timed(false, nullptr);
        spu2::reset();
        kzqx_sound::eeVoices().setUp();
        forgetBanks();
        kzqx_sound::setThreadEffectVolume(1.0f);
    }
    void TearDown() override {
        forgetBanks();
        kzqx_sound::eeVoices().shutDown();
        LoadsTest::TearDown();
    }
    static void forgetBanks() {
        kzqx_sound::freeSoundEffectBanks();
        kzqx_sound::soundWindowsForget();
        kzqx_sound::soundBanksResetForRace();
    }
};
