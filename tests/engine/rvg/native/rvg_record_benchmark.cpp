// Recording a frame of 20,000 small commands, handing it to the executor and executing it. The
// executor's device calls go nowhere here (the host build has no device); the reference is a
// copy of the frame's bytes, measured in the same run.
#include <cstring>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "support/bench_ratio.h"

namespace {

constexpr int kCommands = 20000;

// A typical 2-D draw: a register write, then a two-vertex sprite.
void record_sprites() {
    static RvgPrimVertex sprite[2] = {};
    sprite[1].kick = 1;
    for (int i = 0; i < kCommands / 2; ++i) {
        rvg_record_ad(0x42, uint32_t(i), 0x80);
        sprite[0].x = uint16_t(i);
        rvg_record_prim(6, sprite, 2, 0);
    }
}

// The same through the register path: the blend, then the sprite's two corners as XYZ2 kicks.
void record_register_sprites() {
    rvg_record_ad(0x00, 6 | 1 << 6, 0);
    for (int i = 0; i < (kCommands - 1) / 3; ++i) {
        rvg_record_ad(0x42, uint32_t(i & 1 ? 0x44 : 0x48), 0x80);
        rvg_record_ad(0x05, uint32_t(i & 0x3FF) << 4, 0);
        rvg_record_ad(0x05, uint32_t((i & 0x3FF) + 16) << 4 | 16u << 20, 0);
    }
}

uint64_t record_frame() {
    rvg_frame_begin();
    record_sprites();
    uint64_t bytes = rvg_current_list()->bytes.size();
    rvg_frame_end();
    return bytes;
}

// Recording and the kick, with the executor executing each frame on its thread.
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
BENCHMARK(RecordAndHandOff)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// Recording alone: frames ended and never kicked.
void RecordOnly(benchmark::State& state) {
    rvg_native_init();
    uint64_t bytes = 0;
    for (auto _ : state) bytes = record_frame();
    state.counters["bytes_per_command"] = double(bytes) / kCommands;
}
BENCHMARK(RecordOnly)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

CommandList recorded(void (*record)()) {
    rvg_native_init();
    rvg_executor_wait();
    CommandList list;
    rvg_recording_reset(&list);
    record();
    rvg_frame_begin();
    return list;
}

// One frame executed as the executor does: open, the walk, close.
void execute(benchmark::State& state, const CommandList& list) {
    for (auto _ : state) {
        rvg_frame_open();
        benchmark::DoNotOptimize(rvg_execute_list(list));
        rvg_frame_close();
    }
    state.counters["commands"] = double(list.count());
}

void ExecuteSprites(benchmark::State& state) { execute(state, recorded(record_sprites)); }
BENCHMARK(ExecuteSprites)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

void ExecuteRegisterSprites(benchmark::State& state) { execute(state, recorded(record_register_sprites)); }
BENCHMARK(ExecuteRegisterSprites)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

// The reference: copying the register-sprite frame's bytes once.
void ReferenceCopyFrameBytes(benchmark::State& state) {
    CommandList list = recorded(record_register_sprites);
    std::vector<uint8_t> copy(list.bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), list.bytes.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = double(copy.size());
}
BENCHMARK(ReferenceCopyFrameBytes)->MeasureProcessCPUTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"RecordAndHandOff", "ReferenceCopyFrameBytes"},
                              {"RecordOnly", "ReferenceCopyFrameBytes"},
                              {"ExecuteSprites", "ReferenceCopyFrameBytes"},
                              {"ExecuteRegisterSprites", "ReferenceCopyFrameBytes"}});
}
