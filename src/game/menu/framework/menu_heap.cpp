/*
 * Serves menu memory from the top heap of a small stack and falls back on the main heap when that
 * has no room. Each fallback block is listed with the level that asked for it, so menu_heap_pop
 * can free it along with the level, and menu_heap_free tells the two kinds apart by address. All
 * of it works on one shared state, and the list is changed only with interrupts off.
 */
#include "game/menu/framework/menu_heap.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "kernel/allocator.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

constexpr int kHeaps = 4;

struct Overflow {
    void* block;
    uint32_t size;
    int level;
};

struct MenuHeaps {
    int top = -1;
    omkstd::Allocator heaps[kHeaps];
    uintptr_t starts[kHeaps] = {};
    uint32_t sizes[kHeaps] = {};
    bool logged[kHeaps] = {};
    bool loggedWithoutHeap = false;
    Overflow* list = nullptr;
    int count = 0;
    int capacity = 0;
    omkstd::Allocator empty;
};

// Built at first use, so a call made during static construction finds it ready.
MenuHeaps& state() {
    static MenuHeaps s;
    return s;
}

// The interrupts-off section that guards the overflow list.
class Lock {
public:
    Lock() : owned_(kernel_interrupts_off()) {}
    ~Lock() {
        if (owned_) kernel_interrupts_on();
    }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    int owned_;
};

// With no heap pushed, or past the fourth, this is the allocator that never gets a block, which
// sends requests to the main heap.
omkstd::Allocator& topHeap(MenuHeaps& s) { return s.top >= 0 && s.top < kHeaps ? s.heaps[s.top] : s.empty; }

void freeLevel(MenuHeaps& s, int level) {
    int blocks = 0;
    uint32_t bytes = 0;
    {
        Lock lock;
        for (int i = 0; i < s.count;) {
            if (s.list[i].level != level) {
                ++i;
                continue;
            }
            gameHeapFree(s.list[i].block);
            ++blocks;
            bytes += s.list[i].size;
            // The last entry fills the hole, so i stays put and the moved entry is checked next.
            s.list[i] = s.list[--s.count];
        }
    }
    if (blocks)
        gamePrintf("PC: menu heap %d popped: %d blocks (0x%X bytes) of the main heap freed with it\n", level, blocks,
                   bytes);
}

}  // namespace

void menu_heap_push(void* block, uint32_t size) {
    MenuHeaps& s = state();
    // Counted even past the last heap, so that each push still pairs with one pop.
    ++s.top;
    if (s.top >= kHeaps) {
        gamePrintf("PC: menu heap %d pushed past the %d heaps: its blocks come from the main heap\n", s.top, kHeaps);
        return;
    }
    s.logged[s.top] = false;
    s.heaps[s.top].detachBlock();
    if (block) {
        s.heaps[s.top].attachBlock(block, size);
        s.starts[s.top] = reinterpret_cast<uintptr_t>(block);
        s.sizes[s.top] = size;
    } else {
        gamePrintf("PC: menu heap %d: no memory for its 0x%X bytes: its blocks come from the main heap\n", s.top, size);
        s.starts[s.top] = 0;
        // Size 0 keeps menu_heap_free from matching any address to this level.
        s.sizes[s.top] = 0;
    }
}

void menu_heap_pop() {
    MenuHeaps& s = state();
    if (s.top < 0) {
        gamePrintf("PC: menu heap popped with none pushed\n");
        return;
    }
    // Before top goes down, since the list is searched by level. Blocks taken with no heap pushed
    // carry level -1, so no pop frees them.
    freeLevel(s, s.top);
    if (s.top < kHeaps) {
        s.heaps[s.top].detachBlock();
        s.starts[s.top] = 0;
        s.sizes[s.top] = 0;
    }
    --s.top;
}

void* menu_heap_alloc(uint32_t size, uint32_t alignment) {
    MenuHeaps& s = state();
    if (void* p = topHeap(s).alloc(size, alignment)) return p;
    void* block = gameHeapMemalign(alignment ? alignment : 16, size);
    if (!block) {
        gamePrintf("PC: menu heap %d: the main heap has no 0x%X bytes either\n", s.top, size);
        return nullptr;
    }
    {
        Lock lock;
        if (s.count == s.capacity) {
            int capacity = s.capacity ? s.capacity * 2 : 64;
            auto* grown = static_cast<Overflow*>(gameHeapAllocArray(size_t(capacity), sizeof(Overflow)));
            if (!grown) {
                // A block that cannot be listed would outlive its level's pop, so it is given back
                // and the request fails.
                gameHeapFree(block);
                gamePrintf("PC: menu heap %d: no memory to list a main-heap block\n", s.top);
                return nullptr;
            }
            if (s.count) std::memcpy(grown, s.list, sizeof(Overflow) * size_t(s.count));
            gameHeapFree(s.list);
            s.list = grown;
            s.capacity = capacity;
        }
        s.list[s.count++] = {block, size, s.top};
    }
    if (s.top < 0) {
        if (!s.loggedWithoutHeap) {
            s.loggedWithoutHeap = true;
            gamePrintf("PC: menu heap: a block of 0x%X bytes with no heap pushed: from the main heap\n", size);
        }
    } else if (s.top < kHeaps && !s.logged[s.top]) {
        // One message per level until it is pushed again; later fallbacks stay quiet.
        s.logged[s.top] = true;
        gamePrintf("PC: menu heap %d (0x%X bytes) full: 0x%X bytes from the main heap (and so on)\n", s.top,
                   s.sizes[s.top], size);
    }
    return block;
}

void* menu_heap_alloc_once(uint32_t size, uint32_t alignment) {
    void* p = menu_heap_alloc(size, alignment);
    if (!p) topHeap(state()).debug();
    return p;
}

void menu_heap_free(void* block) {
    if (!block) return;
    MenuHeaps& s = state();
    Lock lock;
    auto address = reinterpret_cast<uintptr_t>(block);
    // From the top down, so when a heap's memory lies inside a lower heap the inner one gets its
    // block back. With top past the heaps the search starts at 3, and with none pushed it is
    // skipped.
    for (int level = (s.top < kHeaps - 1 ? s.top : kHeaps - 1); level >= 0; --level) {
        // Subtracting avoids an overflow of start + size: for start 0x1000 and size 0x100, 0x10FF
        // is inside and 0x1100 is not.
        if (s.sizes[level] && address >= s.starts[level] && address - s.starts[level] < s.sizes[level]) {
            s.heaps[level].free(block);
            return;
        }
    }
    // A block found in neither a heap nor the list is left alone.
    for (int i = s.count - 1; i >= 0; --i) {
        if (s.list[i].block != block) continue;
        s.list[i] = s.list[--s.count];
        gameHeapFree(block);
        return;
    }
}

int menu_heap_top() { return state().top; }
int menu_heap_overflow_count() { return state().count; }
