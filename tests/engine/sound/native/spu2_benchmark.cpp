// Rendering speed of the sound processor: one second of 48 kHz stereo with the voices of both
// cores playing a looped ADPCM sample with an envelope, and both reverbs running. After the runs
// each case's speed is printed as times real time (the reference: the second of sound it
// renders), with the goal beside it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "engine/sound/spu2_voice.h"
#include "support/bench_ratio.h"
#include "tools/adpcm/adpcm_encoder.h"

namespace {

void setup_voices(int per_core) {
    spu2::reset();
    std::vector<int16_t> pcm(28 * 200);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(9000 * std::sin(double(i) * 0.05) + 3000 * std::sin(double(i) * 0.31));
    std::vector<uint8_t> data = adpcm_encode(pcm.data(), pcm.size());
    data[1 + 16 * 20] |= 4;                      // loop start
    data[1 + data.size() - 16] |= 3;             // end and repeat
    spu2::upload(0x10000, data.data(), uint32_t(data.size()));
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
        spu2::write_core_mask(c, 5, ~0u, ~0u, ~0u, ~0u);
        spu2::write_core_mask(c, 6, ~0u, ~0u, ~0u, ~0u);
        spu2::write_core_mask(c, 7, ~0u, ~0u, ~0u, ~0u);
        spu2::write_core_mask(c, 8, ~0u, ~0u, ~0u, ~0u);
        uint64_t keyed = per_core >= 64 ? ~uint64_t(0) : (uint64_t(1) << per_core) - 1;
        spu2::write_core_mask(c, 2, uint32_t(keyed), uint32_t(keyed >> 32), ~0u, ~0u);
    }
}

// One second in blocks of 256 frames, as the audio output asks for them; the argument is the
// voices playing per core (64: every voice, 24: the console's own count).
void BM_RenderOneSecond(benchmark::State& st) {
    setup_voices(int(st.range(0)));
    std::vector<float> out(2 * 256);
    for (auto _ : st) {
        for (int block = 0; block < 48000 / 256 + 1; ++block) {
            std::lock_guard lock(spu2::get_state().lock);
            spu2::mix(out.data(), block < 48000 / 256 ? 256 : 48000 % 256);
        }
        benchmark::DoNotOptimize(out.data());
    }
    int sounding = 0;
    for (int c = 0; c < 2; ++c) {
        for (int v = 0; v < spu2::kVoices; ++v) sounding += spu2::voice_sounding(c, v);
    }
    st.counters["voices"] = sounding;
    st.counters["x_realtime"] = benchmark::Counter(double(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderOneSecond)->Arg(64)->Arg(24)->Unit(benchmark::kMillisecond);

// The same without AVX2, as on a processor that has only the builds' SSE2 baseline.
void BM_RenderOneSecondBaseline(benchmark::State& st) {
    spu2::allow_wide_vectors_for_test(false);
    BM_RenderOneSecond(st);
    spu2::allow_wide_vectors_for_test(true);
}
BENCHMARK(BM_RenderOneSecondBaseline)->Arg(64)->Arg(24)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args = bench_ratio::with_default_runs(argc, argv);
    int count = int(args.size() - 1);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    bench_ratio::Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const struct {
        const char* path;
        double goal;
    } cases[] = {{"BM_RenderOneSecond/64", 150}, {"BM_RenderOneSecondBaseline/64", 110},
                 {"BM_RenderOneSecond/24", 0},   {"BM_RenderOneSecondBaseline/24", 0}};
    std::printf("\n%-44s %12s %15s %6s\n", "path (voices per core)", "x real time", "middle half", "goal");
    for (const auto& c : cases) {
        const bench_ratio::Reporter::Measured* found = reporter.find(c.path);
        if (!found || bench_ratio::quantile(found->times, 0) <= 0) continue;
        // Seconds of sound an iteration: the median and the middle half of the runs.
        const std::vector<double>& t = found->times;
        std::printf("%-44s %12.1f %7.1f..%-6.1f", c.path, 1.0 / bench_ratio::quantile(t, 0.5), 1.0 / bench_ratio::quantile(t, 0.75),
                    1.0 / bench_ratio::quantile(t, 0.25));
        if (c.goal > 0) std::printf(" %6.0f", c.goal);
        std::printf("\n");
    }
    return 0;
}
