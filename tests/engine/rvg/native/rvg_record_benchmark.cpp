// Recording a frame of 20,000 small commands and handing it to the executor.
#include <benchmark/benchmark.h>

#include "engine/rvg/native/rvg_frame.h"
#include "engine/rvg/native/rvg_record.h"

namespace {

constexpr int kCommands = 20000;

void RecordAndHandOff(benchmark::State& state) {
    rvg_native_init();
    RvgPrimVertex sprite[2] = {};
    sprite[1].kick = 1;
    uint64_t bytes = 0;
    for (auto _ : state) {
        rvg_frame_begin();
        // A typical 2-D draw: a register write, then a two-vertex sprite.
        for (int i = 0; i < kCommands / 2; ++i) {
            rvg_record_ad(0x42, uint32_t(i), 0x80);
            sprite[0].x = uint16_t(i);
            rvg_record_prim(6, sprite, 2, 0);
        }
        bytes = rvg_current_list()->bytes.size();
        rvg_frame_end();
        rvg_frame_kick();
    }
    rvg_executor_wait();
    state.counters["bytes_per_command"] = double(bytes) / kCommands;
    state.counters["commands"] = kCommands;
}
BENCHMARK(RecordAndHandOff)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
