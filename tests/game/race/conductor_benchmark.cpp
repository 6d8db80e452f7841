// One tick of the dynamics conductor with 32 cars on the synthetic 3000 m loop with its walls,
// every stage the race runs (every car driving at full throttle; only the player's input is the
// one the race records), against the 16.7 ms of a
// frame (counter frame_share) and per car (counter car_us); the argument is the number of physics
// workers beside the game thread. The reference, measured in the same run, is the same tick with
// the car stages left out: the collisions, laps, clock and order alone.
#include <benchmark/benchmark.h>

#include <xmmintrin.h>

#include <memory>
#include <vector>

#include "conductor_fixture.h"
#include "game/control/race_control_record.h"
#include "game/control/race_controls.h"
#include "game/race/conductor/physics_workers.h"

namespace {

constexpr double kFrameMicroseconds = 1001.0 / 60.0 * 1000.0;

// The accelerator held; in use (read and recorded as the player's) for car 0 only.
class HeldThrottle : public RaceEntryInput {
public:
    explicit HeldThrottle(bool player) : player(player) {}
    bool inUse() const override { return player; }
    void setVibration(bool) override {}
    void clearEnded() override {}
    AutomobileControlRecord::Manager& recordManager() override { return manager; }
    void read(RaceControls& out) override {
        out = RaceControls{};
        out.throttle = 1;
    }
    void recordInto(const RaceControls&) override {}
    void setActuators(const uint8_t[3]) override {}
    AutomobileControlRecord::Manager manager;
    bool player;
};

void conductorTick(benchmark::State& state, bool stages) {
    const unsigned saved = _mm_getcsr();
    _mm_setcsr((saved & ~0xE040u) | 0x6000u | 0x8000u | 0x0040u);  // the game threads' mode
    PhysicsPool workers(int(state.range(0)));
    physics_use_pool(&workers);
    RaceFixture f;
    f.addCars(32);
    std::vector<std::unique_ptr<HeldThrottle>> inputs;
    for (int i = 0; i < 32; ++i) {
        inputs.push_back(std::make_unique<HeldThrottle>(i == 0));
        f.cars[size_t(i)]->input = inputs.back().get();
    }
    auto conductor = std::make_unique<DynamicsConductorSinglePlayer>();
    if (!stages) conductor->setStageTable(dynamics::CarStageTable{});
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
    state.counters["car_us"] = benchmark::Counter(double(state.iterations()) * 32.0 * 1e-6,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    for (RaceEntryCar* car : f.cars) car->input = nullptr;
    physics_use_pool(nullptr);
    _mm_setcsr(saved);
}
void BM_ConductorTick32(benchmark::State& state) { conductorTick(state, true); }
void BM_ConductorTick32Reference(benchmark::State& state) { conductorTick(state, false); }
BENCHMARK(BM_ConductorTick32)->Arg(0)->Arg(3)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConductorTick32Reference)->Arg(0)->Arg(3)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
