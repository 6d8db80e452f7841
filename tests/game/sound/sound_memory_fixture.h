// A data folder of our own over a reset sound processor and voice allocator, with no bank
// loaded, the sound memory windows empty and the load pointer at its race start.
#pragma once

#include "engine/sound/native/spu2.h"
#include "engine/sound/native/spu2_state.h"
#include "game/sound/ee_voices.h"
#include "game/sound/effect_banks.h"
#include "game/sound/sound_banks.h"
#include "game/sound/sound_windows.h"
#include "loads_fixture.h"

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
