// Converting a 256 x 256 replacement picture with all its levels: BC1 (opaque), BC3 (with alpha)
// and plain 32-bit levels, against the half-level filter alone over the same levels as the
// reference, measured in the same run. Items counted are the level-0 pixels, so the rates read
// as picture megapixels a second.
#include <cmath>
#include <vector>

#include "engine/texrepl/rvg_texrepl_convert.h"
#include "support/bench_ratio.h"

namespace {

constexpr uint32_t kSide = 256;

RgbaImage picture(bool alpha) {
    RgbaImage im;
    im.width = im.height = kSide;
    for (uint32_t y = 0; y < kSide; ++y) {
        for (uint32_t x = 0; x < kSide; ++x) {
            im.pixels.push_back(uint8_t(127.5 + 127.5 * std::sin(x * 0.05 + y * 0.01)));
            im.pixels.push_back(uint8_t(127.5 + 127.5 * std::cos(y * 0.07)));
            im.pixels.push_back(uint8_t((x ^ y) & 0xFF));
            im.pixels.push_back(alpha ? uint8_t(x) : 255);
        }
    }
    return im;
}

void convert(benchmark::State& state, bool alpha, bool compress) {
    const RgbaImage im = picture(alpha);
    ReplacementTexture t;
    for (auto _ : state) {
        texrepl_convert(im, compress, &t);
        benchmark::DoNotOptimize(t.data.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

void BM_ConvertBc1(benchmark::State& state) { convert(state, false, true); }
void BM_ConvertBc3(benchmark::State& state) { convert(state, true, true); }
void BM_ConvertPlain(benchmark::State& state) { convert(state, true, false); }

void BM_HalfLevelsReference(benchmark::State& state) {
    const RgbaImage im = picture(false);
    for (auto _ : state) {
        RgbaImage level = texrepl_half_level(im);
        while (level.width > 1 || level.height > 1) level = texrepl_half_level(level);
        benchmark::DoNotOptimize(level.pixels.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSide * kSide);
}

BENCHMARK(BM_ConvertBc1);
BENCHMARK(BM_ConvertBc3);
BENCHMARK(BM_ConvertPlain);
BENCHMARK(BM_HalfLevelsReference);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"BM_ConvertBc1", "BM_HalfLevelsReference"},
                              {"BM_ConvertBc3", "BM_HalfLevelsReference"},
                              {"BM_ConvertPlain", "BM_HalfLevelsReference"}});
}
