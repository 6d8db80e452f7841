// One tick of the dynamics conductor with 32 cars on the synthetic 3000 m loop, the built stages
// and the stand-ins of the rest, against the 16.7 ms of a frame (counter frame_share); the
// argument is the number of physics workers beside the game thread.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include "conductor_fixture.h"
#include "game/race/physics_workers.h"

namespace {

constexpr double kFrameMicroseconds = 1001.0 / 60.0 * 1000.0;

void BM_ConductorTick32(benchmark::State& state) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
    PhysicsPool workers(int(state.range(0)));
    physics_use_pool(&workers);
    RaceFixture f;
    f.addCars(32);
    auto conductor = std::make_unique<DynamicsConductorSinglePlayer>();
    f.start(*conductor);
    int ticks = 0;
    for (auto _ : state) {
        f.organization.step();
        conductor->step(0);
        f.organization.afterStep();
        ++ticks;
        // A fresh start every simulated minute, so the cars stay on the course's first laps.
        if (ticks % 3600 == 0) {
            state.PauseTiming();
            f.start(*conductor);
            state.ResumeTiming();
        }
    }
    // The share of a frame one tick takes: the tick's time over the frame's.
    state.counters["frame_share"] = benchmark::Counter(double(state.iterations()) * kFrameMicroseconds * 1e-6,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    physics_use_pool(nullptr);
    _mm_setcsr(saved);
}
BENCHMARK(BM_ConductorTick32)->Arg(0)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
