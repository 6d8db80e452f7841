// Scenes of many voices shared by the sound processor's output test and its benchmark: both
// cores' voices playing a looped ADPCM sample with envelopes, with both reverbs running. The
// sample is made of integer waveforms only, so every build makes the same scene.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/sound/spu2.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace spu2_scenes {

// A triangle, a fast square and a slow square of 28 x 200 samples.
inline std::vector<int16_t> looped_pcm() {
    std::vector<int16_t> pcm(28 * 200);
    for (size_t i = 0; i < pcm.size(); ++i) {
        const int t = int(i % 126);
        const int triangle = (t < 63 ? t : 126 - t) * 300 - 9450;
        pcm[i] = int16_t(triangle + (i / 5 % 2 ? 3000 : -3000) + (i / 700 % 2 ? 1500 : -1500));
    }
    return pcm;
}

// The looped sample encoded and uploaded at 0x10000, looping from its 21st block.
inline void upload_looped_sample() {
    const std::vector<int16_t> pcm = looped_pcm();
    std::vector<uint8_t> data = adpcm_encode(pcm.data(), pcm.size());
    data[1 + 16 * 20] |= 4;           // loop start
    data[1 + data.size() - 16] |= 3;  // end and repeat
    spu2::upload(0x10000, data.data(), uint32_t(data.size()));
}

// Resets the processor and keys on per_core voices of each core (64: every voice, 24: the
// console's own count) with pitches 0x0C00 + 23 x voice, all routed to every sum.
inline void setup_voices(int per_core) {
    spu2::reset();
    upload_looped_sample();
    for (int c = 0; c < 2; ++c) {
        spu2::set_reverb(c, 0x100 | 5, 0x3000, 0x3000);
        spu2::set_effect_enable(c, true);
        spu2::write_core(c, 0, 0xFFF);
        for (int v = 0; v < spu2::kVoices; ++v) {
            spu2::write_voice(c, v, 0, 0x0400);
            spu2::write_voice(c, v, 1, 0x0300);
            spu2::write_voice(c, v, 2, uint16_t(0x0C00 + v * 23));
            spu2::write_voice(c, v, 3, 0x0A0F);  // attack, decay to sustain level 15
            spu2::write_voice(c, v, 4, 0x1FC0);  // holding sustain
            spu2::write_voice_address(c, v, 0x10000 + uint32_t(v % 16) * 16);
        }
        for (int kind = 5; kind <= 8; ++kind) spu2::write_core_mask(c, kind, ~0u, ~0u, ~0u, ~0u);
        const uint64_t keyed = per_core >= 64 ? ~uint64_t(0) : (uint64_t(1) << per_core) - 1;
        spu2::write_core_mask(c, 2, uint32_t(keyed), uint32_t(keyed >> 32), ~0u, ~0u);
    }
}

}  // namespace spu2_scenes
