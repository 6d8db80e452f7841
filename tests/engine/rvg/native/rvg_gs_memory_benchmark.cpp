// Decoding a 512 x 512 PSMT8 texture with its CLUT out of the local-memory model, against a
// plain palette lookup of the same indices stored one after another, measured in the same run:
// the ratio is the cost of the swizzled addressing. Bytes counted are the texture's (1 a texel).
#include <random>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"
#include "support/bench_ratio.h"

namespace {

constexpr uint32_t kSide = 512;

struct T8Texture {
    GsMemory memory;
    GsClut clut;
    std::vector<uint8_t> indices;
    uint32_t palette[256];

    T8Texture() : indices(kSide * kSide) {
        std::mt19937 random(3);
        for (auto& i : indices) i = uint8_t(random());
        gs_memory_init(&memory, 0, kGsBlocks);
        GsUploadRect rect{0, kSide / 64, GS_PSM_T8, 0, 0, kSide, kSide};
        gs_memory_upload_rect(&memory, rect, indices.data(), uint32_t(indices.size()));
        for (uint32_t e = 0; e < 256; ++e) {
            uint32_t j = e % 32;
            gs_memory_write_pixel(&memory, GS_PSM_CT32, 4096, 1, (j % 8) + (j / 16) * 8, (e / 32) * 2 + (j / 8) % 2,
                                  e * 0x01020304u);
            palette[e] = e * 0x01020304u;
        }
        GsTex0Wide tex0{};
        tex0.psm = GS_PSM_T8;
        tex0.cbp = 4096;
        gs_clut_load(&clut, memory, tex0, nullptr);
    }
};

void BM_DecodeT8FromGsMemory(benchmark::State& state) {
    T8Texture t;
    std::vector<uint32_t> out(kSide * kSide);
    const GsTexaWide texa{0, 0, 0x80};
    for (auto _ : state) {
        gs_memory_read_texels(t.memory, GS_PSM_T8, 0, kSide / 64, 0, 0, kSide, kSide, &t.clut, 0, texa, out.data(),
                              kSide);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_DecodeT8FromGsMemory);

void BM_PlainPaletteLookup(benchmark::State& state) {
    T8Texture t;
    std::vector<uint32_t> out(kSide * kSide);
    for (auto _ : state) {
        const uint8_t* in = t.indices.data();
        for (size_t i = 0; i < out.size(); ++i) out[i] = t.palette[in[i]];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PlainPaletteLookup);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"BM_DecodeT8FromGsMemory", "BM_PlainPaletteLookup", 0.5}});
}
