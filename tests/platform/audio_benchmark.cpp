// The whole sound chain in x real time on one core: timed register batches every sound tick,
// 48 voices (24 per core) with both reverbs, the post-processing and resampling to 44.1 kHz,
// against the bare voice mix of the same voices as the reference (the sample of the sound
// processor's scenes).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/native/spu2_scenes.h"
#include "engine/sound/spu2_state.h"
#include "pc/audio/audio_mix.h"

namespace {

double g_clock = 0.0;
double bench_clock() {
    return g_clock;
}

void setup() {
    spu2::set_timed(false, nullptr);
    spu2::reset();
    spu2_scenes::upload_looped_sample();
    for (int c = 0; c < 2; ++c) {
        spu2::set_reverb(c, 0x100 | 5, 0x3000, 0x3000);
        spu2::set_effect_enable(c, true);
    }
}

// The game's commit: all 48 register-image voices, keyed on at the first tick, then pitch and
// volume updates every tick.
spu2::RegisterImage tick_image(int tick) {
    spu2::RegisterImage image{};
    for (int c = 0; c < 2; ++c) {
        image.cores[c] = spu2::CoreRecord{};
        image.cores[c].mmix = 0xFFF;
        image.cores[c].effect_volume_left = image.cores[c].effect_volume_right = 0x3000;
        image.cores[c].effect_enable = 1;
    }
    for (int v = 0; v < 48; ++v) {
        uint16_t flags = spu2::kRecordVmixL | spu2::kRecordVmixR | spu2::kRecordVmixEL | spu2::kRecordVmixER |
                         spu2::kRecordWritePitch | spu2::kRecordWriteVolume;
        if (tick == 0) flags |= spu2::kRecordKeyOn | spu2::kRecordWriteAddress;
        image.voices[v] = spu2::VoiceRecord{flags, uint16_t(0x0C00 + v * 23 + tick % 7), 0x0400, 0x0300,
                                            uint32_t(0x10000 + (v % 16) * 16), 0x0A0F, 0x1FC0};
    }
    return image;
}

// One second at 44.1 kHz in device blocks of 441 frames (10 ms), a batch every 800 frames of
// 48 kHz time.
void BM_WholeChainOneSecond(benchmark::State& st) {
    setup();
    g_clock = 0.0;
    spu2::set_timed(true, bench_clock);
    audio_resampler_reset(44100);
    std::vector<float> out(2 * 441);
    int tick = 0;
    for (auto _ : st) {
        for (int block = 0; block < 100; ++block) {
            while (tick * (1001.0 / 60000.0) <= g_clock) {
                const spu2::RegisterImage image = tick_image(tick);
                spu2::queue_batch(&image, nullptr, 0, tick * (1001.0 / 60000.0));
                ++tick;
            }
            audio_resample(out.data(), 441, g_clock);
            g_clock += 441 / 44100.0;
        }
        benchmark::DoNotOptimize(out.data());
    }
    spu2::set_timed(false, nullptr);
    int sounding = 0;
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < 24; ++v) sounding += spu2::voice_sounding(c, v);
    }
    st.counters["voices"] = sounding;
    st.counters["x_realtime"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeChainOneSecond)->Unit(benchmark::kMillisecond);

// The reference: the same 48 voices mixed for one second with no queue, post-processing or
// resampling.
void BM_VoiceMixOneSecond(benchmark::State& st) {
    setup();
    const spu2::RegisterImage image = tick_image(0);
    {
        std::lock_guard lock(spu2::get_state().lock);
        spu2::apply_now(&image, nullptr);
    }
    std::vector<float> out(2 * 480);
    for (auto _ : st) {
        for (int block = 0; block < 100; ++block) {
            std::lock_guard lock(spu2::get_state().lock);
            spu2::mix(out.data(), 480);
        }
        benchmark::DoNotOptimize(out.data());
    }
    st.counters["x_realtime"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VoiceMixOneSecond)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
