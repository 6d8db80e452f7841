// Which texture sets the menus have put in graphics memory. Until the graphics library's
// video-memory allocator exists, a set is uploaded at its first draw and counted as resident
// until its owner frees it (or, with many sets, until newer sets push it out).
#pragma once

#include <cstdint>

namespace kzqx_menu {

void makeResident(const void* set);
// Forgets the sets that lie in [block, block + size) (one set when size is 0).
void forgetResident(const void* block, uint32_t size = 0);
bool isResident(const void* set);

}  // namespace kzqx_menu
