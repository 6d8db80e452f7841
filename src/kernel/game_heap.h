// The game heap: the one allocator over the block reserved at start, behind the entry points
// that all console-side code uses in place of the system allocator.
#pragma once

#include <cstddef>
#include <cstdint>

void gameHeapInit();
void* gameHeapAlloc(size_t size);
void* gameHeapMemalign(size_t alignment, size_t size);
void* gameHeapAllocArray(size_t count, size_t size);
void* gameHeapRealloc(void* pointer, size_t size);
void gameHeapFree(void* pointer);
int gameHeapFreeBlockCount();
uint32_t gameHeapLargestFree();
uint32_t gameHeapFreeTotal();
