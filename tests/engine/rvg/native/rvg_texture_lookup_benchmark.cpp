// Texture lookups of a frame of 2,000 draws over 200 textures that are all in the caches (the
// steady state of a running game): 100 16-bit pictures found by TEX0, 100 palette textures of
// a texture set (found by the set, the CLUT key recomputed from its memo). The reference, measured
// in the same run, is what the cheapest cache conceivable would cost: one find in a hash map keyed
// by TEX0 for each draw.
#include <unordered_map>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_tex1_owners.h"
#include "engine/rvg/textures/rvg_texture_lookup.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_images.h"
#include "support/bench_ratio.h"
#include "tex1_builder/tex1_builder.h"

namespace {

constexpr uint32_t kTextures = 200, kDraws = 2000, kSetRef = 0x1000;
constexpr uint64_t kTexa = 0x80u | uint64_t(0x80) << 32;

uint64_t tex0_word(uint32_t tbp, uint32_t tbw, uint32_t psm, uint32_t cbp, uint32_t cld) {
    GsTex0Wide t{tbp, tbw, psm, 5, 5, 1, 0, cbp, GS_PSM_CT32, 0, 0, cld};
    uint32_t lo, hi;
    gs_tex0_encode(t, &lo, &hi);
    return uint64_t(lo) | uint64_t(hi) << 32;
}

struct LookupScene {
    std::vector<uint8_t> memory = std::vector<uint8_t>(1u << 20, 0);
    std::vector<uint64_t> draws;  // TEX0 of each draw, in frame order

    LookupScene() {
        rvg_vram_reset();
        rvg_textures_reset();
        rvg_tex1_stamps_reset();
        rvg_game_memory_set(memory.data(), memory.size());
        // 100 pictures of 32 x 32 16-bit texels, 8 blocks each, from block 0x400.
        std::vector<uint16_t> picture(32 * 32);
        for (uint32_t i = 0; i < kTextures / 2; ++i) {
            for (size_t k = 0; k < picture.size(); ++k) picture[k] = uint16_t(k * 3 + i * 17);
            rvg_vram_image_upload(0x400 + i * 8, 1, GS_PSM_CT16, 0, 0, 32, 32, picture.data(), 2048);
        }
        // A set of 100 PSMT8 pictures of 32 x 32 (4 blocks each) at its own base 0x2000, copied
        // at 0x1000, with one 256-colour CLUT.
        Tex1Build set;
        set.baseBlock = 0x2000;
        set.sizeBlocks = 512;
        set.textures.push_back({});
        for (uint32_t i = 0; i < kTextures / 2; ++i) {
            std::vector<uint8_t> indexes(32 * 32);
            for (size_t k = 0; k < indexes.size(); ++k) indexes[k] = uint8_t(k + i * 5);
            set.uploads.push_back({uint16_t(0x2000 + i * 4), 2, uint8_t(GS_PSM_T8), 32, 32, indexes});
        }
        std::vector<uint8_t> bytes = tex1_build(set, kSetRef);
        std::copy(bytes.begin(), bytes.end(), memory.begin() + kSetRef);
        rvg_tex1_upload_execute(memory.data() + kSetRef, 0x1000, nullptr);
        std::vector<uint32_t> clut(256);
        for (uint32_t e = 0; e < 256; ++e) clut[e] = e * 0x01020304u;
        rvg_vram_image_upload(0x3000, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
        uint64_t load = tex0_word(0x1000, 2, GS_PSM_T8, 0x3000, 1);
        rvg_clut_load(uint32_t(load), uint32_t(load >> 32));
        // Each texture drawn ten times in runs of two, as a frame's draws alternate textures.
        for (uint32_t d = 0; d < kDraws; ++d) {
            uint32_t i = (d / 2) % kTextures;
            draws.push_back(i % 2 == 0 ? tex0_word(0x400 + i / 2 * 8, 1, GS_PSM_CT16, 0, 0)
                                       : tex0_word(0x1000 + i / 2 * 4, 2, GS_PSM_T8, 0x3000, 0));
        }
        TextureLookupResult r;
        for (uint64_t tex0 : draws) rvg_texture_find(tex0, 0, 0, kTexa, 15, nullptr, &r);  // all decoded
    }
    ~LookupScene() { rvg_game_memory_set(nullptr, 0); }
};

void BM_FrameOfCachedLookups(benchmark::State& state) {
    LookupScene scene;
    RvgExecCounters counters{};
    rvg_exec_counters_install(&counters);
    TextureLookupResult r;
    uint32_t hits = 0;
    for (auto _ : state) {
        for (uint64_t tex0 : scene.draws) {
            rvg_texture_find(tex0, 0, 0, kTexa, 15, nullptr, &r);
            hits += r.frontCache;
        }
        benchmark::DoNotOptimize(hits);
    }
    rvg_exec_counters_install(nullptr);
    if (hits != uint64_t(state.iterations()) * kDraws) state.SkipWithError("a lookup missed the front caches");
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_FrameOfCachedLookups);

void BM_HashMapFindReference(benchmark::State& state) {
    LookupScene scene;
    std::unordered_map<uint64_t, TextureLookupResult> map;
    for (uint64_t tex0 : scene.draws) map[tex0] = TextureLookupResult{};
    TextureLookupResult r;
    for (auto _ : state) {
        for (uint64_t tex0 : scene.draws) {
            auto it = map.find(tex0);
            if (it != map.end()) r = it->second;
            benchmark::DoNotOptimize(r);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
BENCHMARK(BM_HashMapFindReference);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"BM_FrameOfCachedLookups", "BM_HashMapFindReference", 1.0 / 3}});
}
