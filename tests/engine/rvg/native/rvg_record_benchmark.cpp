// Recording a frame of 20,000 small commands and handing it to the executor.
#include <benchmark/benchmark.h>

#include "engine/rvg/native/rvg_frame.h"
#include "engine/rvg/native/rvg_record.h"
#include "engine/rvg/native/rvg_services.h"

namespace {

constexpr int kCommands = 20000;

// A typical 2-D draw: a register write, then a two-vertex sprite.
uint64_t record_frame() {
    static RvgPrimVertex sprite[2] = {};
    sprite[1].kick = 1;
    rvg_frame_begin();
    for (int i = 0; i < kCommands / 2; ++i) {
        rvg_record_ad(0x42, uint32_t(i), 0x80);
        sprite[0].x = uint16_t(i);
        rvg_record_prim(6, sprite, 2, 0);
    }
    uint64_t bytes = rvg_current_list()->bytes.size();
    rvg_frame_end();
    return bytes;
}

// Recording and the kick, with the executor walking each frame on its thread.
void RecordAndHandOff(benchmark::State& state) {
    rvg_native_init();
    uint64_t bytes = 0;
    for (auto _ : state) {
        bytes = record_frame();
        rvg_frame_kick();
    }
    rvg_executor_wait();
    state.counters["bytes_per_command"] = double(bytes) / kCommands;
}
BENCHMARK(RecordAndHandOff)->Unit(benchmark::kMicrosecond);

// Recording alone: frames ended and never kicked.
void RecordOnly(benchmark::State& state) {
    rvg_native_init();
    uint64_t bytes = 0;
    for (auto _ : state) bytes = record_frame();
    state.counters["bytes_per_command"] = double(bytes) / kCommands;
}
BENCHMARK(RecordOnly)->Unit(benchmark::kMicrosecond);

// The executor's walk of one such frame (no command handlers yet).
void WalkOnly(benchmark::State& state) {
    rvg_native_init();
    record_frame();
    rvg_frame_kick();
    rvg_executor_wait();
    CommandList list;
    rvg_frame_begin();
    rvg_recording_reset(&list);
    for (int i = 0; i < kCommands / 2; ++i) {
        rvg_record_ad(0x42, uint32_t(i), 0x80);
        RvgPrimVertex sprite[2] = {};
        rvg_record_prim(6, sprite, 2, 0);
    }
    rvg_frame_end();
    for (auto _ : state) benchmark::DoNotOptimize(rvg_execute_list(list));
}
BENCHMARK(WalkOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
