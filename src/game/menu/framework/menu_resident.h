// The menus' texture sets in graphics memory: each made resident by the allocator at its first
// draw (given a place of its own and uploaded there), and forgotten when its owner frees it.
#pragma once

#include <cstdint>

namespace kzqx_menu {

// The set's place in graphics memory (its records moved there), or -1 when it is drawn from its
// own memory.
int32_t makeResident(const void* set);
// Forgets the sets that lie in [block, block + size) (one set when size is 0).
void forgetResident(const void* block, uint32_t size = 0);

}  // namespace kzqx_menu
