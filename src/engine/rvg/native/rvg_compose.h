// A texture or CLUT over blocks that several owners wrote (parts of image uploads, surfaces and
// texture sets side by side or on top of each other) is read from a window of GS memory rebuilt
// by writing every owner's data again, oldest first, as the console left it.
#pragma once

#include <cstdint>

#include "engine/rvg/native/rvg_gs_memory.h"

// Fills `memory` with blocks [first, last] (none when last < first; at most 16384) and, when
// asked, a key that changes whenever any of those owners changes.
void rvg_compose(int64_t first, int64_t last, GsMemory* memory, uint64_t* composed_key);
