// A "tex1 upload" of a set of 100 palette pictures (32 x 32, 8-bit, 4 blocks each, with one
// 256-colour CLUT upload): the set parsed, its owner made and its blocks marked, as at a course's
// load, against the reference measured in the same run: a plain copy of the set's bytes (what
// moving its data into local memory costs at the least).
#include <cstring>
#include <vector>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "support/bench_ratio.h"
#include "tex1_builder/tex1_builder.h"

namespace {

constexpr uint32_t kPictures = 100, kSetRef = 0x1000;

std::vector<uint8_t> set_bytes() {
    Tex1Build set;
    set.baseBlock = 0x2000;
    set.sizeBlocks = 512;
    set.textures.push_back({});
    for (uint32_t i = 0; i < kPictures; ++i) {
        std::vector<uint8_t> indexes(32 * 32);
        for (size_t k = 0; k < indexes.size(); ++k) indexes[k] = uint8_t(k * 7 + i * 5);
        set.uploads.push_back({uint16_t(0x2000 + i * 4), 2, uint8_t(GS_PSM_T8), 32, 32, indexes});
    }
    std::vector<uint8_t> clut(1024);
    for (size_t k = 0; k < clut.size(); ++k) clut[k] = uint8_t(k * 3);
    set.uploads.push_back({uint16_t(0x2000 + kPictures * 4), 1, uint8_t(GS_PSM_CT32), 16, 16, clut});
    return tex1_build(set, kSetRef);
}

void BM_Tex1Upload(benchmark::State& state) {
    std::vector<uint8_t> memory(1u << 20, 0);
    std::vector<uint8_t> set = set_bytes();
    std::copy(set.begin(), set.end(), memory.begin() + kSetRef);
    rvg_game_memory_set(memory.data(), memory.size());
    for (auto _ : state) {
        state.PauseTiming();
        rvg_vram_reset();
        rvg_textures_reset();
        rvg_tex1_stamps_reset();
        state.ResumeTiming();
        rvg_tex1_upload_execute(memory.data() + kSetRef, 0x1000, nullptr);
        benchmark::ClobberMemory();
    }
    if (rvg_vram().ownerIds[RVG_HALF_RGB][0x1000] == 0) state.SkipWithError("the set owns no block");
    rvg_game_memory_set(nullptr, 0);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}
BENCHMARK(BM_Tex1Upload);

void BM_PlainCopyOfTheSetReference(benchmark::State& state) {
    std::vector<uint8_t> set = set_bytes();
    std::vector<uint8_t> local(set.size());
    for (auto _ : state) {
        std::memcpy(local.data(), set.data(), set.size());
        benchmark::DoNotOptimize(local.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(set.size()));
}
BENCHMARK(BM_PlainCopyOfTheSetReference);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv, {{"BM_Tex1Upload", "BM_PlainCopyOfTheSetReference"}});
}
