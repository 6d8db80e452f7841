// The game heap made anew and given to the renderer as the game's memory (the packets, meshes
// and texture sets a test places there are read from it), and the renderer given back the whole
// address space afterwards.
#pragma once

#include <cstdint>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "kernel/game_heap.h"

inline void gameHeapAsGameMemory() {
    gameHeapInit();
    uint32_t size = 0;
    void* heap = game_heap(&size);
    rvg_game_memory_set(heap, size);
}

inline void gameMemoryReleased() { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }
