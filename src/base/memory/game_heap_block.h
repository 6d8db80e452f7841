// The block behind the game heap, reserved once at start as one committed range, below the
// 2 GB line when possible (where 32-bit console code expects its memory).
#pragma once

#include <cstdint>

// The block's base, reserving it on the first call; its size in bytes goes to *size.
void* game_heap(uint32_t* size);

// The system's half: commit a whole block at once (null when it cannot be had), and free it.
struct HeapCommit {
    void* (*commit)(uint32_t bytes);
    void (*release)(void* base, uint32_t bytes);
};
HeapCommit game_heap_os();

// The reservation rules over a given commit: the KZ8PC_HEAP_MB value (null when unset), a
// pass below 2 GB and then one anywhere; fatal when even 128 MB cannot be had.
void* game_heap_reserve(const char* asked_mb, const HeapCommit& os, uint32_t* size);
