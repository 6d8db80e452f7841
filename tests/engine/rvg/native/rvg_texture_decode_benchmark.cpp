// Decoding a 256 x 256 PSMT8 texture at a draw that missed every cache: from an image upload read
// whole (its own bytes) and from VRAM composed of four uploads, against a plain palette lookup of
// the same indexes stored one after another, measured in the same run. Bytes counted are the
// texture's (1 a texel). Also the cost of a repeated CLUT load (served by its load slot).
#include <random>
#include <vector>

#include "engine/rvg/textures/rvg_clut.h"
#include "engine/rvg/textures/rvg_texture_decode.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram.h"
#include "engine/rvg/textures/rvg_vram_images.h"
#include "support/bench_ratio.h"

namespace {

// At 256 bytes a block, the indexes fill 256 blocks from 0x400 to 0x4FF, so the palette at 0x3000
// does not overlap them.
constexpr uint32_t kSide = 256, kTbp = 0x400, kCbp = 0x3000;

// The constructor resets the global VRAM and texture state and then fills it, so building a second
// scene invalidates the first.
struct DecodeScene {
    std::vector<uint8_t> indexes;
    uint32_t palette[256];
    TextureDraw draw;
    GsTex0Wide clutTex0;

    explicit DecodeScene(bool quarters) : indexes(kSide * kSide) {
        rvg_vram_reset();
        rvg_textures_reset();
        // The fixed seed gives every scene the same indexes, so the decodes and the reference work
        // on equal data.
        std::mt19937 random(5);
        for (auto& i : indexes) i = uint8_t(random());
        if (!quarters) {
            rvg_vram_image_upload(kTbp, kSide / 64, GS_PSM_T8, 0, 0, kSide, kSide, indexes.data(),
                                  uint32_t(indexes.size()));
        } else {
            // Quarter q sits at column q % 2 and row q / 2: q = 1 goes to (128, 0), q = 2 to (0,
            // 128). Its rows are packed to 128 bytes before the upload.
            for (uint32_t q = 0; q < 4; ++q) {
                uint32_t qx = q % 2 * kSide / 2, qy = q / 2 * kSide / 2;
                std::vector<uint8_t> part;
                for (uint32_t y = 0; y < kSide / 2; ++y) {
                    for (uint32_t x = 0; x < kSide / 2; ++x) part.push_back(indexes[(qy + y) * kSide + qx + x]);
                }
                rvg_vram_image_upload(kTbp, kSide / 64, GS_PSM_T8, qx, qy, kSide / 2, kSide / 2, part.data(),
                                      uint32_t(part.size()));
            }
        }
        std::vector<uint32_t> clut(256);
        // The product wraps modulo 2^32 from entry 255 on, yet the 256 colours stay distinct.
        for (uint32_t e = 0; e < 256; ++e) clut[e] = palette[e] = e * 0x01020304u;
        rvg_vram_image_upload(kCbp, 1, GS_PSM_CT32, 0, 0, 16, 16, clut.data(), 1024);
        // TW and TH are powers of two, 8 giving 256 texels. The palette has to be in VRAM before
        // the load below reads it.
        clutTex0 = GsTex0Wide{kTbp, kSide / 64, GS_PSM_T8, 8, 8, 1, 0, kCbp, GS_PSM_CT32, 0, 0, 1};
        load_clut();
        draw.tex0 = clutTex0;
        draw.clamp = GsClampWide{};
        draw.texa = GsTexaWide{0, 0, 0x80};
        draw.clutKey = rvg_clut_key(256, false, 0, 0, 0);
    }
    void load_clut() const {
        uint32_t lo, hi;
        gs_tex0_encode(clutTex0, &lo, &hi);
        rvg_clut_load(lo, hi);
    }
    VramOwner* owner() const { return rvg_vram_owner_find(rvg_vram().ownerIds[RVG_HALF_RGB][kTbp]); }
};

// The owner is found once, outside the timing. The work is new in each pass, so preparation is
// timed too, while the texel vector keeps its storage between passes.
void decode_bench(benchmark::State& state, bool quarters) {
    DecodeScene scene(quarters);
    VramOwner* o = scene.owner();
    std::vector<uint32_t> texels;
    for (auto _ : state) {
        TextureDecodeWork work;
        rvg_texture_decode_prepare(scene.draw, o, false, 0, &work);
        rvg_texture_decode_texels(scene.draw, o, &work, &texels);
        benchmark::DoNotOptimize(texels.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_DecodeUploadReadWhole(benchmark::State& state) { decode_bench(state, false); }
BENCHMARK(BM_DecodeUploadReadWhole);

void BM_DecodeComposedOfFourUploads(benchmark::State& state) { decode_bench(state, true); }
BENCHMARK(BM_DecodeComposedOfFourUploads);

// The scene only supplies indexes and palette here; the output is allocated before timing starts.
void BM_PlainPaletteLookupReference(benchmark::State& state) {
    DecodeScene scene(false);
    std::vector<uint32_t> out(kSide * kSide);
    for (auto _ : state) {
        const uint8_t* in = scene.indexes.data();
        for (size_t i = 0; i < out.size(); ++i) out[i] = scene.palette[in[i]];
        benchmark::DoNotOptimize(out.data());
        // Makes the stores count as observed, so the compiler cannot drop them.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_PlainPaletteLookupReference);

// The constructor has already loaded this palette, so even the first timed load is a repeat.
// Encoding TEX0 is part of the time.
void BM_RepeatedClutLoad(benchmark::State& state) {
    DecodeScene scene(false);
    for (auto _ : state) scene.load_clut();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_RepeatedClutLoad);

}  // namespace

int main(int argc, char** argv) {
    // Each pair names a benchmark and then its reference, spelled as registered; the CLUT load is
    // in no pair.
    return bench_ratio::main(argc, argv,
                             {{"BM_DecodeUploadReadWhole", "BM_PlainPaletteLookupReference", 0.5},
                              {"BM_DecodeComposedOfFourUploads", "BM_PlainPaletteLookupReference", 0.5}});
}
