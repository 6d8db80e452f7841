// The library's per-draw cost on the game thread: a state change and a flat rectangle (one
// "regs" and one "prim" command), and a 256-point line strip through the combined matrix.
// Each is read against copying the same command bytes into a list, measured in the same run:
// the ratio is the library's work per byte it records.
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cstring>

#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"

namespace {

alignas(16) uint8_t g_packets[1 << 16];

void start() {
    _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(g_packets, sizeof g_packets);
    rvgBeginFrame();
    rvgDrawBuffer(0, 0, 640, 448);
}

void finish() {
    rvgEndFrame();
}

// Every 1000 draws the list is emptied, so that it stays at its working size.
void BM_RectWithStateChange(benchmark::State& state) {
    start();
    int n = 0;
    for (auto _ : state) {
        rvgAlphaFunci(6, n & 0xFF);
        rvgDrawRect(0, 0, 100, 100);
        if (++n % 1000 == 0) rvg_current_list()->clear();
    }
    finish();
}
BENCHMARK(BM_RectWithStateChange);

void BM_LineStrip256(benchmark::State& state) {
    start();
    float points[512];
    for (int i = 0; i < 256; ++i) {
        points[2 * i] = float(i) / 256.0f;
        points[2 * i + 1] = float(i & 7) / 8.0f;
    }
    int n = 0;
    for (auto _ : state) {
        rvgDrawLineStrip(points, 256);
        if (++n % 100 == 0) rvg_current_list()->clear();
    }
    finish();
}
BENCHMARK(BM_LineStrip256);

// The reference: the same commands' bytes appended as copies.
void copyReference(benchmark::State& state, uint32_t regsBytes, uint32_t primVertices, int every) {
    CommandList list;
    static RvgPrimVertex vertices[256];
    static uint64_t context[13], general[10];
    int n = 0;
    for (auto _ : state) {
        if (regsBytes) {
            uint8_t* p = rvg_list_append(&list, RVG_REGS, regsBytes);
            std::memcpy(p + 8, context, sizeof context);
            std::memcpy(p + 112, general, sizeof general);
        }
        uint8_t* p = rvg_list_append(&list, RVG_PRIM, 12 + 24 * primVertices);
        std::memcpy(p + 12, vertices, 24 * size_t(primVertices));
        benchmark::DoNotOptimize(p);
        if (++n % every == 0) list.clear();
    }
}

void BM_CopyRectCommands(benchmark::State& state) { copyReference(state, sizeof(RvgRegsPayload), 2, 1000); }
BENCHMARK(BM_CopyRectCommands);

void BM_CopyLineStripCommand(benchmark::State& state) { copyReference(state, 0, 256, 100); }
BENCHMARK(BM_CopyLineStripCommand);

}  // namespace

BENCHMARK_MAIN();
