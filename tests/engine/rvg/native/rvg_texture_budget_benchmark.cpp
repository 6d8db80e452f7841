// A frame of 10,000 texture lookups of which 20 % miss, under a budget that forces eviction: 400
// textures drawn 20 times each every frame (8,000 lookups served by the caches) and 2,000 drawn
// once, every other frame another 2,000, which the upkeep at the end of each frame evicts (they
// are over the budget of the 400 and were not drawn in that frame), so that each comes back as a
// decode. The frame's upkeep runs an eviction every frame. The reference, measured in the same
// run, is the least such a frame could cost: 8,000 finds in a hash map keyed by TEX0, and 2,000
// plain decodes of the same 16 x 16 pictures into fresh buffers.
#include <unordered_map>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_images.h"
#include "support/bench_ratio.h"

namespace {

constexpr uint32_t kHot = 400, kHotDraws = 20, kCold = 2000, kFirstBlock = 0x400;
constexpr uint32_t kLookups = kHot * kHotDraws + kCold;
constexpr uint32_t kDecodedBytes = 16 * 16 * 4;
constexpr uint64_t kTexa = 0x80u | uint64_t(0x80) << 32;

uint64_t tex0_word(uint32_t tbp) {
    GsTex0Wide t{tbp, 1, GS_PSM_CT16, 4, 4, 1, 0, 0, GS_PSM_CT32, 0, 0, 0};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

// Texture i: a 16 x 16 16-bit picture in two blocks.
uint32_t block_of(uint32_t i) { return kFirstBlock + i * 2; }

struct BudgetScene {
    std::vector<uint16_t> pictures;  // 256 texels a texture
    std::vector<uint64_t> hot, cold[2];

    BudgetScene() {
        rvg_vram_reset();
        rvg_textures_reset();
        rvg_tex1_stamps_reset();
        const uint32_t count = kHot + 2 * kCold;
        pictures.resize(size_t(count) * 256);
        for (uint32_t i = 0; i < count; ++i) {
            uint16_t* p = &pictures[size_t(i) * 256];
            for (uint32_t k = 0; k < 256; ++k) p[k] = uint16_t(k * 7 + i * 131);
            rvg_vram_image_upload(block_of(i), 1, GS_PSM_CT16, 0, 0, 16, 16, p, 512);
        }
        // The hot textures in runs of two draws, as a frame's draws alternate.
        for (uint32_t d = 0; d < kHot * kHotDraws; ++d) hot.push_back(tex0_word(block_of((d / 2) % kHot)));
        for (uint32_t i = 0; i < kCold; ++i) {
            cold[0].push_back(tex0_word(block_of(kHot + i)));
            cold[1].push_back(tex0_word(block_of(kHot + kCold + i)));
        }
        RvgTextures& t = rvg_textures();
        t.limits.evictionPeriod = 1;
        t.limits.evictableAge = 0.0;
        t.limits.budgetBytes = kHot * kDecodedBytes;
    }
};

void BM_FrameOfLookupsWithEviction(benchmark::State& state) {
    BudgetScene scene;
    RvgExecCounters counters{};
    rvg_exec_counters_install(&counters);
    RvgTextures& t = rvg_textures();
    TextureLookupResult r;
    uint64_t frame = 0;
    uint32_t found = 0;
    auto run_frame = [&] {
        t.frameTime = double(frame) / 60.0;
        const std::vector<uint64_t>& cold = scene.cold[frame & 1];
        // The cold draws spread among the hot ones: one every four.
        for (uint32_t d = 0, c = 0; d < scene.hot.size(); ++d) {
            found += rvg_texture_find(scene.hot[d], 0, 0, kTexa, 15, nullptr, &r);
            if (d % 4 == 3) found += rvg_texture_find(cold[c++], 0, 0, kTexa, 15, nullptr, &r);
        }
        rvg_textures_frame();
        ++frame;
    };
    run_frame();
    run_frame();  // both cold halves decoded once, the first evicted
    counters = RvgExecCounters{};
    found = 0;
    for (auto _ : state) run_frame();
    rvg_exec_counters_install(nullptr);
    const uint64_t frames = uint64_t(state.iterations());
    if (found != frames * kLookups) state.SkipWithError("a lookup found no texture");
    if (counters.counts[3] != frames * kCold) state.SkipWithError("the cold textures were not decoded again");
    state.counters["decodes/frame"] = double(counters.counts[3]) / double(frames);
    state.counters["textures"] = double(t.table.size());
    state.SetItemsProcessed(int64_t(frames) * kLookups);
    rvg_textures_reset();
}
BENCHMARK(BM_FrameOfLookupsWithEviction)->Unit(benchmark::kMicrosecond);

void BM_FindsAndPlainDecodesReference(benchmark::State& state) {
    BudgetScene scene;
    std::unordered_map<uint64_t, TextureLookupResult> map;
    for (uint64_t tex0 : scene.hot) map[tex0] = TextureLookupResult{};
    TextureLookupResult r;
    uint64_t frame = 0;
    for (auto _ : state) {
        const uint32_t first = kHot + uint32_t(frame & 1) * kCold;
        for (uint32_t d = 0, c = 0; d < scene.hot.size(); ++d) {
            auto it = map.find(scene.hot[d]);
            if (it != map.end()) r = it->second;
            benchmark::DoNotOptimize(r);
            if (d % 4 == 3) {
                std::vector<uint32_t> texels(256);
                gs_decode_linear(GS_PSM_CT16, reinterpret_cast<const uint8_t*>(&scene.pictures[size_t(first + c++) * 256]),
                                 512, 16, 16, nullptr, GsTexaWide{0x80, 0, 0x80}, texels.data(), 16);
                benchmark::DoNotOptimize(texels.data());
            }
        }
        ++frame;
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kLookups);
    rvg_textures_reset();
}
BENCHMARK(BM_FindsAndPlainDecodesReference)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv, {{"BM_FrameOfLookupsWithEviction", "BM_FindsAndPlainDecodesReference"}});
}
