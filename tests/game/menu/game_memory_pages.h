// Page files with pictures are relocated where they lie: the game's heap, into which the menus
// read them, is the game's memory while a test runs on such pages, as it is in the game.
#pragma once

#include <cstdint>

#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"

inline void pagesInGameMemory() {
    uint32_t size = 0;
    if (void* heap = game_heap(&size)) rvg_game_memory_set(heap, size);
}
inline void pagesOutOfGameMemory() { rvg_game_memory_set(nullptr, uint64_t(1) << 32); }
