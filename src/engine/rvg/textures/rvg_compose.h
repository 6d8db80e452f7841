// A texture or CLUT over blocks that several owners wrote (parts of image uploads, surfaces and
// texture sets side by side or on top of each other) is read from a window of GS memory rebuilt
// by writing every owner's data again, oldest first, as the console left it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"

struct VramOwner;
struct RvgComposeOwner {
    VramOwner* owner;
    uint32_t base;  // a set's upload base relative to its own base
    // A surface's image covers blocks it never wrote: the halves (1 RGB, 2 top) of each block of
    // the window it may write. Empty: all it covers (any other kind, or a surface that wrote them).
    std::vector<uint8_t> halves;
};

// Fills `memory` with blocks [first, last] (none when last < first; at most 16384) and, when
// asked, a key that changes whenever any of those owners changes.
void rvg_compose(int64_t first, int64_t last, GsMemory* memory, uint64_t* composed_key);
// The two steps of rvg_compose: the owners of the blocks, oldest first, with the key (none when
// not asked), which needs none of their data written; and the window written from them.
void rvg_compose_owners(int64_t first, int64_t last, std::vector<RvgComposeOwner>* owners, uint64_t* composed_key);
void rvg_compose_write(int64_t first, int64_t last, const std::vector<RvgComposeOwner>& owners, GsMemory* memory);
