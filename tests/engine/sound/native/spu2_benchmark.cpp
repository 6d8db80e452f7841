// Rendering speed of the sound processor: one second of 48 kHz stereo with the voices of both
// cores playing a looped ADPCM sample with an envelope, and both reverbs running. After the runs
// each case's speed is printed as times real time (the reference: the second of sound it
// renders), with the goal beside it, and the machine's load average before and after the runs (on
// a shared machine the figures follow the load).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "engine/sound/native/spu2_scenes.h"
#include "engine/sound/spu2.h"
#include "engine/sound/spu2_state.h"
#include "engine/sound/spu2_voice.h"
#include "support/bench_ratio.h"

namespace {

using spu2_scenes::setup_voices;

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

// The machine's load average (1, 5 and 15 minutes).
void print_load(const char* when) {
    double loads[3] = {};
    if (getloadavg(loads, 3) == 3) std::printf("load average %s: %.2f %.2f %.2f\n", when, loads[0], loads[1], loads[2]);
}

}  // namespace

int main(int argc, char** argv) {
    print_load("at the start");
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
    print_load("at the end");
    return 0;
}
