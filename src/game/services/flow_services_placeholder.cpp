// Stand-ins for what the object runner and the frame pacing call in areas not built yet.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/memory/unit_arena.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"

namespace {

UnitArena<64> g_carModelArena;
void* g_raceMenuHeap = nullptr;

}  // namespace

// --- display, overlays and the performance monitor -----------------------------------------

void ui_text_format(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, 256, format, args);
    va_end(args);
}

// --- sound, cameras, options (the controllers are game/control, the cards game/file) ---------

// --- race memory -------------------------------------------------------------------------------

void carModelArenaCreate() {
    constexpr uint32_t kUnit = 0xa8000;
    constexpr uint32_t kBlock = 7 * kUnit + 128;
    if (void* block = gameHeapAlloc(kBlock)) gameHeapFree(g_carModelArena.attachBlock(block, kBlock, kUnit));
}

void carModelArenaFree() {
    if (void* block = g_carModelArena.detachBlock()) gameHeapFree(block);
}

void raceMenuHeapCreate() {
    if (!g_raceMenuHeap) g_raceMenuHeap = gameHeapMemalign(64, kRaceMenuHeapBytes);
}

void* raceMenuHeapBlock() { return g_raceMenuHeap; }

void raceMenuHeapFree() {
    if (g_raceMenuHeap) gameHeapFree(g_raceMenuHeap);
    g_raceMenuHeap = nullptr;
}
