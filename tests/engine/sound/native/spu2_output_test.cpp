// The mixer's output on the benchmark's scenes and on a scene of uneven runs, as CRC-32s of every
// float sample and of the voices' final state. The values were recorded from the voice-by-voice
// mixer; any faster mixer must give the same bits on every path (AVX2 where the processor has
// it, SSE2 alone), since the output is meant not to change.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <random>
#include <vector>

#include "base/data/crc32.h"
#include "engine/sound/native/spu2_scenes.h"
#include "engine/sound/spu2_state.h"
#include "engine/sound/spu2_voice.h"

namespace {

struct Output {
    uint32_t samples = 0;  // CRC-32 of the float samples' bytes
    uint32_t voices = 0;   // of the end flags and each voice's envelope at the end
};

// Renders the pieces through spu2::mix; between pieces, after(piece) may change the registers.
template <class After>
Output render(const std::vector<int>& pieces, After after) {
    Output o;
    std::vector<float> out;
    for (size_t p = 0; p < pieces.size(); ++p) {
        out.assign(2 * size_t(pieces[p]), 0.0f);
        std::lock_guard lock(spu2::get_state().lock);
        spu2::mix(out.data(), pieces[p]);
        o.samples = gzip_crc32(o.samples, out.data(), out.size() * sizeof(float));
        after(int(p), *spu2::registers());
    }
    std::lock_guard lock(spu2::get_state().lock);
    const spu2::core_registers& r = *spu2::registers();
    for (const spu2::core_state& k : r.cores) {
        o.voices = gzip_crc32(o.voices, &k.endx, sizeof k.endx);
        for (const spu2::voice_state& v : k.voices) {
            const int32_t envelope[3] = {v.env_phase, v.env_level, v.env_counter};
            o.voices = gzip_crc32(o.voices, envelope, sizeof envelope);
        }
    }
    return o;
}

// A quarter of a second in the blocks the audio output asks for.
std::vector<int> audio_blocks() {
    std::vector<int> pieces(46, 256);
    pieces.push_back(12000 - 46 * 256);
    return pieces;
}

// The benchmark's scene turned uneven: every voice with its own pitch (some held still, some
// above the limit), envelope, volumes of both signs and routing; pitch modulation chains; a third
// of the voices on a sample that ends within a run; runs of every length, key-offs and key-ons
// between them.
void setup_uneven() {
    spu2_scenes::setup_voices(64);
    std::mt19937 rng(2026);
    const std::vector<int16_t> pcm = spu2_scenes::looped_pcm();
    std::vector<uint8_t> once = adpcm_encode(pcm.data() + 56, 28 * 9);
    once[1 + 16 * 8] |= 1;
    spu2::upload(0x40000, once.data(), uint32_t(once.size()));
    const uint16_t adsr[][2] = {{0x000F, 0x0000}, {0x0A0F, 0x1FC0}, {0x80F5, 0x5F85},
                                {0x1234, 0xC10A}, {0x7F7F, 0x7FFF}, {0x00A0, 0x4000}};
    for (int c = 0; c < 2; ++c) {
        spu2::set_reverb(c, 0x100 | (c ? 3 : 9), 0x2000, 0x5000);
        spu2::write_core(c, 3, c ? 0x8000 : 0x7FFF);
        spu2::write_core(c, 4, 0x6000);
        for (int v = 0; v < spu2::kVoices; ++v) {
            const uint32_t r = rng();
            spu2::write_voice(c, v, 0, uint16_t(r & 0x7FFF));
            spu2::write_voice(c, v, 1, uint16_t(r >> 16 & 0x7FFF));
            spu2::write_voice(c, v, 2, v % 13 == 5 ? 0 : v % 17 == 3 ? 0x5000 : uint16_t(rng() % 0x3800 + 0x100));
            const auto& a = adsr[rng() % 6];
            spu2::write_voice(c, v, 3, v % 8 == 7 ? 0x000F : a[0]);
            spu2::write_voice(c, v, 4, v % 8 == 7 ? 0x1FF4 : a[1]);  // a slow exponential release
            if (v % 3 == 2 && v % 8 != 7) spu2::write_voice_address(c, v, 0x40000);
        }
        spu2::write_core_mask(c, 0, 0x00F000F0, 0x0F000000, ~0u, ~0u);
        for (int kind = 5; kind <= 8; ++kind) spu2::write_core_mask(c, kind, uint32_t(rng()), uint32_t(rng()), ~0u, ~0u);
        spu2::write_core_mask(c, 2, ~0u, ~0u, ~0u, ~0u);
    }
}

const std::vector<int> kUnevenPieces = {1, 7, 8, 9, 255, 256, 257, 100, 3, 512, 31, 1000, 64, 2, 700};

void uneven_changes(int piece, spu2::core_registers& r) {
    for (int v = piece % 5; v < spu2::kVoices; v += 7) spu2::key_off(r, piece & 1, v);
    if (piece == 6 || piece == 11) {
        for (int v = 1; v < spu2::kVoices; v += 6) spu2::key_on(r, 1 - (piece & 1), v);
    }
}

TEST(Spu2Output, ScenesKeepTheirOutputOnEveryPath) {
    struct Case {
        const char* name;
        void (*setup)();
        bool uneven;
        bool clamping_off;  // as in timed mode
        Output expected;
    };
    const Case cases[] = {
        {"128 voices", [] { spu2_scenes::setup_voices(64); }, false, false, {0xEBB705F7u, 0x7F0A676Eu}},
        {"128 voices, clamping off", [] { spu2_scenes::setup_voices(64); }, false, true, {0x1029E24Au, 0x7F0A676Eu}},
        {"48 voices", [] { spu2_scenes::setup_voices(24); }, false, false, {0x9D11F2A8u, 0xFD3039F8u}},
        {"uneven", setup_uneven, true, false, {0xB7DA8914u, 0x09B66A9Cu}},
        {"uneven, clamping off", setup_uneven, true, true, {0x98810250u, 0x09B66A9Cu}},
    };
    for (bool wide : {true, false}) {
        spu2::allow_wide_vectors_for_test(wide);
        for (const Case& c : cases) {
            c.setup();
            {
                std::lock_guard lock(spu2::get_state().lock);
                spu2::registers()->clamping_off = c.clamping_off;
            }
            const Output o = c.uneven ? render(kUnevenPieces, uneven_changes)
                                      : render(audio_blocks(), [](int, spu2::core_registers&) {});
            EXPECT_EQ(o.samples, c.expected.samples) << c.name << (wide ? "" : ", SSE2 alone");
            EXPECT_EQ(o.voices, c.expected.voices) << c.name << (wide ? "" : ", SSE2 alone");
            if (c.uneven) {
                // Voices ended by their sample, by their envelope and by release, and voices still
                // in each phase.
                std::lock_guard lock(spu2::get_state().lock);
                int phases[5] = {};
                for (const spu2::core_state& k : spu2::registers()->cores) {
                    for (const spu2::voice_state& v : k.voices) ++phases[v.env_phase];
                    EXPECT_NE(k.endx, 0u);
                }
                for (int p = 0; p < 5; ++p) EXPECT_GT(phases[p], 0) << c.name << ", phase " << p;
            }
        }
    }
    spu2::allow_wide_vectors_for_test(true);
}

}  // namespace
