#include "kernel/game_heap.h"

#include <new>

#include "base/memory/game_heap_block.h"
#include "kernel/allocator.h"
#include "kernel/kernel.h"

namespace {

alignas(omkstd::Allocator) unsigned char g_storage[sizeof(omkstd::Allocator)];
omkstd::Allocator* g_heap = nullptr;
uint8_t* g_start = nullptr;  // null until the heap is set up
uint32_t g_size = 0;

omkstd::Allocator& heap() {
    gameHeapInit();
    return *g_heap;
}

// Sizes above 32 bits cannot be met by a console heap.
bool fits(size_t size) { return size <= 0xFFFFFFFFu; }

}  // namespace

void gameHeapInit() {
    int took = kernel_interrupts_off();
    if (!g_start) {
        uint32_t size = 0;
        uint8_t* base = static_cast<uint8_t*>(game_heap(&size));
        // Built in place and never destroyed: the heap lives for the whole run.
        g_heap = new (g_storage) omkstd::Allocator(0);
        uintptr_t start = (reinterpret_cast<uintptr_t>(base) + 15) & ~uintptr_t(15);
        uint32_t usable = uint32_t((reinterpret_cast<uintptr_t>(base) + size - start) & ~uintptr_t(15));
        g_start = base + (start - reinterpret_cast<uintptr_t>(base));
        g_size = usable;
        g_heap->attachBlock(g_start, g_size);
    }
    if (took) kernel_interrupts_on();
}

void* gameHeapAlloc(size_t size) {
    omkstd::Allocator& h = heap();
    return fits(size) ? h.alloc(uint32_t(size), 16) : nullptr;
}

void* gameHeapMemalign(size_t alignment, size_t size) {
    omkstd::Allocator& h = heap();
    if (alignment < 16) alignment = 16;
    return fits(size) && fits(alignment) ? h.alloc(uint32_t(size), uint32_t(alignment)) : nullptr;
}

void* gameHeapAllocArray(size_t count, size_t size) {
    omkstd::Allocator& h = heap();
    // The product is checked: an overflowing size fails like any request that cannot be met.
    if (size != 0 && count > 0xFFFFFFFFu / size) return nullptr;
    return h.alloc(uint32_t(count * size), 16);
}

void* gameHeapRealloc(void* pointer, size_t size) {
    omkstd::Allocator& h = heap();
    return fits(size) ? h.realloc(pointer, uint32_t(size), 16) : nullptr;
}

void gameHeapFree(void* pointer) {
    if (!pointer || !g_start) return;
    g_heap->free(pointer);
}

int gameHeapFreeBlockCount() { return heap().freeBlockCount(); }
uint32_t gameHeapLargestFree() { return heap().largestFree(); }
uint32_t gameHeapFreeTotal() { return heap().totalFree(); }
