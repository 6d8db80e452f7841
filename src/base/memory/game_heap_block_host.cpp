// The game heap's block on the host build: anonymous memory, touched only where used.
#include <sys/mman.h>

#include "base/memory/game_heap_block.h"

namespace {
void* commit(uint32_t bytes) {
    void* base = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return base == MAP_FAILED ? nullptr : base;
}
void release(void* base, uint32_t bytes) { munmap(base, bytes); }
}  // namespace

HeapCommit game_heap_os() { return HeapCommit{commit, release}; }
