// The object runner's own cost per frame: 200 game objects whose tick and draw do nothing take
// turns as the active object (each asks for the next in its tick), one frame per vertical
// blank raised by this thread on a test clock. The same hand-over with a bare game thread
// that only waits for each field is measured too; the difference is the runner's work.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "game/app/pc_frame.h"
#include "game/flow/game_object.h"
#include "game/services/flow_services.h"
#include "kernel/kernel.h"
#include "kernel/kernel_testing.h"
#include "kernel/sched_internal.h"

namespace {

constexpr int kObjects = 200;
constexpr int kFields = 2000;

std::atomic<double> g_now{0};
double test_clock() { return g_now.load(); }

class EmptyObject : public GameObject {
public:
    void tick() override { setActiveObject(next); }
    void draw(FrameBuffer*) override {}
    GameObject* next = nullptr;
};

EmptyObject g_objects[kObjects];

struct Driver {
    vblank_timer timer;

    void begin() {
        sched_reset(10);
        vblank_reset();
        g_now = 0;
        clock_set_source(test_clock);
        frame_reset();
        objectRunnerReset();
        vblank_timer_begin(timer, 0);
        rvgRestartForTests();
        rvgInit(1, 0, 2, 1);
    }

    void field() {
        double t = timer.next_blank_start;
        g_now = t;
        vblank_timer_pass(timer, t);
        sched_wait_idle(10);
    }

    void end() {
        sched_reset(10);
        clock_set_source(nullptr);
    }
};

void startGameThread(sched_entry_fn entry) {
    int id = sched_create_thread(entry, 10, 65536);
    sched_start_thread(id, nullptr);
    sched_wait_idle(10);
}

double timeFields(Driver& driver) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFields; ++i) driver.field();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RunnerFrame200Objects(benchmark::State& state) {
    for (int i = 0; i < kObjects; ++i) g_objects[i].next = &g_objects[(i + 1) % kObjects];
    double seconds = 0;
    for (auto _ : state) {
        Driver driver;
        driver.begin();
        startGameThread([](void*) {
            setActiveObject(&g_objects[0]);
            releaseObjectRunner();
        });
        for (int i = 0; i < 8; ++i) driver.field();
        seconds += timeFields(driver);
        driver.end();
    }
    state.counters["us_per_frame"] = seconds / (double(state.iterations()) * kFields) * 1e6;
}
BENCHMARK(BM_RunnerFrame200Objects)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same field hand-over to a game thread that does nothing but wait for the next field.
void BM_BareFieldWait(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        Driver driver;
        driver.begin();
        startGameThread([](void*) {
            for (;;) rvgFieldWait(-1);
        });
        for (int i = 0; i < 8; ++i) driver.field();
        seconds += timeFields(driver);
        driver.end();
    }
    state.counters["us_per_frame"] = seconds / (double(state.iterations()) * kFields) * 1e6;
}
BENCHMARK(BM_BareFieldWait)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
